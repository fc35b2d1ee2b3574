// Film grain from scanned textures: reading and descrambling the texture
// files, quilting random flipped patches of them at the grain size, filling
// a grain plane tile by tile, and adding grain to an image by the stock's
// tone response.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "kvbasecv/BlockProcP1.h"
#include "kvbwlib/bw.h"
#include "kvutils/ImageFileRead.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_random.h"

namespace {

// Builds a plane of film grain from a scanned texture and, separately, adds a finished grain plane
// to an image. generateGrain decodes the scan once; for each tile, grainTextureFromScan quilts
// random patches and shrinks the quilt one or more times, so the grain gets finer as the requested
// size grows. Patch positions and flips come from the process-wide std::rand, which generateGrain
// reseeds, so the order of the draws decides the pattern. applyGrain16S and applyGrain32F weight
// the grain by a response table looked up from the image's tone.
const char* const kTextureNames[kGrainTypeCount] = {
    "//Efke_KB_ISO25.tif",
    "//Efke_KB_ISO50.tif",
    "//Efke_KB_ISO100.tif",
    "//Fomapan_ProfilineClassic_ISO100.tif",
    "//Fuji_Neopan_100_ACROS_ISO100.tif",
    "//Fuji_Neopan_400_Presto_ISO400.tif",
    "//Ilford_Delta_3200.tif",
    "//Ilford_Pan_F_Plus_ISO50.tif",
    "//Kentmere_ISO100.tif",
    "//Kodak_TMax_Pro_ISO_100.tif",
    "//Kodak_TMax_Pro_ISO3200.tif",
    "//Rollei_Pan_ISO25.tif",
    "//Kodak_TriX_ISO400.tif",
    "//Kodak_Pro_PlusX_ISO125.tif",
    "//Kodak_Pro_BW400CN_ISO400.tif",
    "//Kodak_TMax_Pro_ISO400.tif",
    "//Ilford_XP2_Super_ISO400.tif",
    "//Ilford_HP5_Plus_ISO400.tif",
    "//Ilford_FP4_Plus_ISO125.tif",
    "//Kentmere_ISO400.tif",
    "//Ilford_Delta_400_Pro.tif",
};

// Response table of each grain type: the 16-bit form (all types) and the
// float form (types 0..12).
constexpr int kTable16[kGrainTypeCount] = {0, 4, 7, 8, 5, 1, 6, 3, 10, 11, 2, 9, 12, 12, 12, 12, 12, 12, 12, 12, 12};
// Types 3 and 4 use table 7 here, but tables 8 and 5 in the 16-bit form.
constexpr int kTable32[kGrainFloatTypeCount] = {0, 4, 7, 7, 7, 1, 6, 3, 10, 11, 2, 9, 12};

constexpr int kQuiltPatch = 256;
constexpr int kQuiltOverlap = 16;
constexpr int kGrainTile = 512;
constexpr int kGrainOverlap = 16;
constexpr int kGrainBorder = 4;
constexpr float kToUnit = 1.0f / 32767.0f;

// Owns a uniform 8-bit generator state.
struct Uniform8u {
  IppsRandUniState_8u* state = nullptr;
  Uniform8u(Ipp8u low, Ipp8u high, unsigned seed) {
    if (ippsRandUniformInitAlloc_8u(&state, low, high, seed) != ippStsNoErr || !state) throw 102;
  }
  ~Uniform8u() { ippsRandUniformFree_8u(state); }
  // A copy would free the same generator state twice.
  Uniform8u(const Uniform8u&) = delete;
  Uniform8u& operator=(const Uniform8u&) = delete;
};

// A quilt of n × n samples from `texture`, resized (area) to 512² into out.
void quiltAndReduce(const cv::Mat& texture, int n, cv::Mat& out) {
  cv::Mat quilt(n, n, CV_16SC1, cv::Scalar(0));
  randomPatchQuilt(texture, quilt, kQuiltPatch, kQuiltOverlap);
  cv::Mat reduced;
  cv::resize(quilt, reduced, cv::Size(kGrainTextureSide, kGrainTextureSide), 0, 0, cv::INTER_AREA);
  // Rebinds the caller's header to new pixels, so other matrices sharing its old buffer stay
  // unchanged.
  out = reduced;
}

// trunc(scale · grainSize) in single precision, refused below 1 (an empty
// quilt) and held to the int range.
int grainTextureSize(int scale, float grainSize) {
  const float v = (float)scale * grainSize;
  // The negated test also refuses NaN.
  if (!(v >= 1.0f)) throw "generateGrain - scale * grainSize < 1";
  return v >= (float)INT_MAX ? INT_MAX : (int)v;
}

}  // namespace

const char* grainTextureName(int grainType) {
  // The unsigned cast turns negative types into huge values, so one comparison checks both ends.
  if ((unsigned)grainType >= (unsigned)kGrainTypeCount) throw "Wrong grain type";
  return kTextureNames[grainType];
}

int grainResponseTableOf(int grainType, bool floatForm) {
  const unsigned count = floatForm ? kGrainFloatTypeCount : kGrainTypeCount;
  if ((unsigned)grainType >= count) throw "Wrong grain type";
  return floatForm ? kTable32[grainType] : kTable16[grainType];
}

// XORs the leading pixels with a stream from a fixed seed. XOR undoes itself, so the same call
// scrambles and restores; seed, byte count and row-by-row order must match those used when the
// texture was written.
void scrambleGrainTexture(cv::Mat& grey8) {
  if (grey8.type() != CV_8UC1) throw "scrambleGrainTexture - grey8.type() != CV_8UC1";
  const int64_t total = (int64_t)grey8.rows * grey8.cols;
  const int n = (int)std::min<int64_t>(kGrainScrambleBytes, total);
  if (n < 1) return;
  std::vector<Ipp8u> stream((size_t)n);
  Uniform8u gen(0, 255, kGrainScrambleSeed);
  ippsRandUniform_8u(stream.data(), n, gen.state);
  int i = 0;
  for (int y = 0; y < grey8.rows && i < n; ++y) {
    uchar* p = grey8.ptr<uchar>(y);
    for (int x = 0; x < grey8.cols && i < n; ++x) p[x] ^= stream[(size_t)i++];
  }
}

cv::Mat readGrainScan(int grainType, const char* folder) {
  const char* name = grainTextureName(grainType);
  if (!folder) throw "loadGrainTexture - !textureFolder";
  const std::string path = std::string(folder) + name;
  std::string why;
  cv::Mat grey = kvReadImageFile(path, true, &why);
  if (grey.empty()) CV_Error(cv::Error::StsObjectNotFound, "loadGrainTexture - cannot read " + path + ": " + why);
  // Patches of 256 are drawn at rand() % (side - 256).
  if (grey.rows <= kQuiltPatch || grey.cols <= kQuiltPatch) throw "loadGrainTexture - texture too small";
  scrambleGrainTexture(grey);
  cv::Mat scan;
  // Centres the bytes on zero: 0 becomes -16384, 128 becomes 0 and 255 becomes 16256.
  grey.convertTo(scan, CV_16S, 128.0, -16384.0);
  return scan;
}

// Splits a linear reduction by sqrt(size) into passes of at most 4, giving each pass's quilt side.
// For 512 rows, size 100 starts at s = 10 and yields 2048 and then 1280; shrunk to 512 these
// reduce by 4 and 2.5, together 10. Size 16 needs the single side 2048.
std::vector<int> grainQuiltSides(int rows, int size) {
  if (size < 1) throw "loadGrainTexture - size < 1";
  std::vector<int> sides;
  float s = std::sqrt((float)size);
  while (s > 4.0f) {
    sides.push_back(4 * rows);
    s *= 0.25f;
  }
  sides.push_back((int)((float)rows * s));
  return sides;
}

void grainTextureFromScan(const cv::Mat& scan, cv::Mat& out, int size) {
  const std::vector<int> sides = grainQuiltSides(scan.rows, size);
  cv::Mat current = scan;  // never written: each step makes a new matrix
  for (size_t k = 0; k + 1 < sides.size(); ++k) {
    cv::Mat next;
    quiltAndReduce(current, sides[k], next);
    current = next;
  }
  quiltAndReduce(current, sides.back(), out);
}

int loadGrainTexture(cv::Mat& out, int grainType, int size, const char* folder) {
  grainTextureFromScan(readGrainScan(grainType, folder), out, size);
  return 0;
}

int randomPatchQuilt(const cv::Mat& src, cv::Mat& dst, int patch, int overlap) {
  if (src.rows <= patch || src.cols <= patch) throw "randomPatchQuilt - src not larger than the patch";
  const cv::Mat copy = dst.clone();
  CBlockProcP1 bp;
  bp.init(copy, dst, patch, patch, false, overlap, overlap, 1);
  // Starts the flip cycle at a random point: 7 gives codes 0, 1, -1 and so on. 64 bits keep the
  // increment from overflowing when rand returns INT_MAX.
  int64_t f = std::rand();
  cv::Mat window;
  while (cv::Mat* block = bp.getABlock()) {
    // The size check above keeps the divisor positive; a 512-row source gives rows 0 to 255. Row
    // is drawn before column, and swapping them changes the pattern.
    const int r = std::rand() % (src.rows - patch);
    const int c = std::rand() % (src.cols - patch);
    src(cv::Rect(c, r, patch, patch)).convertTo(window, CV_32F, kToUnit);
    // -1 both axes, 0 rows reversed, 1 columns reversed, in turn.
    cv::flip(window, window, (int)(f % 3) - 1);
    // Blocks may be smaller than the patch, so only the top left corner of the flipped patch is
    // used.
    window(cv::Rect(0, 0, block->cols, block->rows)).copyTo(*block);
    bp.doneABlock();
    ++f;
  }
  return 0;
}

int randomTexturePatch(const cv::Mat& src, cv::Mat& dst, int size) {
  if (size < 1 || src.rows <= size || src.cols <= size)
    throw "randomTexturePatch - src not larger than the window";
  const int r = std::rand() % (src.rows - size);
  const int c = std::rand() % (src.cols - size);
  src(cv::Rect(c, r, size, size)).convertTo(dst, CV_32F, kToUnit);
  return 0;
}

int generateGrain(const cv::Mat& in, cv::Mat& out, int scale, float grainSize, int grainType, const char* folder,
                  KVProgress* progress) {
  int32_t spanEnd = 0;
  if (progress) {
    // Summed in 64 bits, since the int addition could overflow.
    spanEnd = (int32_t)((int64_t)progress->current + progress->range);
    if (progress->max < spanEnd) progress->max = spanEnd;
  }
  // Moves progress to the end of its span on every exit, including a stop or an exception. Being
  // declared before pm, it is destroyed after it and writes last.
  struct SpanEnd {
    KVProgress* p;
    int32_t end;
    ~SpanEnd() {
      if (p) p->current = end;
    }
  } spanGuard{progress, spanEnd};

  // Restarts the random sequence so equal inputs draw the same patches; this also resets rand for
  // the rest of the process.
  std::srand(0);
  const int size = grainTextureSize(scale, grainSize);
  // The file is decoded once; every tile quilts its own texture from it.
  const cv::Mat scan = readGrainScan(grainType, folder);
  CBlockProcP1 bp;
  bp.init(in, out, kGrainTile, kGrainTile, false, kGrainOverlap, kGrainBorder, 1);
  CProgMsg pm(progress);
  pm.set(1.0f, bp.m_tilesX * bp.m_tilesY);
  cv::Mat texture;
  while (cv::Mat* block = bp.getABlock()) {
    // Each tile continues the random sequence and so gets a different texture; running tiles in
    // parallel would make the draws depend on timing.
    grainTextureFromScan(scan, texture, size);
    texture(cv::Rect(0, 0, block->cols, block->rows)).convertTo(*block, CV_32F, kToUnit);
    bp.doneABlock();
    // Asked only after doneABlock, so the current tile is handed back before a stop.
    if (pm.progress() == 0) {
      pm.done();
      return KV_GRAIN_STOPPED;
    }
  }
  return KV_GRAIN_DONE;
}

int applyGrain16S(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, float strength, int grainType) {
  const short* table = grainResponseTable(grainResponseTableOf(grainType, false));
  std::vector<short> levels(257), values(table, table + 257);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 256; ++i) levels[(size_t)i] = (short)(128 * i);
  // 128 * 256 = 32768 does not fit a short, so the last level is set apart.
  levels[256] = 32767;
  cv::Mat offset;
  cv::subtract(image, cv::Scalar(1), offset);  // saturated
  // Offsets below the first level (image values of 0 and below) keep their
  // own value.
  cv::Mat gain = image.clone();
  applyCurveMapping(offset, gain, levels, values, KV_MAP_STEP);
  // For example, gain 8000, grain 8192 and strength 1 give 8000 * 8192 / 16384 = 4000.
  cv::multiply(gain, grain, gain, (double)strength / 16384.0);
  cv::add(offset, gain, out);  // saturated
  return 0;
}

// Adds response * strength * grain without clamping, so results may leave 0..1. At image 0.6,
// response 0.5, strength 0.4 and grain 0.1 add 0.02, giving 0.62.
int applyGrain32F(const cv::Mat& image, const cv::Mat& grain, cv::Mat& out, float strength, int grainType) {
  const short* table = grainResponseTable(grainResponseTableOf(grainType, true));
  std::vector<float> levels(256), values(256);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 256; ++i) levels[(size_t)i] = (float)i / 255.0f;
#pragma omp parallel for schedule(static)
  // Reads just the first 256 table entries, scaled so that 32767 becomes 1.
  for (int i = 0; i < 256; ++i) values[(size_t)i] = (float)table[i] / 32767.0f;
  cv::Mat response(image.size(), CV_32FC1);
  applyCurveMapping32f(image, response, levels, values, KV_MAP_LINEAR);
  response *= strength;
  cv::Mat product;
  cv::multiply(response, grain, product);
  cv::scaleAdd(product, 1.0, image, out);
  return 0;
}
