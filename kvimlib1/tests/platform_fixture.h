#pragma once
// Small image fixture for the primitives tests: a region of w × h pixels of
// ch samples with a frame of `pad` pixels around it and a few spare samples
// at the end of every row, so calls can be checked to read the real pixels
// outside the region and to write nothing outside it.

#include "platform/ipp_types.h"

#include <cstddef>
#include <vector>

template <typename T>
struct PadImg {
  int w, h, ch, pad, stride;  // stride in samples
  std::vector<T> buf;

  PadImg(int w_, int h_, int ch_ = 1, int pad_ = 3, T fill = T())
      : w(w_), h(h_), ch(ch_), pad(pad_), stride((w_ + 2 * pad_) * ch_ + 3),
        buf((size_t)stride * (h_ + 2 * pad_), fill) {}

  int step() const { return stride * (int)sizeof(T); }
  IppiSize size() const { return {w, h}; }
  T* roi() { return &buf[(size_t)pad * stride + (size_t)pad * ch]; }
  const T* roi() const { return &buf[(size_t)pad * stride + (size_t)pad * ch]; }
  // Sample c of pixel (x, y), coordinates relative to the region (the frame
  // is reachable with x, y in −pad .. size + pad − 1).
  T& at(int x, int y, int c = 0) { return buf[(size_t)(y + pad) * stride + (size_t)(x + pad) * ch + c]; }
  T at(int x, int y, int c = 0) const { return buf[(size_t)(y + pad) * stride + (size_t)(x + pad) * ch + c]; }

  // Every sample outside the region (frame and spare samples) equals v.
  bool outsideIs(T v) const {
    for (int y = 0; y < h + 2 * pad; ++y)
      for (int i = 0; i < stride; ++i) {
        const bool inside = y >= pad && y < pad + h && i >= pad * ch && i < (pad + w) * ch;
        if (!inside && !(buf[(size_t)y * stride + i] == v)) return false;
      }
    return true;
  }
  // Every sample, inside and out, equals v.
  bool allIs(T v) const {
    for (const T& s : buf)
      if (!(s == v)) return false;
    return true;
  }
  // Fills the region and its frame with f(x, y, c).
  template <typename F>
  void fillAll(F f) {
    for (int y = -pad; y < h + pad; ++y)
      for (int x = -pad; x < w + pad; ++x)
        for (int c = 0; c < ch; ++c) at(x, y, c) = (T)f(x, y, c);
  }
};
