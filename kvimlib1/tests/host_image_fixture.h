#pragma once
// A host-layout image for the block reader and tile processor tests: one
// buffer of interleaved 8- or 16-bit samples with a few spare bytes at the
// end of every row, addressed by host type code.

#include <cstdint>
#include <cstring>
#include <vector>

struct HostImg {
  int type, W, H;
  int samples, bytes, rowBytes;
  std::vector<unsigned char> buf;

  HostImg(int type_, int W_, int H_) : type(type_), W(W_), H(H_) {
    samples = (type == 5 || type == 6) ? 4 : (type == 7 || type == 8) ? 1 : 3;
    bytes = (type == 3 || type == 6 || type == 8) ? 2 : 1;
    rowBytes = (W * samples * bytes + 7 + 15) / 16 * 16;  // spare bytes behind every row
    buf.assign((size_t)rowBytes * H, 0);
  }
  void* data() { return buf.data(); }
  unsigned at(int x, int y, int s) const {
    const unsigned char* p = buf.data() + (size_t)y * rowBytes + ((size_t)x * samples + s) * bytes;
    if (bytes == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(int x, int y, int s, unsigned v) {
    unsigned char* p = buf.data() + (size_t)y * rowBytes + ((size_t)x * samples + s) * bytes;
    if (bytes == 1) {
      *p = (unsigned char)v;
    } else {
      const uint16_t w = (uint16_t)v;
      std::memcpy(p, &w, 2);
    }
  }
  template <typename F>
  void fill(F f) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int s = 0; s < samples; ++s) set(x, y, s, f(x, y, s));
  }
};
