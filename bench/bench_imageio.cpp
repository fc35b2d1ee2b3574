// Image-file library against OpenCV's codecs: loading and saving a 24 MP
// 16-bit RGB TIFF (uncompressed, 6000 x 4000). The library is loaded by name
// from the build tree's lib/ folder, as the editor loads it.

#include "KvImageIO.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Shared by the fixture's source file and BM_Save16_OpenCV, so neither spends time on a
// compressor.
const std::vector<int> kUncompressed = {cv::IMWRITE_TIFF_COMPRESSION, 1};

// The test picture on disk and the library's two entry points, shared by the benchmarks. The
// constructor records failures in error instead of throwing, so a benchmark must check error
// before it uses load, save or tiff.
struct Fixture {
  fs::path dir;
  std::string tiff;
  kvImageLoad_t load = nullptr;
  kvImageSave_t save = nullptr;
  std::string error;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "kvimageio-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable buffer, and dir may only be
    // taken from tmpl afterwards.
    if (!::mkdtemp(tmpl.data())) {
      error = "mkdtemp failed";
      return;
    }
    dir = tmpl;
    tiff = (dir / "photo16.tif").string();
    cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg", cv::IMREAD_COLOR);
    if (photo.empty()) photo = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::Mat big, big16;
    cv::resize(photo, big, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
    // 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 100 becomes 25700. Both
    // bytes of a sample are then equal, so the noise of 0 to 255 added below varies the low byte.
    // The addition saturates, so white stays 65535.
    big.convertTo(big16, CV_16UC3, 257.0);
    cv::Mat noise(big16.size(), CV_16UC3);
    cv::randu(noise, 0, 256);
    big16 += noise;
    if (!cv::imwrite(tiff, big16, kUncompressed)) error = "cannot write " + tiff;

    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // The program's folder and lib/ are siblings: <build>/x/program leads to <build>/lib. readlink
    // adds no terminator; the zeroed buffer, read one byte short, supplies it. If it fails, the
    // bare name leaves the search to the dynamic loader.
    const fs::path lib = n > 0 ? fs::path(exe).parent_path().parent_path() / "lib" / "libkvImageIO.so"
                               : fs::path("libkvImageIO.so");
    // The handle stays open until the process ends, because load and save point into the library.
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = std::string("cannot load the image-file library: ") + ::dlerror();
      return;
    }
    load = reinterpret_cast<kvImageLoad_t>(::dlsym(handle, "kvImageLoad"));
    save = reinterpret_cast<kvImageSave_t>(::dlsym(handle, "kvImageSave"));
    if (!load || !save) error = "entry points not found";
  }
  ~Fixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its timed loop, so the setup is not
  // measured.
  static Fixture f;
  return f;
}

char prog[] = "bench_imageio";
char* argv[] = {prog, nullptr};

void BM_Load16_KvImageIO(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    // Each load hands out a new buffer that lives until the process ends.
    KvImageIO rec{};
    // The library reports failure by throwing a C string. After SkipWithError the loop has to be
    // left at once, hence the break.
    try {
      f.load(f.tiff.c_str(), &rec, argv, 0);
    } catch (const char* text) {
      state.SkipWithError(text);
      break;
    }
    benchmark::DoNotOptimize(rec.pixels16);
  }
}

void BM_Load16_OpenCV(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    // IMREAD_UNCHANGED keeps the 16-bit samples; the default flags would convert them to 8 bits.
    cv::Mat m = cv::imread(f.tiff, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(m.data);
  }
}

void BM_Save16_KvImageIO(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string out = (f.dir / "kv16.tif").string();
  // Saving goes to a copy, so the source file stays intact for the benchmarks that load it.
  fs::copy_file(f.tiff, out, fs::copy_options::overwrite_existing);
  KvImageIO rec{};
  try {
    f.load(out.c_str(), &rec, argv, 0);
  } catch (const char* text) {
    return state.SkipWithError(text);
  }
  for (auto _ : state) {
    try {
      f.save(out.c_str(), &rec, 0);
    } catch (const char* text) {
      state.SkipWithError(text);
      break;
    }
  }
}

void BM_Save16_OpenCV(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const cv::Mat m = cv::imread(f.tiff, cv::IMREAD_UNCHANGED);
  const std::string out = (f.dir / "cv16.tif").string();
  for (auto _ : state) cv::imwrite(out, m, kUncompressed);
}

}  // namespace

// Wall time counts waiting for the disk and work on other threads, which the calling thread's
// processor time would miss.
BENCHMARK(BM_Load16_KvImageIO)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load16_OpenCV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save16_KvImageIO)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save16_OpenCV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
