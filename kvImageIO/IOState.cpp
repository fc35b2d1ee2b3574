/*
 * Holds the single process-wide state and hands out pixel buffers that it owns, after a test
 * counter has had its chance to make the allocation fail.
 */
#include "IOState.h"

#include <atomic>
#include <new>

namespace kvio {

namespace {
std::atomic<int> injectedFailures{0};

void maybeFail() {
  int pending = injectedFailures.load();
  while (pending > 0) {
    if (injectedFailures.compare_exchange_weak(pending, pending - 1)) throw std::bad_alloc();
  }
}

template <typename T>
T* newBuffer(std::vector<std::unique_ptr<T[]>>& owner, uint64_t count) {
  maybeFail();
  if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  // Growing the vector first means emplace_back cannot throw while the new array is still a raw,
  // unowned pointer.
  owner.reserve(owner.size() + 1);
  owner.emplace_back(new T[static_cast<size_t>(count)]);
  return owner.back().get();
}
}  // namespace

IOState& state() {
  static IOState s;
  return s;
}

uint8_t* newBuffer8(uint64_t count) { return newBuffer(state().buffers8, count); }
uint16_t* newBuffer16(uint64_t count) { return newBuffer(state().buffers16, count); }

void failNextBufferAllocs(int n) { injectedFailures.store(n > 0 ? n : 0); }

}  // namespace kvio
