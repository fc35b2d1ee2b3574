// How the OpenMP run time's idle threads wait, for every program that links
// the imaging library. libgomp reads OMP_WAIT_POLICY and GOMP_SPINCOUNT once,
// in its own initialiser, before any library that uses it (the imaging
// library's thread set-up included) is set up. Its default lets a thread that
// has run out of work spin for 300,000 rounds (several milliseconds) before
// it sleeps: on an idle machine that saves a wake-up at the next parallel
// loop, but when other processes keep the processors busy the spinning
// threads take the time the working ones need, and a render takes several
// times as long. A short spin keeps the quick hand-over between loops that
// follow each other and sleeps soon after.
//
// Nothing of the program runs between the C library's set-up of the
// environment and libgomp's initialiser, so the program answers the run
// time's question itself: it defines getenv, and the dynamic linker binds
// every library's calls to the program's own definition. While the
// environment names neither variable, GOMP_SPINCOUNT reads as the short
// spin; every other name, and both once the environment holds either (the
// user's setting, kept as it is), read the environment as the C library
// does. The environment itself is left alone, so the programs this one
// starts get the user's own.

#include <cstring>

#include "kvOmpWait.h"

extern char** environ;

namespace {

// The value of `name` in the environment, or null.
const char* environmentValue(const char* name) {
  if (!name || !*name || !environ) return nullptr;
  const size_t n = std::strlen(name);
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

}  // namespace

// Exported from the program (the link option of kvompwait in
// kvimlib1/CMakeLists.txt), so that it stands in for the C library's getenv
// in every library. A program may add answers of its own for names the
// environment does not hold (kvProgramEnvironmentDefault, weak: most
// programs define none).
extern "C" char* getenv(const char* name) noexcept {
  const char* value = environmentValue(name);
  if (!value && name && std::strcmp(name, "GOMP_SPINCOUNT") == 0 && !environmentValue("OMP_WAIT_POLICY"))
    value = KV_OMP_SPIN_COUNT;
  if (!value && name && kvProgramEnvironmentDefault) value = kvProgramEnvironmentDefault(name);
  return const_cast<char*>(value);
}
