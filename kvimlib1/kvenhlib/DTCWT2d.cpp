#include "kvenhlib/DTCWT2d.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_signal.h"

namespace {

// Sides beyond this are refused with 2 (keeps every buffer index in int).
constexpr int64_t kMaxSide = 1 << 26;
// A row pass runs in parallel from this many outputs on.
constexpr int64_t kParallelOutputs = 1 << 15;

// Ten-tap analysis filters [level-0 set][tree][highpass]. The further levels
// use the quarter-shift pair (tree 1 is tree 0 reversed in time); level 0
// uses the nearly symmetric orthogonal pair.
constexpr float A = 0.035163838f, B = 0.088329419f, C = 0.23389032f, D = 0.76027238f, E = 0.58751827f,
                F = 0.11430184f, P = 0.011226792f, Q = 0.088388346f, R = 0.69588f;
const float kTaps[2][2][2][10] = {
    {{{A, 0, -B, C, D, E, 0, -F, 0, 0}, {0, 0, -F, 0, E, -D, C, B, 0, -A}},
     {{0, 0, -F, 0, E, D, C, -B, 0, A}, {-A, 0, B, C, -D, E, 0, -F, 0, 0}}},
    {{{0, -Q, Q, R, R, Q, -Q, P, P, 0}, {0, -P, P, Q, Q, -R, R, -Q, -Q, 0}},
     {{P, P, -Q, Q, R, R, Q, -Q, 0, 0}, {0, 0, -Q, -Q, R, -R, Q, Q, P, -P}}},
};

// Decimating pass over rows y0 … y1 − 1: dst[j] = Σ_k h[k]·src[2j + 5 − k]
// for j in [0, dst width). Reads src columns −4 … 2·width + 3 (its border).
void analysisRows(const CDTDWTPlane& src, CDTDWTPlane& dst, int y0, int y1, const float* h) {
  const int n = dst.width();
  const float h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5], h6 = h[6], h7 = h[7], h8 = h[8],
              h9 = h[9];
#pragma omp parallel for schedule(static) if ((int64_t)(y1 - y0) * n >= kParallelOutputs)
  for (int y = y0; y < y1; ++y) {
    const float* x = src.row(y) + 5;
    float* out = dst.row(y);
    int j = 0;
#if defined(__SSE2__)
    // Four outputs at a time, each summed in the order of the one-output
    // form below: tap k's samples x[2j − k] … x[2j + 6 − k] are the even
    // lanes of the eight samples from x[2j − k]. The last four-output block
    // would read past the row's border: it goes one by one.
    const __m128 v[10] = {_mm_set1_ps(h0), _mm_set1_ps(h1), _mm_set1_ps(h2), _mm_set1_ps(h3), _mm_set1_ps(h4),
                          _mm_set1_ps(h5), _mm_set1_ps(h6), _mm_set1_ps(h7), _mm_set1_ps(h8), _mm_set1_ps(h9)};
    auto even = [](const float* q) {
      return _mm_shuffle_ps(_mm_loadu_ps(q), _mm_loadu_ps(q + 4), _MM_SHUFFLE(2, 0, 2, 0));
    };
    for (; j + 4 < n; j += 4) {
      const float* p = x + 2 * j;
      __m128 acc = _mm_mul_ps(v[0], even(p));
      for (int k = 1; k < 10; ++k) acc = _mm_add_ps(acc, _mm_mul_ps(v[k], even(p - k)));
      _mm_storeu_ps(out + j, acc);
    }
#endif
    for (; j < n; ++j) {
      const float* p = x + 2 * j;
      out[j] = h0 * p[0] + h1 * p[-1] + h2 * p[-2] + h3 * p[-3] + h4 * p[-4] + h5 * p[-5] + h6 * p[-6] +
               h7 * p[-7] + h8 * p[-8] + h9 * p[-9];
    }
  }
}

// Upsampling pass over rows y0 … y1 − 1 with the synthesis filter
// g[k] = h[9 − k]: dst[n] = Σ over k with n + 4 − k even of
// g[k]·src[(n + 4 − k)/2], n in [0, 2·src width). Reads src columns
// −2 … width + 1 (its border).
void synthesisRows(const CDTDWTPlane& src, CDTDWTPlane& dst, int y0, int y1, const float* h) {
  const int half = src.width();
  const float h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5], h6 = h[6], h7 = h[7], h8 = h[8],
              h9 = h[9];
#pragma omp parallel for schedule(static) if ((int64_t)(y1 - y0) * half * 2 >= kParallelOutputs)
  for (int y = y0; y < y1; ++y) {
    const float* a = src.row(y);
    float* out = dst.row(y);
    for (int m = 0; m < half; ++m) {
      const float* p = a + m;
      out[2 * m] = h9 * p[2] + h7 * p[1] + h5 * p[0] + h3 * p[-1] + h1 * p[-2];
      out[2 * m + 1] = h8 * p[2] + h6 * p[1] + h4 * p[0] + h2 * p[-1] + h0 * p[-2];
    }
  }
}

int interiorSide(int side, int kind) { return kind == 0 ? side : (side + 1) / 2; }

CDTDWTPlane* makePlane(IppiSize size, int kind) {
  try {
    return new CDTDWTPlane(size, kind);
  } catch (const std::bad_alloc&) {
    throw 1;
  }
}

}  // namespace

// ---- CDTDWTPlane ---------------------------------------------------------------------

CDTDWTPlane::CDTDWTPlane(IppiSize size, int kind, int border) : m_kind(kind), m_size(size), m_border(border) {
  if (size.width <= 0 || size.height <= 0 || size.width % 2 != 0 || size.height % 2 != 0 || kind < 0 || kind > 4 ||
      border < 0 || border > 64 || size.width > kMaxSide || size.height > kMaxSide)
    throw 2;
  const int bw = interiorSide(size.width, kind) + 2 * border + 1;
  const int bh = interiorSide(size.height, kind) + 2 * border + 1;
  GIMG<float>* img = nullptr;
  try {
    img = new GIMG<float>(bw, bh);
  } catch (const std::bad_alloc&) {
    throw 1;
  }
  m_image.reset(img);
  // Zero the whole buffer: the last column and row are never written, and
  // transposes and whole-buffer sums carry them along.
  for (int y = 0; y < bh; ++y) std::memset(img->row(y), 0, (size_t)bw * sizeof(float));
  restoreRoi();
}

CDTDWTPlane::~CDTDWTPlane() noexcept(false) { m_image.reset(); }

int CDTDWTPlane::width() const { return interiorSide(m_size.width, m_kind); }
int CDTDWTPlane::height() const { return interiorSide(m_size.height, m_kind); }

CDTDWTPlane& CDTDWTPlane::restoreRoi() {
  m_image->resetROI();
  m_image->offsetROI(m_border, m_border);
  m_image->roiWidth = width();
  m_image->roiHeight = height();
  return *this;
}

void CDTDWTPlane::fillPeriodic(int w, int h) {
  const int b = m_border, pw = width(), ph = height();
  const int padR = pw - w, padB = ph - h;
  for (int y = 0; y < h; ++y) {
    float* r = row(y);
    for (int k = 0; k < b; ++k) r[-1 - k] = r[w - 1 - k];
    for (int k = 0; k < padR + b; ++k) r[w + k] = r[k];
  }
  // Whole rows, columns −b … pw + b − 1; a source row is always one written
  // before (rows above the copy count down, rows below count up).
  const size_t span = (size_t)(pw + 2 * b) * sizeof(float);
  for (int k = 0; k < b; ++k) std::memcpy(row(-1 - k) - b, row(h - 1 - k) - b, span);
  for (int k = 0; k < padB + b; ++k) std::memcpy(row(h + k) - b, row(k) - b, span);
}

int CDTDWTPlane::load(const float* src, int srcStep, IppiSize srcSize) {
  const int pw = width(), ph = height();
  if (!src || srcSize.width < 1 || srcSize.height < 1 || srcSize.width < pw / 2 || srcSize.height < ph / 2) return 2;
  const int w = std::min(srcSize.width, pw), h = std::min(srcSize.height, ph);
  if (ippiCopy_32f_C1R(src, srcStep, row(0), pitch(), {w, h}) != ippStsNoErr) return 2;
  fillPeriodic(w, h);
  return 0;
}

int CDTDWTPlane::store(float* dst, int dstStep, IppiSize size) const {
  if (!dst || size.width < 1 || size.height < 1) return 2;
  const IppiSize r = {std::min(size.width, width()), std::min(size.height, height())};
  return ippiCopy_32f_C1R(row(0), pitch(), dst, dstStep, r) == ippStsNoErr ? 0 : 2;
}

void CDTDWTPlane::refreshBorder() { fillPeriodic(width(), height()); }

bool CDTDWTPlane::transposeTo(CDTDWTPlane& dst) const {
  if (&dst == this || dst.m_border != m_border || dst.width() != height() || dst.height() != width()) return false;
  const IppiSize whole = {m_image->width, m_image->height};
  return ippiTranspose_32f_C1R(m_image->base, pitch(), dst.m_image->base, dst.pitch(), whole) == ippStsNoErr;
}

bool CDTDWTPlane::addFrom(const CDTDWTPlane& src) {
  if (!sameShape(src)) return false;
  const IppiSize whole = {m_image->width, m_image->height};
  return ippiAdd_32f_C1IR(src.m_image->base, src.pitch(), m_image->base, pitch(), whole) == ippStsNoErr;
}

bool CDTDWTPlane::sameShape(const CDTDWTPlane& other) const {
  return m_border == other.m_border && width() == other.width() && height() == other.height();
}

int CDTDWTPlane::loadImage(const GIMG<float>& src) {
  if (!src.data || src.roiWidth < width() || src.roiHeight < height()) return 2;
  if (ippiCopy_32f_C1R(src.data, src.pitch, row(0), pitch(), {width(), height()}) != ippStsNoErr) return 2;
  refreshBorder();
  return 0;
}

// ---- CDTDWTFilterBank -------------------------------------------------------------------

const float* CDTDWTFilterBank::taps(bool first, int tree, bool highpass) {
  return kTaps[first ? 1 : 0][tree & 1][highpass ? 1 : 0];
}

int CDTDWTFilterBank::prepare(const CDTDWTPlane& in) {
  const int W = in.width(), H = in.height();
  if (m_plane[4] && m_plane[4]->width() == W && m_plane[4]->height() == H) return 0;
  for (auto& p : m_plane) p.reset();
  const IppiSize sizes[5] = {{H / 2, W / 2}, {H, W / 2}, {H, W / 2}, {W / 2, H}, {W, H}};
  try {
    for (int i = 0; i < 5; ++i) m_plane[i].reset(new CDTDWTPlane(sizes[i], 0, CDTDWTPlane::kBorder));
  } catch (const std::bad_alloc&) {
    for (auto& p : m_plane) p.reset();
    return 1;
  }
  return 0;
}

int CDTDWTFilterBank::checkShapes(const CDTDWTPlane& full, const CDTDWTPlane& ll, const CDTDWTPlane& lh,
                                  const CDTDWTPlane& hl, const CDTDWTPlane& hh) {
  const int b = CDTDWTPlane::kBorder;
  if (full.m_border != b || ll.m_border != b || !ll.sameShape(lh) || !ll.sameShape(hl) || !ll.sameShape(hh))
    return 2;
  if (full.width() != 2 * ll.width() || full.height() != 2 * ll.height()) return 2;
  if (full.width() % 4 != 0 || full.height() % 4 != 0) return 2;
  return 0;
}

int CDTDWTFilterBank::analyze(bool first, int rowTree, int colTree, const CDTDWTPlane& in, CDTDWTPlane& ll,
                              CDTDWTPlane& lh, CDTDWTPlane& hl, CDTDWTPlane& hh) {
  if (int r = checkShapes(in, ll, lh, hl, hh)) return r;
  if (prepare(in) != 0) return 1;
  if (rowTree < 0 || rowTree > 1 || colTree < 0 || colTree > 1) return 4;
  CDTDWTPlane &s0 = *m_plane[0], &s1 = *m_plane[1], &s3 = *m_plane[3];
  const int b = CDTDWTPlane::kBorder, H = in.height(), halfW = in.width() / 2;
  const float* colLow = taps(first, colTree, false);
  const float* colHigh = taps(first, colTree, true);
  CDTDWTPlane* outs[2][2] = {{&ll, &lh}, {&hl, &hh}};
  for (int rowHigh = 0; rowHigh < 2; ++rowHigh) {
    // Rows of the border too, so that after the transpose the column pass
    // finds valid periodic columns on both sides.
    analysisRows(in, s3, -b, H + b, taps(first, rowTree, rowHigh == 1));
    if (!s3.transposeTo(s1)) return 7;
    analysisRows(s1, s0, 0, halfW, colLow);
    if (!s0.transposeTo(*outs[rowHigh][0])) return 7;
    analysisRows(s1, s0, 0, halfW, colHigh);
    if (!s0.transposeTo(*outs[rowHigh][1])) return 7;
  }
  return 0;
}

int CDTDWTFilterBank::synthesizeTerm(bool first, int rowTree, int colTree, const CDTDWTPlane& ll,
                                     const CDTDWTPlane& lh, const CDTDWTPlane& hl, const CDTDWTPlane& hh,
                                     CDTDWTPlane& out, int rowHigh) {
  if (int r = checkShapes(out, ll, lh, hl, hh)) return r;
  if (prepare(out) != 0) return 1;
  if (rowTree < 0 || rowTree > 1 || colTree < 0 || colTree > 1) return 4;
  CDTDWTPlane &s0 = *m_plane[0], &s1 = *m_plane[1], &s2 = *m_plane[2], &s3 = *m_plane[3], &s4 = *m_plane[4];
  const int b = CDTDWTPlane::kBorder, H = out.height(), halfW = out.width() / 2;
  const CDTDWTPlane& low = rowHigh ? hl : ll;
  const CDTDWTPlane& high = rowHigh ? hh : lh;
  // Columns first, over the border rows too (they become the border
  // columns of the row pass).
  if (!low.transposeTo(s0)) return 7;
  synthesisRows(s0, s1, -b, halfW + b, taps(first, colTree, false));
  if (!high.transposeTo(s0)) return 7;
  synthesisRows(s0, s2, -b, halfW + b, taps(first, colTree, true));
  if (!s1.addFrom(s2) || !s1.transposeTo(s3)) return 7;
  synthesisRows(s3, rowHigh ? out : s4, 0, H, taps(first, rowTree, rowHigh == 1));
  return 0;
}

int CDTDWTFilterBank::synthesize(bool first, int rowTree, int colTree, const CDTDWTPlane& ll, const CDTDWTPlane& lh,
                                 const CDTDWTPlane& hl, const CDTDWTPlane& hh, CDTDWTPlane& out) {
  for (int rowHigh = 0; rowHigh < 2; ++rowHigh)
    if (int r = synthesizeTerm(first, rowTree, colTree, ll, lh, hl, hh, out, rowHigh)) return r;
  return out.addFrom(*m_plane[4]) ? 0 : 7;
}

// ---- CDTDWT2d ------------------------------------------------------------------------

CDTDWT2d::CDTDWT2d(IppiSize size, int levels) {
  if (levels < 0 || levels > kMaxLevels) throw 5;
  if (size.width < 1 || size.height < 1) throw 2;
  const int64_t m = int64_t(1) << (levels + 1);
  const int64_t wp = (size.width + m - 1) / m * m, hp = (size.height + m - 1) / m * m;
  if (wp > kMaxSide || hp > kMaxSide) throw 2;
  m_levels = levels;
  m_input.reset(makePlane({(int)wp, (int)hp}, 0));
  for (int l = 0; l < levels; ++l)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 4; ++k) m_bands[l][a][b][k].reset(makePlane({(int)wp >> l, (int)hp >> l}, k + 1));
  // Scratch planes once, for the size each level sees.
  for (int l = 0; l < levels; ++l)
    if (m_banks[l].prepare(l == 0 ? *m_input : band(l - 1, 0, 0, 0)) != 0) throw 1;
}

CDTDWT2d::~CDTDWT2d() noexcept(false) {
  m_input.reset();
  for (int l = 0; l < 8; ++l) {
    for (auto& p : m_banks[l].m_plane) p.reset();
    for (auto& tree : m_bands[l])
      for (auto& pair : tree)
        for (auto& p : pair) p.reset();
  }
}

void CDTDWT2d::mixPair(CDTDWTPlane& p, CDTDWTPlane& q) {
  if (&p == &q || !p.sameShape(q)) return;
  const int w = p.width(), h = p.height();
  for (int y = 0; y < h; ++y) {
    float* a = p.row(y);
    float* b = q.row(y);
    for (int x = 0; x < w; ++x) {
      const float s = a[x], t = b[x];
      a[x] = (s + t) * kMix;
      b[x] = (s - t) * kMix;
    }
  }
}

void CDTDWT2d::mixOne(int i) {
  const int l = i / 6, k = 1 + (i % 6) / 2;
  if (i % 2 == 0)
    mixPair(band(l, 0, 0, k), band(l, 1, 1, k));
  else
    mixPair(band(l, 0, 1, k), band(l, 1, 0, k));
}

void CDTDWT2d::mixAll() {
  const int n = mixCount();
#pragma omp parallel for schedule(dynamic, 1) if (!omp_in_parallel() && n > 1)
  for (int i = 0; i < n; ++i) mixOne(i);
}

void CDTDWT2d::beginForward() {
  // The analysis is periodic over the padded size. A load smaller than the
  // plane leaves a border that repeats the source with its own period,
  // which the synthesis cannot match near the left and top edges; rebuild
  // it from the padded interior.
  m_input->refreshBorder();
}

int CDTDWT2d::analyzePair(int level, int a, int b, CDTDWTFilterBank& bank) {
  if (level == 0)
    return bank.analyze(true, a, b, *m_input, band(0, a, b, 0), band(0, a, b, 1), band(0, a, b, 2), band(0, a, b, 3));
  CDTDWTPlane& ll = band(level - 1, a, b, 0);
  ll.refreshBorder();
  return bank.analyze(false, a, b, ll, band(level, a, b, 0), band(level, a, b, 1), band(level, a, b, 2),
                      band(level, a, b, 3));
}

int CDTDWT2d::synthesizePair(int level, int rowHigh, CDTDWTFilterBank& bank) {
  // Pair (1, 1); each term refreshes the borders of the two bands it reads.
  for (int k = rowHigh ? 2 : 0, e = k + 2; k < e; ++k) band(level, 1, 1, k).refreshBorder();
  CDTDWTPlane& out = level == 0 ? *m_input : band(level - 1, 1, 1, 0);
  return bank.synthesizeTerm(level == 0, 1, 1, band(level, 1, 1, 0), band(level, 1, 1, 1), band(level, 1, 1, 2),
                             band(level, 1, 1, 3), out, rowHigh);
}

int CDTDWT2d::endSynthesis(int level, const CDTDWTFilterBank& lowBank) {
  CDTDWTPlane& out = level == 0 ? *m_input : band(level - 1, 1, 1, 0);
  return out.addFrom(lowBank.lowTerm()) ? 0 : 7;
}

int CDTDWT2d::forward() {
  if (m_levels == 0) return 0;
  beginForward();
  for (int l = 0; l < m_levels; ++l)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        if (int r = analyzePair(l, a, b, m_banks[l])) return r;
  endForward();
  return 0;
}

int CDTDWT2d::inverse(bool restore) {
  if (m_levels == 0) return 0;
  mixAll();
  // Only the chain of pair (1, 1) reaches the input; the other pairs are
  // synthesised only when the bands are to be restored.
  auto wanted = [restore](int a, int b) { return restore || (a == 1 && b == 1); };
  auto refresh = [this](int l, int a, int b) {
    for (int k = 0; k < 4; ++k) band(l, a, b, k).refreshBorder();
  };
  for (int l = m_levels - 1; l >= 1; --l)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        if (!wanted(a, b)) continue;
        refresh(l, a, b);
        if (int r = m_banks[l].synthesize(false, a, b, band(l, a, b, 0), band(l, a, b, 1), band(l, a, b, 2),
                                          band(l, a, b, 3), band(l - 1, a, b, 0)))
          return r;
      }
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      if (!wanted(a, b)) continue;
      refresh(0, a, b);
      if (int r = m_banks[0].synthesize(true, a, b, band(0, a, b, 0), band(0, a, b, 1), band(0, a, b, 2),
                                        band(0, a, b, 3), *m_input))
        return r;
    }
  if (restore) mixAll();
  return 0;
}

CDTDWTPlane* CDTDWT2d::subbandPlane(int level, int orientation, bool real) {
  if (m_levels == 0 || level < 0 || level > m_levels) return nullptr;
  if (level == m_levels) {
    if (orientation < 0 || orientation > 3) return nullptr;
    return m_bands[m_levels - 1][orientation >> 1][orientation & 1][0].get();
  }
  if (orientation < 0 || orientation > 5) return nullptr;
  // Column tree and band (LL 0, LH 1, HL 2, HH 3) of each orientation.
  static const int kColTree[6] = {0, 1, 0, 1, 0, 1};
  static const int kBand[6] = {2, 3, 1, 1, 3, 2};
  return m_bands[level][real ? 0 : 1][kColTree[orientation]][kBand[orientation]].get();
}

GIMG<float>* CDTDWT2d::subband(int level, int orientation, bool real) {
  CDTDWTPlane* p = subbandPlane(level, orientation, real);
  return p ? p->image() : nullptr;
}

int CDTDWT2d::magnitude(int level, int orientation, bool applyGain, GIMG<float>& dst) {
  const CDTDWTPlane* re = subbandPlane(level, orientation, true);
  const CDTDWTPlane* im = subbandPlane(level, orientation, false);
  if (!re || !im || !dst.data || dst.roiWidth != re->width() || dst.roiHeight != re->height()) return 0;
  const int w = dst.roiWidth;
  for (int y = 0; y < dst.roiHeight; ++y) ippsMagnitude_32f(re->row(y), im->row(y), dst.roiRow(y), w);
  if (applyGain) ippiMulC_32f_C1IR(kGain[level], dst.data, dst.pitch, {w, dst.roiHeight});
  return 1;
}
