#pragma once
// The spin count that programs linking the imaging library give the OpenMP
// run time when the environment sets no wait policy (kvOmpWait.cpp): rounds of
// about 30 ns each before an idle worker thread sleeps.
#define KV_OMP_SPIN_COUNT "1000"
