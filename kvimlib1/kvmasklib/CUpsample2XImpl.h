#pragma once
// Internals of the guided 2x up-samplers, shared by the 8-bit, 16-bit and
// float forms: the half-image transfer rule, the three phases over
// whole-region primitives, and the completion of the high maps.
//
// Each form supplies an Ops type: its sample type T (maps, guides, phase
// images, the difference and weight images A and B, and the phase-1 result
// R), its weight table, and the primitives of one step. Work images are
// w × h with their region lowered to (w − 1) × (h − 1); the neighbour one row
// below or one column right is reached by starting a primitive's source one
// row or sample further on.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kvmasklib/CUpsample2X.h"
#include "kvutils/KvOwned.h"
#include "kvutils/OmpRelay.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"

namespace kvup2x {

template <typename T>
inline T* rowOf(T* base, int pitch, int r) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + (intptr_t)r * pitch);
}
template <typename T>
inline const T* rowOf(const T* base, int pitch, int r) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + (intptr_t)r * pitch);
}
// Sample (dr, dq) of an image's region.
template <typename T>
inline const T* at(const IMG<T, 1>& img, int dr, int dq) {
  return rowOf<T>(img.data, img.pitch, dr) + dq;
}

// The weight of a summed difference d at scale sigma: peak · e^(−d/(2σ)) in
// double precision, truncated, at least 1 and at most peak.
template <typename T>
inline T rangeWeight(int d, float sigma, double peak) {
  const double v = std::exp((d / (double)sigma) * -0.5) * peak;
  if (!(v >= 1.4)) return T(1);
  return v >= peak ? T(peak) : T(v);
}

// Samples one transfer moves along one axis (see getHalfImage), never past
// the full image.
inline int transferCount(int fullLen, int halfLen, int offset) {
  if (offset < 0) return 0;
  int n = std::min(fullLen / 2, halfLen);
  if (offset + 2 * n - 2 >= fullLen / 2) --n;
  const int fits = offset <= fullLen - 1 ? (fullLen - 1 - offset) / 2 + 1 : 0;
  return std::max(0, std::min(n, fits));
}

// Transfers of at least this many samples divide their rows in static
// blocks over the OpenMP threads.
constexpr int64_t kParallelSamples = 1 << 14;

// half(r, q) = full(offY + 2r, offX + 2q) for q < n, r < m.
template <typename T>
void gatherHalf(const T* full, int fullPitch, int offX, int offY, T* half, int halfPitch, int n, int m) {
  if (n < 1 || m < 1) return;
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) if ((int64_t)n * m >= kParallelSamples)
  for (int r = 0; r < m; ++r)
    relay.run([&] {
      const T* s = rowOf(full, fullPitch, offY + 2 * r) + offX;
      T* d = rowOf(half, halfPitch, r);
      for (int q = 0; q < n; ++q) d[q] = s[2 * q];
    });
  relay.rethrow();
}

// full(offY + 2r, offX + 2q) = half(r, q) for q < n, r < m.
template <typename T>
void scatterHalf(const T* half, int halfPitch, T* full, int fullPitch, int offX, int offY, int n, int m) {
  if (n < 1 || m < 1) return;
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) if ((int64_t)n * m >= kParallelSamples)
  for (int r = 0; r < m; ++r)
    relay.run([&] {
      const T* s = rowOf(half, halfPitch, r);
      T* d = rowOf(full, fullPitch, offY + 2 * r) + offX;
      for (int q = 0; q < n; ++q) d[2 * q] = s[q];
    });
  relay.rethrow();
}

template <typename T>
int getHalf(const IMG<T, 1>* full, int offX, int offY, IMG<T, 1>* half) {
  if (!full || !half) return 1;
  gatherHalf<T>(full->data, full->pitch, offX, offY, half->data, half->pitch,
                transferCount(full->roiWidth, half->roiWidth, offX),
                transferCount(full->roiHeight, half->roiHeight, offY));
  return 1;
}

// A phase image over its whole w × h: the transfer rule, then every sample
// it leaves (the last row and column) from the guide at the same position,
// clamped to the guide, so that no weight reads an unset sample.
template <typename T>
void fillPhaseImage(const IMG<T, 1>& guide, int offX, int offY, IMG<T, 1>& phase, int w, int h) {
  const int n = transferCount(guide.roiWidth, w, offX), m = transferCount(guide.roiHeight, h, offY);
  gatherHalf<T>(guide.data, guide.pitch, offX, offY, phase.data, phase.pitch, n, m);
  const int gw = guide.roiWidth, gh = guide.roiHeight;
  for (int r = 0; r < h; ++r) {
    T* d = rowOf(phase.data, phase.pitch, r);
    if (gw < 1 || gh < 1) {
      std::fill(d, d + w, T(0));
      continue;
    }
    const T* s = rowOf<T>(guide.data, guide.pitch, std::min(offY + 2 * r, gh - 1));
    for (int q = r < m ? n : 0; q < w; ++q) d[q] = s[std::min(offX + 2 * q, gw - 1)];
  }
}

// What the four transfers into a high map move: the known samples (offsets
// 0, 0) and phases 1 (1, 1), 2 (1, 2) and 3 (2, 1), as columns × rows. Phase
// 1 computes (w − 1) × (h − 1) results, so phases 2 and 3 move no result that
// reads its unset last row or column: when the low map is smaller than half
// the high map the transfer rule alone would move one more.
struct Coverage {
  int nK, mK, n1, m1, n2, m2, n3, m3;

  Coverage(int W, int H, int w, int h)
      : nK(transferCount(W, w, 0)),
        mK(transferCount(H, h, 0)),
        n1(transferCount(W, w - 1, 1)),
        m1(transferCount(H, h - 1, 1)),
        n2(transferCount(W, w - 1, 1)),
        m2(std::max(0, std::min(transferCount(H, h - 1, 2), h - 2))),
        n3(std::max(0, std::min(transferCount(W, w - 1, 2), w - 2))),
        m3(transferCount(H, h - 1, 1)) {}

  bool written(int r, int q) const {
    const bool evenR = r % 2 == 0, evenQ = q % 2 == 0;
    if (evenR && evenQ) return r / 2 < mK && q / 2 < nK;
    if (!evenR && !evenQ) return r / 2 < m1 && q / 2 < n1;
    if (evenR) return r >= 2 && (r - 2) / 2 < m2 && q / 2 < n2;
    return q >= 2 && r / 2 < m3 && (q - 2) / 2 < n3;
  }

  // Last row and column any transfer writes (−1 for none).
  int lastRow() const {
    return std::max(
        {extent(mK, nK, 2 * mK - 2), extent(m1, n1, 2 * m1 - 1), extent(m2, n2, 2 * m2), extent(m3, n3, 2 * m3 - 1)});
  }
  int lastCol() const {
    return std::max(
        {extent(mK, nK, 2 * nK - 2), extent(m1, n1, 2 * n1 - 1), extent(m2, n2, 2 * n2 - 1), extent(m3, n3, 2 * n3)});
  }

  // The written position an unwritten one within the last row and column
  // copies: a position between two samples takes the phase-1 result beside
  // it across its odd coordinate (below or right first: row 0 and column 0
  // have nothing above or left), else the known sample before it.
  void holeSource(int r, int q, int& sr, int& sq) const {
    sr = r;
    sq = q;
    if (r % 2 == 0 && q % 2 == 1) {
      if (written(r + 1, q))
        sr = r + 1;
      else if (r > 0 && written(r - 1, q))
        sr = r - 1;
      else
        sq = q - 1;
    } else if (r % 2 == 1 && q % 2 == 0) {
      if (written(r, q + 1))
        sq = q + 1;
      else if (q > 0 && written(r, q - 1))
        sq = q - 1;
      else
        sr = r - 1;
    } else if (q > 0) {
      sq = q - 1;
    } else {
      sr = r - 1;
    }
  }

 private:
  static int extent(int m, int n, int last) { return m > 0 && n > 0 ? last : -1; }
};

// Gives every position no transfer wrote the nearest rewritten value by
// replication: within the last written row and column from the neighbour
// holeSource names, then the columns right of them from the left and the
// rows below them from above. Written positions stay.
template <typename T>
void completeHighMap(T* base, int pitch, int W, int H, const Coverage& c) {
  if (c.nK < 1 || c.mK < 1) return;
  const int lastRow = c.lastRow(), lastCol = c.lastCol();
  KvOmpRelay relay;
#pragma omp parallel for schedule(static) if ((int64_t)W * (lastRow + 1) >= kParallelSamples)
  for (int r = 0; r <= lastRow; ++r)
    relay.run([&] {
      T* p = rowOf(base, pitch, r);
      for (int q = 0; q <= lastCol; ++q) {
        if (c.written(r, q)) continue;
        int sr, sq;
        c.holeSource(r, q, sr, sq);
        p[q] = rowOf(base, pitch, sr)[sq];
      }
      for (int q = lastCol + 1; q < W; ++q) p[q] = p[q - 1];
    });
  relay.rethrow();
  for (int r = lastRow + 1; r < H; ++r)
    std::copy(rowOf(base, pitch, r - 1), rowOf(base, pitch, r - 1) + W, rowOf(base, pitch, r));
}

enum PhaseKind { kE = 0, kH = 1, kV = 2, kD = 3 };  // column offset + 2 · row offset

// One neighbour of a phase: its guide phase image and sample offset, and
// whether its value comes from the phase-1 result instead of the low map.
struct Neighbour {
  int kind, dr, dq;
  bool fromResult;
};

template <class Ops>
int upsample(const GIMG<typename Ops::T>* const* low, GIMG<typename Ops::T>* const* high, int mapCount,
             const GIMG<typename Ops::T>* const* guides, int guideCount, float sigmaRange) {
  using T = typename Ops::T;
  if (guideCount > 4 || mapCount > 4 || guideCount < Ops::kMinGuides) return 0;
  if (mapCount <= 0) return 1;
  guideCount = std::max(guideCount, 0);
  if (!low || !high || (guideCount > 0 && !guides)) return 0;
  for (int i = 0; i < mapCount; ++i)
    if (!low[i] || !high[i]) return 0;
  for (int c = 0; c < guideCount; ++c)
    if (!guides[c]) return 0;

  const int W = high[0]->roiWidth, H = high[0]->roiHeight;
  const int w = std::min(W / 2, low[0]->roiWidth), h = std::min(H / 2, low[0]->roiHeight);
  for (int i = 1; i < mapCount; ++i)
    if (low[i]->roiWidth < w || low[i]->roiHeight < h || high[i]->roiWidth < W || high[i]->roiHeight < H) return 0;
  if (w < 1 || h < 1) return 1;

  // Work images, regions lowered by one.
  auto lowered = [w, h](auto* img) {
    img->roiWidth = w - 1;
    img->roiHeight = h - 1;
    return img;
  };
  KvOwned<GIMG<float>> S(lowered(new GIMG<float>(w, h)));
  KvOwned<GIMG<float>> F(lowered(new GIMG<float>(w, h)));
  KvOwned<GIMG<T>> A(lowered(new GIMG<T>(w, h)));
  KvOwned<GIMG<T>> B(lowered(new GIMG<T>(w, h)));
  KvOwned<GIMG<float>> N[4];
  KvOwned<GIMG<T>> R[4];
  for (int i = 0; i < mapCount; ++i) {
    N[i].reset(lowered(new GIMG<float>(w, h)));
    R[i].reset(lowered(new GIMG<T>(w, h)));
    // Phases 2 and 3 read R's last row and column for positions they never
    // move; give them a defined value.
    for (int r = 0; r < h; ++r) rowOf(R[i]->data, R[i]->pitch, r)[w - 1] = T(0);
    std::fill(rowOf(R[i]->data, R[i]->pitch, h - 1), rowOf(R[i]->data, R[i]->pitch, h - 1) + w, T(0));
  }
  KvOwned<GIMG<T>> phase[4][4];
  for (int offY = 0; offY < 2; ++offY)
    for (int offX = 0; offX < 2; ++offX)
      for (int c = 0; c < guideCount; ++c) {
        KvOwned<GIMG<T>>& img = phase[offX + 2 * offY][c];
        img.reset(new GIMG<T>(w, h));
        fillPhaseImage<T>(*guides[c], offX, offY, *img, w, h);
      }

  const typename Ops::Table table = Ops::makeTable(sigmaRange);

  const Coverage cover(W, H, w, h);
  for (int i = 0; i < mapCount; ++i)
    scatterHalf<T>(low[i]->data, low[i]->pitch, high[i]->data, high[i]->pitch, 0, 0, cover.nK, cover.mK);

  const IppiSize roi{w - 1, h - 1};
  // N_i = Σ_k T[d_k] · v_k over the four neighbours in order, then
  // N_i = N_i · (1 / Σ_k T[d_k]).
  auto runPhase = [&](int targetKind, int tdr, int tdq, const Neighbour(&nbs)[4]) {
    S->status = ippiSet_32f_C1R(0.0f, S->data, S->pitch, roi);
    for (int i = 0; i < mapCount; ++i) N[i]->status = ippiSet_32f_C1R(0.0f, N[i]->data, N[i]->pitch, roi);
    for (const Neighbour& nb : nbs) {
      if (guideCount == 1 && Ops::kDirectSingleGuide) {
        B->status =
            Ops::absDiff(at(*phase[targetKind][0], tdr, tdq), phase[targetKind][0]->pitch,
                         at(*phase[nb.kind][0], nb.dr, nb.dq), phase[nb.kind][0]->pitch, B->data, B->pitch, roi);
      } else {
        B->status = Ops::setZero(B->data, B->pitch, roi);
        for (int c = 0; c < guideCount; ++c) {
          A->status =
              Ops::absDiff(at(*phase[targetKind][c], tdr, tdq), phase[targetKind][c]->pitch,
                           at(*phase[nb.kind][c], nb.dr, nb.dq), phase[nb.kind][c]->pitch, A->data, A->pitch, roi);
          B->status = Ops::addSat(A->data, A->pitch, B->data, B->pitch, roi);
        }
      }
      A->status = Ops::weight(table, B->data, B->pitch, A->data, A->pitch, roi);
      for (int i = 0; i < mapCount; ++i) {
        const T* v = nb.fromResult ? at<T>(*R[i], nb.dr, nb.dq) : at<T>(*low[i], nb.dr, nb.dq);
        const int vPitch = nb.fromResult ? R[i]->pitch : low[i]->pitch;
        N[i]->status = Ops::addProduct(A->data, A->pitch, v, vPitch, N[i]->data, N[i]->pitch, roi);
      }
      S->status = Ops::accumulate(A->data, A->pitch, F->data, F->pitch, S->data, S->pitch, roi);
    }
    ippiSet_32f_C1R(1.0f, F->data, F->pitch, roi);
    F->status = ippiDiv_32f_C1IR(S->data, S->pitch, F->data, F->pitch, roi);
    for (int i = 0; i < mapCount; ++i) N[i]->status = ippiMul_32f_C1IR(F->data, F->pitch, N[i]->data, N[i]->pitch, roi);
  };
  // Moves map i's result of a phase into its high map; the rounding forms
  // convert it into `via` first.
  auto moveResult = [&](int i, GIMG<T>& via, int offX, int offY, int n, int m) {
    if constexpr (Ops::kRounds) {
      via.status = Ops::toResult(N[i]->data, N[i]->pitch, via.data, via.pitch, roi);
      scatterHalf<T>(via.data, via.pitch, high[i]->data, high[i]->pitch, offX, offY, n, m);
    } else {
      if (&via == R[i].get()) via.status = ippiCopy_32f_C1R(N[i]->data, N[i]->pitch, via.data, via.pitch, roi);
      scatterHalf<float>(N[i]->data, N[i]->pitch, high[i]->data, high[i]->pitch, offX, offY, n, m);
    }
  };

  // Phase 1: the centres (2r + 1, 2q + 1).
  runPhase(kD, 0, 0, {{kE, 0, 0, false}, {kE, 1, 0, false}, {kE, 0, 1, false}, {kE, 1, 1, false}});
  for (int i = 0; i < mapCount; ++i) moveResult(i, *R[i], 1, 1, cover.n1, cover.m1);
  // Phase 2: between two samples of a row, (2r + 2, 2q + 1).
  runPhase(kH, 1, 0, {{kE, 1, 0, false}, {kE, 1, 1, false}, {kD, 0, 0, true}, {kD, 1, 0, true}});
  for (int i = 0; i < mapCount; ++i) moveResult(i, *B, 1, 2, cover.n2, cover.m2);
  // Phase 3: between two samples of a column, (2r + 1, 2q + 2).
  runPhase(kV, 0, 1, {{kE, 0, 1, false}, {kE, 1, 1, false}, {kD, 0, 0, true}, {kD, 0, 1, true}});
  for (int i = 0; i < mapCount; ++i) moveResult(i, *B, 2, 1, cover.n3, cover.m3);

  for (int i = 0; i < mapCount; ++i) completeHighMap<T>(high[i]->data, high[i]->pitch, W, H, cover);
  return 1;
}

}  // namespace kvup2x
