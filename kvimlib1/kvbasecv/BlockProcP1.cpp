#include "kvbasecv/BlockProcP1.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/ipp_copy.h"

namespace {
constexpr float kLoadScale8 = 1.0f / 255.0f;
constexpr float kLoadScale16 = 1.0f / 32767.0f;
constexpr int kMaxBlockSide = 1 << 24;
// Row loops over fewer samples run on the calling thread: a team's start and
// barrier cost more than the work of a small tile.
constexpr int64_t kParallelSamples = 1 << 16;

// (v truncated to a multiple of 16) + 16: a multiple of 16 also grows.
int next16(int v) { return (v / 16) * 16 + 16; }

// Tile count of the fractional rule: trunc(rest / (r × size) + 0.85) + 1, at
// least 2; the quotient in single, the offset in double precision.
int tileCount(int rest, float r, int size) {
  const float q = (float)rest / (r * (float)size);
  return std::max((int)((double)q + 0.85) + 1, 2);
}

// Step of the fractional rule, replaced by trunc(r × size) when it would
// reach the tile size.
int tileStep(int rest, int n, float r, int size) {
  const int step = rest / (n - 1) + 1;
  return step >= size ? (int)(r * (float)size) : step;
}

// Weights of the dithered seam mode: each row of a seam draws from its own
// generator, seeded from a fixed value, the tile origin and the row, so the
// output does not depend on the thread count or on earlier calls.
class SeamDither {
 public:
  SeamDither(int seam, int x, int y, int row)
      : s_(0x5EA3D17u ^ ((uint64_t)(uint32_t)x << 40) ^ ((uint64_t)(uint32_t)y << 16) ^
           ((uint64_t)(uint32_t)row * 0x9E3779B97F4A7C15ull) ^ (uint64_t)seam << 62) {}
  // 1 with probability ramp, else 0: the newer data is taken where the draw
  // falls below the ramp.
  float weight(float ramp) { return unit() < ramp ? 1.0f : 0.0f; }

 private:
  uint64_t s_;
  float unit() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (float)(z >> 40) * (1.0f / 16777216.0f);
  }
};

template <typename T>
T truncSample(float v) {
  return cv::saturate_cast<T>((int)v);
}
}  // namespace

// ---- copies ---------------------------------------------------------------

CBlockProcP1::CBlockProcP1(const CBlockProcP1& o)
    : m_border(o.m_border),
      m_seamMode(o.m_seamMode),
      m_in(o.m_in),
      m_out(o.m_out),
      m_width(o.m_width),
      m_height(o.m_height),
      m_block(o.m_block.clone()),
      m_band(o.m_band.clone()),
      m_tileW(o.m_tileW),
      m_tileH(o.m_tileH),
      m_stepX(o.m_stepX),
      m_stepY(o.m_stepY),
      m_tilesX(o.m_tilesX),
      m_tilesY(o.m_tilesY),
      m_curX(o.m_curX),
      m_curY(o.m_curY),
      m_doneX(o.m_doneX),
      m_bandEnd(o.m_bandEnd) {
  if (o.m_weights && o.m_weightsLen > 0) {
    m_weights.reset(new float[o.m_weightsLen]);
    std::copy(o.m_weights.get(), o.m_weights.get() + o.m_weightsLen, m_weights.get());
    m_weightsLen = o.m_weightsLen;
  }
}

CBlockProcP1& CBlockProcP1::operator=(const CBlockProcP1& o) {
  if (this != &o) {
    CBlockProcP1 copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// ---- layout -----------------------------------------------------------------

CBlockProcP1::Layout CBlockProcP1::alignedRule(int L, int blockSize, int border, int overlap) {
  const int B = blockSize - 2 * border;
  const float f = (float)overlap / (float)B;
  const float r = 1.0f - f;
  if (L < (int)(1.5f * (float)B)) {
    const int t = next16(L);
    return {t, t, 1};
  }
  const float twoBr = (float)(2 * B) * r;
  if (L < (int)((double)twoBr * 1.5)) {
    const int t = next16((int)((double)L * 0.5 / (double)r));
    return {t, next16(L / 2), 2};
  }
  const int T = next16(B);
  const int rest = L - T;
  const int n = tileCount(rest, r, T);
  return {T, tileStep(rest, n, r, T), n};
}

CBlockProcP1::Layout CBlockProcP1::exactRule(int L, int blockSize, int border, int overlap) {
  const int B = blockSize - 2 * border;
  if (L <= B) return {B, B, 1};
  const float r = 1.0f - (float)overlap / (float)B;
  const int rest = L - B;
  const int n = tileCount(rest, r, B);
  return {B, tileStep(rest, n, r, B), n};
}

// ---- init -------------------------------------------------------------------

void CBlockProcP1::invalidateLayout() {
  m_width = m_height = 0;
  m_tileW = m_tileH = m_stepX = m_stepY = m_tilesX = m_tilesY = 0;
  m_curX = m_curY = m_doneX = m_bandEnd = 0;
}

int CBlockProcP1::init(const cv::Mat& in, cv::Mat& out, int blockW, int blockH, bool alignedLayout,
                       int overlap, int border, int seamMode) {
  m_in = in;
  m_out = out;
  m_width = m_in.cols;
  m_height = m_in.rows;

  const char* failure = nullptr;
  const int64_t innerW = (int64_t)blockW - 2 * (int64_t)border;
  const int64_t innerH = (int64_t)blockH - 2 * (int64_t)border;
  if (m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1)
    failure = "CBlockProcP1::init - m_in.type() != CV_8UC1 && m_in.type() != CV_16SC1";
  else if (!m_out.empty() && m_out.size() != m_in.size())
    failure = "CBlockProcP1::init - in and out is not the same size and out is not empty";
  else if (!m_out.empty() && m_out.type() != m_in.type())
    failure = "CBlockProcP1::init - out.type() != in.type() and out is not empty";
  else if (border < 0)
    failure = "CBlockProcP1::init - border < 0";
  else if (blockW > kMaxBlockSide || blockH > kMaxBlockSide)
    failure = "CBlockProcP1::init - blockW > 16777216 || blockH > 16777216";
  else if (innerW < 1 || innerH < 1)
    failure = "CBlockProcP1::init - blockW - 2*border < 1 || blockH - 2*border < 1";
  else if (overlap >= innerW || overlap >= innerH)
    failure = "CBlockProcP1::init - overlap >= blockW - 2*border || overlap >= blockH - 2*border";
  if (failure) {
    invalidateLayout();
    throw failure;
  }

  m_seamMode = seamMode;
  m_border = border;
  const Layout lx = alignedLayout ? alignedRule(m_width, blockW, border, overlap)
                                      : exactRule(m_width, blockW, border, overlap);
  const Layout ly = alignedLayout ? alignedRule(m_height, blockH, border, overlap)
                                      : exactRule(m_height, blockH, border, overlap);
  m_tileW = lx.tile;
  m_stepX = lx.step;
  m_tilesX = lx.count;
  m_tileH = ly.tile;
  m_stepY = ly.step;
  m_tilesY = ly.count;

  try {
    m_block.create(m_tileH + 2 * border, m_tileW + 2 * border, CV_32FC1);
    m_band.create(m_tileH, m_width, m_in.type());
  } catch (...) {
    invalidateLayout();
    throw;
  }
  m_curX = m_curY = m_doneX = m_bandEnd = 0;

  const int len = std::max(m_tileH, m_tileW) + 2 * border;
  m_weights.reset();
  m_weightsLen = 0;
  m_weights.reset(new float[len]);
  m_weightsLen = len;
  return 1;
}

// ---- walk and loading ---------------------------------------------------------

cv::Mat* CBlockProcP1::getABlock() {
  if (!nextTile()) return nullptr;
  convertBlkDupBorder();
  return &m_block;
}

bool CBlockProcP1::nextTile() {
  if (m_doneX == 0 && m_bandEnd == 0) return true;
  if (m_curX + m_tileW < m_width) {
    int x = m_curX + m_stepX;
    if (x + m_tileW > m_width) x = m_width - m_tileW;
    if (x <= 0) x = 0;
    m_curX = x;
  } else {
    if (m_curY + m_tileH >= m_height) return false;
    m_curX = 0;
    m_doneX = 0;
    m_bandEnd = std::min(m_height, m_curY + m_tileH);
    int y = m_curY + m_stepY;
    if (y + m_tileH > m_height) y = m_height - m_tileH;
    if (y <= 0) y = 0;
    m_curY = y;
  }
  return true;
}

int CBlockProcP1::convertBlkDupBorder() {
  const int e = m_border;
  const int x = m_curX, y = m_curY;
  const int x0 = std::max(0, x - e), x1 = std::min(m_width, x + m_tileW + e);
  const int y0 = std::max(0, y - e), y1 = std::min(m_height, y + m_tileH + e);
  const int rw = x1 - x0, rh = y1 - y0;
  if (rw < 1 || rh < 1) throw "CBlockProcP1::convertBlkDupBorder - roiSize < 1";
  const int lx = std::max(0, e - x), ly = std::max(0, e - y);

  // Samples to float and to 0..1 in one pass (the float product of an
  // integer sample and the scale is the one a separate scaling pass gives);
  // the frame then takes the scaled edge samples.
  if (m_in.type() == CV_8UC1)
    loadScaled<uchar>(x0, y0, lx, ly, rw, rh, kLoadScale8);
  else
    loadScaled<short>(x0, y0, lx, ly, rw, rh, kLoadScale16);
  imageExtendBorder(m_block, lx, ly, m_block.cols - (lx + rw), m_block.rows - (ly + rh));
  if (m_seamMode == 1) taperBorder();
  return 1;
}

template <typename T>
void CBlockProcP1::loadScaled(int x0, int y0, int lx, int ly, int rw, int rh, float scale) {
#pragma omp parallel for schedule(dynamic, 8) if ((int64_t)rh * rw >= kParallelSamples)
  for (int r = 0; r < rh; ++r) {
    const T* s = m_in.ptr<T>(y0 + r) + x0;
    float* d = m_block.ptr<float>(ly + r) + lx;
    for (int x = 0; x < rw; ++x) d[x] = (float)s[x] * scale;
  }
}

int CBlockProcP1::imageExtendBorder(cv::Mat& inOut, int left, int top, int right, int bottom) {
  if (inOut.type() != CV_32FC1) throw "CBlockProcP1::imageExtendBorder - inOut.type()!=CV_32FC1";
  const int R = inOut.rows, C = inOut.cols;
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right >= C || top + bottom >= R)
    throw "CBlockProcP1::imageExtendBorder - no inner pixel to replicate";
  const size_t rowBytes = (size_t)C * sizeof(float);
  for (int i = 0; i < top; ++i) std::memcpy(inOut.ptr<float>(i), inOut.ptr<float>(top), rowBytes);
  for (int i = R - bottom; i < R; ++i)
    std::memcpy(inOut.ptr<float>(i), inOut.ptr<float>(R - bottom - 1), rowBytes);
  if (left > 0 || right > 0) {
    for (int i = 0; i < R; ++i) {
      float* row = inOut.ptr<float>(i);
      std::fill(row, row + left, row[left]);
      std::fill(row + C - right, row + C, row[C - right - 1]);
    }
  }
  return 1;
}

void CBlockProcP1::taperBorder() {
  const int e = m_border;
  if (e <= 0 || m_weightsLen < e) return;
  const int k = 2 * (e / 2) + 3;
  const int h = k / 2 + e;
  const double sigma = 0.2 * k;
  const int q = e / 4;
  const float step = 1.0f / (float)(e - q);
  const int H = m_block.rows, W = m_block.cols;

  // w_i = max(0, i - q - 1) × step, accumulated as the rows are done; the
  // weight buffer (at least e entries) is free until the write-back.
  float* w = m_weights.get();
  float acc = 0.0f;
  for (int i = 0; i < e; ++i) {
    w[i] = acc;
    if ((float)i > (float)q) acc += step;
  }

  // Rows: the bottom edge placed on top of the top edge, blurred across.
  cv::Mat A(2 * h, W, CV_32FC1), Bl;
  m_block.rowRange(H - h, H).copyTo(A.rowRange(0, h));
  m_block.rowRange(0, h).copyTo(A.rowRange(h, 2 * h));
  cv::GaussianBlur(A, Bl, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
  for (int i = 0; i < e; ++i) {
    const float wi = w[i], wb = 1.0f - wi;
    float* top = m_block.ptr<float>(i);
    const float* bt = Bl.ptr<float>(h + i);
    for (int x = 0; x < W; ++x) top[x] = wb * bt[x] + wi * top[x];
    float* bot = m_block.ptr<float>(H - 1 - i);
    const float* bb = Bl.ptr<float>(h - 1 - i);
    for (int x = 0; x < W; ++x) bot[x] = wb * bb[x] + wi * bot[x];
  }

  // Columns, on the block as the rows left it.
  cv::Mat C(H, 2 * h, CV_32FC1), Bc;
  m_block.colRange(W - h, W).copyTo(C.colRange(0, h));
  m_block.colRange(0, h).copyTo(C.colRange(h, 2 * h));
  cv::GaussianBlur(C, Bc, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT_101);
  for (int y = 0; y < H; ++y) {
    float* row = m_block.ptr<float>(y);
    const float* bc = Bc.ptr<float>(y);
    for (int i = 0; i < e; ++i) {
      const float wi = w[i], wb = 1.0f - wi;
      row[i] = wb * bc[h + i] + wi * row[i];
      row[W - 1 - i] = wb * bc[h - 1 - i] + wi * row[W - 1 - i];
    }
  }
}

// ---- write-back -----------------------------------------------------------------

void CBlockProcP1::fillRamp(int n) {
  const float inv = 1.0f / (float)(n + 1);
  for (int j = 0; j < n; ++j) m_weights[j] = (float)(j + 1) * inv;
}

// The tile's wX × hY samples back to the sample range in one pass, row by
// row: scaled, the first ovlpX columns cross-faded with the band's samples,
// and rounded into the band.
template <typename T>
void CBlockProcP1::storeRows(int ovlpX, int wX, int hY, float scale) {
  const int e = m_border, x0 = m_curX, y0 = m_curY;
  const float* w = m_weights.get();
  const bool dithered = m_seamMode == 3;
#pragma omp parallel for schedule(dynamic, 8) if ((int64_t)hY * wX >= kParallelSamples)
  for (int r = 0; r < hY; ++r) {
    float* b = m_block.ptr<float>(e + r) + e;
    T* s = m_band.ptr<T>(r) + x0;
    for (int x = 0; x < wX; ++x) b[x] *= scale;
    if (dithered) {
      SeamDither dither(0, x0, y0, r);
      for (int j = 0; j < ovlpX; ++j) {
        const float wj = dither.weight(w[j]);
        b[j] = b[j] * wj + (float)s[j] * (1.0f - wj);
      }
    } else {
      for (int j = 0; j < ovlpX; ++j) b[j] = b[j] * w[j] + (float)s[j] * (1.0f - w[j]);
    }
    const IppiSize one{wX, 1};
    if (std::is_same<T, uchar>::value)
      ippiConvert_32f8u_C1R(b, (int)m_block.step, reinterpret_cast<Ipp8u*>(s), (int)m_band.step, one, ippRndNear);
    else
      ippiConvert_32f16s_C1R(b, (int)m_block.step, reinterpret_cast<Ipp16s*>(s), (int)m_band.step, one, ippRndNear);
  }
}

// Band rows joined to the output: the first ovlpY rows cross-faded with what
// the output holds and truncated, the rest copied.
template <typename T>
void CBlockProcP1::blendHorizontal(int ovlpY, int hY) {
  const int width = m_width, y0 = m_curY;
  const float* w = m_weights.get();
  const size_t rowBytes = (size_t)width * sizeof(T);
  const bool dithered = m_seamMode == 3;
#pragma omp parallel for schedule(dynamic, 8) if ((int64_t)hY * width >= kParallelSamples)
  for (int r = 0; r < hY; ++r) {
    const T* s = m_band.ptr<T>(r);
    T* d = m_out.ptr<T>(y0 + r);
    if (r < ovlpY) {
      const float wr = dithered ? SeamDither(1, 0, y0, r).weight(w[r]) : w[r];
      const float wo = 1.0f - wr;
      for (int x = 0; x < width; ++x) d[x] = truncSample<T>((float)s[x] * wr + (float)d[x] * wo);
    } else {
      std::memcpy(d, s, rowBytes);
    }
  }
}

void CBlockProcP1::doneABlock() {
  const int ovlpX = m_doneX - m_curX;
  if (ovlpX < 0) throw "CBlockProcP1::doneABlock - ovlpX < 0";
  const int wX = std::min(m_tileW, m_width - m_curX);
  const int hY = std::min(m_tileH, m_height - m_curY);

  if (!m_out.empty()) {
    const bool is8 = m_out.type() == CV_8UC1;
    if (ovlpX > 0) fillRamp(ovlpX);
    if (is8)
      storeRows<uchar>(ovlpX, wX, hY, 255.0f);
    else
      storeRows<short>(ovlpX, wX, hY, 32767.0f);

    if (m_curX + m_tileW >= m_width) {
      const int ovlpY = m_bandEnd - m_curY;
      if (ovlpY < 0) throw "CBlockProcP1::doneABlock - ovlpY < 0";
      if (ovlpY > 0) fillRamp(ovlpY);
      if (is8)
        blendHorizontal<uchar>(ovlpY, hY);
      else
        blendHorizontal<short>(ovlpY, hY);
    }
  }
  m_doneX = std::min(m_width, m_curX + wX);
}
