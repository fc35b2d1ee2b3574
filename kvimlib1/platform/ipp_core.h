#pragma once
// Set-up, thread control and aligned allocation of the primitives layer.

#include <cstddef>

#include "platform/ipp_types.h"

IppStatus ippStaticInit();
IppStatus ippSetFlushToZero(int on, unsigned int* mask);
IppStatus ippSetDenormAreZeros(int on);
int ippGetNumCoresOnDie();
IppStatus ippSetNumThreads(int n);
int ippGetNumThreads();

// Image allocators: one block of h rows starting on a 32-byte boundary; the
// row step is w × sample size rounded up to a multiple of 32. w or h <= 0, or
// no memory: null and *step = 0.
Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* stepBytes);
Ipp16s* ippiMalloc_16s_C1(int widthPixels, int heightPixels, int* stepBytes);
Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* stepBytes);
Ipp32fc* ippiMalloc_32fc_C1(int widthPixels, int heightPixels, int* stepBytes);
void ippiFree(void* ptr);

// Vector allocators: len elements, 32-byte aligned; null for len <= 0.
Ipp8u* ippsMalloc_8u(int len);
Ipp16s* ippsMalloc_16s(int len);
Ipp32s* ippsMalloc_32s(int len);
Ipp32f* ippsMalloc_32f(int len);
void ippsFree(void* ptr);

// Buffer reuse: while a scope is open, blocks of 1 MiB or more that the
// allocators above free are kept (up to a budget) and handed out again to a
// request of about their size, so passes that make and drop the same work
// images tile after tile neither fault fresh pages in nor give them back.
// Every scope's end frees what is kept. Scopes nest; open one per pass.
class KvBufferReuseScope {
 public:
  KvBufferReuseScope();
  ~KvBufferReuseScope();
  KvBufferReuseScope(const KvBufferReuseScope&) = delete;
  KvBufferReuseScope& operator=(const KvBufferReuseScope&) = delete;
};
// Bytes kept for reuse at the moment (for tests).
size_t kvPlatformReusableBytes();

// Test hook: after `skip` more allocations succeed, the next n allocations of
// this layer (and of the image templates' fallback) return null.
void kvPlatformFailNextAllocs(int n, int skip = 0);
// True (and consumes one) when an injected allocation failure is pending.
bool kvPlatformTakeInjectedFailure();
