// Patch-based texture synthesis: window walk, candidate draw and choice,
// patch error, seams and the seam paste.

#include "src/TextureSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kvutils/OmpRelay.h"

namespace {

// The intersection equals the window only when no part of it sticks out, so one comparison catches
// negative origins as well as overruns. Empty windows are refused first.
bool inside(const cv::Rect& r, const cv::Mat& m) {
  return r.width > 0 && r.height > 0 && (r & cv::Rect(0, 0, m.cols, m.rows)) == r;
}

// Plane 0 stands for the rest after this call: the window checks that follow look at its size
// alone, so the size comparison here is what keeps the row pointers of the other planes in range.
void checkPlanes(const std::vector<cv::Mat>& planes, int planeCount, const char* text) {
  if (planeCount < 1 || (int)planes.size() < planeCount) throw text;
  for (int k = 0; k < planeCount; ++k)
    if (planes[k].type() != CV_16SC1 || planes[k].size() != planes[0].size()) throw text;
}

// Sum of squared differences of two windows of one plane, over the pixels
// where the mask window (if any) is 0. Exact: every square fits 32 bits
// unsigned and every partial sum 64 bits, so the order of the additions (and
// the thread count) does not matter.
uint64_t windowSquares(const cv::Mat& s, const cv::Mat& d, const cv::Rect& sr, const cv::Rect& dr,
                       const cv::Mat* mask) {
  uint64_t sum = 0;
  for (int r = 0; r < sr.height; ++r) {
    const short* sp = s.ptr<short>(sr.y + r) + sr.x;
    const short* dp = d.ptr<short>(dr.y + r) + dr.x;
    uint64_t row = 0;
    if (!mask) {
#pragma omp simd reduction(+ : row)
      for (int c = 0; c < sr.width; ++c) {
        // The difference is taken in int and squared unsigned: 32767 - (-32768) = 65535, whose
        // square 4294836225 is just below 2^32 but would overflow a signed int.
        const uint32_t a = (uint32_t)std::abs((int)sp[c] - (int)dp[c]);
        row += a * a;
      }
    } else {
      // The mask is indexed with the destination window, because it marks output pixels, not
      // source pixels.
      const uchar* mp = mask->ptr<uchar>(dr.y + r) + dr.x;
#pragma omp simd reduction(+ : row)
      for (int c = 0; c < sr.width; ++c) {
        const uint32_t a = (uint32_t)std::abs((int)sp[c] - (int)dp[c]);
        row += mp[c] == 0 ? a * a : 0u;
      }
    }
    sum += row;
  }
  return sum;
}

// Takes a root per plane and adds the roots, so two planes with square sums 9 and 16 give 3 + 4 =
// 7, not the 5 of a joint norm. A null mask counts every pixel.
float planesError(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& dst, const cv::Rect& sr,
                  const cv::Rect& dr, int planeCount, const cv::Mat* mask) {
  float error = 0.f;
  for (int k = 0; k < planeCount; ++k)
    error += (float)std::sqrt((double)windowSquares(src[k], dst[k], sr, dr, mask));
  return error;
}

// Working arrays of the seam computation, kept across windows.
struct SeamWork {
  // Both arrays are refilled for every seam, so one SeamWork must not serve two seam computations
  // at the same time.
  std::vector<float> error, cost;
};

// Per-pixel error of two strips, e = sqrt(sum over planes of the squared
// difference) in single precision, laid out with the seam's direction
// along the rows: along = rows of the strip (left seam) or its columns (top
// seam, transposed).
void stripError(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& dst, const cv::Rect& ss,
                const cv::Rect& ds, int planeCount, bool transposed, std::vector<float>& e) {
  // The planes add into this array below, so it has to start from zero and lose the previous
  // strip's values.
  e.assign((size_t)ss.width * ss.height, 0.f);
  const int across = transposed ? ss.height : ss.width;
  for (int k = 0; k < planeCount; ++k)
    for (int r = 0; r < ss.height; ++r) {
      const short* sp = src[k].ptr<short>(ss.y + r) + ss.x;
      const short* dp = dst[k].ptr<short>(ds.y + r) + ds.x;
      for (int c = 0; c < ss.width; ++c) {
        const float diff = (float)((int)sp[c] - (int)dp[c]);
        // Transposing turns a strip column into an array row, which lets one path search serve
        // both seams. In a top strip 16 rows high, pixel r = 2, c = 5 lands at 5 * 16 + 2 = 82.
        const size_t at = transposed ? (size_t)c * across + r : (size_t)r * across + c;
        e[at] += diff * diff;
      }
    }
  for (float& v : e) v = std::sqrt(v);
}

// The minimum-cost path down `rows` rows of `cols` columns: cumulative cost
// over the three cells above, the last row's first minimum, then upwards a
// move only to a strictly smaller neighbour that is the least of the three
// (c - 1 on a tie between c - 1 and c + 1).
std::vector<int> seamFromErrors(const std::vector<float>& e, int rows, int cols, std::vector<float>& cost) {
  // Old values may survive the resize, but the first row is copied in and each later row is
  // written before it is read. There must be at least one row and one column.
  cost.resize((size_t)rows * cols);
  std::copy(e.begin(), e.begin() + cols, cost.begin());
  for (int r = 1; r < rows; ++r) {
    const float* up = &cost[(size_t)(r - 1) * cols];
    float* cur = &cost[(size_t)r * cols];
    const float* er = &e[(size_t)r * cols];
    for (int c = 0; c < cols; ++c) {
      float m = up[c];
      if (c > 0) m = std::min(m, up[c - 1]);
      if (c + 1 < cols) m = std::min(m, up[c + 1]);
      cur[c] = er[c] + m;
    }
  }
  std::vector<int> seam(rows);
  const float* last = &cost[(size_t)(rows - 1) * cols];
  // Example with the error rows {1, 4} and {5, 1}: the costs are {1, 4} and {6, 2}, so the path
  // ends in column 1. Going up, 1 is less than 4 and it moves to column 0, giving the seam {0, 1}.
  int c = (int)(std::min_element(last, last + cols) - last);
  seam[rows - 1] = c;
  for (int r = rows - 2; r >= 0; --r) {
    const float* up = &cost[(size_t)r * cols];
    const bool hasLeft = c > 0, hasRight = c + 1 < cols;
    const float here = up[c];
    if (hasLeft && hasRight) {
      const float side = std::min(up[c - 1], up[c + 1]);
      if (side < here) c = up[c - 1] <= up[c + 1] ? c - 1 : c + 1;
    } else if (hasLeft) {
      if (up[c - 1] < here) c = c - 1;
    } else if (hasRight) {
      if (up[c + 1] < here) c = c + 1;
    }
    seam[r] = c;
  }
  return seam;
}

// For the transposed case the strip's width becomes the number of path rows, so the result has one
// entry per strip column, otherwise one per strip row.
std::vector<int> seam(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& dst, const cv::Rect& ss,
                      const cv::Rect& ds, int planeCount, bool transposed, SeamWork& w) {
  stripError(src, dst, ss, ds, planeCount, transposed, w.error);
  return transposed ? seamFromErrors(w.error, ss.width, ss.height, w.cost)
                    : seamFromErrors(w.error, ss.height, ss.width, w.cost);
}

// Run before any raw row pointer is formed. The sizes must match because the loops take their
// extent from the source rectangle and apply it to the destination too.
void checkSeamArgs(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& dst, const cv::Rect& ss,
                   const cv::Rect& ds, int planeCount, const char* text) {
  checkPlanes(src, planeCount, text);
  checkPlanes(dst, planeCount, text);
  if (ss.size() != ds.size() || !inside(ss, src[0]) || !inside(ds, dst[0])) throw text;
}

}  // namespace

// Overlap 0 would leave empty seam strips and candidate count 0 no error to choose from, so both
// are refused. The mask is made after these checks and starts at zero, which lets every pixel
// count.
TextureSynthesizer::TextureSynthesizer(int w, int h, int p, int o, int n, float t)
    : width(w), height(h), patchSize(p), overlap(o), candidateCount(n), tolerance(t) {
  // A step of patchSize - overlap below 1 would never leave the first window.
  if (w < 0 || h < 0 || o < 1 || o >= p || n < 1) throw "TextureSynthesizer - bad size, overlap or candidate count";
  mask_ = std::make_unique<cv::Mat>(cv::Mat::zeros(h, w, CV_8UC1));
}

TextureSynthesizer::~TextureSynthesizer() = default;

// For extent 100, patch 32 and overlap 8 the step is 24 and the limit 68, giving 0, 24, 48; the
// last window ends at 80. An extent equal to the patch size gives no window, and a step below 1
// returns early instead of looping forever.
std::vector<int> textureWindowOrigins(int extent, int patchSize, int overlap) {
  std::vector<int> origins;
  const int step = patchSize - overlap;
  if (step < 1) return origins;
  for (int v = 0; v < extent - patchSize; v += step) origins.push_back(v);
  return origins;
}

float TextureSynthesizer::patchError(const std::vector<cv::Mat>& source, const std::vector<cv::Mat>& destination,
                                     const cv::Rect& sr, const cv::Rect& dr, int planeCount) const {
  static const char* text = "TextureSynthesizer::patchError - bad planes or windows";
  checkSeamArgs(source, destination, sr, dr, planeCount, text);
  // Destination planes may be larger than the mask, so a window inside them still needs its own
  // check against it.
  if (!inside(dr, *mask_)) throw text;
  // A window without masked pixels takes the loop that has no mask test; the sum is the same.
  const bool masked = cv::countNonZero((*mask_)(dr)) > 0;
  return planesError(source, destination, sr, dr, planeCount, masked ? mask_.get() : nullptr);
}

// The working arrays are local, so this const method changes nothing in the object. The result is
// indexed by strip row, as pastePatchWithSeams expects its leftSeam.
std::vector<int> TextureSynthesizer::leftSeam(const std::vector<cv::Mat>& source,
                                              const std::vector<cv::Mat>& destination, const cv::Rect& ss,
                                              const cv::Rect& ds, int planeCount) const {
  checkSeamArgs(source, destination, ss, ds, planeCount, "TextureSynthesizer::leftSeam - bad planes or strips");
  SeamWork w;
  return seam(source, destination, ss, ds, planeCount, false, w);
}

std::vector<int> TextureSynthesizer::topSeam(const std::vector<cv::Mat>& source,
                                             const std::vector<cv::Mat>& destination, const cv::Rect& ss,
                                             const cv::Rect& ds, int planeCount) const {
  checkSeamArgs(source, destination, ss, ds, planeCount, "TextureSynthesizer::topSeam - bad planes or strips");
  SeamWork w;
  return seam(source, destination, ss, ds, planeCount, true, w);
}

void pastePatchWithSeams(std::vector<cv::Mat>& destination, const std::vector<cv::Mat>& source,
                         const cv::Rect& sw, const cv::Rect& dw, const std::vector<int>& topSeam,
                         const std::vector<int>& leftSeam, int planeCount) {
  static const char* text = "pastePatchWithSeams - bad planes, windows or seams";
  checkSeamArgs(source, destination, sw, dw, planeCount, text);
  // Longer seams are accepted and their extra entries ignored; shorter ones would be read past
  // their end.
  if ((int)topSeam.size() < dw.width || (int)leftSeam.size() < dw.height) throw text;
  // The border cases follow from the window's position in the destination: at origin 0 there is no
  // earlier window on that side to join to.
  const bool firstRow = dw.y == 0, firstColumn = dw.x == 0;
  for (int k = 0; k < planeCount; ++k)
    for (int r = 0; r < dw.height; ++r) {
      const short* sp = source[k].ptr<short>(sw.y + r) + sw.x;
      short* dp = destination[k].ptr<short>(dw.y + r) + dw.x;
      const int L = leftSeam[r];
      for (int c = 0; c < dw.width; ++c) {
        const int T = topSeam[c];
        bool copy;
        if (firstRow && firstColumn)
          copy = true;
        else if (firstRow)
          copy = r <= T || c > L;
        else if (firstColumn)
          copy = c <= L || r > T;
        else if (r == T && c == L) {
          // The sum is formed in int, since two shorts near 32767 would not fit a short. With T =
          // 3 and L = 5, pixel (3, 5) holding 51 under a source value of 100 becomes 151 / 2 = 75,
          // (4, 6) is copied and (4, 5) is kept.
          dp[c] = (short)(((int)sp[c] + (int)dp[c]) / 2);
          continue;
        } else
          copy = r > T && c > L;
        if (copy) dp[c] = sp[c];
      }
    }
}

// The windows have to run one after another, because each is compared with and joined to what
// earlier ones pasted. The comparison covers the whole patch, not just the overlap, so the content
// the destination has before the call also steers the choice wherever the mask is zero.
void TextureSynthesizer::synthesize(const std::vector<cv::Mat>& source, std::vector<cv::Mat>& destination,
                                    int planeCount) {
  checkPlanes(source, planeCount, "TextureSynthesizer::synthesize - source planes");
  checkPlanes(destination, planeCount, "TextureSynthesizer::synthesize - destination planes");
  if (destination[0].rows < height || destination[0].cols < width)
    throw "TextureSynthesizer::synthesize - destination smaller than the output size";
  const int P = patchSize, O = overlap, N = candidateCount;
  const int Ws = source[0].cols, Hs = source[0].rows;
  // Candidates are drawn modulo Ws - P and Hs - P.
  if (Ws <= P || Hs <= P) throw "TextureSynthesizer::synthesize - source not larger than the patch";

  const std::vector<int> ys = textureWindowOrigins(height, P, O);
  const std::vector<int> xs = textureWindowOrigins(width, P, O);
  std::vector<cv::Point> candidates(N);
  std::vector<float> errors(N), sorted(N);
  SeamWork work;
  for (int y : ys)
    for (int x : xs) {
      const cv::Rect dw(x, y, P, P);
      for (cv::Point& p : candidates) {
        // With Ws = 100 and P = 32 this draws 0 .. 67, so the candidate window stays inside the
        // source.
        p.x = std::rand() % (Ws - P);
        p.y = std::rand() % (Hs - P);
      }
      const cv::Mat* mask = cv::countNonZero((*mask_)(dw)) > 0 ? mask_.get() : nullptr;
      // An exception must not leave an OpenMP parallel region, so the loop body goes through the
      // relay and the rethrow follows the loop.
      KvOmpRelay relay;
#pragma omp parallel for schedule(static)
      for (int i = 0; i < N; ++i)
        relay.run([&] {
          // Each iteration writes its own slot and the planes are only read here, so the threads
          // need no lock.
          errors[i] = planesError(source, destination, cv::Rect(candidates[i].x, candidates[i].y, P, P), dw,
                                  planeCount, mask);
        });
      relay.rethrow();

      // A copy is sorted because errors must keep the candidate order for the lookup of the chosen
      // position.
      sorted = errors;
      std::sort(sorted.begin(), sorted.end());
      // With tolerance 0.1 and errors 10, 10.5, 10.9, 12 the limit is 11, so k becomes 3 and one
      // of the first three is drawn. k starts at 1, which keeps the best candidate eligible even
      // when its error, and so the limit, is 0.
      const float limit = (1.f + tolerance) * sorted[0];
      int k = 1;
      while (k < N && sorted[k] < limit) ++k;
      const float e = sorted[std::rand() % k];
      // The exact float comparison finds a match because e was copied from these same values.
      // Candidates with equal errors resolve to the one drawn first.
      const cv::Point c = candidates[std::find(errors.begin(), errors.end(), e) - errors.begin()];

      // Both seams are cut before the paste, which overwrites the destination strips they are
      // measured on.
      const std::vector<int> left =
          seam(source, destination, cv::Rect(c.x, c.y, O, P), cv::Rect(x, y, O, P), planeCount, false, work);
      const std::vector<int> top =
          seam(source, destination, cv::Rect(c.x, c.y, P, O), cv::Rect(x, y, P, O), planeCount, true, work);
      pastePatchWithSeams(destination, source, cv::Rect(c.x, c.y, P, P), dw, top, left, planeCount);
    }
}
