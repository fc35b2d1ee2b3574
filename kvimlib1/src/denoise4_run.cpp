// The full denoiser entry: banding subtraction, padded luma/chroma planes
// through the noise-normalising tables, chroma median, the multi-layer
// denoiser, luma sharpening, grain, the way back and range recovery.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "kvenhlib/DRRecover.h"
#include "kvenhlib/Debanding.h"
#include "kvenhlib/DeconvLR.h"
#include "kvenhlib/Denoise3DCT.h"
#include "kvutils/BlockProcPmPnT.h"
#include "kvutils/OmpRelay.h"
#include "kvutils/kvbaseRank.h"
#include "kvutils/kvbaseThreads.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_copy.h"
#include "platform/ipp_random.h"
#include "src/denoise4_if.h"
#include "src/denoise4_tables.h"
#include "src/portutil.h"
#include "src/veltocom.h"

std::atomic<unsigned char> dn4BusyFlag{0};

namespace {

const int kProgressMax = 100000;

// The OpenMP team capped for one run, restored on every way out.
struct ThreadCap {
  explicit ThreadCap(int n) { kvLimitThreads(n); }
  ~ThreadCap() { kvRestoreThreads(); }
  ThreadCap(const ThreadCap&) = delete;
  ThreadCap& operator=(const ThreadCap&) = delete;
};

// The multi-layer denoiser takes its share, and hands its layers theirs,
// through the record's range; the caller gets its own range back on every
// way out.
struct RangeKeeper {
  explicit RangeKeeper(KVProgress* p) : pr(p), range(p ? p->range : 0) {}
  ~RangeKeeper() {
    if (pr) pr->range = range;
  }
  RangeKeeper(const RangeKeeper&) = delete;
  RangeKeeper& operator=(const RangeKeeper&) = delete;
  KVProgress* pr;
  int32_t range;
};

cv::Mat matOf(GIMG<short>& img) { return cv::Mat(img.roiHeight, img.roiWidth, CV_16SC1, img.data, img.pitch); }

void checkPlanes(const std::vector<cv::Mat>& planes) {
  if (planes.size() < 3) throw "DenoiseDn4 - planes.size() < 3";
  for (int k = 0; k < 3; ++k) {
    const cv::Mat& m = planes[k];
    if (m.type() != CV_16SC1 || m.empty()) throw "DenoiseDn4 - plane is not 16-bit";
    if (m.size() != planes[0].size()) throw "DenoiseDn4 - planes differ in size";
  }
}

// The run after the busy test and the thread cap; 1 done, 0 cancelled. Everything it makes is
// released when it returns or throws.
int run(KVProgress* pr, std::vector<cv::Mat>& planes, const Dn4NoiseLevels& n, float lumaSmooth, float sharpen,
        int medianPasses, float chromaSmooth, float rangeRecovery, float grain, int mode, const int* bandRows,
        const int* bandChannels) {
  checkPlanes(planes);
  if (bandRows) BandingSub(planes, 1, bandRows);
  if (bandChannels) BandingSub(planes, 0, bandChannels);
  if (pr) {
    pr->max = kProgressMax;
    pr->current = 2;
    if (pr->callback && pr->user) pr->callback(2, kProgressMax, pr->user);
  }
  const int w = planes[0].cols, h = planes[0].rows;
  const int padW = dn4PaddedSize(w), padH = dn4PaddedSize(h);
  {
    GIMG<short> Y(padW, padH), U(padW, padH), V(padW, padH);
    std::vector<cv::Mat> yuv = {matOf(Y), matOf(U), matOf(V)};
    NormalizerTables tables;
    NoiseNormalizer* nn[3] = {&tables.nn, &tables.nn, &tables.nn};
    const float g = setup(&tables.nn, n.lumaDark, n.lumaMid, n.lumaBright, 0.95f) / (n.lumaMid + 1e-13f);
    rgbToYUVN(planes, yuv, nn);
    const float sY = n.lumaMid * g, sU = n.chromaU * g, sV = n.chromaV * g;
    if (!dn4ProgressStep(pr, 1000)) return 0;
    if (medianPasses > 0) {
      kvRepeatMedian16s(&U, medianPasses);
      kvRepeatMedian16s(&V, medianPasses);
    }
    const float on = 1e-5f;
    if (sY > on || sU > on || sV > on || lumaSmooth > on || chromaSmooth > on) {
      Denoise3DCT dn;
      if (pr) pr->range = 97000;
      dn.progress = pr;
      const float s = 2.5f * sY;
      const float sigma[4] = {s, s, s, s};
      const float gain[4] = {1.f, sU / (sY + 1e-6f), sV / (sY + 1e-6f), 1.f};
      dn.setParams(mode == 1, n.spectrumPos, sigma, gain, std::min(0.3f, 0.75f * sharpen), lumaSmooth, chromaSmooth);
      dn.setup(&Y);
      dn.setup(&U);
      dn.setup(&V);
      const int rc = dn.proc();
      if (rc == -1) return 0;
      if (rc != 0) throw 400;
    }
    if (sharpen > 0.01f) {
      if (!dn4DeconvolveLuma(Y, sharpen)) return 0;
      if (!dn4ProgressStep(pr, 99990)) return 0;
    }
    if (grain > 1e-5f) {
      // The buffer's address and the clock: a seed that varies between runs.
      unsigned seed = (unsigned)(uintptr_t)Y.data ^
                      (unsigned)std::chrono::steady_clock::now().time_since_epoch().count();
      const Ipp16s sd = (Ipp16s)std::min((int)(grain * 32767.0f + 0.499f), 32767);
      ippiAddRandGauss_Direct_16s_C1IR(Y.data, Y.pitch, IppiSize{padW, padH}, 0, sd, &seed);
    }
    yuvnToRGB(yuv, planes, nn);
    if (!dn4ProgressStep(pr, 99995)) return 0;
    if (rangeRecovery >= 0.01f) {
      const float r = std::min(5.0f, std::max(0.2f, (n.lumaDark + 0.001f) / (n.lumaMid + 0.001f)));
      const float S = std::min(10.0f, std::max(0.0f, rangeRecovery)) * 16383.5f;
      const int strength[3] = {(int)(n.chromaV * r * S), (int)(n.lumaMid * r * S), (int)(n.chromaU * r * S)};
      DRRecover dr;
      for (int i = 0; i < 3; ++i) {
        GIMG<short> plane(w, h, planes[i].ptr<short>(), (int)planes[i].step);
        dr.proc(plane, strength[i]);
      }
    }
    if (!dn4ProgressStep(pr, kProgressMax)) return 0;
  }
  dn4ProgressStep(pr, kProgressMax);
  return 1;
}

// A caught failure: its line in the error ring, the progress at its end.
int fail(KVProgress* pr, int code) {
  dn4ProgressStep(pr, kProgressMax);
  return code;
}

}  // namespace

int dn4PaddedSize(int n) { return std::max(256, 16 * ((n + 96) / 16) + 16); }

int dn4ProgressStep(KVProgress* pr, int d) {
  if (!pr) return 1;
  pr->current = (int)std::min<int64_t>(pr->max, (int64_t)pr->current + d);
  if (pr->callback && pr->user) return pr->callback(pr->current, pr->max, pr->user);
  return 1;
}

int dn4DeconvolveLuma(GIMG<short>& luma, float sharpen) {
  const float sigma = sharpen + 0.3f;
  const int iterations = std::min(20, std::max(3, (int)(10.0f * sigma)));
  GIMG<short> out(luma.roiWidth, luma.roiHeight);
  CBlockProcPmPnT bp;
  GIMG<short>* in[1] = {&luma};
  GIMG<short>* outs[1] = {&out};
  if (!bp.init(1, in, 1, outs, 240, 240, 32, 12)) return 0;
  const int tw = bp.m_tileW, th = bp.m_tileH;
  const IppiSize tile{tw, th};
  // A save cross-fades the tile with what earlier tiles wrote across the
  // overlap, so the order of the saves shapes the result: tiles are
  // deconvolved side by side in passes and saved in walk order, and the
  // output does not depend on the thread count.
  const int kSlots = 4;
  std::unique_ptr<GIMG<float>> a[kSlots], b[kSlots];
  for (int k = 0; k < kSlots; ++k) {
    a[k].reset(new GIMG<float>(tw, th));
    b[k].reset(new GIMG<float>(tw, th));
  }
  int x[kSlots], y[kSlots];
  KvOmpRelay relay;
  // The walk may hand out more tiles than the layout counts: take them
  // until it is done.
  for (;;) {
    int got = 0;
    while (got < kSlots && bp.getABlockLoc(&x[got], &y[got])) ++got;
    if (got == 0) break;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < got; ++k)
      relay.run([&, k] {
        bp.getABlock(x[k], y[k], 0, a[k].get());
        ippiAddC_32f_C1IR(0.01f, a[k]->data, a[k]->pitch, tile);
        ippiThreshold_LT_32f_C1IR(a[k]->data, a[k]->pitch, tile, 0.01f);
        CDeconvLR lr;
        lr.setup(sigma, iterations, -1.0f);
        lr.deconvolve(*a[k], *b[k]);
        ippiAddC_32f_C1IR(-0.01f, b[k]->data, b[k]->pitch, tile);
      });
    relay.rethrow();
    for (int k = 0; k < got; ++k) bp.saveOutBlock(x[k], y[k], 0, b[k].get());
  }
  ippiCopy_16s_C1R(out.data, out.pitch, luma.data, luma.pitch, IppiSize{luma.roiWidth, luma.roiHeight});
  return 1;
}

int DenoiseDn4(KVProgress* progress, std::vector<cv::Mat>& planes, const float noise[6], float lumaSmooth,
               float sharpen, int medianPasses, float chromaSmooth, float rangeRecovery, float grain, int mode,
               const int* bandRows, const int* bandChannels) {
  Dn4BusyGuard busy;
  if (!busy.acquired()) return 1;
  RangeKeeper keepRange(progress);
  ThreadCap cap(4);
  try {
    if (!noise) throw "DenoiseDn4 - noise == NULL";
    Dn4NoiseLevels n;
    std::memcpy(&n, noise, sizeof n);
    return run(progress, planes, n, lumaSmooth, sharpen, medianPasses, chromaSmooth, rangeRecovery, grain, mode,
               bandRows, bandChannels);
  } catch (int code) {
    kvAppendErrMsgf("DenoiseDn4 -(int): %d\n", code);
    return fail(progress, code - 1000);
  } catch (const char* text) {
    kvAppendErrMsgf("DenoiseDn4 -(char*): %s\n", text);
    return fail(progress, -1000);
  } catch (const std::exception& e) {
    kvAppendErrMsgf("DenoiseDn4 -(exception): %s\n", e.what());
    return fail(progress, -1000);
  } catch (...) {
    kvAppendErrMsg("DenoiseDn4 - (...)\n");
    return fail(progress, -1000);
  }
}
