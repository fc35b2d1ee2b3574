// How the OpenMP run time's idle threads wait, for every program that links
// the imaging library. libgomp reads OMP_WAIT_POLICY and GOMP_SPINCOUNT once,
// when it is loaded, before any library constructor (the imaging library's
// thread set-up included) runs. Its default lets a thread that has run out of
// work spin for 300,000 rounds (several milliseconds) before it sleeps: on an
// idle machine that saves a wake-up at the next parallel loop, but when other
// processes keep the processors busy the spinning threads take the time the
// working ones need, and a render takes several times as long. A short spin
// keeps the quick hand-over between loops that follow each other and sleeps
// soon after.
//
// The only code that runs before the run time reads its settings is a
// program's pre-initialiser, and there the C library's environment is not
// yet in place (a variable set now would be lost), so a program started with
// neither variable starts itself again at once with the short spin added to
// its environment. A setting of the user's (either variable) is kept as it
// is, and so is a program run under valgrind (a new start would leave the
// tool); when the new start fails the program goes on as it is.

#include <unistd.h>

#include <cstring>

#include "kvOmpWait.h"

namespace {

// The value of the environment entry that begins with `prefix`, or null.
const char* entry(char** envp, const char* prefix) {
  const size_t n = std::strlen(prefix);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, prefix, n) == 0) return *e + n;
  return nullptr;
}

void kvOmpWaitSetup(int, char** argv, char** envp) {
  if (!argv || !envp || entry(envp, "OMP_WAIT_POLICY=") || entry(envp, "GOMP_SPINCOUNT=")) return;
  const char* preload = entry(envp, "LD_PRELOAD=");
  if (preload && std::strstr(preload, "vgpreload")) return;
  // Nothing here allocates: the C library (and a sanitiser's allocator) may
  // not be set up yet.
  static char spin[] = "GOMP_SPINCOUNT=" KV_OMP_SPIN_COUNT;
  static char* env[4096];
  size_t k = 0;
  for (char** e = envp; *e; ++e) {
    if (k + 2 >= sizeof env / sizeof env[0]) return;
    env[k++] = *e;
  }
  env[k++] = spin;
  env[k] = nullptr;
  // Run the file /proc/self/exe points to, not the link itself, so that the
  // process keeps its own name.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  execve(self, argv, env);
}

// Run by the dynamic linker before the initialisers of the shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kvOmpWaitEntry)(int, char**, char**) = kvOmpWaitSetup;

}  // namespace
