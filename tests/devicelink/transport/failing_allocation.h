// While one of these lives, every allocation by the global operator new on
// this thread fails with std::bad_alloc (the test executable replaces the
// global allocation functions).
#pragma once

#include <cstddef>

namespace dactyl::test {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Allocations refused on this thread since construction.
  std::size_t refused() const;
};

}  // namespace dactyl::test
