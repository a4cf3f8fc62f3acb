/*
 * Replaces the test executable's global operator new and delete with malloc and free. While a
 * FailingAllocations lives, a thread-local flag makes every new on that thread throw
 * std::bad_alloc and count the refusal.
 */
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool failing = false;
thread_local std::size_t refused_count = 0;

void* allocate(std::size_t size) {
  if (failing) {
    ++refused_count;
    throw std::bad_alloc();
  }
  // A zero-byte request asks malloc for one byte, since malloc(0) may return null, which would
  // wrongly throw here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace dactyl::test {

FailingAllocations::FailingAllocations() {
  // The count is reset before failing starts, so refused() counts only this object's refusals.
  refused_count = 0;
  failing = true;
}

FailingAllocations::~FailingAllocations() { failing = false; }

std::size_t FailingAllocations::refused() const { return refused_count; }

}  // namespace dactyl::test
