#pragma once
// Two-dimensional dual-tree complex wavelet transform with periodic
// boundaries. Four real separable trees (row tree a, column tree b, each 0
// or 1) are analysed level by level; their detail bands are then mixed
// pairwise into six complex orientations per level, the real part held in
// row tree 0 and the imaginary part in row tree 1.
//
// Planes carry a border (5 pixels left and top, 6 right and bottom) that
// holds periodic copies of the interior, so the ten-tap filters run along
// contiguous rows without index wrapping; the vertical direction is reached
// by transposing whole buffers, border included.
//
// Failures are thrown as integers: 2 bad plane size, 1 no plane object,
// 102 no buffer, 103 damaged guard row on release, 5 level count outside
// 0 … 7.

#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"
#include "platform/ipp_types.h"

// A float plane of kind 0 (size w × h) or 1 … 4 (a band of (w+1)/2 × (h+1)/2:
// LL, LH, HL, HH) with a border of b pixels. The buffer is pw + 2b + 1 by
// ph + 2b + 1, zero-filled, with its region of interest on the interior.
class CDTDWTPlane {
 public:
  static constexpr int kBorder = 5;

  int m_kind = 0;
  KvOwned<GIMG<float>> m_image;
  IppiSize m_size{0, 0};  // the size the plane was made for (the parent's for bands)
  int m_border = kBorder;

  // Throws 2 for an odd, non-positive or oversized side, a kind outside
  // 0 … 4 or a border outside 0 … 64; 1 when the image object cannot be made; 102 when no
  // buffer can be had.
  CDTDWTPlane(IppiSize size, int kind, int border = kBorder);
  ~CDTDWTPlane() noexcept(false);
  CDTDWTPlane(const CDTDWTPlane&) = delete;
  CDTDWTPlane& operator=(const CDTDWTPlane&) = delete;

  // Interior size (pw, ph).
  int width() const;
  int height() const;
  int pitch() const { return m_image->pitch; }
  // Interior row y; y and the column index may reach into the border. Rows
  // are found from the buffer's base, whatever a caller did to the image's
  // region of interest.
  float* row(int y) { return m_image->row(y + m_border) + m_border; }
  const float* row(int y) const { return m_image->row(y + m_border) + m_border; }
  GIMG<float>* image() const { return m_image.get(); }

  // Copies min(sw, pw) × min(sh, ph) of src into the interior and repeats it
  // periodically over the rest of the interior and the border. 2 (plane
  // untouched) when sw < pw/2 or sh < ph/2, src is null or its step is too
  // short; else 0.
  int load(const float* src, int srcStep, IppiSize srcSize);
  // Copies the top-left min(w, pw) × min(h, ph) of the interior to dst; 0,
  // or 2 (nothing written) for a null dst, an empty size or a short step.
  int store(float* dst, int dstStep, IppiSize size) const;
  // Rebuilds the border as periodic copies of the interior.
  void refreshBorder();
  // dst = transpose of this plane's whole buffer. False (nothing written)
  // unless the borders are equal and dst's interior is this one transposed.
  bool transposeTo(CDTDWTPlane& dst) const;
  // Adds src's whole buffer to this one. False unless sameShape.
  bool addFrom(const CDTDWTPlane& src);
  bool sameShape(const CDTDWTPlane& other) const;
  // Puts the image's region of interest back on the interior.
  CDTDWTPlane& restoreRoi();
  // Copies pw × ph from src's region of interest and refreshes the border;
  // 0, or 2 (untouched) when src's region is smaller than the interior.
  int loadImage(const GIMG<float>& src);

 private:
  void fillPeriodic(int w, int h);
};

// One analysis or synthesis step of one level, with its scratch planes
// S0 … S4 made for an input of W × H: S0 (H/2) × (W/2), S1 and S2 H × (W/2),
// S3 (W/2) × H, S4 W × H.
//
// Results: 0 done; 1 the scratch planes could not be made; 2 shape error (a
// border other than 5, the full-size plane not twice the band size, bands of
// different shapes, a full-size side not divisible by 4); 4 a tree index
// other than 0 or 1; 7 a failed transpose.
class CDTDWTFilterBank {
 public:
  KvOwned<CDTDWTPlane> m_plane[5];

  CDTDWTFilterBank() = default;
  ~CDTDWTFilterBank() noexcept(false) = default;
  CDTDWTFilterBank(const CDTDWTFilterBank&) = delete;
  CDTDWTFilterBank& operator=(const CDTDWTFilterBank&) = delete;

  // Remakes the scratch planes unless S4 already has in's interior size.
  // 1 when a plane object cannot be made, else 0; the planes' int
  // exceptions pass.
  int prepare(const CDTDWTPlane& in);
  // LL, LH, HL, HH of in: along one line of length N,
  // y[j] = Σ_k h[k]·x[(2j + 5 − k) mod N], rows with rowTree's filters, then
  // columns with colTree's, from the level-0 set when first. in's border
  // must be valid; the outputs' borders hold no useful values.
  int analyze(bool first, int rowTree, int colTree, const CDTDWTPlane& in, CDTDWTPlane& ll, CDTDWTPlane& lh,
              CDTDWTPlane& hl, CDTDWTPlane& hh);
  // out = rows_L(cols_L(LL) + cols_H(LH)) + rows_H(cols_L(HL) + cols_H(HH))
  // with the synthesis filters g[k] = h[9 − k]: along one line,
  // y[n] = Σ over k with n + 4 − k even of g[k]·a[((n + 4 − k)/2) mod (N/2)].
  // The four bands' borders must be valid.
  int synthesize(bool first, int rowTree, int colTree, const CDTDWTPlane& ll, const CDTDWTPlane& lh,
                 const CDTDWTPlane& hl, const CDTDWTPlane& hh, CDTDWTPlane& out);
  // One term of synthesize: rows_H(cols_L(HL) + cols_H(HH)) into out
  // (rowHigh 1), or rows_L(cols_L(LL) + cols_H(LH)) into this bank's S4
  // (rowHigh 0, see lowTerm). synthesize is the two, then out += S4, so two
  // banks can make the terms at once.
  int synthesizeTerm(bool first, int rowTree, int colTree, const CDTDWTPlane& ll, const CDTDWTPlane& lh,
                     const CDTDWTPlane& hl, const CDTDWTPlane& hh, CDTDWTPlane& out, int rowHigh);
  const CDTDWTPlane& lowTerm() const { return *m_plane[4]; }

  // The ten analysis taps h[0 … 9]: level-0 set when first, else the
  // further levels' set; tree 0 or 1; lowpass or highpass.
  static const float* taps(bool first, int tree, bool highpass);

 private:
  static int checkShapes(const CDTDWTPlane& full, const CDTDWTPlane& ll, const CDTDWTPlane& lh,
                         const CDTDWTPlane& hl, const CDTDWTPlane& hh);
};

// The transform of a W × H plane over L levels (0 … 7). The input is padded
// to Wp × Hp, the smallest multiples of 2^(L+1) not below W and H.
class CDTDWT2d {
 public:
  static constexpr int kMaxLevels = 7;
  // Magnitude gain per level (white noise of unit variance gives about this
  // mean magnitude).
  static constexpr float kGain[8] = {1.6085f, 1.5959f, 1.5962f, 1.5959f, 1.5944f, 1.5964f, 1.5957f, 1.5765f};
  // Single-precision 1/√2 of the pair mixing.
  static constexpr float kMix = 0.70710677f;

  KvOwned<CDTDWTPlane> m_input;
  int m_levels = 0;
  // [level][row tree][column tree][LL, LH, HL, HH]; levels from m_levels on
  // are empty.
  KvOwned<CDTDWTPlane> m_bands[8][2][2][4];
  CDTDWTFilterBank m_banks[8];

  // Throws 5 for levels outside 0 … 7 before making anything, 2 for a
  // non-positive or oversized side; plane errors pass.
  CDTDWT2d(IppiSize size, int levels);
  ~CDTDWT2d() noexcept(false);
  CDTDWT2d(const CDTDWT2d&) = delete;
  CDTDWT2d& operator=(const CDTDWT2d&) = delete;

  // The full-size plane: load into it before forward, store from it after
  // inverse.
  CDTDWTPlane& input() { return *m_input; }
  IppiSize paddedSize() const { return {m_input->width(), m_input->height()}; }
  int levels() const { return m_levels; }

  // Analysis of the input, periodic over the padded size (its border is
  // rebuilt first), into complex bands; the first non-zero result of a
  // step, else 0.
  int forward();
  // Synthesis into the input. The input ends up holding the reconstruction
  // through tree pair (1, 1). With restore the other pairs are synthesised
  // too and the detail bands are mixed back into complex form afterwards;
  // without it the bands are left in tree form and forward must run again
  // before they are read.
  int inverse(bool restore);

  // forward and inverse(false) in steps, for a caller that spreads them
  // over threads, each step with a filter bank made for its level (bank(l)
  // or one of the caller's, prepared with levelInput(l)) that no other step
  // uses at the same time:
  //   forward: beginForward(); for each level in turn the four pairs'
  //   analyzePair (in any order or at once); endForward();
  //   inverse(false): beginInverse(); for each level from the top down the
  //   two terms synthesizePair(l, 0, A) and (l, 1, B) (in either order or
  //   at once), then endSynthesis(l, A).
  // The results are those of forward and inverse(false) to the bit.
  void beginForward();
  int analyzePair(int level, int a, int b, CDTDWTFilterBank& bank);
  void endForward() { mixAll(); }
  void beginInverse() { mixAll(); }  // both: mixOne for every pair
  int synthesizePair(int level, int rowHigh, CDTDWTFilterBank& bank);
  int endSynthesis(int level, const CDTDWTFilterBank& lowBank);
  CDTDWTFilterBank& bank(int level) { return m_banks[level]; }
  // The full-size plane of a level (the input at 0, the lowpass of pair
  // (0, 0) of the level below), whose size its filter bank is made for.
  const CDTDWTPlane& levelInput(int level) { return level == 0 ? *m_input : band(level - 1, 0, 0, 0); }
  // Real (row tree 0) or imaginary (row tree 1) part of orientation 0 … 5
  // at level < L; at level L the lowpass plane of pair 0 … 3 = (0,0), (0,1),
  // (1,0), (1,1). Null out of range. The transform keeps ownership.
  GIMG<float>* subband(int level, int orientation, bool real);
  // dst = √(re² + im²) of the orientation (× kGain[level] when applyGain).
  // 1, or 0 (nothing written) for an out-of-range pair or a dst whose region
  // is not the band's size.
  int magnitude(int level, int orientation, bool applyGain, GIMG<float>& dst);
  // (p, q) ← ((p + q)·c, (p − q)·c) over p's interior, in one pass; its
  // own inverse. Nothing happens unless p and q are two planes of one shape.
  void mixPair(CDTDWTPlane& p, CDTDWTPlane& q);
  // The pair mixings that end forward and start inverse, one at a time
  // (in any order or at once): mixOne(0 … mixCount() − 1).
  int mixCount() const { return 6 * m_levels; }
  void mixOne(int i);

 private:
  void mixAll();
  CDTDWTPlane* subbandPlane(int level, int orientation, bool real);
  CDTDWTPlane& band(int level, int a, int b, int k) { return *m_bands[level][a][b][k]; }
};
