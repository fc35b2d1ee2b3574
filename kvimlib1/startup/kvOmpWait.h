#pragma once
// The spin count that programs linking the imaging library give the OpenMP
// run time when the environment sets no wait policy (kvOmpWait.cpp): rounds of
// about 30 ns each before an idle worker thread sleeps.
#define KV_OMP_SPIN_COUNT "1000"

// A program's own answer to getenv for a name its environment does not hold,
// or null. Weak: defined only by programs that need it (the editor's start
// under an address-space limit); it must not allocate.
extern "C" const char* kvProgramEnvironmentDefault(const char* name) noexcept __attribute__((weak));
