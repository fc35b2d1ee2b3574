// The main effect's full-size render on a real photograph scaled to 1, 4 and
// 24 MP: kvAmbrelAmb50 without noise reduction and with the full denoiser, at
// 1, 6 and all threads, beside OpenCV's detailEnhance(10, 0.15) and
// fastNlMeansDenoisingColored(10, 10, 7, 21) on the same picture.
//
// The photograph: the file named by KV_BENCH_PHOTO, else the EveningGlow
// wallpaper (2560x1600) when Debian's plasma-workspace-wallpapers is
// installed, else the bundled sample. After the runs a summary prints ms/MP,
// the scaling from 1 to 6 threads, the ratios to OpenCV and, for each road at
// 24 MP, the peak resident growth of one render measured in a fresh process
// (this program started again with --peak-child), beyond the input and
// output records.

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effectb.h"

namespace {

const int kSizesMP[] = {1, 4, 24};

std::string photoPath() {
  if (const char* p = std::getenv("KV_BENCH_PHOTO")) return p;
  const char* wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
  if (access(wallpaper, R_OK) == 0) return wallpaper;
  return KV_SHARE_DIR "/samples/sample.jpg";
}

// The photograph as 8-bit BGR at about `mp` megapixels, keeping its aspect.
const cv::Mat& photoBGR(int mp) {
  static std::map<int, cv::Mat> cache;
  cv::Mat& m = cache[mp];
  if (m.empty()) {
    static const cv::Mat source = cv::imread(photoPath(), cv::IMREAD_COLOR);
    if (source.empty()) {
      std::fprintf(stderr, "cannot read %s\n", photoPath().c_str());
      std::exit(2);
    }
    const double aspect = (double)source.cols / source.rows;
    const int w = 2 * (int)std::lround(std::sqrt(mp * 1e6 * aspect) / 2);
    const int h = 2 * (int)std::lround(w / aspect / 2);
    cv::resize(source, m, cv::Size(w, h), 0, 0, w > source.cols ? cv::INTER_CUBIC : cv::INTER_AREA);
  }
  return m;
}

struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

// R, G, B planes of 15-bit samples, as the editor hands a full-size image.
Rec inputRecord(const cv::Mat& bgr) {
  Rec img(kvKVPImageCreate(IMTYPE_16S, bgr.cols, bgr.rows, 3));
  std::vector<cv::Mat> ch;
  cv::split(bgr, ch);
  for (int k = 0; k < 3; ++k) {
    cv::Mat plane(bgr.rows, bgr.cols, CV_16SC1, img->plane[k], img->pitch);
    ch[2 - k].convertTo(plane, CV_16S, 128.0);
  }
  img->origImInfo = KVROI{1, 0, 0, bgr.cols, bgr.rows};
  return img;
}

// The bundled sample preset as the plug-in turns it into a record for an
// image whose longer side is `longer`; `denoise` switches the noise group on
// with the full denoiser.
Amb50Params amb50Record(int longer, bool denoise) {
  Amb50Params p{};
  p.adaptExp = 0.5f;
  p.regions = longer / 4.0f;
  p.contrast = 0.125f;
  p.highlight = 0.125f;
  p.shadow = 0.125f;
  p.strength = 1.25f;
  p.boost = 1.0f;
  p.threshold = 0.15f;
  p.radius = 25;
  p.sharpen = 0.5f;
  p.adaptSat = 0.25f;
  p.satRegions = (float)longer;
  p.saturation = 1.125f;
  p.satBoost = 1.0f;
  p.amount = 1.0f - 0.75f;
  if (denoise) {
    p.suppression = 0.6f;
    p.useDenoise = 1;
  }
  return p;
}

// One render in a fresh effect context (so the noise levels are measured and
// nothing comes from the result cache).
int render(const KVPImage* in, KVPImage* out, bool denoise) {
  const Amb50Params p = amb50Record(std::max(in->width, in->height), denoise);
  void* slot = nullptr;
  const int rc = kvAmbrelAmb50(&slot, nullptr, const_cast<KVPImage*>(in), out, &p);
  effectStateFree(static_cast<EffectState*>(slot));
  return rc;
}

int allThreads() { return (int)sysconf(_SC_NPROCESSORS_ONLN); }

std::map<std::string, double> gMsPerMP;  // "road/mp/threads" -> ms per MP

std::string key(const char* road, int mp, int threads) {
  return std::string(road) + "/" + std::to_string(mp) + "/" + std::to_string(threads);
}

void store(benchmark::State& state, const char* road, int mp, int threads, double seconds, const cv::Mat& bgr) {
  const double realMP = bgr.total() / 1e6;
  const double msPerMP = seconds * 1000.0 / realMP;
  gMsPerMP[key(road, mp, threads)] = msPerMP;
  state.counters["MP"] = realMP;
  state.counters["ms_per_MP"] = msPerMP;
}

// Args: megapixels, threads (0: every processor), noise reduction.
void BM_Amb50(benchmark::State& state) {
  const int mp = (int)state.range(0);
  const int threads = state.range(1) ? (int)state.range(1) : allThreads();
  const bool denoise = state.range(2) != 0;
  const cv::Mat& bgr = photoBGR(mp);
  Rec in = inputRecord(bgr);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  int rc = 1;
  double seconds = 0;
  for (auto _ : state) {
    const double t0 = omp_get_wtime();
    rc = render(in.get(), out.get(), denoise);
    seconds = omp_get_wtime() - t0;
    state.SetIterationTime(seconds);
  }
  omp_set_num_threads(saved);
  if (rc != 1) state.SkipWithError(getErrMsg());
  store(state, denoise ? "amb50_dn4" : "amb50", mp, (int)state.range(1), seconds, bgr);
}

// One OpenCV call on the photograph; args: megapixels, threads (0: OpenCV's
// default, every processor).
template <typename Call>
void runOpenCV(benchmark::State& state, const char* road, Call call) {
  const int mp = (int)state.range(0);
  const cv::Mat& bgr = photoBGR(mp);
  const int saved = cv::getNumThreads();
  cv::setNumThreads(state.range(1) ? (int)state.range(1) : -1);
  cv::Mat out;
  double seconds = 0;
  for (auto _ : state) {
    const double t0 = omp_get_wtime();
    call(bgr, out);
    seconds = omp_get_wtime() - t0;
    state.SetIterationTime(seconds);
  }
  cv::setNumThreads(saved);
  store(state, road, mp, (int)state.range(1), seconds, bgr);
}

void BM_DetailEnhance(benchmark::State& state) {
  runOpenCV(state, "detailEnhance", [](const cv::Mat& in, cv::Mat& out) { cv::detailEnhance(in, out, 10, 0.15f); });
}

void BM_FastNlMeansColored(benchmark::State& state) {
  runOpenCV(state, "fastNlMeans",
            [](const cv::Mat& in, cv::Mat& out) { cv::fastNlMeansDenoisingColored(in, out, 10, 10, 7, 21); });
}

// One timed render per case: the figures are seconds long, and the summary
// compares cases of one run.
void configure(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void registerAll() {
  for (int mp : kSizesMP) {
    for (int denoise : {0, 1})
      for (int threads : {1, 6, 0})
        configure(benchmark::RegisterBenchmark(denoise ? "BM_Amb50_Dn4" : "BM_Amb50", BM_Amb50)
                      ->Args({mp, threads, denoise}));
    // OpenCV at 1 and 6 threads only at 4 MP (the scaling figure).
    for (int threads : mp == 4 ? std::vector<int>{1, 6, 0} : std::vector<int>{0}) {
      configure(benchmark::RegisterBenchmark("BM_DetailEnhance", BM_DetailEnhance)->Args({mp, threads}));
      configure(benchmark::RegisterBenchmark("BM_FastNlMeansColored", BM_FastNlMeansColored)->Args({mp, threads}));
    }
  }
}

long rssKB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// In a fresh process: one 24 MP render; prints the peak resident growth
// beyond the records (input, and the output the effect sizes), in MB.
int peakChild(bool denoise) {
  const cv::Mat& bgr = photoBGR(24);
  Rec in = inputRecord(bgr);
  Rec out(kvKVPImageCreate(IMTYPE_16S, bgr.cols, bgr.rows, 3));
  for (int k = 0; k < 3; ++k) std::memset(out->plane[k], 0, (size_t)out->pitch * out->height);
  // Resets the high-water mark to the present size (Linux "clear_refs" 5).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = rssKB("VmRSS:");
  const int rc = render(in.get(), out.get(), denoise);
  const long hwm = rssKB("VmHWM:");
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double planesMB = 3.0 * bgr.cols * bgr.rows * 2 / (1024.0 * 1024.0);
  std::printf("%d %.1f %.1f %.1f\n", rc, (hwm - before) / 1024.0, planesMB, u.ru_maxrss / 1024.0);
  return rc == 1 ? 0 : 1;
}

void printPeak(const char* self, bool denoise) {
  const std::string cmd = std::string("'") + self + "' --peak-child " + (denoise ? "1" : "0");
  FILE* p = popen(cmd.c_str(), "r");
  int rc = 0;
  double growth = 0, planes = 0, maxrss = 0;
  if (!p || std::fscanf(p, "%d %lf %lf %lf", &rc, &growth, &planes, &maxrss) != 4) {
    std::printf("  peak memory (%s): not measured\n", denoise ? "full denoiser" : "no noise reduction");
    if (p) pclose(p);
    return;
  }
  pclose(p);
  std::printf("  peak memory, 24 MP %-20s: %7.1f MB beyond the records (limit 4 x planes = %.1f MB), "
              "process maxrss %.1f MB, result %d\n",
              denoise ? "with full denoiser" : "no noise reduction", growth, 4 * planes, maxrss, rc);
}

double get(const char* road, int mp, int threads) {
  auto it = gMsPerMP.find(key(road, mp, threads));
  return it == gMsPerMP.end() ? NAN : it->second;
}

void printSummary(const char* self, bool withPeak) {
  std::printf("\nSummary (ms per MP; photograph %s; %d processors)\n", photoPath().c_str(), allThreads());
  std::printf("  %-16s %6s %10s %10s %10s %8s\n", "work", "MP", "1 thread", "6 threads", "all", "1->6");
  for (const char* road : {"amb50", "amb50_dn4", "detailEnhance", "fastNlMeans"})
    for (int mp : kSizesMP) {
      const double a = get(road, mp, 1), b = get(road, mp, 6), c = get(road, mp, 0);
      if (std::isnan(a) && std::isnan(b) && std::isnan(c)) continue;
      std::printf("  %-16s %6d %10.1f %10.1f %10.1f %7.2fx\n", road, mp, a, b, c, a / b);
    }
  const double a4 = get("amb50", 4, 0), a24 = get("amb50", 24, 0);
  std::printf("  amb50 cost per MP, 24 MP / 4 MP (all threads): %.2f (goal <= 1.2)\n", a24 / a4);
  std::printf("  amb50 / detailEnhance at 24 MP (all threads): %.2f (goal <= 0.5)\n",
              a24 / get("detailEnhance", 24, 0));
  std::printf("  amb50_dn4 / fastNlMeans at 24 MP (all threads): %.2f (goal <= 1.0)\n",
              get("amb50_dn4", 24, 0) / get("fastNlMeans", 24, 0));
  if (withPeak) {
    printPeak(self, false);
    printPeak(self, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) return peakChild(std::atoi(argv[2]) != 0);
  bool withPeak = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peak") == 0) {
      withPeak = false;
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = (int)args.size();
  registerAll();
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) withPeak = false;
  printSummary(self, withPeak);
  return 0;
}
