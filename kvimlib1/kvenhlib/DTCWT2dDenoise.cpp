/*
 * Denoises float planes by multiplying the detail coefficients of a dual-tree complex wavelet
 * transform by real gains. One class handles a single plane, with a gain made from that plane's
 * own coefficients; the other analyses three or four planes side by side and scales only the two
 * chroma planes, by gains from guide planes, from their own magnitudes or from the larger of both.
 * Both load, run forward, scale, run inverse and store back into the caller's images, leaving the
 * lowpass unscaled. setup must have succeeded for exactly the images' size, else a call returns 4.
 * Transforms and filter banks are reused between calls, so one object serves one call at a time.
 */
#include "kvenhlib/DTCWT2dDenoise.h"

#include <omp.h>

#include <algorithm>
#include <new>

#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

// Threshold factor per level (columns: levels 0 … 5) for the noise value
// v = (row + 1) / 10.
const float kLevelFactors[20][6] = {
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f}, {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {0.9821f, 0.9939f, 0.9980f, 1.0015f, 1.0067f, 1.0210f}, {0.8167f, 0.9216f, 0.9763f, 0.9957f, 1.0049f, 1.0203f},
    {0.5558f, 0.7981f, 0.9377f, 0.9852f, 1.0017f, 1.0192f}, {0.3610f, 0.6889f, 0.9007f, 0.9747f, 0.9985f, 1.0181f},
    {0.2434f, 0.6007f, 0.8665f, 0.9645f, 0.9954f, 1.0170f}, {0.1719f, 0.5240f, 0.8316f, 0.9537f, 0.9922f, 1.0160f},
    {0.1254f, 0.4549f, 0.7952f, 0.9419f, 0.9887f, 1.0148f}, {0.0933f, 0.3929f, 0.7573f, 0.9290f, 0.9849f, 1.0136f},
    {0.0704f, 0.3380f, 0.7186f, 0.9151f, 0.9808f, 1.0123f}, {0.0538f, 0.2899f, 0.6794f, 0.9004f, 0.9764f, 1.0109f},
    {0.0415f, 0.2482f, 0.6404f, 0.8848f, 0.9716f, 1.0093f}, {0.0324f, 0.2123f, 0.6020f, 0.8684f, 0.9666f, 1.0077f},
    {0.0256f, 0.1815f, 0.5643f, 0.8514f, 0.9613f, 1.0060f}, {0.0204f, 0.1552f, 0.5279f, 0.8339f, 0.9557f, 1.0043f},
    {0.0164f, 0.1327f, 0.4929f, 0.8158f, 0.9498f, 1.0024f}, {0.0133f, 0.1136f, 0.4595f, 0.7975f, 0.9438f, 1.0005f},
    {0.0109f, 0.0973f, 0.4278f, 0.7790f, 0.9376f, 0.9985f}, {0.0090f, 0.0835f, 0.3981f, 0.7606f, 0.9312f, 0.9965f},
};

// x = (x − t)·s.
void ramp(GIMG<float>& x, IppiSize r, float t, float s) {
  ippiSubC_32f_C1IR(t, x.data, x.pitch, r);
  ippiMulC_32f_C1IR(s, x.data, x.pitch, r);
}

// Negative gains become 0, so a coefficient under its threshold is removed instead of having its
// sign flipped; the cap then limits the strong ones.
void clampTo(GIMG<float>& x, IppiSize r, float cap) {
  ippiThreshold_LT_32f_C1IR(x.data, x.pitch, r, 0.0f);
  ippiThreshold_GT_32f_C1IR(x.data, x.pitch, r, cap);
}

// Both parts of one orientation ×= gain.
void scaleOrientation(CDTDWT2d& t, int level, int orientation, const GIMG<float>& gain, IppiSize r) {
  // The same real gain on both parts changes the magnitude and keeps the phase. The level must be
  // below the transform's level count, as subband gives null out of range and the result is used
  // unchecked.
  for (bool real : {true, false}) {
    GIMG<float>* part = t.subband(level, orientation, real);
    ippiMul_32f_C1IR(gain.data, gain.pitch, part->data, part->pitch, r);
  }
}

// h = max(g, h) through a mask of the places where g > h.
void takeLarger(const GIMG<float>& g, GIMG<float>& h, GIMG<unsigned char>& mask, IppiSize r) {
  // g is only read, so one guide gain can serve both chroma planes in turn. Where the two are
  // equal h keeps its value.
  ippiCompare_32f_C1R(g.data, g.pitch, h.data, h.pitch, mask.data, mask.pitch, r, ippCmpGreater);
  ippiCopy_32f_C1MR(g.data, g.pitch, h.data, h.pitch, r, mask.data, mask.pitch);
}

// Threshold and slope reciprocal of one ramp: t = (noise / gain)·factor,
// s = 1 / (slope·t + 1e-15).
struct Ramp {
  float t, s;
  // Magnitudes are read without kGain, so the noise is divided by it to bring the threshold to
  // their scale. With noise 1.6085 at level 0, factor 0.5 and slope 2, t is 0.5 and s is 1, so a
  // magnitude of 1 gets gain 0.5. The 1e-15 keeps s finite when t is 0; s is then about 1e15 and
  // practically every non-zero magnitude ends at the cap.
  Ramp(float noise, int level, float factor, float slope)
      : t((noise / CDTDWT2d::kGain[level]) * factor), s(1.0f / (slope * t + 1e-15f)) {}
};

// One orientation of a chroma transform ×= the larger of the guide's gain g
// and its own ramped magnitude (h, the scratch for it), capped.
void scaleByLarger(CDTDWT2d& t, int level, int orientation, const GIMG<float>& g, GIMG<float>& h,
                   GIMG<unsigned char>& mask, IppiSize r, const Ramp& own, float cap) {
  // h first receives the magnitude, then the ramp, then the larger gain, so its earlier contents
  // are lost. Capping comes last and covers both sources, which is why g may arrive unclamped.
  t.magnitude(level, orientation, false, h);
  ramp(h, r, own.t, own.s);
  takeLarger(g, h, mask, r);
  clampTo(h, r, cap);
  scaleOrientation(t, level, orientation, h, r);
}

IppiSize bandSize(CDTDWT2d& t, int level, int orientation) {
  const GIMG<float>* b = t.subband(level, orientation, true);
  return {b->roiWidth, b->roiHeight};
}

}  // namespace

// ---- CDTDWT2dDenoise ------------------------------------------------------------------

int CDTDWT2dDenoise::setup(int width, int height, int levels) {
  // A repeated call with the same geometry keeps the planes and costs nothing.
  if (width == m_width && height == m_height && levels == m_levels && m_transform) return 0;
  // The size is cleared and the old transform released before the new one is made, so a failure
  // leaves an empty object that run refuses, and two sets of planes never exist at once. Only
  // bad_alloc becomes 12; the transform's int exceptions pass to the caller.
  m_width = m_height = m_levels = 0;
  m_transform.reset();
  try {
    m_transform.reset(new CDTDWT2d({width, height}, levels));
  } catch (const std::bad_alloc&) {
    return 12;
  }
  m_width = width;
  m_height = height;
  m_levels = levels;
  return 0;
}

// The shared frame of denoise and Smooth. The gain callback gets both parts of one orientation and
// two scratch planes of the band's size, and must leave the real gain in g; run applies it to both
// parts itself. Callbacks run on several threads at once, so they may only read what they capture.
template <typename Gain>
int CDTDWT2dDenoise::run(GIMG<float>& img, Gain gain) {
  if (!m_transform || !img.data || img.roiWidth != m_width || img.roiHeight != m_height) return 4;
  CDTDWT2d& t = *m_transform;
  t.input().load(img.data, img.pitch, {m_width, m_height});
  t.forward();
  for (int l = 0; l < m_levels; ++l) {
    // An exception must not leave an OpenMP region, so each body runs inside the relay and the
    // error is rethrown after the loop.
    KvOmpRelay relay;
#pragma omp parallel for schedule(static)
    for (int o = 0; o < 6; ++o)
      relay.run([&] {
        GIMG<float>& re = *t.subband(l, o, true);
        GIMG<float>& im = *t.subband(l, o, false);
        const IppiSize r = {re.roiWidth, re.roiHeight};
        // Allocated per orientation, so no two threads share scratch.
        GIMG<float> g(r.width, r.height), tmp(r.width, r.height);
        gain(re, im, g, tmp, r);
        ippiMul_32f_C1IR(g.data, g.pitch, re.data, re.pitch, r);
        ippiMul_32f_C1IR(g.data, g.pitch, im.data, im.pitch, r);
      });
    relay.rethrow();
  }
  // The bands are left in tree form, which is fine here because each call starts again with load
  // and forward.
  t.inverse(false);
  // Only the original width × height is written back; the padding that load filled periodically is
  // dropped.
  t.input().store(img.data, img.pitch, {m_width, m_height});
  return 0;
}

// The gain is linear in the squared magnitude m: (m − t1²) / (t2² − t1²), limited to 0 … 1. With
// t1 = 1 and t2 = 2, m = 2.5 gives 1.5 / 3 = 0.5; magnitudes up to t1 vanish and those from t2 on
// pass unchanged.
int CDTDWT2dDenoise::denoise(GIMG<float>& img, float t1, float t2) {
  // An inverted pair becomes a step just above t1. From t1 = 2 on the 1e-7 is itself lost in
  // rounding, and the floor on den below takes over.
  const float t2f = t1 > t2 ? t1 + 1e-7f : t2;
  const float a = t1 * t1;
  // With t2 at t1 the single-precision sum t1² + 1e-10 rounds back to t1²
  // from t1 ≈ 0.04 on; the intended hard step keeps the 1e-10 so that a
  // coefficient exactly at t1 gets 0 rather than 0·∞.
  float den = t2f * t2f + 1e-10f - a;
  if (!(den > 0.0f)) den = 1e-10f;
  const float s = 1.0f / den;
  return run(img, [a, s](GIMG<float>& re, GIMG<float>& im, GIMG<float>& g, GIMG<float>& tmp, IppiSize r) {
    ippiSqr_32f_C1R(re.data, re.pitch, g.data, g.pitch, r);
    ippiSqr_32f_C1R(im.data, im.pitch, tmp.data, tmp.pitch, r);
    ippiAdd_32f_C1IR(tmp.data, tmp.pitch, g.data, g.pitch, r);
    // g holds squared magnitudes, so the offset is t1 squared and no square root is needed.
    ramp(g, r, a, s);
    clampTo(g, r, 1.0f);
  });
}

int CDTDWT2dDenoise::Smooth(GIMG<float>& img, float sigma) {
  const float s2 = sigma * sigma;
  return run(img, [s2](GIMG<float>& re, GIMG<float>& im, GIMG<float>& g, GIMG<float>& tmp, IppiSize r) {
    ippiSqr_32f_C1R(re.data, re.pitch, g.data, g.pitch, r);
    ippiSqr_32f_C1R(im.data, im.pitch, tmp.data, tmp.pitch, r);
    ippiAdd_32f_C1IR(tmp.data, tmp.pitch, g.data, g.pitch, r);           // g = m
    // The divisor is saved before g is reduced in place; the 1e-14 turns 0 / 0 into 0 for an empty
    // coefficient.
    ippiAddC_32f_C1R(g.data, g.pitch, 1e-14f, tmp.data, tmp.pitch, r);   // tmp = m + 1e-14
    ippiSubC_32f_C1IR(s2, g.data, g.pitch, r);
    ippiThreshold_LT_32f_C1IR(g.data, g.pitch, r, 0.0f);
    ippiDiv_32f_C1IR(tmp.data, tmp.pitch, g.data, g.pitch, r);           // g /= tmp
  });
}

// ---- CDTDWT2dDnCbCr -------------------------------------------------------------------

int CDTDWT2dDnCbCr::levelFactors(float v, float out[6]) {
  // x is the fractional table row: v = 0.35 gives x = 2.5, halfway between rows 2 and 3, so level
  // 0 gets (0.9821 + 0.8167) / 2 = 0.8994.
  const float x = 10.0f * v - 1.0f;
  const float* row = nullptr;
  if (!(x > 0.0f))  // also NaN
    row = kLevelFactors[0];
  else if (x >= 18.9f)
    row = kLevelFactors[19];
  if (row) {
    for (int k = 0; k < 6; ++k) out[k] = row[k];
    return 1;
  }
  // x lies above 0 and below 18.9 here, so i is at most 18 and row i + 1 exists.
  const int i = (int)x;
  const float f = x - (float)i;
  for (int k = 0; k < 6; ++k) out[k] = (1.0f - f) * kLevelFactors[i][k] + f * kLevelFactors[i + 1][k];
  return 1;
}

// The extra banks' scratch planes are sized for these transforms' levels, so they must go together
// with them.
void CDTDWT2dDnCbCr::releaseTransforms() {
  for (auto& t : m_transform) t.reset();
  m_extraBanks.clear();
}

// Gives one filter bank per thread for a level: the transforms' own first, then extras made on
// demand and kept for later calls. It may grow m_extraBanks, so it must be called outside the
// parallel loops that use the result. At least one transform must exist, since the extras take
// their plane sizes from it.
std::vector<CDTDWTFilterBank*> CDTDWT2dDnCbCr::threadBanks(int level, int threads) {
  std::vector<CDTDWTFilterBank*> banks;
  CDTDWT2d* first = nullptr;
  for (auto& t : m_transform)
    if (t) {
      if (!first) first = t.get();
      banks.push_back(&t->bank(level));
    }
  const int extra = threads - (int)banks.size();
  if (extra > 0) {
    // Made once for every level, as the transforms make theirs.
    if (m_extraBanks.size() < (size_t)extra * CDTDWT2d::kMaxLevels)
      m_extraBanks.resize((size_t)extra * CDTDWT2d::kMaxLevels);
    for (int e = 0; e < extra; ++e)
      for (int l = 0; l < m_levels; ++l) {
        // Extra e owns a run of seven slots, one per level: extra 1 at level 2 is slot 9.
        KvOwned<CDTDWTFilterBank>& b = m_extraBanks[(size_t)e * CDTDWT2d::kMaxLevels + l];
        if (b) continue;
        // Kept only when whole (a plane's failure, 102 or 1, passes).
        CDTDWTFilterBank* made = new CDTDWTFilterBank();
        int r = 1;
        try {
          r = made->prepare(first->levelInput(l));
        } catch (...) {
          delete made;
          throw;
        }
        if (r != 0) {
          delete made;
          throw 1;
        }
        b.reset(made);
      }
  }
  for (int e = 0; e < extra; ++e) banks.push_back(m_extraBanks[(size_t)e * CDTDWT2d::kMaxLevels + level].get());
  // Drops surplus banks when there are fewer threads than transforms.
  banks.resize((size_t)std::max(threads, 1));
  return banks;
}

int CDTDWT2dDnCbCr::setup(int width, int height, int levels, bool fourInputs) {
  if (width == m_width && height == m_height && levels == m_levels && m_transform[0]) return 0;
  m_fourInputs = fourInputs;
  m_width = m_height = m_levels = 0;
  releaseTransforms();
  // The level-factor table has a column for levels 0 … 5 only.
  if (levels > kMaxLevels) return 12;
  try {
    // Side by side: most of the time goes into clearing the new planes.
    const int first = fourInputs ? 0 : 1;
    // Slot 0 is filled only for four inputs; with three it stays empty and the luma uses slot 1.
    KvOmpRelay relay;
#pragma omp parallel for schedule(static)
    for (int i = first; i < 4; ++i) relay.run([&] { m_transform[i].reset(new CDTDWT2d({width, height}, levels)); });
    relay.rethrow();
  } catch (const std::bad_alloc&) {
    // Some of the parallel constructions may have succeeded, so all are dropped. The recorded size
    // is still 0 at this point.
    releaseTransforms();
    return 12;
  } catch (...) {
    releaseTransforms();
    throw;
  }
  m_width = width;
  m_height = height;
  m_levels = levels;
  return 0;
}

bool CDTDWT2dDnCbCr::fits(const GIMG<float>& img) const {
  return img.data && img.roiWidth == m_width && img.roiHeight == m_height;
}

namespace {

// Inside an existing parallel region the loops are kept to one thread, so one bank is enough
// there.
int teamSize() { return omp_in_parallel() ? 1 : omp_get_max_threads(); }

// The pair mixings of n transforms (as endForward and beginInverse), all
// side by side.
void mixAll(CDTDWT2d* const* transforms, int n) {
  // All transforms share one level count, so the first one's count holds for each. With 2 levels
  // it is 12, and task 17 is pair 5 of transform 1.
  const int per = transforms[0]->mixCount();
#pragma omp parallel for schedule(dynamic, 1)
  for (int task = 0; task < n * per; ++task) transforms[task / per]->mixOne(task % per);
}

// Loads each image into its transform and analyses it: the four tree pairs
// of every transform at each level side by side, each thread with a filter
// bank of its own.
template <typename Banks>
void forwardAll(CDTDWT2d* const* transforms, GIMG<float>* const* images, int n, IppiSize size, int levels,
                Banks banksFor) {
  KvOmpRelay relay;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i)
    relay.run([&] {
      transforms[i]->input().load(images[i]->data, images[i]->pitch, size);
      transforms[i]->beginForward();
    });
  relay.rethrow();
  const int threads = teamSize();
  // Levels run strictly in turn, because a level analyses the lowpass bands the one before it
  // produced; only the work within a level is shared out.
  for (int l = 0; l < levels; ++l) {
    // Taken for the same thread count as the loop below, so every thread number has a bank of its
    // own.
    const std::vector<CDTDWTFilterBank*> banks = banksFor(l, threads);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int task = 0; task < 4 * n; ++task)
      relay.run([&] {
        // Task 6 is transform 1, row tree 1, column tree 0. A non-zero result becomes an
        // exception, so the rethrow after the loop stops the remaining levels.
        if (transforms[task / 4]->analyzePair(l, (task / 2) % 2, task % 2, *banks[(size_t)omp_get_thread_num()]))
          throw 7;
      });
    relay.rethrow();
  }
  mixAll(transforms, n);
}

// Synthesises the two chroma transforms (both terms of each level side by
// side) and stores them into their images.
template <typename Banks>
void inverseChroma(CDTDWT2d* const* transforms, GIMG<float>* const* images, IppiSize size, int levels,
                   Banks banksFor) {
  mixAll(transforms, 2);
  KvOmpRelay relay;
  const int threads = teamSize();
  // From the top level down, as each synthesis rebuilds the lowpass that the next lower level
  // needs.
  for (int l = levels - 1; l >= 0; --l) {
    // Task 2i + h: term h of transform i, with bank 2i + h whatever thread
    // runs it (term 0 keeps its result in its bank until the end).
    const std::vector<CDTDWTFilterBank*> banks = banksFor(l, 4);
#pragma omp parallel for schedule(static) num_threads(std::min(threads, 4))
    for (int task = 0; task < 4; ++task)
      relay.run([&] {
        if (transforms[task / 2]->synthesizePair(l, task % 2, *banks[(size_t)task])) throw 7;
      });
    relay.rethrow();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 2; ++i)
      relay.run([&] {
        // Adds the low term still held in bank 2i to the high term, so both terms must be
        // finished: the loop above ends first, and banks 0 and 2 must not be reused in between.
        if (transforms[i]->endSynthesis(l, *banks[(size_t)(2 * i)])) throw 7;
      });
    relay.rethrow();
  }
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 2; ++i) relay.run([&] { transforms[i]->input().store(images[i]->data, images[i]->pitch, size); });
  relay.rethrow();
}

// Runs body(level, orientation) for the six orientations of every level,
// side by side, the larger levels first.
template <typename Body>
void forOrientations(int levels, Body body) {
  // Bodies run at the same time in no fixed order, so each may touch only the bands of its own
  // level and orientation.
  KvOmpRelay relay;
#pragma omp parallel for schedule(dynamic, 1)
  for (int task = 0; task < 6 * levels; ++task) relay.run([&] { body(task / 6, task % 6); });
  relay.rethrow();
}

}  // namespace

// Three inputs: the luma steers the gains and is itself left unwritten; both chroma images are
// overwritten.
int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& luma, GIMG<float>& chroma1, GIMG<float>& chroma2, float noise1,
                             float noise2, float chromaLevel, float lumaThreshold, float lumaLevel) {
  if (!m_transform[1] || !m_transform[2] || !m_transform[3] || !fits(luma) || !fits(chroma1) || !fits(chroma2))
    return 4;
  const IppiSize size = {chroma1.roiWidth, chroma1.roiHeight};
  auto banks = [this](int level, int threads) { return threadBanks(level, threads); };
  CDTDWT2d& lumaT = *m_transform[1];
  CDTDWT2d* chroma[2] = {m_transform[2].get(), m_transform[3].get()};
  {
    CDTDWT2d* all[3] = {&lumaT, chroma[0], chroma[1]};
    GIMG<float>* images[3] = {&luma, &chroma1, &chroma2};
    forwardAll(all, images, 3, size, m_levels, banks);
  }
  // One factor per level for luma (P) and chroma (Q). Indexing them by level relies on setup
  // refusing more levels than the table has columns.
  float P[6], Q[6];
  levelFactors(lumaLevel, P);
  levelFactors(chromaLevel, Q);
  forOrientations(m_levels, [&](int l, int o) {
    const Ramp y(lumaThreshold, l, P[l], m_lumaSlope);
    const Ramp c[2] = {Ramp(noise1, l, Q[l], m_chromaSlope), Ramp(noise2, l, Q[l], m_chromaSlope)};
    const float cap = m_cap[l];
    // Exactly one flag set selects that source alone; both set or both clear take the larger of
    // the two gains.
    const bool lumaMode = m_useLuma[l] && !m_useOwn[l];
    const bool ownMode = !m_useLuma[l] && m_useOwn[l];
    const IppiSize r = bandSize(*chroma[0], l, o);
    if (lumaMode) {
      // The gain is made once from the luma and applied to both chroma planes, which therefore
      // share it exactly.
      GIMG<float> g(r.width, r.height);
      lumaT.magnitude(l, o, false, g);
      ramp(g, r, y.t, y.s);
      clampTo(g, r, cap);
      for (CDTDWT2d* t : chroma) scaleOrientation(*t, l, o, g, r);
    } else if (ownMode) {
      // The luma magnitude is not needed here.
      GIMG<float> h(r.width, r.height);
      for (int k = 0; k < 2; ++k) {
        // magnitude overwrites h, so one scratch plane serves both chroma planes in turn.
        chroma[k]->magnitude(l, o, false, h);
        ramp(h, r, c[k].t, c[k].s);
        clampTo(h, r, cap);
        scaleOrientation(*chroma[k], l, o, h, r);
      }
    } else {
      GIMG<float> g(r.width, r.height), h(r.width, r.height);
      GIMG<unsigned char> mask(r.width, r.height);
      lumaT.magnitude(l, o, false, g);
      // Left unclamped, since scaleByLarger caps after choosing the larger; a negative luma gain
      // simply loses to any larger chroma one.
      ramp(g, r, y.t, y.s);
      for (int k = 0; k < 2; ++k) scaleByLarger(*chroma[k], l, o, g, h, mask, r, c[k], cap);
    }
  });
  GIMG<float>* outs[2] = {&chroma1, &chroma2};
  inverseChroma(chroma, outs, size, m_levels, banks);
  return 0;
}

// Four inputs: the chroma gain follows the ratio of the two guides' magnitudes, so a coefficient
// weaker in guideB than in guideA is reduced in the chroma too. Neither guide is written.
int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& guideA, GIMG<float>& guideB, GIMG<float>& chroma1, GIMG<float>& chroma2,
                             float noise1, float noise2, float chromaLevel, float guideThreshold, float guideLevel) {
  if (!m_fourInputs || !m_transform[0] || !m_transform[1] || !m_transform[2] || !m_transform[3] || !fits(guideA) ||
      !fits(guideB) || !fits(chroma1) || !fits(chroma2))
    return 4;
  const IppiSize size = {chroma1.roiWidth, chroma1.roiHeight};
  auto banks = [this](int level, int threads) { return threadBanks(level, threads); };
  CDTDWT2d &guideAT = *m_transform[0], &guideBT = *m_transform[1];
  CDTDWT2d* chroma[2] = {m_transform[2].get(), m_transform[3].get()};
  {
    CDTDWT2d* all[4] = {&guideAT, &guideBT, chroma[0], chroma[1]};
    GIMG<float>* images[4] = {&guideA, &guideB, &chroma1, &chroma2};
    forwardAll(all, images, 4, size, m_levels, banks);
  }
  float P[6], Q[6];
  levelFactors(guideLevel, P);
  levelFactors(chromaLevel, Q);
  forOrientations(m_levels, [&](int l, int o) {
    // A plain threshold without a slope, as the division by the magnitude of A does the scaling.
    const float tG = (guideThreshold / CDTDWT2d::kGain[l]) * P[l];
    const Ramp c[2] = {Ramp(noise1, l, Q[l], m_chromaSlope), Ramp(noise2, l, Q[l], m_chromaSlope)};
    const float cap = m_cap[l];
    const IppiSize r = bandSize(*chroma[0], l, o);
    // g = (|B| − tG) / (|A| + 1e-15)
    GIMG<float> g(r.width, r.height), h(r.width, r.height);
    guideBT.magnitude(l, o, false, g);
    guideAT.magnitude(l, o, false, h);
    // With |B| = 3, tG = 1 and |A| = 4 the gain is 0.5. The 1e-15 avoids a division by zero where
    // A is empty; the huge quotient there is cut to the cap, and a |B| below tG gives a negative
    // value that ends at 0 or loses to the chroma's own gain.
    ippiSubC_32f_C1IR(tG, g.data, g.pitch, r);
    ippiAddC_32f_C1IR(1e-15f, h.data, h.pitch, r);
    ippiDiv_32f_C1IR(h.data, h.pitch, g.data, g.pitch, r);
    // The finest level uses the guides alone and ignores the chroma's own magnitude. The return
    // ends this orientation only, not the whole call.
    if (l == 0) {
      clampTo(g, r, cap);
      for (CDTDWT2d* t : chroma) scaleOrientation(*t, l, o, g, r);
      return;
    }
    GIMG<unsigned char> mask(r.width, r.height);
    // h still holds the magnitude of A from the division and is now reused as scratch, so g must
    // be complete before this loop.
    for (int k = 0; k < 2; ++k) scaleByLarger(*chroma[k], l, o, g, h, mask, r, c[k], cap);
  });
  GIMG<float>* outs[2] = {&chroma1, &chroma2};
  inverseChroma(chroma, outs, size, m_levels, banks);
  return 0;
}
