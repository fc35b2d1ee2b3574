#pragma once
// Wavelet denoisers on the dual-tree complex wavelet transform: a luma
// denoiser that shrinks each complex detail coefficient by its own
// magnitude, and a chroma denoiser that shrinks the coefficients of two
// chroma planes by their own magnitude, by the magnitude of the co-located
// luma coefficient, or by the larger of the two, chosen per level.
//
// Both are set up once for a tile size and level count and then run on many
// tiles of exactly that size. Temporaries of the band's size are made per
// orientation; their failures (102, 103) are thrown after the parallel
// region that met them.

#include <deque>
#include <vector>

#include "kvenhlib/DTCWT2d.h"
#include "kvutils/IMG.h"
#include "kvutils/KvOwned.h"

class CDTDWT2dDenoise {
 public:
  int m_width = 0;
  int m_height = 0;
  int m_levels = 0;
  KvOwned<CDTDWT2d> m_transform;

  CDTDWT2dDenoise() = default;
  ~CDTDWT2dDenoise() noexcept(false) = default;
  CDTDWT2dDenoise(const CDTDWT2dDenoise&) = delete;
  CDTDWT2dDenoise& operator=(const CDTDWT2dDenoise&) = delete;

  // 0 and nothing changed when the three values are the stored ones and a
  // transform exists; else the transform is rebuilt: 0, or 12 (fields
  // zeroed) when no transform object can be made. The transform's int
  // exceptions (5, 2, 1, 102) pass, leaving the object unset.
  int setup(int width, int height, int levels);
  // Gain per coefficient, m = re² + im²: 0 below t1², 1 above t2², linear in
  // m between (t2 taken as t1 + 1e-7 when t1 > t2). 4 (img untouched) when
  // img's region is not the set-up size or nothing is set up; else 0.
  int denoise(GIMG<float>& img, float t1, float t2);
  // Power subtraction: gain max(m − sigma², 0) / (m + 1e-14) on every level
  // and orientation. 4 as for denoise; else 0.
  int Smooth(GIMG<float>& img, float sigma);

 private:
  template <typename Gain>
  int run(GIMG<float>& img, Gain gain);
};

class CDTDWT2dDnCbCr {
 public:
  static constexpr int kMaxLevels = 6;  // columns of the level-factor table

  bool m_fourInputs = true;
  int m_width = 0;
  int m_height = 0;
  int m_levels = 0;
  // 0 first guide (four-input mode only); 1 luma or second guide; 2, 3 the
  // chroma planes.
  KvOwned<CDTDWT2d> m_transform[4];
  float m_chromaSlope = 2.5f;
  float m_lumaSlope = 2.5f;
  float m_cap[8] = {1.3f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  bool m_useLuma[8] = {true, true, false, false, false, false, false, false};
  bool m_useOwn[8] = {false, true, true, true, true, true, true, true};

  CDTDWT2dDnCbCr() = default;
  ~CDTDWT2dDnCbCr() noexcept(false) = default;
  CDTDWT2dDnCbCr(const CDTDWT2dDnCbCr&) = delete;
  CDTDWT2dDnCbCr& operator=(const CDTDWT2dDnCbCr&) = delete;

  // 0 and nothing changed when size and levels are the stored ones and the
  // first transform exists (so outside four-input mode every call
  // rebuilds). Else the transforms are rebuilt: 0, or 12 with size and
  // levels zeroed when a transform cannot be made or levels exceed 6. The
  // transform's int exceptions pass, leaving the object unset.
  int setup(int width, int height, int levels, bool fourInputs);
  // Denoises chroma1 and chroma2 in place, guided by luma. 4 (nothing
  // touched) unless all three regions have the set-up size; else 0. The
  // transforms' steps, and the levels and orientations, are spread over the
  // team; the result does not depend on its size.
  int denoiseC(GIMG<float>& luma, GIMG<float>& chroma1, GIMG<float>& chroma2, float noise1, float noise2,
               float chromaLevel, float lumaThreshold, float lumaLevel);
  // Guided by the ratio (|B| − tG) / |A| of two guide images. 4 (nothing
  // touched) outside four-input mode or unless all four regions have the
  // set-up size; else 0.
  int denoiseC(GIMG<float>& guideA, GIMG<float>& guideB, GIMG<float>& chroma1, GIMG<float>& chroma2, float noise1,
               float noise2, float chromaLevel, float guideThreshold, float guideLevel);
  // Per-level threshold factors for noise value v: the table row of v
  // (rows for v = 0.1 … 2.0), linear between rows, clamped at the ends.
  // Returns 1.
  static int levelFactors(float v, float out[6]);

 private:
  bool fits(const GIMG<float>& img) const;
  void releaseTransforms();
  // Filter banks for `threads` threads at once, by thread: the transforms'
  // own, then (made on the calling thread, kept) banks of the denoiser's
  // for the threads beyond them. The transforms run their steps on these
  // side by side.
  std::vector<CDTDWTFilterBank*> threadBanks(int level, int threads);
  std::deque<KvOwned<CDTDWTFilterBank>> m_extraBanks;  // [extra · kMaxLevels + level]
};
