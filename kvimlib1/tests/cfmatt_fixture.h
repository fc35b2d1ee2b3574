#pragma once
// A matting region for the closed-form matting tests: three colour planes,
// a known mask and an alpha map, each with a padded pitch so that a solve
// that ignores the pitch shows.

#include <cstdint>
#include <functional>
#include <vector>

#include "kvmasklib/CFMatt.h"

namespace mattfix {

// The integer a call throws, or 0 when it throws nothing (no solve throws 0).
inline int thrownInt(const std::function<void()>& f) {
  try {
    f();
  } catch (int e) {
    return e;
  }
  return 0;
}

struct Region {
  int w, h, pitch;
  std::vector<uint8_t> planes[3], known, alpha;

  Region(int w_, int h_, uint8_t knownFill = 255, uint8_t alphaFill = 0)
      : w(w_), h(h_), pitch(w_ + 5), known((size_t)pitch * h_, knownFill), alpha((size_t)pitch * h_, alphaFill) {
    for (auto& p : planes) p.assign((size_t)pitch * h_, 0);
  }
  uint8_t& px(std::vector<uint8_t>& v, int x, int y) { return v[(size_t)y * pitch + x]; }
  void setColour(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    px(planes[0], x, y) = r;
    px(planes[1], x, y) = g;
    px(planes[2], x, y) = b;
  }
  const unsigned char* const* planePtrs() {
    ptrs[0] = planes[0].data();
    ptrs[1] = planes[1].data();
    ptrs[2] = planes[2].data();
    return ptrs;
  }
  int solve(MattParams* params) {
    return cfMattSolve(params, planePtrs(), pitch, w, h, known.data(), pitch, alpha.data(), pitch);
  }

 private:
  const unsigned char* ptrs[3] = {};
};

// A record that is released however the test ends.
struct Record {
  MattParams p;
  Record() { initMattParams(&p); }
  ~Record() { releaseMattParams(&p); }
  MattParams* operator->() { return &p; }
  MattParams* get() { return &p; }
};

// Keep on the left (known, alpha 255), cut on the right (known, alpha 0), an
// undecided band between; the colour changes from reddish to bluish at
// column `edge` (with a little texture so that windows are not flat).
inline Region keepCutHalves(int w, int h, int bandFrom, int bandTo, int edge) {
  Region r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t t = (uint8_t)((x * 7 + y * 13) % 9);
      if (x < edge)
        r.setColour(x, y, (uint8_t)(200 + t), (uint8_t)(40 + t), (uint8_t)(30 + 2 * t));
      else
        r.setColour(x, y, (uint8_t)(30 + t), (uint8_t)(60 + 2 * t), (uint8_t)(190 + t));
      r.px(r.known, x, y) = (x >= bandFrom && x < bandTo) ? 0 : 255;
      r.px(r.alpha, x, y) = x < bandFrom ? 255 : (x >= bandTo ? 0 : 77);
    }
  return r;
}

}  // namespace mattfix
