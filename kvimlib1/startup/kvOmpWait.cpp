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

#include "KvStartAgain.h"
#include "kvOmpWait.h"

namespace {

void kvOmpWaitSetup(int, char** argv, char** envp) {
  if (!argv || !envp || kvStartEntry(envp, "OMP_WAIT_POLICY=") || kvStartEntry(envp, "GOMP_SPINCOUNT=")) return;
  if (kvStartUnderValgrind(envp)) return;
  // Nothing here allocates: the C library (and a sanitiser's allocator) may
  // not be set up yet.
  static char spin[] = "GOMP_SPINCOUNT=" KV_OMP_SPIN_COUNT;
  static char* added[] = {spin, nullptr};
  kvStartAgain(argv, envp, added);
}

// Run by the dynamic linker before the initialisers of the shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kvOmpWaitEntry)(int, char**, char**) = kvOmpWaitSetup;

}  // namespace
