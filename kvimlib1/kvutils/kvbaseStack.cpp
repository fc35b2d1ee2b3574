/*
 * Runs a five-tap weighted sum along a stack of images, overwriting the stack as it goes. The two
 * public functions choose a set of one- or three-channel primitives, and stackFilter holds the
 * algorithm for both. Since results replace their inputs, a ring of three images keeps the
 * originals that later positions still need.
 */
#include "kvutils/kvbaseStack.h"

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {
// The per-channel-count primitives of the filter.
struct C1Ops {
  using Image = GIMG<float>;
  static void copy(const Image& s, Image& d, IppiSize sz) { ippiCopy_32f_C1R(s.data, s.pitch, d.data, d.pitch, sz); }
  static void mulI(float c, Image& d, IppiSize sz) { ippiMulC_32f_C1IR(c, d.data, d.pitch, sz); }
  static void mul(const Image& s, float c, Image& d, IppiSize sz) {
    ippiMulC_32f_C1R(s.data, s.pitch, c, d.data, d.pitch, sz);
  }
  static void addI(const Image& s, Image& d, IppiSize sz) { ippiAdd_32f_C1IR(s.data, s.pitch, d.data, d.pitch, sz); }
};

// The three-channel primitives take one factor per channel, so the single weight is repeated three
// times.
struct C3Ops {
  using Image = IMG3<float>;
  static void copy(const Image& s, Image& d, IppiSize sz) { ippiCopy_32f_C3R(s.data, s.pitch, d.data, d.pitch, sz); }
  static void mulI(float c, Image& d, IppiSize sz) {
    const float v[3] = {c, c, c};
    ippiMulC_32f_C3IR(v, d.data, d.pitch, sz);
  }
  static void mul(const Image& s, float c, Image& d, IppiSize sz) {
    const float v[3] = {c, c, c};
    ippiMulC_32f_C3R(s.data, s.pitch, v, d.data, d.pitch, sz);
  }
  static void addI(const Image& s, Image& d, IppiSize sz) { ippiAdd_32f_C3IR(s.data, s.pitch, d.data, d.pitch, sz); }
};

template <typename Ops>
int stackFilter(typename Ops::Image** images, int n, const float* c) {
  using Image = typename Ops::Image;
  // Short stacks have no inner image to filter.
  if (n <= 4) return 0;
  // The first image's region of interest sets the size for the whole stack.
  const int w = images[0]->roiWidth, h = images[0]->roiHeight;
  const IppiSize sz{w, h};
  Image r0(w, h), r1(w, h), r2(w, h), t(w, h);
  Image* ring[3] = {&r0, &r1, &r2};
  Ops::copy(*images[0], *ring[0], sz);
  Ops::copy(*images[1], *ring[1], sz);
  int s = 2;
  for (int i = 2; i <= n - 3; ++i) {
    // The original must be saved before the image is overwritten. After s advances, ring[s] holds
    // original i − 2 and ring[o] original i − 1: for i = 3 the save goes to slot 0, then s = 1 and
    // o = 2 find originals 1 and 2.
    Ops::copy(*images[i], *ring[s], sz);
    s = (s + 1) % 3;
    const int o = (s + 1) % 3;
    Image& img = *images[i];
    // The centre term goes in first, as it scales the image in place; the others are added on top.
    // Another order could change the last bits of the float sum.
    Ops::mulI(c[2], img, sz);
    Ops::mul(*ring[s], c[0], t, sz);
    Ops::addI(t, img, sz);
    Ops::mul(*ring[o], c[1], t, sz);
    Ops::addI(t, img, sz);
    // Images i + 1 and i + 2 have not been filtered yet, so they are read straight from the stack.
    Ops::mul(*images[i + 1], c[3], t, sz);
    Ops::addI(t, img, sz);
    Ops::mul(*images[i + 2], c[4], t, sz);
    Ops::addI(t, img, sz);
  }
  return 0;
}
}  // namespace

int kvStackFilter5Tap32f(GIMG<float>** images, int n, const float* weights) {
  return stackFilter<C1Ops>(images, n, weights);
}

int kvStackFilter5Tap32fC3(IMG3<float>** images, int n, const float* weights) {
  return stackFilter<C3Ops>(images, n, weights);
}
