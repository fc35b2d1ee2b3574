// Hole filling of float maps through a pyramid, and the decimation that
// keeps hard constraints with the scatter that undoes it.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "src/maskv3_KDTree_Pyramid.h"

namespace {

// Fills holes in float maps from coarser averages of their samples, and reduces an image with its
// constraints so that values computed on the small copy can be scattered back to full size. The
// two halves meet in the offsets: the decimation records how far each output pixel's sample lay
// from its grid point, the scatter uses the same offsets to place the values, and the pyramid then
// fills what the scatter left open. Holes are marked by value alone, so one comparison serves
// scatter targets and pyramid levels alike.
inline bool isEmpty(float v) { return v <= kFillEmptyLimit; }

// An empty matrix passes: it has nothing to count or fill.
void requireMap(const cv::Mat& map, const char* text) {
  if (!map.empty() && (map.type() != CV_32FC1 || map.dims > 2)) throw text;
}

// Rounds half the side up: 5 gives 3, 4 gives 2, and 1 stays 1. Repeated halving therefore ends at
// a 1 × 1 level, which pyramidFill_32f relies on to stop.
int parentSide(int n) { return (int)(n * 0.5 + 0.51); }

// First row (or column) of the block of parent index i in a level side n;
// the second is one further unless the side is 1.
inline int blockStart(int i, int n) { return 2 * i + 1 < n ? 2 * i : std::max(2 * i - 1, 0); }

int64_t countEmpty(const cv::Mat& map) {
  int64_t holes = 0;
  const int rows = map.rows, cols = map.cols;
#pragma omp parallel for schedule(static) reduction(+ : holes)
  for (int y = 0; y < rows; ++y) {
    const float* r = map.ptr<float>(y);
    int64_t n = 0;
    for (int x = 0; x < cols; ++x) n += isEmpty(r[x]);
    holes += n;
  }
  return holes;
}

// target = the parent level of source; returns its holes.
int64_t reduceLevel(const cv::Mat& src, cv::Mat& target) {
  const cv::Mat source = src;  // keeps the source alive when target is the same matrix
  const int R = source.rows, C = source.cols;
  const int pr = parentSide(R), pc = parentSide(C);
  // The target's buffer is reused only when it is not the source's own. A 1 × 1 map has a 1 × 1
  // parent, so the size test alone would let the level be written over the map being read.
  cv::Mat out = target.rows == pr && target.cols == pc && target.type() == CV_32FC1 && target.data != source.data
                    ? target
                    : cv::Mat(pr, pc, CV_32FC1);
  int64_t holes = 0;
#pragma omp parallel for schedule(static) reduction(+ : holes)
  for (int i = 0; i < pr; ++i) {
    // For R = 5 the blocks cover rows 0–1, 2–3 and 3–4; for R = 1 both indices are 0.
    const int r0 = blockStart(i, R), r1 = std::min(r0 + 1, R - 1);
    const float* a = source.ptr<float>(r0);
    // A null second row marks a level one pixel high, so its samples are not counted twice.
    const float* b = r1 != r0 ? source.ptr<float>(r1) : nullptr;
    float* o = out.ptr<float>(i);
    int64_t n = 0;
    for (int j = 0; j < pc; ++j) {
      const int c0 = blockStart(j, C), c1 = std::min(c0 + 1, C - 1);
      float sum = 0.0f;
      int count = 0;
      auto add = [&](float v) {
        if (!isEmpty(v)) {
          sum += v;
          ++count;
        }
      };
      add(a[c0]);
      if (c1 != c0) add(a[c1]);
      if (b) {
        add(b[c0]);
        if (c1 != c0) add(b[c1]);
      }
      // Dividing by the samples found, not by 4, keeps holes from pulling the mean: 2, hole, 4, 6
      // gives 12 / 3 = 4.
      if (count) {
        o[j] = sum / (float)count;
      } else {
        // The marker lies below the empty limit, so the next reduction sees this pixel as a hole
        // again.
        o[j] = kFillEmptyMarker;
        ++n;
      }
    }
    holes += n;
  }
  target = out;
  return holes;
}

// Holes of child take parent (y / 2, x / 2), the lowest-index block holding
// (y, x).
void fillFromParent(const cv::Mat& parent, cv::Mat& child) {
  const int rows = child.rows, cols = child.cols;
#pragma omp parallel for schedule(static)
  // In a side of 5, row 3 belongs to blocks 1 and 2 and takes block 1, since 3 / 2 = 1. Only the
  // parent is read across rows, so the result does not depend on which thread runs first.
  for (int y = 0; y < rows; ++y) {
    const float* p = parent.ptr<float>(y / 2);
    float* c = child.ptr<float>(y);
    for (int x = 0; x < cols; ++x)
      if (isEmpty(c[x])) c[x] = p[x / 2];
  }
}

}  // namespace

int countEmptyPixels_32f(const cv::Mat& map) {
  requireMap(map, "countEmptyPixels_32f - map type");
  // The count is kept in 64 bits and capped here, so a huge map reports INT_MAX instead of
  // wrapping.
  return (int)std::min<int64_t>(countEmpty(map), INT_MAX);
}

void pyramidFillD_32f(const cv::Mat& source, cv::Mat& target) {
  requireMap(source, "pyramidFillD_32f - source type");
  if (source.empty()) throw "pyramidFillD_32f - empty source";
  reduceLevel(source, target);
}

void pyramidFillU_32f(const cv::Mat& parent, cv::Mat& child) {
  requireMap(parent, "pyramidFillU_32f - parent type");
  requireMap(child, "pyramidFillU_32f - child type");
  // The fill indexes the parent by y / 2 and x / 2 without bounds checks, so a smaller parent
  // would be read past its end.
  if (parent.rows != parentSide(child.rows) || parent.cols != parentSide(child.cols))
    throw "pyramidFillU_32f - parent size";
  fillFromParent(parent, child);
}

void pyramidFill_32f(cv::Mat& map) {
  requireMap(map, "pyramidFill_32f - map type");
  if (map.empty() || countEmpty(map) == 0) return;
  std::vector<cv::Mat> levels{map};  // level 0: a header over the map
  for (;;) {
    // Reaching the top of the loop means the last level still has a hole, so a 1 × 1 level here
    // holds no sample. Only the new levels have been written so far, which is why the map is
    // unchanged on return.
    if (levels.back().rows == 1 && levels.back().cols == 1) return;  // no sample anywhere
    // A fresh header per round makes reduceLevel allocate; reusing one could put two levels on the
    // same buffer.
    cv::Mat next;
    const int64_t holes = reduceLevel(levels.back(), next);
    levels.push_back(next);
    if (holes == 0) break;
  }
  // The coarsest level has no holes, so each level is complete before it fills the next finer one.
  // At least one level was pushed, and stopping at l = 1 keeps the unsigned index from wrapping.
  for (size_t l = levels.size() - 1; l >= 1; --l) {
    fillFromParent(levels[l], levels[l - 1]);
    levels[l].release();
  }
}

// ---- decimation and scatter --------------------------------------------------

namespace {
// Constrained neighbours with alpha 10 to 245 belong to neither class and do not influence the
// choice.
constexpr int kBackgroundBelow = 10;   // constrained alpha below: background
constexpr int kForegroundAbove = 245;  // constrained alpha above: foreground
}  // namespace

void downSampleAIC(const cv::Mat& srcImage, const cv::Mat& srcAlpha, const cv::Mat& srcConstraint, cv::Mat& outImage,
                   cv::Mat& outAlpha, cv::Mat& outConstraint, cv::Mat& offsetX, cv::Mat& offsetY, int f) {
  if (f < 1) throw "downSampleAIC - factor below 1";
  if (srcImage.type() != CV_8UC4 || srcAlpha.type() != CV_8UC1 || srcConstraint.type() != CV_8UC1 ||
      srcAlpha.size() != srcImage.size() || srcConstraint.size() != srcImage.size())
    throw "downSampleAIC - source maps";
  if (outImage.type() != CV_8UC4 || outAlpha.type() != CV_8UC1 || outConstraint.type() != CV_8UC1 ||
      offsetX.type() != CV_32SC1 || offsetY.type() != CV_32SC1 || outAlpha.size() != outImage.size() ||
      outConstraint.size() != outImage.size() || offsetX.size() != outImage.size() || offsetY.size() != outImage.size())
    throw "downSampleAIC - output maps";
  // With f = 1 half is 0, the search window is empty and every pixel is simply copied. With f = 4
  // the offsets run from −2 to 1, with f = 3 from −1 to 0.
  const int H = srcImage.rows, W = srcImage.cols, half = f / 2;
  // Output rows and columns whose sample lies inside the source.
  const int rows = (int)std::min<int64_t>(outImage.rows, ((int64_t)H + f - 1) / f);
  // For W = 10 and f = 4 this gives 3 columns, sampling 0, 4 and 8. The sum is formed in 64 bits
  // so a large f cannot overflow it.
  const int cols = (int)std::min<int64_t>(outImage.cols, ((int64_t)W + f - 1) / f);

#pragma omp parallel for schedule(static)
  for (int i = 0; i < rows; ++i) {
    const int sr = f * i;
    unsigned char* oImg = outImage.ptr<unsigned char>(i);
    unsigned char* oA = outAlpha.ptr<unsigned char>(i);
    unsigned char* oC = outConstraint.ptr<unsigned char>(i);
    int* oX = offsetX.ptr<int>(i);
    int* oY = offsetY.ptr<int>(i);
    const int dy0 = std::max(-half, -sr), dy1 = std::min(half, H - sr);
    for (int j = 0; j < cols; ++j) {
      const int sc = f * j;
      auto take = [&](int dy, int dx, unsigned char alpha, unsigned char constraint) {
        const unsigned char* s = srcImage.ptr<unsigned char>(sr + dy) + 4 * (intptr_t)(sc + dx);
        oImg[4 * j] = s[0];
        oImg[4 * j + 1] = s[1];
        oImg[4 * j + 2] = s[2];
        oA[j] = alpha;
        oC[j] = constraint;
        oX[j] = dx;
        oY[j] = dy;
      };
      const unsigned char constraint = srcConstraint.ptr<unsigned char>(sr)[sc];
      if (constraint != 0) {
        take(0, 0, srcAlpha.ptr<unsigned char>(sr)[sc], constraint);
        continue;
      }
      const int dx0 = std::max(-half, -sc), dx1 = std::min(half, W - sc);
      // The starting distances exceed those of ordinary factors; for f = 8 the farthest offset
      // (−4, −4) has a squared distance of 32.
      int nb = 0, nf = 0, bestB = 10000000, bestF = 10000000;
      int bdx = 0, bdy = 0, fdx = 0, fdy = 0;
      for (int dy = dy0; dy < dy1; ++dy) {
        const unsigned char* c = srcConstraint.ptr<unsigned char>(sr + dy) + sc;
        const unsigned char* a = srcAlpha.ptr<unsigned char>(sr + dy) + sc;
        for (int dx = dx0; dx < dx1; ++dx) {
          if (c[dx] == 0) continue;
          const int d = dx * dx + dy * dy;
          if (a[dx] < kBackgroundBelow) {
            ++nb;
            if (d < bestB) {
              bestB = d;
              bdx = dx;
              bdy = dy;
            }
          } else if (a[dx] > kForegroundAbove) {
            ++nf;
            if (d < bestF) {
              bestF = d;
              fdx = dx;
              fdy = dy;
            }
          }
        }
      }
      // The rarer class wins so that a thin constraint is not outvoted: 5 background and 3
      // foreground pixels give foreground, 2 and 4 give background.
      if (nb == 0 && nf == 0)
        take(0, 0, srcAlpha.ptr<unsigned char>(sr)[sc], 0);
      else if (nf > 0 && (nb == 0 || nb >= nf))
        take(fdy, fdx, 255, 255);
      else
        take(bdy, bdx, 0, 255);
    }
  }
}

void upsampleRecover_a1a2a3bPyramidMemorySave(const cv::Mat& V, const cv::Mat& offsetX, const cv::Mat& offsetY,
                                              cv::Mat& T, int f) {
  if (f < 1) throw "upsampleRecover_a1a2a3bPyramidMemorySave - factor below 1";
  if (V.type() != CV_32FC1 || offsetX.type() != CV_32SC1 || offsetY.type() != CV_32SC1 || offsetX.size() != V.size() ||
      offsetY.size() != V.size())
    throw "upsampleRecover_a1a2a3bPyramidMemorySave - coefficient maps";
  requireMap(T, "upsampleRecover_a1a2a3bPyramidMemorySave - target type");
  // Pixels that no coefficient reaches must read as holes, or the final fill would keep their old
  // contents.
  T.setTo(cv::Scalar(kFillEmptyMarker));
  const int half = f / 2, rows = V.rows, cols = V.cols, th = T.rows, tw = T.cols;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < rows; ++i) {
    const float* v = V.ptr<float>(i);
    const int* ox = offsetX.ptr<int>(i);
    const int* oy = offsetY.ptr<int>(i);
    const int64_t band = (int64_t)f * i;
    for (int j = 0; j < cols; ++j) {
      // Adding half moves the offset range into the row's own band: for f = 4 and i = 3, offsets
      // −2 to 1 land on rows 12 to 15.
      const int64_t ty = band + half + oy[j], tx = (int64_t)f * j + half + ox[j];
      if (ty < band || ty >= band + f || ty >= th || tx < 0 || tx >= tw) continue;
      T.ptr<float>((int)ty)[tx] = v[j];
    }
  }
  pyramidFill_32f(T);
}
