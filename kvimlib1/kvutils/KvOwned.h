#pragma once
// Sole owner of one heap object whose destructor may throw: the image
// templates throw 103 when their guard row was overwritten. std::unique_ptr
// releases under noexcept and would end the process instead, so objects that
// own image buffers hold them through this.

template <typename T>
class KvOwned {
 public:
  KvOwned() = default;
  explicit KvOwned(T* p) : p_(p) {}
  KvOwned(const KvOwned&) = delete;
  KvOwned& operator=(const KvOwned&) = delete;
  ~KvOwned() noexcept(false) { reset(); }

  // Takes p and deletes the previous object; the owner is already updated
  // when that deletion throws.
  void reset(T* p = nullptr) noexcept(false) {
    T* old = p_;
    p_ = p;
    delete old;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
