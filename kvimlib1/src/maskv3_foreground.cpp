// Foreground colour recovery of a region (two variants) and over a k-d
// cell tree.

#include "src/maskv3_foreground.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <opencv2/imgproc.hpp>

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/KDTree_Veilcut.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_core.h"
#include "platform/ipp_resize.h"
#include "src/maskv2_if.h"
#include "src/maskv3_KDTree_Pyramid.h"

// Recovers foreground colours for a region in two ways. The first two entry points share one
// routine that works on a scaled copy, solves it in overlapping cells through this replaceable
// solver pointer, then enlarges the result, restores detail and writes it into the caller's
// foreground; they differ in settings, progress steps and return codes. The k-d tree entry point
// keeps the region's full size and leaves the cell layout to the tree, splitting the hard flags
// out of the alpha beforehand and putting them back on every way out after that.
int (*foregroundCellSolver)(MattParams*, GIMG<unsigned char>* [3], bool, GIMG<unsigned char>*) = CompFBExtract;

namespace {

// Share of the lost green detail that is added back: a difference of 20 adds 12.36 to each colour.
constexpr double kDetailGain = 0.618;
constexpr int kRampBand = 64;

// How a variant recovers.
struct Recovery {
  // Working size divided by region size; the enlargement uses its reciprocal.
  float scale;
  int cellCap;
  double grow, overlap;
  bool opacityTest;  // cells solved where some alpha lies in 11 … 249 (else free even 6 … 249)
  int inset;         // one-pixel frame of a solved cell left out of the write-back
  // Limits on the full-size alpha, both inclusive, beyond which the image's own pixel replaces the
  // recovered one.
  int opaqueAt, clearAt;
  // Width of the region's outer rim whose foreground pixels are left untouched.
  int frame;
  enum { Table, Ramp, None } feather;
};

// An integer thrown by the cell solve, kept apart from the image buffers'.
struct SolveCode {
  int code;
};

// Every pixel of dst written: a zero-shift cubic resize of a one- or
// four-channel 8-bit map by factor f.
void resizeCubic(const cv::Mat& src, cv::Mat& dst, double fx, double fy) {
  const IppiRect srcRect = {0, 0, src.cols, src.rows}, dstRect = {0, 0, dst.cols, dst.rows};
  if (src.channels() == 4)
    ippiResizeSqrPixel_8u_C4R(src.data, {src.cols, src.rows}, (int)src.step, srcRect, dst.data, (int)dst.step,
                              dstRect, fx, fy, 0, 0, IPPI_INTER_CUBIC, nullptr);
  else
    ippiResizeSqrPixel_8u_C1R(src.data, {src.cols, src.rows}, (int)src.step, srcRect, dst.data, (int)dst.step,
                              dstRect, fx, fy, 0, 0, IPPI_INTER_CUBIC, nullptr);
}

// Solves colours at the working scale, enlarges them into U, corrects U at full size and copies
// its interior to the foreground in the last step. Until then the caller's foreground is only
// read, so an exception on the way leaves it as it was.
void recover(MaskBuffers* r, const Recovery& k) {
  const int w = r->roiWidth, h = r->roiHeight;
  if (!r->foreground || !r->image || !r->alpha) throw "foreground recovery - missing buffers";
  // Truncation can reach zero: a region 3 pixels wide at scale 0.25 gives 0, and the return below
  // then leaves the foreground alone without reporting a failure.
  const int sw = (int)((float)w * k.scale), sh = (int)((float)h * k.scale);
  if (sw < 1 || sh < 1 || w < 1 || h < 1) return;  // nothing at the working scale

  const cv::Mat image(h, w, CV_8UC4, r->image + (intptr_t)r->roiY * r->imageStep + (intptr_t)r->roiX * 4,
                      (size_t)r->imageStep);
  const cv::Mat alpha(h, w, CV_8UC1, r->alpha + (intptr_t)r->roiY * r->alphaStep + r->roiX, (size_t)r->alphaStep);
  cv::Mat fg(h, w, CV_8UC4, r->foreground + (intptr_t)r->roiY * r->foregroundStep + (intptr_t)r->roiX * 4,
             (size_t)r->foregroundStep);

  // The working scale: S, the scaled alpha and the planes; R starts as S so
  // that pixels no cell writes carry the scaled source colours.
  cv::Mat S = cv::Mat(sh, sw, CV_8UC4), scaledAlpha = cv::Mat(sh, sw, CV_8UC1);
  resizeCubic(image, S, k.scale, k.scale);
  resizeCubic(alpha, scaledAlpha, k.scale, k.scale);
  GIMG<unsigned char> P0(sw, sh), P1(sw, sh), P2(sw, sh);
  GIMG<unsigned char>* P[3] = {&P0, &P1, &P2};
  for (int y = 0; y < sh; ++y) {
    const unsigned char* s = S.ptr<unsigned char>(y);
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 3; ++c) P[c]->row(y)[x] = s[4 * x + c];
  }
  cv::Mat R = S.clone();

  // The entry points call this with the same arguments to size their progress steps, so a change
  // to the settings must be made in both places.
  const ForegroundCells cells = foregroundCells(sw, sh, k.cellCap, k.grow, k.overlap, kvMaxPixelsForMemory());
  // Origins of the cells that end at the right and bottom edges, compared below to decide which
  // margins are kept.
  const int cellW = cells.cellW, cellH = cells.cellH, lastX = sw - cellW, lastY = sh - cellH;
  MattParamsHold matt;
  GIMG<unsigned char> C0(cellW, cellH), C1(cellW, cellH), C2(cellW, cellH);
  GIMG<unsigned char>* C[3] = {&C0, &C1, &C2};
  cv::Mat opaque, clear;
  for (const int y : cells.ys)
    for (const int x : cells.xs) {
      progressKick();
      GIMG<unsigned char> view(cellW, cellH, scaledAlpha.ptr<unsigned char>(y) + x, (int)scaledAlpha.step);
      bool solve;
      if (k.opacityTest) {
        const cv::Mat v(cellH, cellW, CV_8UC1, view.data, (size_t)view.pitch);
        cv::compare(v, 250, opaque, cv::CMP_GE);
        cv::compare(v, 10, clear, cv::CMP_LE);
        // Each comparison writes 255 per matching pixel, so the division turns the two sums into a
        // pixel count. The cell is solved if even one pixel lies outside both classes, that is in
        // 11 … 249.
        const double marked = (cv::sum(opaque)[0] + cv::sum(clear)[0]) / 255.0;
        solve = (double)cellW * cellH - marked > 0;
      } else {
        solve = numCompPixels(view.data, view.pitch, cellW, cellH) > 0;
      }
      // A skipped cell writes nothing, so R keeps the scaled source colours there, or what an
      // overlapping earlier cell wrote.
      if (!solve) continue;
      // The planes are refilled from the source for each cell because the solver's result is read
      // back from C. Each cell thus starts from image colours, not from its neighbour's result.
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < cellH; ++j) std::memcpy(C[c]->row(j), P[c]->row(y + j) + x, (size_t)cellW);
      try {
        foregroundCellSolver(&matt.params, C, false, &view);
      } catch (int e) {
        // The wrapper lets _kvRecoverForeground return a solver's code as it is, while a bare
        // integer from elsewhere ends as −1000 there.
        throw SolveCode{e};
      }
      // Margins are dropped only on sides that face another cell. At the region's edge no
      // neighbour would supply those pixels, so they are kept.
      const int left = x == 0 ? 0 : cells.marginX, top = y == 0 ? 0 : cells.marginY;
      const int right = x == lastX ? 0 : cells.marginX, bottom = y == lastY ? 0 : cells.marginY;
      const int i = k.inset, cw = cellW - left - right - 2 * i, ch = cellH - top - bottom - 2 * i;
      // Three bytes per pixel are written; the fourth stays as S had it. When margins and inset
      // use up the cell, the loop does not run. Later cells overwrite earlier ones where their
      // trimmed areas still overlap.
      for (int j = 0; j < ch; ++j) {
        unsigned char* out = R.ptr<unsigned char>(y + top + i + j) + (size_t)(x + left + i) * 4;
        for (int c = 0; c < 3; ++c) {
          const unsigned char* in = C[c]->row(top + i + j) + left + i;
          for (int q = 0; q < cw; ++q) out[4 * q + c] = in[q];
        }
      }
    }

  // Back to full size, with the green detail the reduction lost.
  cv::Mat U = cv::Mat(h, w, CV_8UC4);
  resizeCubic(R, U, 1.0f / k.scale, 1.0f / k.scale);
  R.release();
  cv::Mat G(h, w, CV_8UC1), Gs = cv::Mat(sh, sw, CV_8UC1), Gb(h, w, CV_8UC1);
  cv::extractChannel(image, G, 1);
  // Green goes through the same reduction and enlargement as the colours, so G minus Gb is the
  // detail that trip removes.
  resizeCubic(G, Gs, k.scale, k.scale);
  resizeCubic(Gs, Gb, 1.0f / k.scale, 1.0f / k.scale);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const unsigned char* g = G.ptr<unsigned char>(y);
    const unsigned char* gb = Gb.ptr<unsigned char>(y);
    const unsigned char* a = alpha.ptr<unsigned char>(y);
    const unsigned char* src = image.ptr<unsigned char>(y);
    unsigned char* u = U.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x) {
      // The green difference is applied to all three colours. With g = 120, gb = 100 and a colour
      // of 50, 50 + 12.36 is truncated to 62; the clamp keeps strong edges within a byte.
      if (a[x] >= 11 && a[x] <= 249) {
        const double d = ((int)g[x] - (int)gb[x]) * kDetailGain;
        for (int c = 0; c < 3; ++c)
          u[4 * x + c] = (unsigned char)std::min(std::max((int)(u[4 * x + c] + d), 0), 255);
      }
      // Practically opaque or transparent: the image's own four bytes.
      if (a[x] >= k.opaqueAt || a[x] <= k.clearAt) std::memcpy(u + 4 * x, src + 4 * x, 4);
    }
  }

  if (k.feather != Recovery::None) {
    cv::Mat weights(h, w, CV_32FC1);
    // Lanczos interpolation can overshoot the table's range, which the clamp in the blend below
    // absorbs. The const_cast only satisfies the matrix header; the table is just read.
    if (k.feather == Recovery::Table) {
      cv::resize(cv::Mat(13, 13, CV_32FC1, const_cast<float*>(centreWeightTable)), weights, cv::Size(w, h), 0, 0,
                 cv::INTER_LANCZOS4);
    } else {
      const float B = (float)kRampBand;
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        float* r = weights.ptr<float>(y);
        // With h = 200 the weight is 0 at row 0, 0.25 at row 16, 1 from row 64 to 136, and falls
        // to 1/64 at row 199.
        const float v = y < kRampBand ? (float)y / B : (y > h - kRampBand ? (float)(h - y) / B : 1.0f);
        for (int x = 0; x < w; ++x) {
          const float u = x < kRampBand ? (float)x / B : (x > w - kRampBand ? (float)(w - x) / B : 1.0f);
          // The product makes corners fade faster than sides: half-way in on both axes gives 0.25.
          r[x] = u * v;
        }
      }
    }
#pragma omp parallel for schedule(static)
    // Blends towards the colours already in the foreground, so this must run before the final
    // copy. New 200, old 100 and weight 0.25 give 125.
    for (int y = 0; y < h; ++y) {
      const float* wt = weights.ptr<float>(y);
      const unsigned char* f = fg.ptr<unsigned char>(y);
      unsigned char* u = U.ptr<unsigned char>(y);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          u[4 * x + c] = (unsigned char)std::min(
              std::max((int)((float)u[4 * x + c] * wt[x] + (float)f[4 * x + c] * (1.0f - wt[x])), 0), 255);
    }
  }

  const int m = k.frame;
  // A frame of 3 in a 100-pixel side copies the middle 94; a side of 6 or less writes nothing at
  // all.
  if (w > 2 * m && h > 2 * m) U(cv::Rect(m, m, w - 2 * m, h - 2 * m)).copyTo(fg(cv::Rect(m, m, w - 2 * m, h - 2 * m)));
}

// Classifies the exception being handled by rethrowing it, so it may be called only from inside a
// catch block; elsewhere the bare throw would terminate the program.
bool outOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Splits each axis into overlapping cells of roughly the cap or the memory-derived limit T,
// whichever is smaller. For s = 1000, T = 384, grow 1.5 and overlap 0.5: n = 4, cell = 375, step =
// 250 − 46 = 204, margin = 171 / 4 = 42.
ForegroundCells foregroundCells(int sw, int sh, int cap, double grow, double overlap, int64_t budget) {
  ForegroundCells c{};
  const double T = std::min((double)cap, std::trunc(std::sqrt((double)budget * 1000.0 / 1940.0)));
  const auto axis = [&](int s, int& n, int& cell, int& step) {
    n = std::max(1, (int)(s / (T / grow) + 0.75));
    cell = (int)(s * grow / n);
    step = s / n - (int)(cell * overlap / n);
    // A side that fits one cell is taken whole. Step then equals cell, which also makes the margin
    // 0.
    if (s <= T || cell >= s) {
      n = 1;
      cell = step = s;
    }
  };
  axis(sw, c.nx, c.cellW, c.stepX);
  axis(sh, c.ny, c.cellH, c.stepY);
  // A quarter of the overlap is dropped on each inner side. In the example, 42 + 42 of 171 pixels
  // go, so neighbours still share 87 and no gap opens.
  c.marginX = (c.cellW - c.stepX) / 4;
  c.marginY = (c.cellH - c.stepY) / 4;
  // The advance of the cell loop: step on until the rest fits one cell,
  // then the last cell ends at the edge.
  const auto origins = [](int s, int cell, int step, std::vector<int>& out) {
    // For s = 1000, cell 375 and step 204 the origins are 0, 204, 408, 612 and 625. That is five
    // cells although n is 4, so loops must use the origin lists, not nx and ny.
    int p = 0;
    if (s - p <= cell) p = s - cell;
    for (;;) {
      out.push_back(p);
      if (p == s - cell) break;
      // The minimum of 1 guarantees progress, and so an end to the loop, should the step come out
      // as zero or negative.
      p += std::max(step, 1);
      if (s - p <= cell) p = s - cell;
    }
  };
  origins(sw, c.cellW, c.stepX, c.xs);
  origins(sh, c.cellH, c.stepY, c.ys);
  return c;
}

// Returns 1 on success, also when the region is too small to work on. Thrown integers are returned
// as they are, lack of memory gives −1 and other exceptions −1000. The second argument is not
// read.
int _kvRecoverForegroundCell(MaskBuffers* record, uint8_t) {
  try {
    progressInit(record->progressCallback, record->progressUserData, 20000, 0);
    progressKick();
    const int64_t pixels = (int64_t)record->width * record->height;
    // The scale follows the whole image's size, not the region's: with a border, 600 × 400 =
    // 240,000 pixels gives 0.33, and 4,000,000 gives 0.2.
    const float f = record->border == 0 ? 0.18f : pixels <= 200000 ? 1.0f : pixels < 4000000 ? 0.33f : 0.2f;
    const int sw = (int)((float)record->roiWidth * f), sh = (int)((float)record->roiHeight * f);
    if (sw >= 1 && sh >= 1) {
      const ForegroundCells cells = foregroundCells(sw, sh, 100, 1.03, 0.03, kvMaxPixelsForMemory());
      // 12 cells give 1666 · 0.065, truncated to 108. Above 1250 cells the result would be 0,
      // hence the fallback.
      int step = (int)((float)(20000 / (cells.nx * cells.ny)) * 0.065f);
      if (step <= 0) step = 20;
      progressSetTotal(20000, step);
    }
    recover(record, {f, 100, 1.03, 0.03, false, 1, 252, 4, record->border ? 3 : 1, Recovery::Table});
    return 1;
  } catch (const SolveCode& e) {
    return e.code;
  } catch (int e) {
    return e;
  } catch (...) {
    return outOfMemory() ? -1 : -1000;
  }
}

// Works at a fixed quarter scale; feather chooses between the 64-pixel ramp and no blending.
// Unlike the cell variant it returns 0 on success and does not call progressInit.
int _kvRecoverForeground(MaskBuffers* record, uint8_t feather) {
  try {
    const int sw = (int)((float)record->roiWidth * 0.25f), sh = (int)((float)record->roiHeight * 0.25f);
    if (sw >= 1 && sh >= 1) {
      const ForegroundCells cells = foregroundCells(sw, sh, 384, 1.5, 0.5, kvMaxPixelsForMemory());
      // For a 1000 × 1000 working copy with 375-pixel cells this is 10000 / 3.16, truncated to
      // 3164.
      const double s = 10000.0 / (((double)sw * sh) / (2.25 * cells.cellW * cells.cellH));
      progressSetTotal(20000, s > 0 ? (int)s : 0);
    }
    recover(record, {0.25f, 384, 1.5, 0.5, true, 0, 251, 4, 3, feather ? Recovery::Ramp : Recovery::None});
    return 0;
  } catch (const SolveCode& e) {
    return e.code;
  } catch (...) {
    return outOfMemory() ? -1 : -1000;
  }
}

// Returns 1 whether it solved or had nothing to do; failures leave as exceptions once the alpha is
// restored.
int kvRecoverForegroundKDTree(MaskBuffers* record) {
  progressInit(record->progressCallback, record->progressUserData, 10000, 10);
  const int w = record->roiWidth, h = record->roiHeight;
  if (w < 1 || h < 1 || !record->foreground) return 1;
  cv::Mat alpha(h, w, CV_8UC1, record->alpha + (intptr_t)record->roiY * record->alphaStep + record->roiX,
                (size_t)record->alphaStep);
  const cv::Mat image(h, w, CV_8UC4, record->image + (intptr_t)record->roiY * record->imageStep + (intptr_t)record->roiX * 4,
                      (size_t)record->imageStep);
  GIMG<unsigned char> B(w, h), G(w, h), R(w, h), D(w, h);
  GIMG<unsigned char>* planes[3] = {&B, &G, &R};
  for (int y = 0; y < h; ++y) {
    const unsigned char* p = image.ptr<unsigned char>(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) planes[c]->row(y)[x] = p[4 * x + c];
  }
  // Must be copied before the split below, since restore takes the original bit 0 from it.
  const cv::Mat P = alpha.clone();
  const auto restore = [&] {
    // Every byte back as it came: the split only replaced bit 0 by bit 1.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      unsigned char* a = alpha.ptr<unsigned char>(y);
      const unsigned char* p = P.ptr<unsigned char>(y);
      for (int x = 0; x < w; ++x) a[x] = (unsigned char)((a[x] & 0xFE) + (p[x] & 1));
    }
  };
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* a = alpha.ptr<unsigned char>(y);
    unsigned char* d = D.row(y);
    for (int x = 0; x < w; ++x) {
      const unsigned v = a[x];
      d[x] = (v & 1) ? 255 : 0;
      // Copying bit 1 into bit 0 keeps the extremes exact: 254 becomes 255 and a hard 1 becomes 0,
      // while 129 becomes 128. The tests for > 254 and == 0 below depend on this.
      a[x] = (unsigned char)((v & 0xFE) + ((v >> 1) & 1));
    }
  }
  try {
    // A header over D, so the frame and stroke changes made through it reach the tree.
    cv::Mat known(h, w, CV_8UC1, D.data, (size_t)D.pitch);
    if (record->border == 0) {
      int64_t keep = 0, cut = 0, unconstrained = 0;
#pragma omp parallel for schedule(static) reduction(+ : keep, cut, unconstrained)
      for (int y = 0; y < h; ++y) {
        const unsigned char* a = alpha.ptr<unsigned char>(y);
        const unsigned char* d = known.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x) {
          keep += d[x] != 0 && a[x] > 254;
          cut += d[x] != 0 && a[x] == 0;
          unconstrained += d[x] == 0;
        }
      }
      if (!(unconstrained >= 3 && cut > 0 && keep > 0)) {
        restore();
        return 1;
      }
    } else {
      // The line is centred on the outermost pixels, so only about half its thickness falls
      // inside: border 5 gives 14. The upper limit is the largest thickness OpenCV accepts.
      const int t = (int)std::min<int64_t>(std::max<int64_t>(2 * (int64_t)record->border + 4, 1), 32767);
      cv::rectangle(known, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(255), t, cv::LINE_8);
      if (record->stroke) {
        const cv::Mat stroke(h, w, CV_8UC1, record->stroke + (intptr_t)record->roiY * record->strokeStep + record->roiX,
                             (size_t)record->strokeStep);
        // Runs after the frame is drawn so that marked stroke pixels are reopened even inside it.
        known.setTo(0, stroke == 126);
      }
    }
    // Both holders live inside the try block, so they are destroyed before restore runs, on
    // success and on failure.
    MattParamsHold matt;
    KDCellTreeHold hold;
    unsigned char* const planePtrs[3] = {B.data, G.data, R.data};
    // The tree receives the caller's foreground region directly. restore covers only the alpha, so
    // anything written to the foreground before a failure stays.
    initKDCellTree(&hold.tree, D.data, D.pitch, planePtrs, B.pitch, alpha.data, (int)alpha.step,
                   record->foreground + (intptr_t)record->roiY * record->foregroundStep + (intptr_t)record->roiX * 4,
                   record->foregroundStep, w, h, &matt.params);
    constructTree(&hold.tree, hold.tree.root);
    // The minimum of 1 avoids a division by zero for a tree without leaves.
    progressSetTotal(10000, 10000 / std::max(hold.tree.leafCount, 1));
    recoverForegroundLeafCells(&hold.tree, hold.tree.root, 1);
    recoverForegroundLeafCells(&hold.tree, hold.tree.root, 0);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return 1;
}
