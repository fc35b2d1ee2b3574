// Multi-layer denoiser: stored noise spectra, parameters, plane set-up and
// the run over the layers. The layers live in Denoise3DCTLayers.cpp.

#include "kvenhlib/Denoise3DCT.h"

#include <algorithm>
#include <cstring>

#include "KVPImage.h"
#include "kvenhlib/PyramidLap16s.h"
#include "platform/ipp_core.h"

namespace {

// First rows (u = 0, v = 0 … 7) of the stored spectra, by set and level.
const float kFirstRow[5][4][8] = {
    {{0.384095f, 0.516f, 0.6561f, 0.8171f, 0.9125f, 0.9826f, 0.9849f, 0.9828f},
     {0.1404f, 0.1969f, 0.26f, 0.3096f, 0.3197f, 0.2973f, 0.2563f, 0.2188f},
     {0.06605f, 0.09269f, 0.1216f, 0.1453f, 0.1499f, 0.1309f, 0.1063f, 0.08478f},
     {0.1187f, 0.1126f, 0.1052f, 0.09158f, 0.07965f, 0.06428f, 0.05101f, 0.04055f}},
    {{0.298216f, 0.4143f, 0.5357f, 0.6394f, 0.6825f, 0.6714f, 0.625f, 0.5841f},
     {0.1314f, 0.1863f, 0.2418f, 0.2895f, 0.3003f, 0.2633f, 0.2147f, 0.1764f},
     {0.06377f, 0.09137f, 0.1198f, 0.1416f, 0.1461f, 0.1272f, 0.1018f, 0.08153f},
     {0.1183f, 0.1113f, 0.1048f, 0.09204f, 0.07949f, 0.06404f, 0.04973f, 0.03929f}},
    {{0.1589f, 0.2429f, 0.2996f, 0.2891f, 0.2183f, 0.1389f, 0.07079f, 0.02996f},
     {0.1116f, 0.1619f, 0.213f, 0.2405f, 0.2294f, 0.1741f, 0.1192f, 0.07606f},
     {0.06178f, 0.08889f, 0.1171f, 0.1361f, 0.1367f, 0.1141f, 0.08725f, 0.06439f},
     {0.1152f, 0.1105f, 0.1034f, 0.09148f, 0.07788f, 0.06248f, 0.04873f, 0.03771f}},
    {{0.1076f, 0.1598f, 0.1694f, 0.1247f, 0.06298f, 0.02734f, 0.01595f, 0.007406f},
     {0.08782f, 0.1328f, 0.1712f, 0.1757f, 0.1437f, 0.09838f, 0.05567f, 0.02585f},
     {0.0572f, 0.0836f, 0.109f, 0.1252f, 0.1214f, 0.09739f, 0.06993f, 0.04673f},
     {0.1173f, 0.1097f, 0.1026f, 0.08974f, 0.07445f, 0.06086f, 0.04637f, 0.03533f}},
    {{0.0783f, 0.1055f, 0.09068f, 0.0493f, 0.01679f, 0.009606f, 0.007752f, 0.004601f},
     {0.07199f, 0.1099f, 0.1328f, 0.1243f, 0.08973f, 0.04792f, 0.02306f, 0.008649f},
     {0.05125f, 0.07542f, 0.09864f, 0.112f, 0.1021f, 0.07849f, 0.05198f, 0.03147f},
     {0.1138f, 0.1062f, 0.09965f, 0.0871f, 0.07215f, 0.05634f, 0.04291f, 0.03183f}},
};

// Main diagonals (u = v) of the level-0 spectra of the flat and the most
// low-pass set; the other diagonals follow their diagonal-to-row ratios.
const float kDiagFlat[8] = {0.384095f, 0.6243f, 0.8022f, 0.9601f, 0.9979f, 1.011f, 0.9851f, 0.9977f};
const float kDiagLowPass[8] = {0.0783f, 0.09623f, 0.04559f, 0.008865f, 0.001212f, 0.000306f, 0.000147f, 0.000039f};

struct StoredTables {
  float t[5][4][64];

  // Entry (u, v), u ≤ v, runs linearly in u / v from the first-row value at
  // v to the diagonal value at v; the table is mirrored over its diagonal.
  StoredTables() {
    for (int s = 0; s < 5; ++s)
      for (int L = 0; L < 4; ++L) {
        const float* r = kFirstRow[s][L];
        float d[8];
        for (int v = 0; v < 8; ++v) {
          if (L == 0 && s == 0) {
            d[v] = kDiagFlat[v];
          } else if (L == 0 && s == 4) {
            d[v] = kDiagLowPass[v];
          } else {
            const float w = s / 4.f;
            const float ratio = (kDiagFlat[v] / kFirstRow[0][0][v]) * (1.f - w) +
                                (kDiagLowPass[v] / kFirstRow[4][0][v]) * w;
            d[v] = r[v] * ratio;
          }
        }
        float* out = t[s][L];
        for (int v = 0; v < 8; ++v)
          for (int u = 0; u <= v; ++u) {
            const float a = v == 0 ? 0.f : (float)u / (float)v;
            const float e = u == 0 ? r[v] : (u == v ? d[v] : r[v] * (1.f - a) + d[v] * a);
            out[8 * u + v] = e;
            out[8 * v + u] = e;
          }
      }
  }
};

const StoredTables& storedTables() {
  static const StoredTables tables;
  return tables;
}

}  // namespace

const float* Denoise3DCT::storedTable(int set, int level) {
  if (set < 0 || set >= kTableSets || level < 0 || level > 3) return nullptr;
  return storedTables().t[set][level];
}

Denoise3DCT::Denoise3DCT() {
  for (int L = 0; L < 4; ++L) {
    levelTable[L] = ippsMalloc_32f(64);
    if (!levelTable[L]) {
      for (int i = 0; i < L; ++i) ippsFree(levelTable[i]);
      throw 102;
    }
    std::memcpy(levelTable[L], storedTable(0, L), 64 * sizeof(float));
  }
}

Denoise3DCT::~Denoise3DCT() noexcept(false) {
  for (float* t : levelTable) ippsFree(t);
  // A pyramid's owned levels verify their guard rows on release (103); all
  // are released before the first such failure is passed on.
  bool damaged = false;
  for (PyramidLap16s*& p : pyramids) {
    try {
      delete p;
    } catch (int) {
      damaged = true;
    }
    p = nullptr;
  }
  if (damaged && std::uncaught_exceptions() == 0) throw 103;
}

void Denoise3DCT::setParams(bool earlyChroma, float spectrumPos, const float sigma[4], const float gain[4],
                            float gainStrength_, float lumaSmooth_, float chromaSmooth_) {
  mode = earlyChroma ? 2 : 1;
  for (int i = 0; i < 4; ++i) {
    levelSigma[i] = sigma[i];
    planeGain[i] = gain[i];
  }
  gainStrength = gainStrength_;
  lumaSmooth = lumaSmooth_;
  chromaSmooth = chromaSmooth_;
  lumaSmoothStep = std::min(10.f, 100.f * lumaSmooth + 4.f);
  chromaSmoothStep = std::min(24.f, 200.f * chromaSmooth + 8.f);

  // Each half-unit interval of spectrumPos blends two neighbouring sets.
  const float a = spectrumPos;
  int s = 0;
  float w = 0.f;
  if (a <= 0.f) {
    s = 0;
  } else if (a <= 0.5f) {
    s = 0, w = 2.f * a;
  } else if (a <= 1.0f) {
    s = 1, w = 2.f * (a - 0.5f);
  } else if (a <= 1.5f) {
    s = 2, w = 2.f * (a - 1.0f);
  } else if (a <= 2.0f) {
    s = 3, w = 2.f * (a - 1.5f);
  } else {
    s = 4;
  }
  const float w1 = 1.f - w;
  const int s1 = std::min(s + 1, kTableSets - 1);
  for (int L = 0; L < 4; ++L) {
    const float* t0 = storedTable(s, L);
    const float* t1 = storedTable(s1, L);
    for (int i = 0; i < 64; ++i) levelTable[L][i] = t0[i] * w1 + t1[i] * w;
  }
}

void Denoise3DCT::setup(GIMG<short>* plane) {
  ++planeCount;
  if (planeCount > kMaxPlanes) throw 4;
  PyramidLap16s*& slot = pyramids[planeCount - 1];
  if (slot) throw 4;
  if (plane && plane->roiWidth >= 256 && plane->roiHeight >= 256) slot = new PyramidLap16s(plane, kLevels);
}

bool Denoise3DCT::progressStep(KVProgress* pr, int inc) {
  if (!pr) return true;
  const int64_t next = (int64_t)pr->current + inc;
  pr->current = (int32_t)std::min<int64_t>(pr->max, next);
  if (pr->callback && pr->user) return pr->callback(pr->current, pr->max, pr->user) != 0;
  return true;
}

int Denoise3DCT::proc() {
  if (planeCount < 1) throw 4;
  // The layers keep scratch for three planes and need a full pyramid of the
  // luma size for each of them.
  if (planeCount > 3) throw 4;
  for (int p = 0; p < planeCount; ++p) {
    const PyramidLap16s* py = pyramids[p];
    if (!py) throw 4;
    if (py->level[0]->roiWidth != pyramids[0]->level[0]->roiWidth ||
        py->level[0]->roiHeight != pyramids[0]->level[0]->roiHeight)
      throw 4;
  }
  // A second run finds the pyramids already folded.
  for (int p = 0; p < planeCount; ++p)
    if (pyramids[p]->levelCount != kLevels) throw 7;

  if (!progressStep(progress, 1)) return -1;
  const int unit = progress ? progress->range / 39 : 0;
  struct Step {
    int (Denoise3DCT::*layer)();
    int units;
  };
  // The chroma layer runs at half resolution before layer 0 (mode 2) or at
  // full resolution after it (mode 1).
  const Step early[] = {{&Denoise3DCT::dnBaseLayer, 1}, {&Denoise3DCT::dnLayer2, 4}, {&Denoise3DCT::dnLayer1G, 12},
                        {&Denoise3DCT::dnChromaL1, 4},  {&Denoise3DCT::dnLayer0G, 18}};
  const Step late[] = {{&Denoise3DCT::dnBaseLayer, 1}, {&Denoise3DCT::dnLayer2, 4}, {&Denoise3DCT::dnLayer1G, 12},
                       {&Denoise3DCT::dnLayer0G, 18},  {&Denoise3DCT::dnChromaL0, 4}};
  const Step(&steps)[5] = mode == 2 ? early : late;
  for (const Step& st : steps) {
    if (progress) progress->range = st.units * unit;
    if ((this->*st.layer)() == -1) return -1;
  }
  return 0;
}
