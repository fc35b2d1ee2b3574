// Shared-sample foreground and background gathering, its refinement over
// the neighbourhood, the 8-bit driver and the zero-pixel axis.

#include "kvmasklib/FBSeperationSharedSample.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_filter.h"

namespace {

// π in single precision, computed once when the library loads.
const float kPi = 4.0f * std::atan(1.0f);

// The largest coordinate is then 65535, the top of uint16_t, so the casts in sampleAt and in the
// refinement lose nothing.
constexpr int kMaxSide = 65536;  // positions are held in 16 bits

// Pixel (x, y) of an image's region: its first sample.
template <typename T, int N>
inline T* at(const IMG<T, N>& img, int x, int y) {
  // The pitch counts bytes, hence the char pointer, while x counts pixels of N samples. The row
  // offset is widened first because y · pitch can exceed 32 bits.
  return reinterpret_cast<T*>(reinterpret_cast<char*>(img.data) + (intptr_t)y * img.pitch) + N * x;
}

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Squared, so it compares directly with the variances; callers that need a length take the root
// themselves.
inline float dist2(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dot3(d, d);
}

bool validSize(int w, int h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide; }

// Tests the region, not the allocated size, and checks the pointer first so that a null image is
// refused without being read.
template <typename T, int N>
bool covers(const IMG<T, N>* img, int w, int h) {
  return img && img->data && img->roiWidth >= w && img->roiHeight >= h;
}

// A null list is accepted when count is 0. Checking each position here lets the pixel loops index
// images without further tests.
bool validList(const SSPoint* list, int count, int w, int h) {
  if (count < 0 || (count > 0 && !list)) return false;
  for (int i = 0; i < count; ++i)
    if (list[i].x < 0 || list[i].x >= w || list[i].y < 0 || list[i].y >= h) return false;
  return true;
}

// Runs body(i) for i < count on the OpenMP threads in static blocks; the
// first exception is raised again after the loop.
template <typename Body>
void forEachPixel(int count, Body body) {
  // Bodies run concurrently, so body(i) may write only what belongs to entry i.
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < count; ++i) relay.run([&] { body(i); });
  relay.rethrow();
}

// One pixel's samples (at most one of each kind per ray, in ray order) and
// its pairs: pair k = b·nF + f.
struct PixelPairs {
  SSSample fg[4], bg[4];
  int nF = 0, nB = 0;
  // Sixteen is the limit of 4 foreground times 4 background samples; only the first nF · nB
  // entries are filled.
  float df[16], db[16], n[16], alpha[16];
};

SSSample sampleAt(const IMG<float, 3>& C, int x, int y) {
  const float* c = at(C, x, y);
  return SSSample{c[0], c[1], c[2], (uint16_t)x, (uint16_t)y};
}

// The four rays from p with the slopes of p's table index.
void gatherSamples(const float slopes[4][27], const IMG<float, 3>& C, const GIMG<unsigned char>& K,
                   const GIMG<unsigned char>& L, int w, int h, int x, int y, PixelPairs& pp) {
  // One index serves all four rays. Their angles differ by 90°, and tan repeats every 180°, so the
  // slope alone cannot tell opposite rays apart; the ray number goes to the walk with it.
  const int index = ssSlopeIndex(x, y);
  for (int ray = 0; ray < 4; ++ray) {
    bool hasF = false, hasB = false;
    SSSample f{}, b{};
    ssWalkRay(slopes[ray][index], ray, x, y, w, h, [&](int qx, int qy) {
      // Pixels with K = 0 are undecided themselves and can't serve as samples.
      if (*at(K, qx, qy) == 0) return false;
      const unsigned char label = *at(L, qx, qy);
      // The first pixel met of each kind is kept and later ones on the ray are ignored. Labels
      // other than 255 and 1 count as neither.
      if (label == 255 && !hasF) {
        f = sampleAt(C, qx, qy);
        hasF = true;
      } else if (label == 1 && !hasB) {
        b = sampleAt(C, qx, qy);
        hasB = true;
      }
      return hasF && hasB;
    });
    // Found samples are packed without gaps, so a ray that met none leaves no hole and nF and nB
    // are the true counts, 0 to 4.
    if (hasF) pp.fg[pp.nF++] = f;
    if (hasB) pp.bg[pp.nB++] = b;
  }
}

float distance(int x, int y, const SSSample& s) {
  const float dx = (float)((int)s.x - x), dy = (float)((int)s.y - y);
  return std::sqrt(dx * dx + dy * dy);
}

// DF, DB, the 3 × 3 residual N and α̂ of every pair, background samples
// outer.
void evaluatePairs(const IMG<float, 3>& C, const GIMG<float>& A0, int w, int h, int x, int y, PixelPairs& pp) {
  const float* cp = at(C, x, y);
  for (int b = 0; b < pp.nB; ++b)
    for (int f = 0; f < pp.nF; ++f) {
      const int k = b * pp.nF + f;
      const float F[3] = {pp.fg[f].r, pp.fg[f].g, pp.fg[f].b};
      const float B[3] = {pp.bg[b].r, pp.bg[b].g, pp.bg[b].b};
      pp.df[k] = distance(x, y, pp.fg[f]);
      pp.db[k] = distance(x, y, pp.bg[b]);
      // N sums how far each neighbour's colour lies from the mix of F and B under that neighbour's
      // own A0. The window is clipped to the image, so a corner pixel sums 4 terms instead of 9;
      // all pairs of one pixel share the same window, which keeps their scores comparable.
      float n = 0.0f;
      for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy)
        for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx) {
          const float a = *at(A0, qx, qy);
          const float* cq = at(C, qx, qy);
          float mix[3];
          for (int c = 0; c < 3; ++c) mix[c] = a * F[c] + (1.0f - a) * B[c];
          n += std::sqrt(dist2(cq, mix));
        }
      pp.n[k] = n;
      const float fb[3] = {F[0] - B[0], F[1] - B[1], F[2] - B[2]};
      const float cb[3] = {cp[0] - B[0], cp[1] - B[1], cp[2] - B[2]};
      // Projects C − B onto F − B, without clamping. With grey values B = 0, F = 1 and C = 0.25 it
      // gives 0.25. Equal F and B give 0/0, a NaN that makes the pair lose each comparison in
      // bestPair.
      pp.alpha[k] = dot3(cb, fb) / dot3(fb, fb);
    }
}

// E(s): Σ u·‖G_major(q) + (v/u)·G_minor(q)‖² over the pixels q on the way
// from p toward s, one pixel per visit along the major axis (p first, s's
// coordinate on that axis not reached), the other coordinate advancing by
// v/|u| and rounded to the nearest pixel.
float pathEnergy(const IMG<float, 3>& Gx, const IMG<float, 3>& Gy, int w, int h, int x, int y, const SSSample& s) {
  const int ex = (int)s.x - x, ey = (int)s.y - y;
  // A sample on p itself would make the length 0 and the direction undefined.
  if (ex == 0 && ey == 0) return 0.0f;
  const float len = std::sqrt((float)ex * (float)ex + (float)ey * (float)ey);
  const float dx = (float)ex / len, dy = (float)ey / len;
  // The axis with the larger component leads, so u is nonzero in the divisions below; an exact
  // diagonal goes to y.
  const bool majorX = std::fabs(dx) > std::fabs(dy);
  const float u = majorX ? dx : dy, v = majorX ? dy : dx;
  // Ratio keeps the sign of u for the gradient, while step is the minor change per visit in the
  // direction of travel. Example: ex = −4, ey = 2 give ratio −0.5, step 0.5 and dir −1; from (20,
  // 10) the visits are (20, 10), (19, 11), (18, 11) and (17, 12).
  const float ratio = v / u, step = v / std::fabs(u);
  const int steps = majorX ? std::abs(ex) : std::abs(ey), dir = u > 0 ? 1 : -1;
  const IMG<float, 3>& gMajor = majorX ? Gx : Gy;
  const IMG<float, 3>& gMinor = majorX ? Gy : Gx;
  float e = 0.0f;
  for (int t = 0; t < steps; ++t) {
    const int major = (majorX ? x : y) + t * dir;
    const int minor = ss_detail::truncToInt((float)(majorX ? y : x) + (float)t * step + 0.5f);
    // Only the rounded minor coordinate needs clamping; the major one stays between p and s.
    const int qx = majorX ? major : std::min(std::max(minor, 0), w - 1);
    const int qy = majorX ? std::min(std::max(minor, 0), h - 1) : major;
    const float* a = at(gMajor, qx, qy);
    const float* b = at(gMinor, qx, qy);
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
      const float g = a[c] + ratio * b[c];
      sum += g * g;
    }
    // The factor u carries the sign of the direction, so E is negative or zero toward smaller
    // coordinates. The caller squares E before comparing, which removes that sign.
    e += u * sum;
  }
  return e;
}

// PF = EB / max(EF + EB, 1e−8), EF and EB the smallest E(s)² over the
// foreground and the background samples.
float foregroundProbability(const IMG<float, 3>& Gx, const IMG<float, 3>& Gy, int w, int h, int x, int y,
                            const PixelPairs& pp) {
  // Both lists must hold a sample, otherwise one minimum would stay at FLT_MAX; sampleGathering
  // returns before this call when either is empty.
  float ef = FLT_MAX, eb = FLT_MAX;
  for (int f = 0; f < pp.nF; ++f) {
    const float e = pathEnergy(Gx, Gy, w, h, x, y, pp.fg[f]);
    ef = std::min(ef, e * e);
  }
  for (int b = 0; b < pp.nB; ++b) {
    const float e = pathEnergy(Gx, Gy, w, h, x, y, pp.bg[b]);
    eb = std::min(eb, e * e);
  }
  // EF = 1 and EB = 3 give 0.75: the smoother the way to a foreground sample, the nearer to 1.
  // When both are 0, as in a flat image, the floor avoids 0/0 and the result is 0.
  return eb / std::max(ef + eb, 1e-8f);
}

// The pair of the strictly smallest score DF·N³·A²·DB⁴, A = PF + (1 −
// 2·PF)·α̂, in pair order; −1 when no score lies below the largest finite
// float (every score undefined or infinite).
int bestPair(const PixelPairs& pp, float pf) {
  int best = -1;
  float bound = FLT_MAX;
  for (int k = 0; k < pp.nF * pp.nB; ++k) {
    // A is 1 − α̂ for pf = 1 and α̂ for pf = 0, so pairs whose alpha agrees with the probability
    // score low. At pf = 0.5 it is 0.5 for any finite α̂ and the other factors decide.
    const float a = pf + (1.0f - 2.0f * pf) * pp.alpha[k];
    const float db2 = pp.db[k] * pp.db[k];
    const float g = pp.df[k] * (pp.n[k] * pp.n[k] * pp.n[k]) * (a * a) * (db2 * db2);
    // Strict comparison keeps the earliest of equal scores, and a NaN score fails it.
    if (g < bound) {
      bound = g;
      best = k;
    }
  }
  return best;
}

}  // namespace

// Entry 9k + j of ray r is the tangent of 30°·k + 10°·j + 90°·r. Example: k = 1, j = 2, r = 0 is
// entry 11, tan 50° ≈ 1.19. Angles at 90° give a huge finite value, since the float angle is never
// exactly π/2.
void ssSlopeTables(float slopes[4][27]) {
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int k = 0; k < 3; ++k)
    relay.run([&] {
      for (int j = 0; j < 9; ++j)
        for (int r = 0; r < 4; ++r)
          slopes[r][9 * k + j] = std::tan((float)k * kPi / 6.0f + (float)j * kPi / 18.0f + (float)r * kPi / 2.0f);
    });
  relay.rethrow();
}

float ssWindowVariance(const IMG<float, 3>& C, int w, int h, int sx, int sy) {
  const float* cs = at(C, sx, sy);
  float sum = 0.0f;
  for (int qy = std::max(0, sy - 2); qy <= std::min(h - 1, sy + 2); ++qy)
    for (int qx = std::max(0, sx - 2); qx <= std::min(w - 1, sx + 2); ++qx) sum += dist2(at(C, qx, qy), cs);
  return 0.04f * sum;
}

// Picks for each listed pixel the best foreground and background pair and writes its colours to F
// and B and their local variances to SF and SB. A pixel that lacks one kind of sample, or has no
// finite score, keeps what the caller had stored there. Returns −1 for unusable arguments and 0
// for an empty list.
int sampleGathering(IMG<float, 3>* F, IMG<float, 3>* B, GIMG<float>* SF, GIMG<float>* SB, int w, int h,
                    const SSPoint* list, int count, const IMG<float, 3>* C, const GIMG<unsigned char>* K,
                    const GIMG<unsigned char>* L, const GIMG<float>* A0) {
  if (!validSize(w, h) || !covers(F, w, h) || !covers(B, w, h) || !covers(SF, w, h) || !covers(SB, w, h) ||
      !covers(C, w, h) || !covers(K, w, h) || !covers(L, w, h) || !covers(A0, w, h) || !validList(list, count, w, h))
    return -1;
  if (count == 0) return 0;
  return ssGuarded([&] {
    float slopes[4][27];
    ssSlopeTables(slopes);

    // Half central differences of C (the kernel's sign flips both; only
    // squares of their combinations are used).
    IMG<float, 3> gx(w, h), gy(w, h);
    // The filters below reach only interior pixels, so this zero is the gradient of the outer
    // columns in gx and the outer rows in gy. One-channel fills need three times the width.
    ippiSet_32f_C1R(0.0f, gx.data, gx.pitch, IppiSize{3 * w, h});
    ippiSet_32f_C1R(0.0f, gy.data, gy.pitch, IppiSize{3 * w, h});
    const Ipp32f kernel[3] = {-0.5f, 0.0f, 0.5f};
    // Below 3 columns no central difference exists and the horizontal gradient stays 0; the same
    // holds for rows below.
    if (w >= 3)
      gx.status =
          ippiFilterRow_32f_C3R(at(*C, 1, 0), C->pitch, at(gx, 1, 0), gx.pitch, IppiSize{w - 2, h}, kernel, 3, 1);
    if (h >= 3)
      gy.status =
          ippiFilterColumn_32f_C3R(at(*C, 0, 1), C->pitch, at(gy, 0, 1), gy.pitch, IppiSize{w, h - 2}, kernel, 3, 1);

    // Every pixel reads only the inputs and writes only its own outputs, so
    // the result does not depend on the threads.
    forEachPixel(count, [&](int i) {
      const int x = list[i].x, y = list[i].y;
      PixelPairs pp;
      gatherSamples(slopes, *C, *K, *L, w, h, x, y, pp);
      // The product is 0 when either kind is missing, and no pair can then be formed.
      if (pp.nF * pp.nB == 0) return;
      evaluatePairs(*C, *A0, w, h, x, y, pp);
      const float pf = foregroundProbability(gx, gy, w, h, x, y, pp);
      const int best = bestPair(pp, pf);
      if (best < 0) return;
      // Undoes k = b · nF + f. With nF = 3, pair 5 is foreground 2 and background 1.
      const SSSample& fs = pp.fg[best % pp.nF];
      const SSSample& bs = pp.bg[best / pp.nF];
      std::copy_n(at(*C, fs.x, fs.y), 3, at(*F, x, y));
      std::copy_n(at(*C, bs.x, bs.y), 3, at(*B, x, y));
      *at(*SF, x, y) = ssWindowVariance(*C, w, h, fs.x, fs.y);
      *at(*SB, x, y) = ssWindowVariance(*C, w, h, bs.x, bs.y);
    });
    return 0;
  });
}

namespace {

// One of the three best neighbours of the refinement.
struct Candidate {
  // Distance between the refined pixel's colour and the mix this neighbour's pair gives; smaller
  // is better.
  float score;
  uint16_t x, y;
  bool set;
};

}  // namespace

// Averages the pairs of the up to three best neighbours of each listed pixel, then decides per
// pixel between those means and its own colour and computes alpha. The first pass reads alphaIn
// over whole neighbourhoods but writes only the local vectors; the second touches alpha at its own
// pixel alone. That split lets alphaIn and alphaOut be the same image, so the passes must not be
// merged.
int sampleRefinement(const IMG<float, 3>* C, const IMG<float, 3>* F, const IMG<float, 3>* B, const GIMG<float>* SF,
                     const GIMG<float>* SB, int w, int h, const SSPoint* list, int count, IMG<float, 3>* Fhat,
                     IMG<float, 3>* Bhat, GIMG<float>* alphaOut, const GIMG<float>* alphaIn) {
  if (!validSize(w, h) || !covers(C, w, h) || !covers(F, w, h) || !covers(B, w, h) || !covers(SF, w, h) ||
      !covers(SB, w, h) || !covers(Fhat, w, h) || !covers(Bhat, w, h) || !covers(alphaOut, w, h) ||
      !covers(alphaIn, w, h) || !validList(list, count, w, h))
    return -1;
  return ssGuarded([&] {
    // Mean colours (three floats each) and variances of each listed pixel.
    std::vector<float> meanF(3 * (size_t)count), meanB(3 * (size_t)count), varF(count), varB(count);

    forEachPixel(count, [&](int i) {
      const int x = list[i].x, y = list[i].y;
      const float* cp = at(*C, x, y);
      // The score 1e30 marks a free slot; an ordinary colour distance lies far below it and takes
      // the slot.
      Candidate best[3] = {{1e30f, 0, 0, false}, {1e30f, 0, 0, false}, {1e30f, 0, 0, false}};
      // Covers 15 × 15 pixels, clipped at the image edges.
      for (int qy = std::max(0, y - 7); qy <= std::min(h - 1, y + 7); ++qy)
        for (int qx = std::max(0, x - 7); qx <= std::min(w - 1, x + 7); ++qx) {
          const float* fq = at(*F, qx, qy);
          const float* bq = at(*B, qx, qy);
          // Equal F and B carry no pair. In the driver this drops known pixels and those without
          // samples, as both images start as copies of C. The negated test rejects NaN too.
          if (!(dist2(fq, bq) >= 1e-30f)) continue;
          const float a = *at(*alphaIn, qx, qy);
          float mix[3];
          for (int c = 0; c < 3; ++c) mix[c] = a * fq[c] + (1.0f - a) * bq[c];
          Candidate entry{std::sqrt(dist2(cp, mix)), (uint16_t)qx, (uint16_t)qy, true};
          // Keeps the slots sorted by carrying the displaced entry onward. Slots 1, 4, 6 with a
          // new 3 become 1, 3, 4 and the 6 drops out. On a tie the neighbour visited earlier stays
          // ahead.
          for (Candidate& slot : best)
            if (entry.score < slot.score) std::swap(entry, slot);
        }
      // Slots fill from the front, so the first n are the ones in use.
      const int n = (int)std::count_if(best, best + 3, [](const Candidate& c) { return c.set; });
      float* mf = &meanF[3 * (size_t)i];
      float* mb = &meanB[3 * (size_t)i];
      if (n == 0) {
        // Nothing to share: the pixel keeps its own colour.
        std::copy_n(cp, 3, mf);
        std::copy_n(cp, 3, mb);
        // Zero variance together with a mean equal to the pixel makes the second pass choose the
        // pixel's own colour and keep its input alpha.
        varF[i] = varB[i] = 0.0f;
        return;
      }
      const float scale = n == 1 ? 1.0f : (n == 2 ? 0.5f : 1.0f / 3.0f);
      float sf = 0.0f, sb = 0.0f, sumF[3] = {0, 0, 0}, sumB[3] = {0, 0, 0};
      for (int k = 0; k < n; ++k) {
        const float* fq = at(*F, best[k].x, best[k].y);
        const float* bq = at(*B, best[k].x, best[k].y);
        for (int c = 0; c < 3; ++c) {
          sumF[c] += fq[c];
          sumB[c] += bq[c];
        }
        sf += *at(*SF, best[k].x, best[k].y);
        sb += *at(*SB, best[k].x, best[k].y);
      }
      for (int c = 0; c < 3; ++c) {
        mf[c] = sumF[c] * scale;
        mb[c] = sumB[c] * scale;
      }
      varF[i] = sf * scale;
      varB[i] = sb * scale;
    });

    forEachPixel(count, [&](int i) {
      const int x = list[i].x, y = list[i].y;
      const float* cp = at(*C, x, y);
      const float* mf = &meanF[3 * (size_t)i];
      const float* mb = &meanB[3 * (size_t)i];
      float* fh = at(*Fhat, x, y);
      float* bh = at(*Bhat, x, y);
      // The mean replaces the pixel's colour only when the pixel lies farther from it than the
      // samples' spread. With variance 0.01, a squared distance of 0.04 takes the mean and 0.005
      // keeps the pixel's colour.
      std::copy_n(varF[i] < dist2(cp, mf) ? mf : cp, 3, fh);
      std::copy_n(varB[i] < dist2(cp, mb) ? mb : cp, 3, bh);
      const float fb[3] = {fh[0] - bh[0], fh[1] - bh[1], fh[2] - bh[2]};
      const float cb[3] = {cp[0] - bh[0], cp[1] - bh[1], cp[2] - bh[2]};
      // When both sides fell back to the pixel's colour this is 0, and the input alpha is kept
      // instead of dividing. The quotient isn't clamped to 0 … 1.
      const float den = dot3(fb, fb);
      *at(*alphaOut, x, y) = den >= 1e-30f ? dot3(cb, fb) / den : *at(*alphaIn, x, y);
    });
    return 0;
  });
}

// Replaces the colour of each pixel with known = 0 by its estimated foreground, in place. Labels
// serve twice: 255 and 1 mark the sample kinds, and label/255 is the starting alpha. Strides are
// in bytes. Returns 0 when done or when nothing is undecided, −1 for unusable arguments or a
// failed stage.
int sharedSampleForeground(unsigned char* colour, int colourStride, int w, int h, const unsigned char* known,
                           int knownStride, const unsigned char* label, int labelStride) {
  if (!colour || !known || !label || !validSize(w, h) || colourStride < 3 * w || knownStride < w || labelStride < w)
    return -1;
  return ssGuarded([&] {
    IMG3<unsigned char> rgb(w, h, colour, colourStride);
    GIMG<unsigned char> K(w, h, const_cast<unsigned char*>(known), knownStride);
    GIMG<unsigned char> L(w, h, const_cast<unsigned char*>(label), labelStride);

    // Counting first avoids any work image when nothing is undecided and sizes the list exactly.
    // It needs 64 bits because 65536 × 65536 pixels exceed int, and the later stages take an int
    // count.
    int64_t undecided = 0;
    for (int y = 0; y < h; ++y) undecided += std::count(K.roiRow(y), K.roiRow(y) + w, (unsigned char)0);
    if (undecided == 0) return 0;
    if (undecided > INT32_MAX) return -1;
    std::vector<SSPoint> list;
    list.reserve((size_t)undecided);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (K.roiRow(y)[x] == 0) list.push_back(SSPoint{x, y});
    const int count = (int)list.size();

    const IppiSize size{w, h};
    const Ipp32f toUnit[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    IMG<float, 3> C(w, h);
    ippiConvert_8u32f_C3R(colour, colourStride, C.data, C.pitch, size);
    ippiMulC_32f_C3IR(toUnit, C.data, C.pitch, size);
    GIMG<float> A0(w, h);
    ippiConvert_8u32f_C1R(L.data, L.pitch, A0.data, A0.pitch, size);
    ippiMulC_32f_C1IR(1.0f / 255.0f, A0.data, A0.pitch, size);

    IMG<float, 3> F(w, h), B(w, h);
    // F and B start equal, which is how the refinement recognises pixels that gathering left
    // without a pair.
    ippiCopy_32f_C3R(C.data, C.pitch, F.data, F.pitch, size);
    ippiCopy_32f_C3R(C.data, C.pitch, B.data, B.pitch, size);
    // Not filled here: the refinement reads variances only where F and B differ, and gathering
    // writes all four outputs of a pixel together.
    GIMG<float> SF(w, h), SB(w, h);
    if (sampleGathering(&F, &B, &SF, &SB, w, h, list.data(), count, &C, &K, &L, &A0) != 0) return -1;

    IMG<float, 3> Fhat(w, h), Bhat(w, h);
    // Only listed pixels are refined, so the rest must already hold their own colour for the
    // conversion back.
    ippiCopy_32f_C3R(C.data, C.pitch, Fhat.data, Fhat.pitch, size);
    ippiCopy_32f_C3R(C.data, C.pitch, Bhat.data, Bhat.pitch, size);
    if (sampleRefinement(&C, &F, &B, &SF, &SB, w, h, list.data(), count, &Fhat, &Bhat, &A0, &A0) != 0) return -1;

    // Back to 8 bits: known pixels round back to their own value.
    const Ipp32f toByte[3] = {255.0f, 255.0f, 255.0f};
    ippiMulC_32f_C3IR(toByte, Fhat.data, Fhat.pitch, size);
    // The caller's buffer is written only here, after both stages succeeded, so the −1 returns
    // above leave it as it was.
    rgb.status = ippiConvert_32f8u_C3R(Fhat.data, Fhat.pitch, colour, colourStride, size, ippRndNear);
    return 0;
  });
}

// Finds the mean position of the zero pixels in the rectangle, both bounds inclusive, and the axis
// along which they spread more: 0 for x, 1 for y. Each output pointer may be null.
void zeroPixelAxis(const unsigned char* image, int pitch, int x0, int x1, int y0, int y1, int* centreX, int* centreY,
                   int* axis) {
  double sumX = 0, sumY = 0;
  int64_t n = 0;
  auto px = [&](int x, int y) { return image[(intptr_t)y * pitch + x]; };
  if (image)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (px(x, y) == 0) {
          sumX += x;
          sumY += y;
          ++n;
        }
  // Results for a null image or a rectangle without zero pixels: its centre and axis 1. Adding in
  // 64 bits keeps large bounds from overflowing; 0 and 9 give 4.
  int cx = (int)(((int64_t)x0 + x1) / 2), cy = (int)(((int64_t)y0 + y1) / 2), ax = 1;
  if (n > 0) {
    // The cast drops the fraction, so a mean of 4.8 becomes 4, and the spreads below are measured
    // from this whole-pixel centre.
    cx = (int)(sumX / (double)n);
    cy = (int)(sumY / (double)n);
    double sx = 0, sy = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (px(x, y) == 0) {
          sx += (double)(x - cx) * (x - cx);
          sy += (double)(y - cy) * (y - cy);
        }
    // Five zeros in one row at x = 0 … 4 give sx = 10 and sy = 0, hence axis 0. Equal spreads,
    // such as a single pixel, give 1.
    ax = sy < sx ? 0 : 1;
  }
  if (centreX) *centreX = cx;
  if (centreY) *centreY = cy;
  if (axis) *axis = ax;
}
