// The main effect's full-size render on a real photograph scaled to 1, 4 and
// 24 MP: kvAmbrelAmb50 without noise reduction and with the full denoiser, at
// 1, 6 and all threads, beside OpenCV's detailEnhance(10, 0.15) and
// fastNlMeansDenoisingColored(10, 10, 7, 21) on the same picture.
//
// The photograph: the file named by KV_BENCH_PHOTO, else the EveningGlow
// wallpaper (2560x1600) when Debian's plasma-workspace-wallpapers is
// installed, else the bundled sample. After the runs a summary prints ms/MP
// of wall time and of the calling thread's processor time (on a shared,
// loaded machine run with OMP_WAIT_POLICY=passive, the latter is what an
// idle machine's wall time would be), the scaling from 1 to 6 threads, the
// ratios to OpenCV and, for each road at 24 MP, the peak resident growth of
// one render measured in a fresh process (this program started again with
// --peak-child), beyond the input and output records.

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <time.h>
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

double clockSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// One timed run: wall time, the process's processor time and the calling
// thread's. On a loaded machine with OMP_WAIT_POLICY=passive, the calling
// thread's time (it takes part in every parallel loop and runs every serial
// step) is what the run would take on an idle one.
struct Timing {
  double wall = 0, cpu = 0, mainCpu = 0;
  template <typename F>
  void run(F&& f) {
    const double w0 = omp_get_wtime(), c0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID),
                 m0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    f();
    wall = omp_get_wtime() - w0;
    cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    mainCpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
  }
};

std::map<std::string, double> gMsPerMP, gBusyMsPerMP;  // "road/mp/threads" -> ms per MP

std::string key(const char* road, int mp, int threads) {
  return std::string(road) + "/" + std::to_string(mp) + "/" + std::to_string(threads);
}

void store(benchmark::State& state, const char* road, int mp, int threads, const Timing& t, const cv::Mat& bgr) {
  const double realMP = bgr.total() / 1e6;
  gMsPerMP[key(road, mp, threads)] = t.wall * 1000.0 / realMP;
  gBusyMsPerMP[key(road, mp, threads)] = t.mainCpu * 1000.0 / realMP;
  state.counters["MP"] = realMP;
  state.counters["ms_per_MP"] = t.wall * 1000.0 / realMP;
  state.counters["cpu_s"] = t.cpu;
  state.counters["main_cpu_s"] = t.mainCpu;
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
  Timing t;
  for (auto _ : state) {
    t.run([&] { rc = render(in.get(), out.get(), denoise); });
    state.SetIterationTime(t.wall);
  }
  omp_set_num_threads(saved);
  if (rc != 1) state.SkipWithError(getErrMsg());
  store(state, denoise ? "amb50_dn4" : "amb50", mp, (int)state.range(1), t, bgr);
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
  Timing t;
  for (auto _ : state) {
    t.run([&] { call(bgr, out); });
    state.SetIterationTime(t.wall);
  }
  cv::setNumThreads(saved);
  store(state, road, mp, (int)state.range(1), t, bgr);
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

double get(const char* road, int mp, int threads, const std::map<std::string, double>& from = gMsPerMP) {
  auto it = from.find(key(road, mp, threads));
  return it == from.end() ? NAN : it->second;
}

void printTable(const char* title, const std::map<std::string, double>& from, bool withOpenCV) {
  std::printf("  %s\n  %-16s %6s %10s %10s %10s %8s\n", title, "work", "MP", "1 thread", "6 threads", "all", "1->6");
  for (const char* road : {"amb50", "amb50_dn4", "detailEnhance", "fastNlMeans"}) {
    if (!withOpenCV && road[0] != 'a') continue;
    for (int mp : kSizesMP) {
      const double a = get(road, mp, 1, from), b = get(road, mp, 6, from), c = get(road, mp, 0, from);
      if (std::isnan(a) && std::isnan(b) && std::isnan(c)) continue;
      std::printf("  %-16s %6d %10.1f %10.1f %10.1f %7.2fx\n", road, mp, a, b, c, a / b);
    }
  }
}

// The goals' ratios, the effect at `threads` (0: all) by `from` against
// OpenCV's wall time on all processors.
void printRatios(const char* label, const std::map<std::string, double>& from, int threads) {
  const double a4 = get("amb50", 4, threads, from), a24 = get("amb50", 24, threads, from);
  std::printf("  %s: amb50 per MP 24 MP / 4 MP %.2f (goal <= 1.2); amb50 / detailEnhance at 24 MP %.2f (goal <= 0.5); "
              "amb50_dn4 / fastNlMeans at 24 MP %.2f (goal <= 1.0)\n",
              label, a24 / a4, a24 / get("detailEnhance", 24, 0), get("amb50_dn4", 24, threads, from) /
              get("fastNlMeans", 24, 0));
}

void printSummary(const char* self, bool withPeak) {
  std::printf("\nSummary (ms per MP; photograph %s; %d processors)\n", photoPath().c_str(), allThreads());
  printTable("wall time", gMsPerMP, true);
  printTable("calling thread's processor time (with OMP_WAIT_POLICY=passive: the wall time of an idle machine)",
             gBusyMsPerMP, false);
  printRatios("wall, 6 threads", gMsPerMP, 6);
  printRatios("wall, all threads", gMsPerMP, 0);
  printRatios("calling thread, 6 threads", gBusyMsPerMP, 6);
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
