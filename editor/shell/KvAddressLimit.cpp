// How the editor starts under an address-space limit (ulimit -v, as shared
// machines set). Two reservations of the libraries it loads depend on what
// they find when they are set up, before any code of the editor runs: the
// BLAS library that OpenCV loads maps a 128 MB buffer for each OpenMP thread
// it counts (all processors when OMP_NUM_THREADS is not set), and spins for
// ever when the limit refuses one; the C library's allocator reserves 64 MB
// for each of up to eight arenas a processor.
//
// Under a limit, with neither OMP_NUM_THREADS nor MALLOC_ARENA_MAX set, the
// program's pre-initialiser (run before the shared libraries' initialisers)
// caps the allocator at two arenas, and the program's getenv (kvOmpWait.cpp)
// answers OMP_NUM_THREADS with 1 for the libraries that ask. The imaging
// library keeps its own thread count: VELTO_THREADS reads as the count it
// would choose (its processors, at most six) unless the user set it. The
// environment itself is left alone, so the programs this one starts get the
// user's own.
//
// Compiled into the editor program only.

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "kvOmpWait.h"

namespace {

bool limited = false;
char libraryThreadCount[2] = "1";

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

void kvAddressLimitSetup(int, char**, char** envp) {
  rlimit limit{};
  if (!envp || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  if (entry(envp, "OMP_NUM_THREADS=") || entry(envp, "MALLOC_ARENA_MAX=")) return;
  mallopt(M_ARENA_MAX, 2);
  libraryThreadCount[0] = char('0' + libraryThreads());
  limited = true;
}

// Run by the dynamic linker before the initialisers of the shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kvAddressLimitEntry)(int, char**,
                                                                                   char**) = kvAddressLimitSetup;

}  // namespace

extern "C" const char* kvProgramEnvironmentDefault(const char* name) noexcept {
  if (!limited) return nullptr;
  if (std::strcmp(name, "OMP_NUM_THREADS") == 0) return "1";
  if (std::strcmp(name, "VELTO_THREADS") == 0) return libraryThreadCount;
  return nullptr;
}
