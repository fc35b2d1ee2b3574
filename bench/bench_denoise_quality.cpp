// Denoising quality on photographs: PSNR and SSIM against the clean picture
// of six of OpenCV's sample photographs with added Gaussian noise of
// standard deviation 12 and 25 (8-bit units, one fixed seed per photograph
// and level, clipped to 0..255), averaged over the photographs, for
//
//   - the main effect as the editor runs it at full size with only the Noise
//     group on and "Use Velto Hushel" checked (the full denoiser), over a
//     sweep of the Suppression and Amount sliders (the values the panel
//     shows, which the plug-in hands on unchanged; Amount is the share of
//     the found noise removed; the slider reaches 4);
//   - OpenCV's fastNlMeansDenoisingColored (template 7, search 21) over a
//     sweep of its filter strength h (luma and colour alike);
//   - OpenCV's bilateralFilter over a sweep of its colour and space sigmas.
//
// Every case is one benchmark (its counters are the mean PSNR in dB and the
// mean SSIM); the summary after the runs prints, per noise level, each
// method at its best setting (by PSNR, with the setting that is best by
// SSIM beside it) and ours at Suppression 1, the slider's former maximum.
// Ours goes back to 8 bits (rounded) like the others' results.
//
// SSIM: Wang et al. (2004) with an 11 x 11 Gaussian window of sigma 1.5 and
// C1 = (0.01 L)^2, C2 = (0.03 L)^2, L = 255, per colour channel, averaged.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "KVEffectParams.h"
#include "bench_photo_record.h"
#include "kvimlib.h"
#include "src/effectb.h"
#include "src/veltocom.h"

namespace {

const char* kDataDir = "/usr/share/doc/opencv-doc/examples/data/";
const char* kPhotos[] = {"baboon.jpg", "fruits.jpg", "building.jpg", "butterfly.jpg", "home.jpg", "messi5.jpg"};
const int kSigmas[] = {12, 25};

struct Scene {
  std::string name;
  cv::Mat clean;
  std::map<int, cv::Mat> noisy;  // by sigma
};

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = [] {
    std::vector<Scene> s;
    int seed = 1;
    for (const char* name : kPhotos) {
      Scene sc;
      sc.name = name;
      sc.clean = cv::imread(std::string(kDataDir) + name, cv::IMREAD_COLOR);
      if (sc.clean.empty()) continue;
      for (int sigma : kSigmas) {
        cv::Mat n(sc.clean.size(), CV_32FC3), f;
        cv::RNG(seed++).fill(n, cv::RNG::NORMAL, 0, sigma);
        sc.clean.convertTo(f, CV_32FC3);
        cv::Mat(f + n).convertTo(sc.noisy[sigma], CV_8UC3);  // rounded, saturated to 0..255
      }
      s.push_back(sc);
    }
    return s;
  }();
  return all;
}

double psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / (double)a.total() / a.channels();
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double ssim(const cv::Mat& a8, const cv::Mat& b8) {
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  cv::Mat a, b;
  a8.convertTo(a, CV_64F);
  b8.convertTo(b, CV_64F);
  auto blur = [](const cv::Mat& m) {
    cv::Mat o;
    cv::GaussianBlur(m, o, cv::Size(11, 11), 1.5);
    return o;
  };
  const cv::Mat ma = blur(a), mb = blur(b);
  const cv::Mat ma2 = ma.mul(ma), mb2 = mb.mul(mb), mab = ma.mul(mb);
  const cv::Mat va = blur(a.mul(a)) - ma2, vb = blur(b.mul(b)) - mb2, cab = blur(a.mul(b)) - mab;
  cv::Mat num = (2 * mab + c1).mul(2 * cab + c2), den = (ma2 + mb2 + c1).mul(va + vb + c2), map;
  cv::divide(num, den, map);
  const cv::Scalar m = cv::mean(map);
  double s = 0;
  for (int c = 0; c < a8.channels(); ++c) s += m[c];
  return s / a8.channels();
}

struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

// The main effect at full size with only the Noise group on: the record the
// plug-in builds from its defaults and the two sliders.
cv::Mat ours(const cv::Mat& bgr, float suppression, float amount) {
  const int w = bgr.cols, h = bgr.rows;
  Rec in(benchRecordFromBGR(bgr)), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  in->origImInfo = KVROI{1, 0, 0, w, h};
  const float longer = (float)std::max(w, h);
  Amb50Params p{};
  p.regions = std::max(8.0f, longer / 4.0f);
  p.highlight = 0.02f;
  p.shadow = 0.02f;
  p.threshold = 0.15f;
  p.radius = 25;
  p.boost = 1;
  p.strength = 1;
  p.sharpen = 1;
  p.satRegions = longer;
  p.saturation = 1;
  p.satBoost = 1;
  p.suppression = suppression;
  p.amount = 1 - amount;
  p.useDenoise = 1;
  void* slot = nullptr;
  const int rc = kvAmbrelAmb50(&slot, nullptr, in.get(), out.get(), &p);
  effectStateFree(static_cast<EffectState*>(slot));
  if (rc != 1) return cv::Mat();
  std::vector<cv::Mat> planes(3);
  for (int k = 0; k < 3; ++k)
    cv::Mat(h, w, CV_16SC1, out->plane[k], out->pitch).convertTo(planes[2 - k], CV_8U, 1.0 / 128.0);
  cv::Mat result;
  cv::merge(planes, result);
  return result;
}

struct Score {
  double psnr = 0, ssim = 0;
};
// method -> sigma -> setting -> score
std::map<std::string, std::map<int, std::map<std::string, Score>>> gScores;

template <typename Denoise>
void measure(benchmark::State& state, const std::string& method, int sigma, const std::string& setting,
             Denoise denoise) {
  Score s;
  int n = 0;
  for (auto _ : state) {
    s = Score{};
    n = 0;
    for (const Scene& sc : scenes()) {
      const cv::Mat out = denoise(sc.noisy.at(sigma));
      if (out.empty()) {
        state.SkipWithError("the denoiser failed");
        return;
      }
      s.psnr += psnr(out, sc.clean);
      s.ssim += ssim(out, sc.clean);
      ++n;
    }
  }
  if (n == 0) {
    state.SkipWithError("no photograph found");
    return;
  }
  s.psnr /= n;
  s.ssim /= n;
  gScores[method][sigma][setting] = s;
  state.counters["PSNR"] = s.psnr;
  state.counters["SSIM"] = s.ssim;
  state.counters["photos"] = n;
}

std::string fmt(const char* f, double a, double b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

void registerAll() {
  const double suppressions[] = {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5};
  const double amounts[] = {0.75, 1.0};
  const double nlmFactors[] = {0.35, 0.5, 0.65, 0.8, 0.95};
  const double colourFactors[] = {1.5, 2, 3, 4, 5, 6};
  const double spaces[] = {1.5, 3, 5};
  for (int sigma : kSigmas) {
    auto add = [](const std::string& name, std::function<void(benchmark::State&)> f) {
      benchmark::RegisterBenchmark(name.c_str(), f)->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    const std::string sg = "/sigma" + std::to_string(sigma);
    for (double a : amounts)
      for (double s : suppressions) {
        const std::string setting = fmt("suppression %.1f, amount %.2f", s, a);
        add("BM_Ours" + sg + fmt("/suppression%.1f/amount%.2f", s, a), [=](benchmark::State& st) {
          measure(st, "ours (full denoiser)", sigma, setting,
                  [=](const cv::Mat& in) { return ours(in, (float)s, (float)a); });
        });
      }
    for (double f : nlmFactors) {
      const float h = (float)(f * sigma);
      const std::string setting = fmt("h %.1f", h);
      add("BM_FastNlMeansColored" + sg + fmt("/h%.1f", h), [=](benchmark::State& st) {
        measure(st, "OpenCV fastNlMeansDenoisingColored", sigma, setting, [=](const cv::Mat& in) {
          cv::Mat out;
          cv::fastNlMeansDenoisingColored(in, out, h, h, 7, 21);
          return out;
        });
      });
    }
    for (double cf : colourFactors)
      for (double sp : spaces) {
        const double sc = cf * sigma;
        const std::string setting = fmt("colour sigma %.0f, space sigma %.1f", sc, sp);
        add("BM_Bilateral" + sg + fmt("/colour%.0f/space%.1f", sc, sp), [=](benchmark::State& st) {
          measure(st, "OpenCV bilateralFilter", sigma, setting, [=](const cv::Mat& in) {
            cv::Mat out;
            cv::bilateralFilter(in, out, -1, sc, sp);
            return out;
          });
        });
      }
  }
}

void printSummary() {
  std::printf("\nSummary: mean over %zu photographs (%s", scenes().size(), kDataDir);
  for (const Scene& s : scenes()) std::printf(" %s", s.name.c_str());
  std::printf(")\n");
  for (int sigma : kSigmas) {
    std::printf("  noise sigma %d:\n", sigma);
    for (const auto& m : gScores) {
      auto it = m.second.find(sigma);
      if (it == m.second.end() || it->second.empty()) continue;
      const auto& settings = it->second;
      auto byPsnr = std::max_element(settings.begin(), settings.end(),
                                     [](const auto& a, const auto& b) { return a.second.psnr < b.second.psnr; });
      auto bySsim = std::max_element(settings.begin(), settings.end(),
                                     [](const auto& a, const auto& b) { return a.second.ssim < b.second.ssim; });
      std::printf("    %-36s best %5.2f dB / %.3f at %s (best SSIM %.3f at %s)\n", m.first.c_str(),
                  byPsnr->second.psnr, byPsnr->second.ssim, byPsnr->first.c_str(), bySsim->second.ssim,
                  bySsim->first.c_str());
      if (m.first.rfind("ours", 0) == 0)
        for (const char* old : {"suppression 1.0, amount 0.75", "suppression 1.0, amount 1.00"}) {
          auto o = settings.find(old);
          if (o != settings.end())
            std::printf("    %-36s      %5.2f dB / %.3f at %s (the former slider maximum)\n", "", o->second.psnr,
                        o->second.ssim, old);
        }
    }
    const Scene* any = scenes().empty() ? nullptr : &scenes().front();
    if (any) {
      double p = 0, s = 0;
      for (const Scene& sc : scenes()) {
        p += psnr(sc.noisy.at(sigma), sc.clean);
        s += ssim(sc.noisy.at(sigma), sc.clean);
      }
      std::printf("    %-36s      %5.2f dB / %.3f\n", "noisy input", p / scenes().size(), s / scenes().size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
