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

#include "KvStartAgain.h"

namespace {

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
  if (kvStartEntry(envp, "OMP_NUM_THREADS=") || kvStartEntry(envp, "MALLOC_ARENA_MAX=")) return;
  if (kvStartUnderValgrind(envp)) return;
  // Nothing here allocates: the C library may not be set up yet.
  static char blasThreads[] = "OMP_NUM_THREADS=1";
  static char arenas[] = "MALLOC_ARENA_MAX=2";
  static char threads[] = "VELTO_THREADS=0";
  static char* added[] = {blasThreads, arenas, nullptr, nullptr};
  if (!kvStartEntry(envp, "VELTO_THREADS=")) {
    threads[sizeof threads - 2] = char('0' + libraryThreads());
    added[2] = threads;
  }
  kvStartAgain(argv, envp, added);
}

// Run by the dynamic linker before the initialisers of the shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kvAddressLimitEntry)(int, char**,
                                                                                   char**) = kvAddressLimitSetup;

}  // namespace
