#pragma once
// Typed image buffers of the library: N interleaved channels of T with a row
// pitch in bytes and a movable region of interest. An owned buffer has one
// guard row behind the last image row whose first `width` elements hold a
// per-type pattern; it is verified on destruction (throws the integer 103
// when damaged). Allocation failure throws the integer 102.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/ipp_core.h"
#include "src/veltocom.h"

template <typename T>
struct KvGuardValue;
template <>
struct KvGuardValue<unsigned char> {
  static unsigned char get() { return 0x6d; }
};
template <>
struct KvGuardValue<short> {
  static short get() { return 0x6d6e; }
};
template <>
struct KvGuardValue<unsigned short> {
  static unsigned short get() { return 0x6d6f; }
};
template <>
struct KvGuardValue<float> {
  static float get() {
    const uint32_t bits = 0x6d676effu;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

template <typename T, int N>
class IMG {
 public:
  T* base = nullptr;
  bool ippAllocated = false;
  bool external = false;
  T* data = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t roiWidth = 0;
  int32_t roiHeight = 0;
  int32_t status = 1;

  IMG(int w, int h, T* externalData = nullptr, int externalPitch = 0)
      : width(w), height(h), roiWidth(w), roiHeight(h) {
    if (externalData) {
      external = true;
      pitch = externalPitch;
      base = data = externalData;
      return;
    }
    allocate();
  }

  IMG(const IMG&) = delete;
  IMG& operator=(const IMG&) = delete;

  virtual void offsetROI(int dx, int dy) {
    data = reinterpret_cast<T*>(reinterpret_cast<char*>(data) + (intptr_t)dy * pitch +
                                (intptr_t)dx * N * (intptr_t)sizeof(T));
    roiWidth -= dx;
    roiHeight -= dy;
  }

  virtual void resetROI() {
    data = base;
    roiWidth = width;
    roiHeight = height;
  }

  // Verifies the guard of an owned buffer before releasing it. While another
  // exception unwinds the stack a damaged guard is logged instead of thrown,
  // and the buffer is kept either way.
  virtual ~IMG() noexcept(false) {
    if (external || !base) return;
    if (!guardIntact()) {
      if (std::uncaught_exceptions() > 0) {
        kvAppendErrMsg("IMG - guard row damaged (103)\n");
        return;
      }
      throw 103;
    }
    if (ippAllocated)
      ippiFree(base);
    else
      std::free(base);
  }

  // Start of row y of the full image.
  T* row(int y) { return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + (intptr_t)y * pitch); }
  const T* row(int y) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + (intptr_t)y * pitch);
  }
  // Start of row y of the current ROI.
  T* roiRow(int y) { return reinterpret_cast<T*>(reinterpret_cast<char*>(data) + (intptr_t)y * pitch); }

  bool guardIntact() const {
    if (external || !base) return true;
    const T* g = row(height);
    const T v = KvGuardValue<T>::get();
    for (int i = 0; i < width; ++i)
      if (std::memcmp(&g[i], &v, sizeof(T)) != 0) return false;
    return true;
  }

 private:
  void allocate() {
    const int64_t rowBytes = (int64_t)width * N * (int64_t)sizeof(T);
    int step = 0;
    void* block = nullptr;
    if (rowBytes <= INT32_MAX && height + 1 > 0)
      block = ippiMalloc_8u_C1((int)rowBytes, height + 1, &step);
    if (block) {
      pitch = step;
      ippAllocated = true;
    } else {
      // The allocator reports the 32-rounded row step for a positive size it
      // could not serve, 0 for a size it refuses.
      const int64_t p = rowBytes > 0 ? (rowBytes + 31) / 32 * 32 : 0;
      const int64_t fallback = 16 * (p / 16) + 16;
      const int64_t rows = (int64_t)height + 1;
      if (fallback > INT32_MAX || rows < 1) throw 102;
      pitch = (int32_t)fallback;
      block = kvPlatformTakeInjectedFailure() ? nullptr : std::malloc((size_t)(rows * fallback));
      if (!block) throw 102;
      ippAllocated = false;
    }
    base = data = static_cast<T*>(block);
    T* g = row(height);
    const T v = KvGuardValue<T>::get();
    for (int i = 0; i < width; ++i) g[i] = v;
  }
};

template <typename T>
class GIMG : public IMG<T, 1> {
 public:
  GIMG(int w, int h, T* externalData = nullptr, int externalPitch = 0)
      : IMG<T, 1>(w, h, externalData, externalPitch) {}
  ~GIMG() noexcept(false) override = default;
};

template <typename T>
class IMG3 : public IMG<T, 3> {
 public:
  IMG3(int w, int h, T* externalData = nullptr, int externalPitch = 0)
      : IMG<T, 3>(w, h, externalData, externalPitch) {}
  ~IMG3() noexcept(false) override = default;
};
