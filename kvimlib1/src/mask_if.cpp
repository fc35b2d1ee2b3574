// The stroke bounding box, the level solve with its windowed refinement, the
// keep/cut solve of one region and the restore of painted hard pixels.

#include "src/mask_if.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <opencv2/imgproc.hpp>

#include "kvimlibMask.h"
#include "kvmasklib/CBLF8u.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/MaskPyr.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace {

// The margin is added before the height check in kvMaskBBox, so one undecided row in the middle of
// a tall region gives a box of 12 + 1 + 12 = 25 rows, just above kMinBoxHeight.
constexpr int kBoxMargin = 12;    // rows and columns kept around the undecided pixels
constexpr int kMinBoxHeight = 24;  // a shorter box is empty
constexpr int kBand = 4;          // width of a refinement window's held frame
// refineAlphaMW skips a window with this many free pixels or fewer and leaves its alpha as it
// stands.
constexpr int kMinFreeInWindow = 5;

// CBLFRGB's settings for smoothing a solved matte.
constexpr int kSmoothBorder = 1;
// The solve and its smoothing share one pitch for the three colour planes, so planes passed here
// must have the same layout.
constexpr float kSmoothRange = 15.0f, kSmoothSpatial = 0.825f, kSmoothCentre = 0.000001f;

// The offset is formed in intptr_t, because y * pitch in int could overflow on a very large image.
inline unsigned char* at(unsigned char* base, int pitch, int x, int y) { return base + (intptr_t)y * pitch + x; }

// Pixels of the image's region with bit 0 set.
int64_t countFixed(const GIMG<unsigned char>& img) {
  // The threads add up private 64-bit row counts. Since the test is on bit 0 alone, this works
  // both for 0/255 maps and for maps holding other odd values.
  const int w = img.roiWidth, h = img.roiHeight;
  const unsigned char* base = img.data;
  const intptr_t pitch = img.pitch;
  int64_t fixed = 0;
#pragma omp parallel for schedule(static) reduction(+ : fixed)
  for (int y = 0; y < h; ++y) {
    const unsigned char* r = base + y * pitch;
    int64_t n = 0;
    for (int x = 0; x < w; ++x) n += r[x] & 1;
    fixed += n;
  }
  return fixed;
}

// The alpha is filtered in place as a single map, with the three colour planes as guides.
void smoothMatte(int width, int height, unsigned char* alpha, int alphaPitch, const unsigned char* const planes[3],
                 int planePitch) {
  unsigned char* maps[1] = {alpha};
  CBLFRGB(width, height, maps, alphaPitch, 1, planes, planePitch, 3, kSmoothBorder, kSmoothRange, kSmoothSpatial,
          kSmoothCentre);
}

}  // namespace

// With a stroke byte of 255 the alpha becomes 255 whatever the solve left there; with a stroke of
// 126 and an alpha of 127 it becomes 126. Missing maps or an empty region leave everything
// untouched, so failure paths can call it without checks of their own.
void recoverBrushInfo(const MaskBuffers* record) {
  if (!record || !record->alpha || !record->stroke) return;
  const int w = record->roiWidth, h = record->roiHeight;
  if (w < 1 || h < 1) return;
  unsigned char* alpha = at(record->alpha, record->alphaStep, record->roiX, record->roiY);
  const unsigned char* stroke = at(record->stroke, record->strokeStep, record->roiX, record->roiY);
  const intptr_t ap = record->alphaStep, sp = record->strokeStep;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* a = alpha + y * ap;
    const unsigned char* s = stroke + y * sp;
    for (int x = 0; x < w; ++x) a[x] = (s[x] & 1) ? s[x] : (unsigned char)(a[x] & 0xFE);
  }
}

// Finds the rows that hold undecided pixels, then the columns within those rows, adding a margin
// to both. The box is relative to the pixels passed in, so a caller working on a region must add
// the region's origin. Mode 0 reads bytes, another mode 16-bit values. The return value is 1 even
// for an empty box; callers recognise that case by a zero width or height and, when both counters
// are given, by counts of −1.
KV_EXPORT int kvMaskBBox(int mode, const void* pixels, int bytesPerRow, int width, int height, int* boxX,
                         int* boxWidth, int* boxY, int* boxHeight, int* keepCount, int* cutCount, int, int keepCode,
                         int cutCode) {
  const bool counts = keepCount && cutCount;
  const auto writeEmpty = [&] {
    *boxX = *boxWidth = *boxY = *boxHeight = 0;
    if (counts) *keepCount = *cutCount = -1;
    return 1;
  };
  if (!pixels || width < 1 || height < 1) return writeEmpty();
  const unsigned char* base = static_cast<const unsigned char*>(pixels);
  // In 16-bit mode the codes are scaled by 128: a keep code of 255 becomes 32640 and a cut code of
  // 1 becomes 128.
  const int keepAt = mode ? keepCode * 128 : keepCode, cutAt = mode ? cutCode * 128 : cutCode;
  const auto value = [&](int x, int y) -> int {
    const unsigned char* r = base + (intptr_t)y * bytesPerRow;
    return mode ? (int)reinterpret_cast<const uint16_t*>(r)[x] : (int)r[x];
  };
  // Bytes must match a code exactly, while 16-bit values count from the threshold outwards. With
  // the codes 255 and 1, a byte of 127 is therefore undecided here although its bit 0 is set.
  const auto decided = [&](int v) { return mode ? (v >= keepAt || v <= cutAt) : (v == keepAt || v == cutAt); };
  const auto rowDecided = [&](int y) {
    for (int x = 0; x < width; ++x)
      if (!decided(value(x, y))) return false;
    return true;
  };

  // If no row is undecided, top stays at height and bottom is clamped to height − 1, which makes H
  // zero and leads to the empty result below.
  int top = height;
  for (int y = 0; y < height; ++y)
    if (!rowDecided(y)) {
      top = std::max(y - kBoxMargin, 0);
      break;
    }
  // The search runs upwards from the last row and stops at top. The margin may pass the last row,
  // so the clamp after the loop has to come before H is computed.
  int bottom = top;
  for (int y = height - 1; y > top; --y)
    if (!rowDecided(y)) {
      bottom = y + kBoxMargin;
      break;
    }
  bottom = std::min(bottom, height - 1);
  const int H = bottom - top + 1;
  if (H < kMinBoxHeight) return writeEmpty();

  // Which columns hold an undecided pixel within the box's rows.
  std::vector<unsigned char> undecidedColumn((size_t)width, 0);
  // One pass in row order marks the columns, so both column searches below can read a small array
  // instead of walking down the image with large strides.
  for (int y = top; y < top + H; ++y)
    for (int x = 0; x < width; ++x)
      if (!decided(value(x, y))) undecidedColumn[x] = 1;
  int left = -1;
  for (int x = 0; x < width; ++x)
    if (undecidedColumn[x]) {
      left = std::max(x - kBoxMargin, 0);
      break;
    }
  if (left < 0) return writeEmpty();  // undecided rows but no undecided column
  int right = left;
  for (int x = width - 1; x > left; --x)
    if (undecidedColumn[x]) {
      right = x + kBoxMargin;
      break;
    }
  right = std::min(right, width - 1);
  // There is no minimum width to match kMinBoxHeight; kvKeepCutToAlphaOriginal rejects boxes
  // narrower than 3 pixels itself.
  const int W = right - left + 1;
  *boxX = left;
  *boxWidth = W;
  *boxY = top;
  *boxHeight = H;

  // The counts cover the box, not the whole input, so a caller can subtract them from W · H to get
  // the undecided pixels inside it.
  if (counts) {
    int64_t keep = 0, cut = 0;
#pragma omp parallel for schedule(static) reduction(+ : keep, cut)
    for (int y = top; y < top + H; ++y)
      for (int x = left; x < left + W; ++x) {
        const int v = value(x, y);
        if (mode) {
          keep += v >= keepAt;
          cut += v <= cutAt;
        } else {
          keep += v == keepAt;
          cut += v == cutAt;
        }
      }
    *keepCount = (int)keep;
    *cutCount = (int)cut;
  }
  return 1;
}

// Takes the larger of two cost estimates, one from the free pixels and one from the area, and
// divides it by the budget. For 4,000,000 pixels, 1,000,000 of them free, and a budget of
// 1,000,000, r is max(1.944e9, 4.8e9) / 1e9 = 4.8, so level 2 is solved. With refine set the plan
// is then {2, 1, 1}, otherwise {2, −1, 0}. A budget below 1 counts as 1 to avoid a division by
// zero.
MaskSolvePlan maskSolvePlan(int64_t freePixels, int64_t pixels, int64_t budget, int refine) {
  const double r =
      std::max(1944.0 * (double)freePixels, 1200.0 * (double)pixels) / (1000.0 * (double)std::max<int64_t>(budget, 1));
  const int level = r <= 1 ? 0 : r <= 4 ? 1 : r <= 8 ? 2 : 3;
  if (!refine || level == 0) return {level, -1, 0};
  if (level == 1) return {level, 0, 0};
  // From level 2 or 3 the refinement runs at level 1, not at the base, and one more up-sampling
  // carries its result to level 0.
  return {level, 1, 1};
}

int kvMapAlphaProc(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, int refine,
                   bool smooth) {
  return kvMapAlphaProc(planes, T, A, refine, smooth, kvMaxPixelsForMemory());
}

// Chooses a level from the counts at full size, solves there, and brings the alpha down through
// the finer levels, with the windowed refinement placed before the last up-sampling where the plan
// asks for it. T marks fixed pixels by bit 0 and A must hold plain levels, not flagged codes;
// callers strip the flags first and put them back afterwards.
int kvMapAlphaProc(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, int refine,
                   bool smooth, int64_t budget) {
  const int64_t N = (int64_t)planes[0]->roiWidth * planes[0]->roiHeight;
  const int64_t U = N - countFixed(*T);
  const MaskSolvePlan plan = maskSolvePlan(U, N, budget, refine);
  progressSetTotal(10000, plan.level == 0 ? 1428 : 1);

  MaskPyrHold hold;
  MaskPyr& pyr = hold.pyr;
  if (build(&pyr, planes, T, A, plan.level) != 0) return 1;
  const int L = plan.level;
  GIMG<unsigned char>* TL = pyr.knownMask[L];
  GIMG<unsigned char>* AL = pyr.alpha[L];
  // The counts are taken again because they describe the level being solved, whose free and fixed
  // pixels differ in number from those at full size. The test for too few free pixels comes first;
  // the second one rejects a level with nothing fixed to derive the alpha from.
  const int64_t fixedL = countFixed(*TL);
  const int64_t freeL = (int64_t)AL->roiWidth * AL->roiHeight - fixedL;
  if (freeL < 3) return 1;
  if (fixedL <= 0) return -5;

  {
    // The holder ends with this block, so its lifetime does not reach into the up-sampling and the
    // refinement, which creates solver parameters of its own.
    MattParamsHold matt;
    const unsigned char* levelPlanes[3] = {pyr.colourPlanes[0][L]->data, pyr.colourPlanes[1][L]->data,
                                           pyr.colourPlanes[2][L]->data};
    const int planePitch = pyr.colourPlanes[0][L]->pitch;
    cfMattSolve(&matt.params, levelPlanes, planePitch, AL->roiWidth, AL->roiHeight, TL->data, TL->pitch, AL->data,
                AL->pitch);
    if (smooth) smoothMatte(AL->roiWidth, AL->roiHeight, AL->data, AL->pitch, levelPlanes, planePitch);
  }

  // Step l carries the alpha from level l to l − 1. From level 3 with refinement, steps 3 and 2
  // run here, level 1 is refined, and step 1 follows below; without refinement the loop runs down
  // to step 1.
  for (int l = pyr.levelCount; l > plan.upsampleTo; --l) upsampleMaskPyrLevel(&pyr, l);
  if (plan.refineLevel >= 0) {
    const int l = plan.refineLevel;
    GIMG<unsigned char>* levelPlanes[3] = {pyr.colourPlanes[0][l], pyr.colourPlanes[1][l], pyr.colourPlanes[2][l]};
    refineAlphaMW(levelPlanes, pyr.knownMask[l], pyr.alpha[l], smooth, budget);
    if (l == 1) upsampleMaskPyrLevel(&pyr, 1);
  }
  return 1;
}

// Splits each axis into windows that overlap by roughly a tenth. For W = H = 1000 and a budget of
// 1,000,000, S is capped at 512, nx is (int)(2.148 + 0.75) = 2, ww is 550, ox is 27 and sx is 473.
// The second window would start at 473 and end at 1023, so it moves back to 450, which gives four
// windows in total. They share one size, on which refineAlphaMW relies for its buffers.
std::vector<RefineWindow> refineWindows(int W, int H, int64_t budget) {
  std::vector<RefineWindow> windows;
  if (W < 1 || H < 1) return windows;
  const double S = std::min(512.0, std::trunc(std::sqrt((double)budget * 1000.0 / 1940.0)));
  const int nx = std::max(1, (int)(W / (S / 1.1) + 0.75)), ny = std::max(1, (int)(H / (S / 1.1) + 0.75));
  int ww = (int)(1.1 * W / nx), wh = (int)(1.1 * H / ny);
  const int ox = (int)(0.1 * ww / nx), oy = (int)(0.1 * wh / ny);
  int sx = W / nx - ox, sy = H / ny - oy;
  // An axis that fits into one window is covered whole. Making the step equal to the full length
  // as well keeps that axis to a single position.
  if (W <= S || ww >= W) ww = sx = W;
  if (S >= H || wh >= H) wh = sy = H;
  // Integer division can bring a step down to 0, and the walk below would then stay at one
  // position forever.
  sx = std::max(sx, 1);
  sy = std::max(sy, 1);
  int x = 0, y = 0;
  for (;;) {
    RefineWindow win{};
    // The near-side bands are set before the position is shifted back to the edge. A band belongs
    // on a side that has alpha beyond it inside the level; a side on the level's edge gets none.
    win.left = x != 0 ? kBand : 0;
    win.top = y != 0 ? kBand : 0;
    if (x + ww < W) {
      win.right = kBand;
    } else {
      win.right = 0;
      x = W - ww;
    }
    if (y + wh < H) {
      win.bottom = kBand;
    } else {
      win.bottom = 0;
      y = H - wh;
    }
    win.x = x;
    win.y = y;
    win.width = ww;
    win.height = wh;
    windows.push_back(win);
    // After the shift x equals W − ww exactly, which ends the row; y equals H − wh in the same way
    // in the last row, which ends the walk.
    if (x < W - ww) {
      x += sx;
    } else if (y >= H - wh) {
      break;
    } else {
      y += sy;
      x = 0;
    }
  }
  return windows;
}

int refineAlphaMW(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, bool smooth) {
  return refineAlphaMW(planes, T, A, smooth, kvMaxPixelsForMemory());
}

// The windows run one after another because they overlap: a later window takes its held frame from
// alpha that earlier windows have already rewritten. Running them in parallel would make the
// result depend on timing.
int refineAlphaMW(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* T, GIMG<unsigned char>* A, bool smooth,
                  int64_t budget) {
  const int W = A->roiWidth, H = A->roiHeight;
  const std::vector<RefineWindow> windows = refineWindows(W, H, budget);
  if (windows.empty()) return 0;
  const int ww = windows[0].width, wh = windows[0].height;
  GIMG<unsigned char> P(ww, wh), Q(ww, wh);
  const int planePitch = planes[0]->pitch;
  for (const RefineWindow& win : windows) {
    GIMG<unsigned char> Tw(ww, wh, at(T->data, T->pitch, win.x, win.y), T->pitch);
    if ((int64_t)ww * wh - countFixed(Tw) <= kMinFreeInWindow) continue;
    unsigned char* Aw = at(A->data, A->pitch, win.x, win.y);
    // P receives the current alpha and Q the constraints, with the inner sides marked as fixed.
    // Holding those bands ties the new solution to the surrounding alpha and avoids seams. The
    // marks go into the copy Q, so T stays unchanged for the overlapping windows.
    for (int y = 0; y < wh; ++y) {
      std::memcpy(P.row(y), Aw + (intptr_t)y * A->pitch, (size_t)ww);
      std::memcpy(Q.row(y), Tw.roiRow(y), (size_t)ww);
      unsigned char* q = Q.row(y);
      if (win.left) std::memset(q, 255, kBand);
      if (win.right) std::memset(q + ww - kBand, 255, kBand);
      if ((win.top && y < kBand) || (win.bottom && y >= wh - kBand)) std::memset(q, 255, (size_t)ww);
    }
    const unsigned char* windowPlanes[3];
    for (int k = 0; k < 3; ++k) windowPlanes[k] = at(planes[k]->data, planes[k]->pitch, win.x, win.y);
    {
      MattParamsHold matt;
      cfMattSolve(&matt.params, windowPlanes, planePitch, ww, wh, Q.data, Q.pitch, P.data, P.pitch);
      if (smooth) smoothMatte(ww, wh, P.data, P.pitch, windowPlanes, planePitch);
      progressKick();
      // The solve and the smoothing may move fixed pixels, so their old alpha is copied back into
      // P before P replaces the window. The mask is Tw and not Q: band pixels that T leaves free
      // keep their newly computed values.
      ippiCopy_8u_C1MR(Aw, A->pitch, P.data, P.pitch, {ww, wh}, Tw.data, Tw.pitch);
      for (int y = 0; y < wh; ++y) std::memcpy(Aw + (intptr_t)y * A->pitch, P.row(y), (size_t)ww);
    }
  }
  return 0;
}

// Works in place on the alpha map: shrink to the undecided box, save the codes, turn them into
// levels plus a constraint map, solve, then merge the saved codes back. The record's alpha, stroke
// and image maps must be present, and geometry is read just for a nonzero border.
int kvKeepCutToAlphaOriginal(MaskBuffers* record, int refine, const int32_t geometry[6]) {
  progressInit(record->progressCallback, record->progressUserData, 10000, 1);
  int bx = record->roiX, by = record->roiY, w = record->roiWidth, h = record->roiHeight;
  if (record->border == 0) {
    int nKeep = 0, nCut = 0;
    kvMaskBBox(0, at(record->alpha, record->alphaStep, record->roiX, record->roiY), record->alphaStep,
               record->roiWidth, record->roiHeight, &bx, &w, &by, &h, &nKeep, &nCut, 0, 255, 1);
    // kvMaskBBox measured from the region's corner; from here on bx and by are positions in the
    // full maps.
    bx += record->roiX;
    by += record->roiY;
    if (w <= 0 || h <= 0) {
      recoverBrushInfo(record);
      return -5;
    }
    // This test precedes the one for missing keep or cut pixels, so a box with almost nothing left
    // to solve reports 1 even if one of the two kinds is absent.
    if ((int64_t)w * h - nKeep - nCut < 3) {
      recoverBrushInfo(record);
      return 1;
    }
    if (nCut <= 0 || nKeep <= 0) {
      recoverBrushInfo(record);
      return -5;
    }
  }
  if (w < 3 || h < 3) return 1;  // no window fits: nothing to solve

  // The colour planes R, G, B of the box; the alpha box in place; the
  // constraint map T and the saved entry values S.
  const unsigned char* image = record->image + (intptr_t)by * record->imageStep + (intptr_t)bx * 4;
  GIMG<unsigned char> R(w, h), G(w, h), B(w, h), T(w, h), S(w, h);
  // The image has four bytes per pixel in the order blue, green, red and a fourth, so the start
  // offset of 2, 1 or 0 picks the channel.
  ippiCopy_8u_C4C1R(image + 2, record->imageStep, R.data, R.pitch, {w, h});
  ippiCopy_8u_C4C1R(image + 1, record->imageStep, G.data, G.pitch, {w, h});
  ippiCopy_8u_C4C1R(image, record->imageStep, B.data, B.pitch, {w, h});
  GIMG<unsigned char> A(w, h, at(record->alpha, record->alphaStep, bx, by), record->alphaStep);
  ippiCopy_8u_C1R(A.data, A.pitch, S.data, S.pitch, {w, h});

  // Flags out of the alpha: a hard pixel is fixed at its level, the level
  // being the byte with bit 0 replaced by bit 1 (255 → 255, 1 → 0, 126 → 127).
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    unsigned char* a = A.roiRow(y);
    unsigned char* t = T.row(y);
    for (int x = 0; x < w; ++x) {
      const unsigned v = a[x];
      t[x] = (v & 1) ? 255 : 0;
      a[x] = (unsigned char)((v & 0xFE) + ((v >> 1) & 1));
    }
  }

  // The order matters: the frame is fixed first, then sides near the full image's border are
  // released, and last the pixels of level 127. Both input codes 126 and 127 give that level, so
  // neither is held in the frame.
  if (record->border != 0) {
    cv::Mat t(h, w, CV_8UC1, T.data, (size_t)T.pitch);
    cv::rectangle(t, cv::Point(1, 1), cv::Point(w - 2, h - 2), cv::Scalar(255), 4, cv::LINE_8);
    const int fullW = geometry[0], fullH = geometry[1], gx = geometry[2], gy = geometry[3], gw = geometry[4],
              gh = geometry[5];
    if (gx < 10) cv::line(t, cv::Point(1, 1), cv::Point(1, h - 2), cv::Scalar(0), 4, cv::LINE_8);
    if (gy < 10) cv::line(t, cv::Point(1, 1), cv::Point(w - 2, 1), cv::Scalar(0), 4, cv::LINE_8);
    // With a full width of 4000, a region from x = 3000 with width 995 ends at 3995, beyond 3990,
    // so its right side is released. The 64-bit sum keeps large coordinates from overflowing.
    if ((int64_t)gx + gw > (int64_t)fullW - 10)
      cv::line(t, cv::Point(w - 2, 1), cv::Point(w - 2, h - 2), cv::Scalar(0), 4, cv::LINE_8);
    if ((int64_t)gy + gh > (int64_t)fullH - 10)
      cv::line(t, cv::Point(1, h - 2), cv::Point(w - 2, h - 2), cv::Scalar(0), 4, cv::LINE_8);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      const unsigned char* a = A.roiRow(y);
      unsigned char* tr = T.row(y);
      for (int x = 0; x < w; ++x)
        if (a[x] == 127) tr[x] = 0;
    }
  }

  GIMG<unsigned char>* const planes[3] = {&R, &G, &B};
  kvMapAlphaProc(planes, &T, &A, refine, true);

  // Clearing bit 0 marks the computed pixels as not hard. It has to come before the masked copy,
  // which brings back the saved codes with their odd bits; in the reverse order the hard flags
  // would be lost. Frame pixels held for the solve also return to their entry codes.
  ippiAndC_8u_C1IR(0xFE, A.data, A.pitch, {w, h});
  ippiCopy_8u_C1MR(S.data, S.pitch, A.data, A.pitch, {w, h}, T.data, T.pitch);
  return 1;
}

// Unlike kvKeepCutToAlphaOriginal, this solves the whole region without shrinking it, and at the
// end takes just the flag bit from the saved codes, while the upper seven bits come from the
// solve.
void kvKeepCutToAlphaPyramid(MaskBuffers* record, int refine) {
  if (!record || !record->alpha || !record->image) return;
  const int w = record->roiWidth, h = record->roiHeight;
  if (w < 1 || h < 1) return;
  unsigned char* region = at(record->alpha, record->alphaStep, record->roiX, record->roiY);
  const intptr_t step = record->alphaStep;
  cv::Mat saved;
  try {
    // The copy must be taken before the loop below overwrites the codes in place, since both the
    // final flags and the recovery after an exception depend on it.
    cv::Mat(h, w, CV_8UC1, region, (size_t)step).copyTo(saved);
    cv::Mat fixed(h, w, CV_8UC1);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
      unsigned char* a = region + y * step;
      unsigned char* f = fixed.ptr<unsigned char>(y);
      for (int x = 0; x < w; ++x) {
        const unsigned v = a[x];
        f[x] = (v & 1) ? 255 : 0;
        a[x] = (unsigned char)((v & 0xFE) + ((v >> 1) & 1));
      }
    }
    const int b = record->border;
    bool solve = true;
    if (b > 0) {
#pragma omp parallel for schedule(static)
      for (int y = 0; y < h; ++y) {
        const unsigned char* a = region + y * step;
        unsigned char* f = fixed.ptr<unsigned char>(y);
        const bool bandRow = y < b || y >= h - b;
        // The band can add fixed pixels but does not release any: a hard pixel with code 127 stays
        // fixed although its level is 127.
        for (int x = 0; x < w; ++x)
          if ((bandRow || x < b || x >= w - b) && a[x] != 127) f[x] = 255;
      }
    } else {
      // Without a band the strokes are the sole constraints, so the solve needs both extremes
      // among them and at least 3 pixels to work on.
      int64_t freePixels = 0, keep = 0, cut = 0;
#pragma omp parallel for schedule(static) reduction(+ : freePixels, keep, cut)
      for (int y = 0; y < h; ++y) {
        const unsigned char* a = region + y * step;
        const unsigned char* f = fixed.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x) {
          freePixels += f[x] == 0;
          keep += f[x] != 0 && a[x] == 255;
          cut += f[x] != 0 && a[x] == 0;
        }
      }
      solve = freePixels >= 3 && cut > 0 && keep > 0;
    }
    if (solve) {
      const unsigned char* image = record->image + (intptr_t)record->roiY * record->imageStep + (intptr_t)record->roiX * 4;
      GIMG<unsigned char> B(w, h), G(w, h), R(w, h);
      ippiCopy_8u_C4C1R(image, record->imageStep, B.data, B.pitch, {w, h});
      ippiCopy_8u_C4C1R(image + 1, record->imageStep, G.data, G.pitch, {w, h});
      ippiCopy_8u_C4C1R(image + 2, record->imageStep, R.data, R.pitch, {w, h});
      GIMG<unsigned char> T(w, h, fixed.data, (int)fixed.step), A(w, h, region, (int)step);
      GIMG<unsigned char>* const planes[3] = {&B, &G, &R};
      kvMapAlphaProc(planes, &T, &A, refine, true);
    }
#pragma omp parallel for schedule(static)
    // This also runs when the solve was skipped. The conversion to levels changed bit 0 alone, so
    // merging the saved bit restores the input exactly: 1 became 0 and returns as 1, 126 became
    // 127 and returns as 126.
    for (int y = 0; y < h; ++y) {
      unsigned char* a = region + y * step;
      const unsigned char* s = saved.ptr<unsigned char>(y);
      for (int x = 0; x < w; ++x) a[x] = (unsigned char)((a[x] & 0xFE) + (s[x] & 1));
    }
  } catch (...) {
    // The region would hold levels, and the hard flags would be lost.
    if (!saved.empty()) saved.copyTo(cv::Mat(h, w, CV_8UC1, region, (size_t)step));
  }
}
