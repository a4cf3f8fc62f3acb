// Keeps C++ exceptions (allocation failures above all) from crossing the C
// boundary: an export that cannot finish reports its failure result instead.
#pragma once

#include <utility>

namespace dactyl::link {

template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

template <class Body>
void guarded_void(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace dactyl::link
