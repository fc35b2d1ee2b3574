// The main effect's full-size render on a real photograph scaled to 1, 4 and
// 24 MP: kvAmbrelAmb50 without noise reduction and with the full denoiser,
// at the thread counts of KV_BENCH_THREADS (a comma list, default 1,4,8; 0
// is every processor this process may use), beside its peers in the same
// run: OpenCV's detailEnhance(10, 0.15) and
// fastNlMeansDenoisingColored(10, 10, 7, 21) in process, and as anchors when
// they are installed darktable-cli's local contrast (local Laplacian) and
// non-local means and G'MIC's denoise on the 24 MP picture, on this
// process's processors with the largest thread count (darktable-cli -t,
// OMP_NUM_THREADS). darktable's figure is the module's own line of its
// `-d perf` report, the faster of two runs; G'MIC reports none, so its
// figure is its run less a plain export of the same image.
//
// The photograph: the file named by KV_BENCH_PHOTO, else the EveningGlow
// wallpaper (2560x1600) when Debian's plasma-workspace-wallpapers is
// installed, else the bundled sample. The thread count of a render is the
// library's own setting (loops, primitives and math library together, as
// VELTO_THREADS sets it at load). After the runs a summary prints ms/MP of
// wall time and of the calling thread's processor time (on a shared, loaded
// machine run with OMP_WAIT_POLICY=passive: the calling thread takes part in
// every parallel loop and runs every serial step, so its time is what an
// idle machine's wall time would be), the scaling from 1 thread, the goals'
// ratios to the peers, the load of the machine during the run and, for each
// road at 24 MP, the peak resident growth of one render measured in a fresh
// process (this program started again with --peak-child), beyond the input
// and output records.
//
// KV_BENCH_ROUNDS=n adds n rounds (run them alone with
// --benchmark_filter=BM_Round): each the main effect with the full denoiser
// at 24 MP on every thread count of KV_BENCH_THREADS, the full denoiser
// alone on the same picture (as the main effect calls it) on every thread
// count, then darktable's non-local means on the same picture and
// processors, one after the other, and the summary lists every round with
// the 1-minute load before each run, ours and the denoiser at the most
// threads over darktable, and both from 1 thread to the second count.
//
// The BM_Wait cases compare how OpenMP's idle threads wait (each render in a
// fresh process under its environment: the programs' own setting, libgomp's
// default spin, passive) on an idle machine and while busy processes that the
// benchmark starts keep every processor of this process busy, beside
// darktable's local contrast in the same conditions (see BM_Wait below).

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "KVEffectParams.h"
#include "bench_photo_record.h"
#include "kvimlib.h"
#include "platform/ipp_core.h"
#include "src/ambrelCore.h"
#include "src/denoise4_if.h"
#include "src/effectb.h"
#include "src/veltocom.h"

namespace {

const int kSizesMP[] = {1, 4, 24};

std::string photoPath() {
  if (const char* p = std::getenv("KV_BENCH_PHOTO")) return p;
  const char* wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
  if (access(wallpaper, R_OK) == 0) return wallpaper;
  return KV_SHARE_DIR "/samples/sample.jpg";
}

// The processors this process may run on (taskset narrows them).
int processors() { return std::max(1, ippGetNumCoresOnDie()); }

// The thread counts to measure, ascending (0 in the list: every processor).
const std::vector<int>& threadCounts() {
  static const std::vector<int> counts = [] {
    std::vector<int> c;
    const char* list = std::getenv("KV_BENCH_THREADS");
    std::stringstream in(list && *list ? list : "1,4,8");
    for (std::string item; std::getline(in, item, ',');) {
      const int n = std::atoi(item.c_str());
      c.push_back(n <= 0 ? processors() : n);
    }
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    if (c.empty()) c.push_back(processors());
    return c;
  }();
  return counts;
}
int mostThreads() { return threadCounts().back(); }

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
  Rec img(benchRecordFromBGR(bgr));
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

double clockSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// One timed run: wall time, the process's processor time and the calling
// thread's.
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

// "road/mp/threads" -> ms per MP (wall, calling thread's processor time).
std::map<std::string, double> gMsPerMP, gBusyMsPerMP;

// The rounds' figures (KV_BENCH_ROUNDS): seconds and the load before them.
struct RoundFigure {
  double seconds = NAN;
  std::string load;
};
std::map<std::string, RoundFigure> gRounds;  // "round/what" -> figure

std::string roundKey(int round, const std::string& what) { return std::to_string(round) + "/" + what; }

std::string loadAverage();

std::string key(const std::string& road, int mp, int threads) {
  return road + "/" + std::to_string(mp) + "/" + std::to_string(threads);
}

void store(benchmark::State& state, const std::string& road, int mp, int threads, const Timing& t,
           const cv::Mat& bgr) {
  const double realMP = bgr.total() / 1e6;
  gMsPerMP[key(road, mp, threads)] = t.wall * 1000.0 / realMP;
  gBusyMsPerMP[key(road, mp, threads)] = t.mainCpu * 1000.0 / realMP;
  state.counters["MP"] = realMP;
  state.counters["ms_per_MP"] = t.wall * 1000.0 / realMP;
  state.counters["cpu_s"] = t.cpu;
  state.counters["main_cpu_s"] = t.mainCpu;
}

// The main effect's render; returns its timing. Args: megapixels, threads,
// noise reduction (and for a round, the round).
Timing runAmb50(benchmark::State& state) {
  const int mp = (int)state.range(0), threads = (int)state.range(1);
  const bool denoise = state.range(2) != 0;
  const cv::Mat& bgr = photoBGR(mp);
  Rec in = inputRecord(bgr);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  const int saved = omp_get_max_threads();
  kvSetThreads(threads);
  int rc = 1;
  Timing t;
  for (auto _ : state) {
    t.run([&] { rc = render(in.get(), out.get(), denoise); });
    state.SetIterationTime(t.wall);
  }
  kvSetThreads(saved);
  if (rc != 1) state.SkipWithError(getErrMsg());
  store(state, denoise ? "amb50_dn4" : "amb50", mp, threads, t, bgr);
  return t;
}

void BM_Amb50(benchmark::State& state) { runAmb50(state); }

void BM_RoundAmb50(benchmark::State& state) {
  const std::string load = loadAverage();
  const Timing t = runAmb50(state);
  gRounds[roundKey((int)state.range(3), "ours/" + std::to_string(state.range(1)))] = {t.wall, load};
}

// One OpenCV call on the photograph; args: megapixels, threads.
template <typename Call>
void runOpenCV(benchmark::State& state, const char* road, Call call) {
  const int mp = (int)state.range(0), threads = (int)state.range(1);
  const cv::Mat& bgr = photoBGR(mp);
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  cv::Mat out;
  Timing t;
  for (auto _ : state) {
    t.run([&] { call(bgr, out); });
    state.SetIterationTime(t.wall);
  }
  cv::setNumThreads(saved);
  store(state, road, mp, threads, t, bgr);
}

void BM_DetailEnhance(benchmark::State& state) {
  runOpenCV(state, "detailEnhance", [](const cv::Mat& in, cv::Mat& out) { cv::detailEnhance(in, out, 10, 0.15f); });
}

void BM_FastNlMeansColored(benchmark::State& state) {
  runOpenCV(state, "fastNlMeans",
            [](const cv::Mat& in, cv::Mat& out) { cv::fastNlMeansDenoisingColored(in, out, 10, 10, 7, 21); });
}

// ---- anchors: other programs, when installed --------------------------------

bool installed(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A scratch folder for the anchors' files, removed at exit.
const std::string& scratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kv_bench_main_road_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "");
  }();
  return dir;
}

// The wall time and the children's processor time of one shell command run
// with OMP_NUM_THREADS = the largest thread count; negative when it failed.
struct ChildTiming {
  double wall = -1, cpu = -1;
};

double childrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + 1e-6 * u.ru_utime.tv_usec + u.ru_stime.tv_sec + 1e-6 * u.ru_stime.tv_usec;
}

// A text as it stands inside single quotes of the shell.
std::string quoted(const std::string& text) {
  std::string q;
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q;
}

// The whole command's output (every part of it) goes to the file `log`.
ChildTiming runCommand(const std::string& command, const std::string& log = "/dev/null") {
  const std::string cmd = "OMP_NUM_THREADS=" + std::to_string(mostThreads()) + " sh -c '{ " + quoted(command) +
                          "; } >" + quoted(log) + " 2>&1'";
  const double w0 = omp_get_wtime(), c0 = childrenCpu();
  const int rc = std::system(cmd.c_str());
  ChildTiming t;
  if (rc == 0) {
    t.wall = omp_get_wtime() - w0;
    t.cpu = childrenCpu() - c0;
  }
  return t;
}

// A module's time: the fastest of two runs less the fastest of two plain
// runs (loading and saving the same image).
ChildTiming moduleTime(const std::string& plain, const std::string& module) {
  ChildTiming best[2];
  for (int rep = 0; rep < 2; ++rep)
    for (int m = 0; m < 2; ++m) {
      const ChildTiming t = runCommand(m ? module : plain);
      if (t.wall < 0) return ChildTiming{};
      if (best[m].wall < 0 || t.wall < best[m].wall) best[m] = t;
    }
  return ChildTiming{best[1].wall - best[0].wall, best[1].cpu - best[0].cpu};
}

// What one darktable-cli run with `-d perf` says of itself: the wall and
// processor seconds of the module's own line ("[dev_pixelpipe] took 1.234
// secs (5.678 CPU) [export] processed `local contrast' on CPU, ...") and
// the threads of its start line ("[dt_init] using 6 threads for openmp
// parallel sections"); a wall time below 0 when the run failed or the
// report has no such line.
struct PeerReport {
  ChildTiming module;
  int threads = 0;
};

PeerReport darktableReport(const std::string& command, const std::string& module) {
  PeerReport r;
  const std::string log = scratchDir() + "/perf.txt";
  if (runCommand(command, log).wall < 0) return r;
  std::ifstream in(log);
  const std::string named = "processed `" + module + "'";
  for (std::string line; std::getline(in, line);) {
    double wall = 0, cpu = 0;
    int threads = 0;
    const size_t took = line.find("[dev_pixelpipe] took ");
    if (took != std::string::npos && line.find(named) != std::string::npos &&
        std::sscanf(line.c_str() + took, "[dev_pixelpipe] took %lf secs (%lf CPU)", &wall, &cpu) == 2)
      r.module = ChildTiming{wall, cpu};
    const size_t init = line.find("[dt_init] using ");
    if (init != std::string::npos && std::sscanf(line.c_str() + init, "[dt_init] using %d threads", &threads) == 1)
      r.threads = threads;
  }
  return r;
}

// The faster of two reported runs of a darktable module.
PeerReport darktableTime(const std::string& command, const std::string& module) {
  PeerReport best;
  for (int rep = 0; rep < 2; ++rep) {
    const PeerReport r = darktableReport(command, module);
    if (r.module.wall < 0) return PeerReport{};
    if (best.module.wall < 0 || r.module.wall < best.module.wall) best = r;
  }
  return best;
}

// darktable's sidecar with one history item: the module enabled with the
// given version and parameters (little-endian bytes, hex).
std::string darktableSidecar(const char* operation, int version, const char* params) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 4.4.0-Exiv2\">\n"
       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
       "  <rdf:Description rdf:about=\"\" xmlns:darktable=\"http://darktable.sf.net/\"\n"
       "   darktable:xmp_version=\"4\" darktable:history_end=\"1\">\n"
       "   <darktable:history>\n"
       "    <rdf:Seq>\n"
       "     <rdf:li darktable:num=\"0\" darktable:operation=\""
    << operation << "\" darktable:enabled=\"1\" darktable:modversion=\"" << version
    << "\" darktable:params=\"" << params
    << "\" darktable:multi_name=\"\" darktable:multi_priority=\"0\"/>\n"
       "    </rdf:Seq>\n"
       "   </darktable:history>\n"
       "  </rdf:Description>\n"
       " </rdf:RDF>\n"
       "</x:xmpmeta>\n";
  return x.str();
}

std::map<std::string, ChildTiming> gAnchors;  // name -> module time at 24 MP
double gAnchorMP = 0;
int gDarktableThreads = 0;  // as darktable's report says

// darktable's names of the two modules in its report.
const char kDtLocalContrast[] = "local contrast";
const char kDtNonLocalMeans[] = "astrophoto denoise";

// The anchors' commands on the 24 MP picture, written once into the scratch
// folder: each module's run, and G'MIC's plain export.
struct AnchorCommands {
  bool darktable = false, gmic = false;
  std::string dtLocalContrast, dtNonLocalMeans, gmicPlain, gmicDenoise;
};

const AnchorCommands& anchorCommands() {
  static const AnchorCommands cmds = [] {
    AnchorCommands c;
    const bool dt = installed("darktable-cli"), gm = installed("gmic");
    if ((!dt && !gm) || scratchDir().empty()) return c;
    const cv::Mat& bgr = photoBGR(24);
    gAnchorMP = bgr.total() / 1e6;
    const std::string dir = scratchDir(), in = dir + "/photo.png";
    if (!cv::imwrite(in, bgr, {cv::IMWRITE_PNG_COMPRESSION, 1})) return c;
    // Each command removes its output first and succeeds only when it wrote
    // one (G'MIC reports a bad argument with a zero exit code).
    auto producing = [](const std::string& command, const std::string& out) {
      return "rm -f '" + out + "'; " + command + " && test -s '" + out + "'";
    };
    if (dt) {
      // Local contrast: local Laplacian mode, highlights 0.5, shadows 0.5,
      // detail 0.25, mid-tone range 0.2 (version 3). Non-local means: patch
      // size 2, strength 50, luma 0.5, chroma 1 (version 2).
      std::ofstream(dir + "/bilat.xmp") << darktableSidecar("bilat", 3, "010000000000003f0000003f0000803ecdcc4c3e");
      std::ofstream(dir + "/nlmeans.xmp") << darktableSidecar("nlmeans", 2, "00000040000048420000003f0000803f");
      const std::string out = dir + "/out.jpg";
      auto cli = [&](const std::string& sidecar) {
        return producing("darktable-cli '" + in + "' " + sidecar + " '" + out + "' --core --configdir '" + dir +
                             "/dtconf' --library :memory: -d perf -t " + std::to_string(mostThreads()),
                         out);
      };
      c.darktable = true;
      c.dtLocalContrast = cli("'" + dir + "/bilat.xmp'");
      c.dtNonLocalMeans = cli("'" + dir + "/nlmeans.xmp'");
    }
    if (gm) {
      // Spatial deviation 5, range deviation 10, its default patch and
      // look-up sizes.
      const std::string out = dir + "/g.jpg", g = "gmic -input '" + in + "' ";
      c.gmic = true;
      c.gmicPlain = producing(g + "-output '" + out + "'", out);
      c.gmicDenoise = producing(g + "-denoise 5,10 -output '" + out + "'", out);
    }
    return c;
  }();
  return cmds;
}

void runAnchors() {
  const AnchorCommands& c = anchorCommands();
  if (c.darktable) {
    const PeerReport local = darktableTime(c.dtLocalContrast, kDtLocalContrast);
    const PeerReport nlm = darktableTime(c.dtNonLocalMeans, kDtNonLocalMeans);
    gAnchors["darktable local contrast"] = local.module;
    gAnchors["darktable non-local means"] = nlm.module;
    gDarktableThreads = std::max(local.threads, nlm.threads);
  }
  if (c.gmic) gAnchors["gmic denoise"] = moduleTime(c.gmicPlain, c.gmicDenoise);
}

// ---- rounds: the full denoiser and darktable's non-local means alternating ----

// KV_BENCH_ROUNDS = n: n rounds, each the main effect with the full denoiser
// at 24 MP on every thread count, then darktable's non-local means (one run,
// its own report of the module), with the 1-minute load before each.
int roundCount() {
  const char* v = std::getenv("KV_BENCH_ROUNDS");
  return v ? std::max(0, std::atoi(v)) : 0;
}

// The full denoiser alone as the main effect's render calls it: the
// photograph's 15-bit R, G, B planes at 24 MP, their noise measured and
// scaled by the render's suppression.
struct Dn4Input {
  std::vector<cv::Mat> planes;
  ambrel::ScaledNoise noise{};
};
const Dn4Input& dn4Input() {
  static const Dn4Input in = [] {
    Dn4Input d;
    const cv::Mat& bgr = photoBGR(24);
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    d.planes.resize(3);
    for (int k = 0; k < 3; ++k) ch[2 - k].convertTo(d.planes[k], CV_16S, 128.0);
    float measured[6];
    dn4EstNoise(d.planes, measured);
    d.noise = ambrel::scaleNoise(measured, amb50Record(std::max(bgr.cols, bgr.rows), true).suppression);
    return d;
  }();
  return in;
}

// Args: threads, round.
void BM_RoundDn4(benchmark::State& state) {
  const int threads = (int)state.range(0), round = (int)state.range(1);
  const Dn4Input& in = dn4Input();
  const std::string load = loadAverage();
  std::vector<cv::Mat> planes(3);
  for (int k = 0; k < 3; ++k) in.planes[k].copyTo(planes[k]);
  const int saved = omp_get_max_threads();
  kvSetThreads(threads);
  int rc = 0;
  Timing t;
  for (auto _ : state) {
    t.run([&] {
      KVProgress pr{0, 0, nullptr, nullptr, 0};
      rc = DenoiseDn4(&pr, planes, in.noise.level, 0.f, 0.f, 1, 0.004f, 0.f, 0.f, 1, nullptr, nullptr);
    });
    state.SetIterationTime(t.wall);
  }
  kvSetThreads(saved);
  if (rc != 1) state.SkipWithError("DenoiseDn4 failed");
  gRounds[roundKey(round, "dn4/" + std::to_string(threads))] = {t.wall, load};
  state.counters["main_cpu_s"] = t.mainCpu;
}

void BM_RoundDarktable(benchmark::State& state) {
  const int round = (int)state.range(0);
  const AnchorCommands& c = anchorCommands();
  if (!c.darktable) {
    state.SkipWithError("darktable-cli is not installed");
    return;
  }
  RoundFigure f;
  f.load = loadAverage();
  PeerReport r;
  for (auto _ : state) {
    r = darktableReport(c.dtNonLocalMeans, kDtNonLocalMeans);
    state.SetIterationTime(std::max(0.0, r.module.wall));
  }
  if (r.module.wall < 0) {
    state.SkipWithError("darktable-cli failed, or its report has no line of the module");
    return;
  }
  gDarktableThreads = r.threads;
  f.seconds = r.module.wall;
  gRounds[roundKey(round, "darktable")] = f;
  state.counters["module_s"] = f.seconds;
}

void registerRounds() {
  const int rounds = roundCount();
  for (int r = 1; r <= rounds; ++r) {
    for (int threads : threadCounts())
      benchmark::RegisterBenchmark("BM_Round/Amb50_Dn4", BM_RoundAmb50)
          ->Args({24, threads, 1, r})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    for (int threads : threadCounts())
      benchmark::RegisterBenchmark("BM_Round/Dn4", BM_RoundDn4)
          ->Args({threads, r})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Round/DarktableNonLocalMeans", BM_RoundDarktable)
        ->Args({r})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

void printRounds() {
  const int rounds = roundCount();
  if (rounds == 0 || gRounds.empty()) return;
  const std::vector<int>& tc = threadCounts();
  const int most = mostThreads(), second = tc.size() > 1 ? tc[1] : most;
  auto first = [](const std::string& load) { return load.substr(0, load.find(' ')); };
  // One table: `what` on every thread count, darktable, the ratio, the scaling.
  auto table = [&](const char* what, const char* title, const char* name) {
    std::printf("\n  Rounds at 24 MP, %s and darktable's non-local means (its own report, %d threads) one after "
                "the other: wall seconds [1-minute load before]\n  round",
                title, gDarktableThreads);
    for (int t : tc) std::printf("  %4s %2d thr      ", name, t);
    std::printf("  darktable NLM    %s %d thr / darktable  %s 1 -> %d thr\n", name, most, name, second);
    for (int r = 1; r <= rounds; ++r) {
      std::printf("  %5d", r);
      for (int t : tc) {
        const RoundFigure& f = gRounds[roundKey(r, std::string(what) + "/" + std::to_string(t))];
        std::printf("  %6.2f [%6s]", f.seconds, first(f.load).c_str());
      }
      const RoundFigure& d = gRounds[roundKey(r, "darktable")];
      std::printf("  %6.2f [%6s]", d.seconds, first(d.load).c_str());
      auto at = [&](int t) { return gRounds[roundKey(r, std::string(what) + "/" + std::to_string(t))].seconds; };
      std::printf("  %22.2f  %15.2fx\n", at(most) / d.seconds, at(1) / at(second));
    }
  };
  table("ours", "ours (main effect with the full denoiser)", "ours");
  table("dn4", "the full denoiser alone (as the main effect calls it; at most 4 threads)", "dn4");
}

// ---- the wait of the worker threads, on an idle and on a busy machine -------------
//
// How OpenMP's idle threads wait is fixed when a process starts, so each of
// these cases renders in a fresh copy of this program (--render-child) whose
// environment chooses the wait: "ours" names neither OMP_WAIT_POLICY nor
// GOMP_SPINCOUNT (the setting every program linking the library starts with),
// "spin" is libgomp's own default (GOMP_SPINCOUNT=300000), "passive"
// OMP_WAIT_POLICY=passive; "darktable" is darktable's local contrast in the
// same conditions. "busy" cases run while one busy process per processor of
// this program (started here, on the same processors) keeps every core busy.
// The cases are registered round by round, every policy in turn, so the
// peers alternate; KV_BENCH_WAIT_ROUNDS sets the rounds (2).

const char* const kWaitPolicies[] = {"ours", "spin", "passive", "darktable"};


// Busy processes, one per processor of this process, until destroyed.
class BusyLoad {
 public:
  explicit BusyLoad(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t p : pids_) kill(p, SIGKILL);
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// "policy/busy" -> the wall times of its rounds, s.
std::map<std::string, std::vector<double>> gWaitSeconds;
std::map<std::string, std::vector<std::string>> gWaitLoads;

// One render of the main effect without noise reduction at 24 MP in a copy
// of this program under the policy's environment; seconds, or -1.
double childRender(const std::string& policy, int threads) {
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  std::string env = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT";
  if (policy == "spin") env += " GOMP_SPINCOUNT=300000";
  if (policy == "passive") env += " OMP_WAIT_POLICY=passive";
  const std::string cmd = env + " '" + self + "' --render-child " + std::to_string(threads) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  double seconds = -1;
  if (!p) return -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  return seconds;
}

// The child's side: prints the seconds of one timed render.
int renderChild(int threads) {
  const cv::Mat& bgr = photoBGR(24);
  Rec in = inputRecord(bgr);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  kvSetThreads(threads);
  Timing t;
  int rc = 0;
  t.run([&] { rc = render(in.get(), out.get(), false); });
  std::printf("%.4f\n", t.wall);
  return rc == 1 ? 0 : 1;
}

// Args: policy index, busy (0 or 1), round.
void BM_Wait(benchmark::State& state) {
  const std::string policy = kWaitPolicies[state.range(0)];
  const bool busy = state.range(1) != 0;
  const int threads = mostThreads();
  double seconds = -1;
  for (auto _ : state) {
    std::unique_ptr<BusyLoad> load;
    if (busy) {
      load.reset(new BusyLoad(processors()));
      usleep(300000);  // the load in place before the work starts
    }
    if (policy == "darktable") {
      const AnchorCommands& c = anchorCommands();
      seconds = c.darktable ? darktableTime(c.dtLocalContrast, kDtLocalContrast).module.wall : -1;
    } else {
      seconds = childRender(policy, threads);
    }
    state.SetIterationTime(std::max(seconds, 0.0));
  }
  if (seconds < 0) {
    state.SkipWithError("the render or darktable-cli failed");
    return;
  }
  const std::string k = policy + (busy ? "/busy" : "/idle");
  gWaitSeconds[k].push_back(seconds);
  gWaitLoads[k].push_back(loadAverage());
  state.counters["s"] = seconds;
}

// One timed render per case: the figures are seconds long, and the summary
// compares cases of one run.
void configure(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void registerAll() {
  const char* r = std::getenv("KV_BENCH_WAIT_ROUNDS");
  const int rounds = r && std::atoi(r) > 0 ? std::atoi(r) : 2;
  for (int round = 0; round < rounds; ++round)
    for (int busy : {0, 1})
      for (int policy = 0; policy < 4; ++policy)
        configure(benchmark::RegisterBenchmark("BM_Wait", BM_Wait)->Args({policy, busy, round}));
  for (int mp : kSizesMP) {
    for (int denoise : {0, 1})
      for (int threads : threadCounts())
        configure(benchmark::RegisterBenchmark(denoise ? "BM_Amb50_Dn4" : "BM_Amb50", BM_Amb50)
                      ->Args({mp, threads, denoise}));
    // OpenCV on every thread count at 4 MP (its scaling), else on the most.
    for (int threads : threadCounts()) {
      if (mp != 4 && threads != mostThreads()) continue;
      configure(benchmark::RegisterBenchmark("BM_DetailEnhance", BM_DetailEnhance)->Args({mp, threads}));
      if (threads == mostThreads() || mp != 24)
        configure(
            benchmark::RegisterBenchmark("BM_FastNlMeansColored", BM_FastNlMeansColored)->Args({mp, threads}));
    }
  }
}

// ---- load of the machine -------------------------------------------------------

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Busy and total jiffies of every processor of the machine.
std::pair<double, double> cpuJiffies() {
  std::ifstream f("/proc/stat");
  std::string cpu;
  double v[8] = {0};
  f >> cpu;
  for (double& x : v) f >> x;
  const double idle = v[3] + v[4];
  double total = 0;
  for (double x : v) total += x;
  return {total - idle, total};
}

// ---- peak memory in a fresh process --------------------------------------------

long rssKB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// One 24 MP render; prints the peak resident growth beyond the records
// (input, and the output the effect sizes), in MB.
int peakChild(bool denoise) {
  const cv::Mat& bgr = photoBGR(24);
  Rec in = inputRecord(bgr);
  Rec out(kvKVPImageCreate(IMTYPE_16S, bgr.cols, bgr.rows, 3));
  for (int k = 0; k < 3; ++k) std::memset(out->plane[k], 0, (size_t)out->pitch * out->height);
  kvSetThreads(mostThreads());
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
  const std::string cmd = std::string("'") + self + "' --peak-child " + (denoise ? "1" : "0") + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  int rc = 0;
  double growth = 0, planes = 0, maxrss = 0;
  if (!p || std::fscanf(p, "%d %lf %lf %lf", &rc, &growth, &planes, &maxrss) != 4) {
    std::printf("  peak memory (%s): not measured\n", denoise ? "full denoiser" : "no noise reduction");
    if (p) pclose(p);
    return;
  }
  pclose(p);
  std::printf("  peak memory, 24 MP %-20s: %7.1f MB beyond the records, %.2f x the image's planes (%.1f MB; "
              "goal <= 4), process maxrss %.1f MB, result %d\n",
              denoise ? "with full denoiser" : "no noise reduction", growth, growth / planes, planes, maxrss, rc);
}

// ---- summary -------------------------------------------------------------------

double get(const std::string& road, int mp, int threads, const std::map<std::string, double>& from = gMsPerMP) {
  auto it = from.find(key(road, mp, threads));
  return it == from.end() ? NAN : it->second;
}

void printTable(const char* title, const std::map<std::string, double>& from, bool withOpenCV) {
  const std::vector<int>& tc = threadCounts();
  std::printf("  %s\n  %-16s %6s", title, "work", "MP");
  for (int t : tc) std::printf(" %8d thr", t);
  std::printf(" %10s\n", "1->most");
  for (const char* road : {"amb50", "amb50_dn4", "detailEnhance", "fastNlMeans"}) {
    if (!withOpenCV && road[0] != 'a') continue;
    for (int mp : kSizesMP) {
      std::vector<double> v;
      bool any = false;
      for (int t : tc) {
        v.push_back(get(road, mp, t, from));
        any = any || !std::isnan(v.back());
      }
      if (!any) continue;
      std::printf("  %-16s %6d", road, mp);
      for (double x : v) std::printf(" %12.1f", x);
      std::printf(" %9.2fx\n", get(road, mp, 1, from) / v.back());
    }
  }
}

void printGoals() {
  const int most = mostThreads();
  const std::map<std::string, double>& w = gMsPerMP;
  const std::map<std::string, double>& c = gBusyMsPerMP;
  std::printf("\n  Goals (%d threads; wall time, and in brackets the calling thread's processor time):\n", most);
  for (int mp : {24, 4}) {
    const double goal = mp == 24 ? 6.0 : 5.0;
    std::printf("    no noise reduction, %2d MP, 1 -> %d threads: %.2fx (%.2fx)  goal >= %.0fx\n", mp, most,
                get("amb50", mp, 1, w) / get("amb50", mp, most, w), get("amb50", mp, 1, c) / get("amb50", mp, most, c),
                goal);
  }
  const double mp24 = photoBGR(24).total() / 1e6;
  auto seconds = [&](const char* road, const std::map<std::string, double>& from) {
    return get(road, 24, most, from) * mp24 / 1000.0;
  };
  std::printf("    no noise reduction, 24 MP: %.2f s (%.2f s); OpenCV detailEnhance %.2f s\n", seconds("amb50", w),
              seconds("amb50", c), seconds("detailEnhance", w));
  std::printf("    full denoiser, 24 MP: %.2f s (%.2f s); OpenCV fastNlMeansDenoisingColored %.2f s: ratio %.2f "
              "(%.2f)  goal <= 0.5\n",
              seconds("amb50_dn4", w), seconds("amb50_dn4", c), seconds("fastNlMeans", w),
              seconds("amb50_dn4", w) / seconds("fastNlMeans", w), seconds("amb50_dn4", c) / seconds("fastNlMeans", w));
  if (gAnchors.empty()) {
    std::printf("    anchors: not run (--no-anchors, or darktable-cli and gmic not installed)\n");
    return;
  }
  std::printf("    anchors at %.1f MP (wall, and the program's processor time; darktable: its own report of the module, "
              "%d threads; gmic: its run less a plain export, OMP_NUM_THREADS %d):\n",
              gAnchorMP, gDarktableThreads, most);
  for (const auto& a : gAnchors) {
    if (a.second.wall < 0) {
      std::printf("      %-26s: failed\n", a.first.c_str());
      continue;
    }
    std::printf("      %-26s: %6.2f s wall, %6.2f s processor time\n", a.first.c_str(), a.second.wall, a.second.cpu);
  }
  auto anchor = [&](const char* name) {
    auto it = gAnchors.find(name);
    return it == gAnchors.end() || it->second.wall < 0 ? NAN : it->second.wall;
  };
  std::printf("    no noise reduction, %d threads / darktable local contrast, %d threads: %.2f (%.2f)  goal <= 1\n", most,
              gDarktableThreads, seconds("amb50", w) / anchor("darktable local contrast"),
              seconds("amb50", c) / anchor("darktable local contrast"));
  std::printf("    full denoiser, %d threads / darktable non-local means, %d threads: %.2f (%.2f)  goal <= 1.5\n", most,
              gDarktableThreads, seconds("amb50_dn4", w) / anchor("darktable non-local means"),
              seconds("amb50_dn4", c) / anchor("darktable non-local means"));
  std::printf("    full denoiser / gmic denoise: %.2f (%.2f)\n", seconds("amb50_dn4", w) / anchor("gmic denoise"),
              seconds("amb50_dn4", c) / anchor("gmic denoise"));
}

// The wait cases: each policy's rounds (the machine's load average at the
// end of each), and the goals' ratios of the fastest rounds.
void printWait() {
  if (gWaitSeconds.empty()) return;
  std::printf("\n  Worker threads' wait, main effect without noise reduction at 24 MP, %d threads, a fresh process "
              "per render; darktable's local contrast as its own report gives it (s; load average after each "
              "round):\n",
              mostThreads());
  auto best = [](const std::string& k) {
    auto it = gWaitSeconds.find(k);
    return it == gWaitSeconds.end() ? NAN : *std::min_element(it->second.begin(), it->second.end());
  };
  for (const char* busy : {"idle", "busy"})
    for (const char* policy : kWaitPolicies) {
      const std::string k = std::string(policy) + "/" + busy;
      auto it = gWaitSeconds.find(k);
      if (it == gWaitSeconds.end()) continue;
      std::printf("    %-9s %s:", policy, busy);
      for (size_t i = 0; i < it->second.size(); ++i)
        std::printf("  %6.2f (%s)", it->second[i], gWaitLoads[k][i].substr(0, gWaitLoads[k][i].find(' ')).c_str());
      std::printf("\n");
    }
  std::printf("    busy: ours / passive %.2f (goal <= 1.1), ours / darktable local contrast %.2f (goal <= 1), "
              "libgomp's spin / passive %.2f\n",
              best("ours/busy") / best("passive/busy"), best("ours/busy") / best("darktable/busy"),
              best("spin/busy") / best("passive/busy"));
  std::printf("    idle: ours / libgomp's spin %.2f (goal <= 1.05), ours / passive %.2f\n",
              best("ours/idle") / best("spin/idle"), best("ours/idle") / best("passive/idle"));
}

void printSummary(const char* self, bool withPeak, const std::string& loadBefore, double busyShare) {
  std::printf("\nSummary (ms per MP; photograph %s; %d processors for this process, %ld on the machine)\n",
              photoPath().c_str(), processors(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  machine load: load average %s before, %s after; processors busy %.0f %% during the run\n",
              loadBefore.c_str(), loadAverage().c_str(), 100.0 * busyShare);
  if (!gMsPerMP.empty()) {
    printTable("wall time", gMsPerMP, true);
    printTable("calling thread's processor time (with OMP_WAIT_POLICY=passive: the wall time of an idle machine)",
               gBusyMsPerMP, false);
    printGoals();
  }
  printRounds();
  printWait();
  if (withPeak) {
    printPeak(self, false);
    printPeak(self, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) return peakChild(std::atoi(argv[2]) != 0);
  if (argc == 3 && std::strcmp(argv[1], "--render-child") == 0) return renderChild(std::max(1, std::atoi(argv[2])));
  bool withPeak = true, withAnchors = true, listing = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    listing = listing || std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
    if (std::strcmp(argv[i], "--no-peak") == 0) {
      withPeak = false;
      continue;
    }
    if (std::strcmp(argv[i], "--no-anchors") == 0) {
      withAnchors = false;
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = (int)args.size();
  registerAll();
  registerRounds();
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  if (listing) {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  const std::string loadBefore = loadAverage();
  const std::pair<double, double> j0 = cpuJiffies();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (withAnchors) runAnchors();
  const std::pair<double, double> j1 = cpuJiffies();
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) withPeak = false;
  printSummary(self, withPeak, loadBefore, (j1.first - j0.first) / std::max(1.0, j1.second - j0.second));
  if (!scratchDir().empty()) std::system(("rm -rf '" + scratchDir() + "'").c_str());
  return 0;
}
