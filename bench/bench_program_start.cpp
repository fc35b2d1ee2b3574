// What a start of the editor program costs, as a script that runs it once
// per photo pays it: the wall time of the whole process, from its start to
// its end, for "--version" (loading and setting up the program and its
// libraries, nothing else) and for a batch run of the bundled sample preset
// on a small photograph (OpenCV's HappyFish, 259 x 194, else the bundled
// sample, 512 x 480), copied afresh before each run. The counter
// "libraries" is the number of shared libraries the program loads when it
// starts (its linked closure, as the dynamic linker lists it).
//
// KV_BENCH_EDITOR names another build's editor program to measure (for a
// comparison of two trees). The runs get settings and data folders of their
// own, no display and OpenMP's wait as the program chooses it; state the
// machine's load with the figures.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string editorProgram() {
  const char* named = std::getenv("KV_BENCH_EDITOR");
  return named && *named ? named : KV_EDITOR_PROGRAM;
}

// A private folder for the runs' settings, data and photo copies, removed
// at exit.
struct WorkFolder {
  WorkFolder() : path(std::filesystem::temp_directory_path() / ("kv-bench-start-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const std::filesystem::path path;
};

const std::string& workFolder() {
  static const WorkFolder folder;
  static const std::string path = folder.path.string();
  return path;
}

// The environment of the runs: this one's, without a display or a wait
// setting, with the private folders.
std::vector<std::string> runEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    bool drop = false;
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "OMP_WAIT_POLICY=", "GOMP_SPINCOUNT=",
                             "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "LD_DEBUG=", "LD_TRACE_"})
      drop = drop || v.rfind(name, 0) == 0;
    if (!drop) env.push_back(v);
  }
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
  for (const auto& f : folders) {
    const std::string path = workFolder() + "/" + f.folder;
    mkdir(path.c_str(), 0700);
    env.push_back(std::string(f.variable) + "=" + path);
  }
  return env;
}

// Runs the program with `args` and `extraEnv`, its output to `output`
// (/dev/null when empty); the exit status, -1 when it did not exit.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
        const std::string& output = std::string()) {
  static const std::vector<std::string> base = runEnvironment();
  std::vector<std::string> env = base;
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, argv;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string program = editorProgram();
  std::vector<std::string> words = args;
  argv.push_back(&program[0]);
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string to = output.empty() ? "/dev/null" : output;
  posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The libraries the dynamic linker loads for the program at its start.
int libraryCount() {
  const std::string list = workFolder() + "/libraries.txt";
  if (run({}, {"LD_TRACE_LOADED_OBJECTS=1"}, list) != 0) return -1;
  std::ifstream in(list);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(".so") != std::string::npos) ++n;
  return n;
}

std::string photoPath() {
  const char* fish = "/usr/share/doc/opencv-doc/examples/data/HappyFish.jpg";
  return access(fish, R_OK) == 0 ? fish : KV_SHARE_DIR "/samples/sample.jpg";
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in.good() && out.good();
}

// Times each run of `args`; `before` runs untimed ahead of each.
void timeRuns(benchmark::State& state, const std::vector<std::string>& args, void (*before)()) {
  state.counters["libraries"] = libraryCount();
  // The first start of a user makes the presets database: not timed.
  if (before) before();
  if (run(args) != 0) {
    state.SkipWithError("the program failed");
    return;
  }
  for (auto _ : state) {
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    const int status = run(args);
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

const std::string& photoCopy() {
  static const std::string path = workFolder() + "/photo.jpg";
  return path;
}

void freshPhoto() { copyFile(photoPath(), photoCopy()); }

void BM_Version(benchmark::State& state) { timeRuns(state, {"--version"}, nullptr); }
BENCHMARK(BM_Version)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BatchSmallPhoto(benchmark::State& state) {
  timeRuns(state, {"-i", photoCopy(), KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp"}, freshPhoto);
}
BENCHMARK(BM_BatchSmallPhoto)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
