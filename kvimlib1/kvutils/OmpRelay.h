#pragma once
// Carries an exception out of an OpenMP parallel region: the loop body runs
// through run(), the first exception is kept, later iterations skip their
// work, and rethrow() raises it on the calling thread after the region.
//
//   KvOmpRelay relay;
//   #pragma omp parallel for
//   for (int i = 0; i < n; ++i) relay.run([&] { work(i); });
//   relay.rethrow();

#include <atomic>
#include <exception>
#include <mutex>

class KvOmpRelay {
 public:
  template <typename F>
  void run(F&& f) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_.store(true);
    }
  }
  bool failed() const { return failed_.load(); }
  void rethrow() {
    if (error_) {
      std::exception_ptr e = error_;
      error_ = nullptr;
      failed_.store(false);
      std::rethrow_exception(e);
    }
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};
