// How the editor starts under an address-space limit (ulimit -v, as shared
// machines set). Two reservations of the libraries it loads depend on the
// environment they find when they are loaded, before any code of the editor
// runs: the BLAS library that OpenCV loads maps a 128 MB buffer for each
// OpenMP thread it counts (all processors when OMP_NUM_THREADS is not set),
// and spins for ever when the limit refuses one; the C library's allocator
// reserves 64 MB for each of up to eight arenas a processor. Only the
// program's pre-initialiser runs earlier, and there the environment cannot
// be changed for them (the C library sets it up again afterwards), so a
// program started under a limit with neither OMP_NUM_THREADS nor
// MALLOC_ARENA_MAX set starts itself again at once with one BLAS thread and
// two arenas. The imaging library keeps its own thread count: VELTO_THREADS
// is set to the count it would choose (its processors, at most six) unless
// the user set it. A program run under valgrind is left as it is (a new
// start would leave the tool), and when the new start fails the program goes
// on as it is.
//
// Compiled into the editor program only.

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace {

// The value of the environment entry that begins with prefix, or null.
const char* entry(char** envp, const char* prefix) {
  const size_t n = std::strlen(prefix);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, prefix, n) == 0) return *e + n;
  return nullptr;
}

// The imaging library's own thread count without settings: the processors
// this process may run on, at most six.
int libraryThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (n < 1) n = int(sysconf(_SC_NPROCESSORS_ONLN));
  return n < 1 ? 1 : (n > 6 ? 6 : n);
}

void kvAddressLimitSetup(int, char** argv, char** envp) {
  rlimit limit{};
  if (!argv || !envp || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  if (entry(envp, "OMP_NUM_THREADS=") || entry(envp, "MALLOC_ARENA_MAX=")) return;
  const char* preload = entry(envp, "LD_PRELOAD=");
  if (preload && std::strstr(preload, "vgpreload")) return;
  // Nothing here allocates: the C library may not be set up yet. The
  // environment as it is, then the added entries.
  static char blasThreads[] = "OMP_NUM_THREADS=1";
  static char arenas[] = "MALLOC_ARENA_MAX=2";
  static char threads[] = "VELTO_THREADS=0";
  static char* env[4096];
  size_t k = 0;
  for (char** e = envp; *e; ++e) {
    if (k + 4 >= sizeof env / sizeof env[0]) return;
    env[k++] = *e;
  }
  env[k++] = blasThreads;
  env[k++] = arenas;
  if (!entry(envp, "VELTO_THREADS=")) {
    threads[sizeof threads - 2] = char('0' + libraryThreads());
    env[k++] = threads;
  }
  env[k] = nullptr;
  // The file /proc/self/exe points to, not the link itself, so that the
  // process keeps its own name.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  execve(self, argv, env);
}

// Run by the dynamic linker before the initialisers of the shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kvAddressLimitEntry)(int, char**,
                                                                                   char**) = kvAddressLimitSetup;

}  // namespace
