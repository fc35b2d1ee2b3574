#pragma once
// Multi-layer block-matching denoiser over up to three 16-bit planes (luma,
// Cb, Cr; 1.0 = 32768).
//
// `setup` turns each plane, in place, into a three-level Laplacian pyramid
// (PyramidLap16s.h); `proc` then peels the pyramids from the coarsest level
// to the finest, one layer per level. A layer cuts its level into 128 × 128
// tiles with an 8-pixel overlap (CBlockProcPmPnT), two tiles per pass,
// groups similar 8 × 8 blocks (BlockMatching.h), filters every group in a
// 3-D DCT domain with thresholds from the level's noise spectrum table and
// sigma (PatchGroupFilter.h), writes the tiles back and, from layer 2 on,
// collapses the pyramid by one level. The chroma planes are finished by a
// wavelet layer guided by the luma instead (Denoise3DCTChroma.cpp), and
// optional bilateral smoothing ends the luma and chroma planes:
//
//   dnBaseLayer  level 3 (residual)  all planes  1 of 39 progress units
//   dnLayer2     level 2             all planes  4
//   dnLayer1G    level 1             luma        12
//   dnChromaL1   level 1             chroma      4   (mode 2)
//   dnLayer0G    level 0             luma        18
//   dnChromaL0   level 0             chroma      4   (mode 1)
//
// The progress record's `range` is set by the caller (97000 in the full
// denoiser) and divided among the layers in units of range / 39; each layer
// adds at most its share to `current`. The callback runs on the calling
// thread only, never inside a parallel region; a 0 answer stops the run
// with −1, the level being worked on left as it was.
//
// The tile fetcher never writes the outer two rows and columns of a level
// (twelve in the chroma layers, sixteen in the smoothing), so they keep the
// mark −32768 (and the collapses spread it inwards); callers pad the planes
// with a margin that absorbs it.
//
// Failures are thrown as integers: 4 no plane, more than three planes, a
// fifth `setup`, a taken slot, a plane without a pyramid (under 256 × 256)
// or planes of different sizes; 7 the tile fetcher refused the level or a
// pyramid is not in the state the run or layer needs (a second proc); 102 /
// 103 from the image buffers; 115 / 116 the chroma wavelet denoiser's set-up
// or a tile failed; −302 a tile's block matching failed in layer 0.
//
// Calling order: constructor, setParams, setup per plane (luma first),
// proc, destructor. One object serves one thread.

#include <cstdint>

#include "kvutils/IMG.h"

struct KVProgress;
class PyramidLap16s;

class Denoise3DCT {
 public:
  static const int kMaxPlanes = 4;
  static const int kLevels = 3;
  static const int kTableSets = 5;

  int32_t mode = 1;  // 1: chroma after the finest luma layer; 2: before it
  int32_t treesPerLevel[4] = {2, 2, 2, 2};
  int32_t checksPerLevel[4] = {32, 32, 32, 32};
  int32_t stepPerLevel[4] = {3, 3, 3, 3};
  float noiseShape = 0.2f;
  float levelSigma[4] = {0.f, 0.f, 0.f, 0.f};  // per level, full scale = 1.0
  float planeGain[4] = {1.f, 1.f, 1.f, 1.f};   // per plane, relative to luma
  int32_t planeCount = 0;
  PyramidLap16s* pyramids[4] = {};  // owned
  float* levelTable[4] = {};        // 64 weights per level, owned (ippsMalloc_32f)
  float gainStrength = 0.f;
  float lumaSmooth = 0.f;
  float lumaSmoothStep = 4.f;
  float chromaSmooth = 0.f;
  float chromaSmoothStep = 4.f;
  KVProgress* progress = nullptr;  // not owned

  // Throws 102 when a table buffer cannot be had.
  Denoise3DCT();
  ~Denoise3DCT() noexcept(false);
  Denoise3DCT(const Denoise3DCT&) = delete;
  Denoise3DCT& operator=(const Denoise3DCT&) = delete;

  // Mode, level sigmas, plane gains, strengths and the four level tables,
  // blended from the stored spectra by spectrumPos (0 flat … 2 low-pass).
  void setParams(bool earlyChroma, float spectrumPos, const float sigma[4], const float gain[4],
                 float gainStrength, float lumaSmooth, float chromaSmooth);
  // Registers the next plane (kept, modified in place until proc returns);
  // planes of at least 256 × 256 become 3-level pyramids. planeCount is
  // raised first, so a refused fifth plane leaves it at 5. Throws 4.
  void setup(GIMG<short>* plane);
  // 0 when every layer ran (every pyramid then at level count 0, each plane
  // its denoised image), −1 when the progress callback asked to stop.
  int proc();

  // The layers: 0 done, −1 cancelled.
  int dnBaseLayer();
  int dnLayer2();
  int dnLayer1G();
  // Chroma by the guided wavelet denoiser: level 1 (mode 2, the finest band
  // then dropped) or the full-resolution detail (mode 1). Nothing with fewer
  // than three planes. Throw 7, 115 (denoiser set-up) and 116 (a tile).
  int dnChromaL1();
  int dnChromaL0();
  // Layer 1's steps on level 0 of the luma, then the full collapse and the
  // optional luma smoothing. Throws 7 unless exactly one level is left and
  // −302 when a tile's block matching failed.
  int dnLayer0G();

  // Bilateral smoothing of a plane in place, 400 × 400 tiles. Chroma is
  // clamped to ±0.64 of full scale and mapped onto the grid's [0, 1]; luma
  // (lumaRange) is clamped to [0, 1] and filtered as it is, so highlights
  // keep their values. Returns 1; throws 7 when the fetcher refuses.
  int smoothPlaneBF(GIMG<short>* plane, float strength, float spatialStep, bool lumaRange = false);
  // Wavelet denoising of one plane in place, 400 × 400 tiles, two levels
  // with thresholds t1, t2. 1 done, 0 cancelled; throws 7 and 115.
  int dnPlaneDTCWT(GIMG<short>* plane, float t1, float t2);

  // One step of a progress record on the calling thread: current rises by
  // inc, capped at max; the callback runs when callback and user are set.
  // false when it asks to stop. A null record means no progress.
  static bool progressStep(KVProgress* pr, int inc);

  // Stored spectrum table (set 0 … 4, level 0 … 3), 64 floats at 8u + v.
  static const float* storedTable(int set, int level);
};
