// Load-time set-up, error ring, entry timer and the handler sets of the
// entry frame.

#include "src/veltocom.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>

#include "kvimlib.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_core.h"
#include "platform/mkl_core.h"

// Holds the process-wide state the exports lean on and prepares it when the library loads. The
// load-time constructor sets up the primitives and the thread counts and empties the error ring.
// From then on messages are appended to the ring, and getErrMsg turns it into one terminated
// string. kvHandleCurrentException links failures to it: called from a catch block, it rethrows
// the exception, appends the line its handler set prescribes and returns the result code.
std::atomic<unsigned char> kvBusyFlag{0};

namespace {
char g_ring[kvErrRingSize];
// Stays below kvErrRingSize. Until the ring wraps, the text is the bytes before this index;
// afterwards the index marks the oldest byte.
uint32_t g_writeIndex = 0;
bool g_wrapped = false;

// There is one start time for the process, so another kvTimerStart moves the origin of every later
// elapsed reading.
double g_timerStart = 0.0;
int g_imageCount = 0;

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Rotates the ring left by k bytes in place (three reversals), so reading a
// wrapped ring needs no temporary buffer.
void rotateLeft(char* a, uint32_t n, uint32_t k) {
  auto rev = [](char* lo, char* hi) {
    while (lo < hi) std::swap(*lo++, *--hi);
  };
  k %= n;
  if (k == 0) return;
  // Each reversal works on a half-open range. For abcde and k = 2 the steps give bacde, baedc and
  // cdeab.
  rev(a, a + k);
  rev(a + k, a + n);
  rev(a, a + n);
}
}  // namespace

// ---- ring -------------------------------------------------------------------

void kvAppendErrMsg(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    // No terminator is stored here; getErrMsg writes it at the write index without advancing, so
    // the next append overwrites it and the text runs on.
    g_ring[g_writeIndex] = *p;
    if (++g_writeIndex == kvErrRingSize) {
      g_writeIndex = 0;
      g_wrapped = true;
    }
  }
}

void kvAppendErrMsgf(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  kvAppendErrMsg(line);
}

uint32_t kvErrRingWriteIndex() { return g_writeIndex; }
bool kvErrRingWrapped() { return g_wrapped; }

KV_EXPORT void clearErrMsg(void) {
  g_ring[0] = 0;
  g_writeIndex = 0;
  g_wrapped = false;
}

// Returns the ring itself, not a copy, so later appends or a clear change what the caller sees.
KV_EXPORT char* getErrMsg(void) {
  if (!g_wrapped) {
    g_ring[g_writeIndex] = 0;
    return g_ring;
  }
  // Oldest byte is at the write index; it is dropped for the terminator, so
  // the text starts one past it.
  rotateLeft(g_ring, kvErrRingSize, (g_writeIndex + 1) % kvErrRingSize);
  g_ring[kvErrRingSize - 1] = 0;
  // The index now rests on the terminator, so the next character replaces it, fills the ring and
  // sets the wrapped flag again.
  g_writeIndex = kvErrRingSize - 1;
  g_wrapped = false;
  return g_ring;
}

KV_EXPORT int kvSetupLib(int, int) { return 0; }
KV_EXPORT int setDebugTrace(int, int) { return 0; }

// ---- timer, counts, cores -----------------------------------------------------

void kvTimerStart() { g_timerStart = nowSeconds(); }
double kvTimerElapsed() { return nowSeconds() - g_timerStart; }
void kvImageCountAdd(int n) { g_imageCount += n; }
int kvImageCount() { return g_imageCount; }

int kvCpuCountFrom(bool queryOk, long answer) {
  // A count above 32 is treated as no answer rather than cut down: 16 gives 16, but 64 gives 1.
  if (!queryOk || answer < 0 || answer > 32) return 1;
  return (int)answer;
}

int kvCpuCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return kvCpuCountFrom(n >= 0, n);
}

int kvClampThreads(int cores) { return cores < 1 ? 1 : (cores > 6 ? 6 : cores); }

int kvLoadThreads(int cores, int ompMax, const char* setting) {
  const int available = cores < 1 ? 1 : cores;
  if (setting && *setting) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(setting, &end, 10);
    // The whole string must be a number: "4x", "0" or an overflowing value falls through to the
    // default rule. With 8 cores, "12" gives 8, while no setting gives at most 6. The minimum is
    // taken as long, before narrowing to int.
    if (errno == 0 && end != setting && *end == '\0' && n >= 1) return (int)std::min<long>(n, available);
  }
  return kvClampThreads(std::min(available, ompMax));
}

void kvSetThreads(int n) {
  ippSetNumThreads(n);
  omp_set_num_threads(n);
  mkl_set_num_threads(n);
}

void kvLibraryInit() {
  ippStaticInit();
  ippSetFlushToZero(1, nullptr);
  ippSetDenormAreZeros(1);
  progressReset();
  // The cores this process may use, clamped, and never more than OpenMP's
  // own maximum (OMP_NUM_THREADS when it is set); VELTO_THREADS chooses
  // another count.
  kvSetThreads(kvLoadThreads(ippGetNumCoresOnDie(), omp_get_max_threads(), std::getenv("VELTO_THREADS")));
  kmp_set_warnings_off();
  kmp_set_defaults("KMP_WARNINGS=0");
  // Comes last, so the ring starts empty whatever the steps above may have appended.
  clearErrMsg();
}

__attribute__((constructor)) static void kvLibraryLoad() { kvLibraryInit(); }

// ---- handler sets ---------------------------------------------------------------

int kvHandleCurrentException(const KvFrameSpec& spec) {
  const char* name = spec.name ? spec.name : "";
  try {
    // Rethrows the exception in flight to sort it by type; with none being handled this would end
    // the process. Standard exceptions other than OpenCV's land in the last handler.
    throw;
  } catch (const cv::Exception& e) {
    // Codes are logged 3 higher than OpenCV's own, so StsBadArg (-5) reads as -2.
    switch (spec.handlers) {
      case KvHandlerSet::Effect:
        if (e.code == cv::Error::StsNoMem)
          kvAppendErrMsgf("%s TERR - OCV: not enough memory\n", name);
        else
          kvAppendErrMsgf("%s TERR - OCV Error: %d\n", name, e.code + 3);
        return -6;
      case KvHandlerSet::Record:
        if (e.code == cv::Error::StsNoMem)
          kvAppendErrMsg("insufficient memory\n");
        else
          kvAppendErrMsgf("KVC Error Code-v %d\n", e.code + 3);
        return -6;
      case KvHandlerSet::Conversion:
        return -1000;
      case KvHandlerSet::Grain:
        kvAppendErrMsg("insufficient memory");
        return -6;
      case KvHandlerSet::LensBlur:
        if (e.code == cv::Error::StsNoMem)
          kvAppendErrMsg("kvLensblur-insufficient memory\n");
        else
          kvAppendErrMsgf("kvLensblur-v %d\n", e.code + 3);
        return -6;
    }
  } catch (const char* text) {
    if (spec.handlers == KvHandlerSet::Effect)
      kvAppendErrMsgf("%s TERR -(char*): %s\n", name, text);
    else
      kvAppendErrMsg(text);
    return -6;
  } catch (int code) {
    switch (spec.handlers) {
      case KvHandlerSet::Effect: kvAppendErrMsgf("%s TERR -(int): %d\n", name, code); return -6;
      case KvHandlerSet::Record: kvAppendErrMsgf("KV Error Code-i %d\n", code); return -6;
      case KvHandlerSet::Conversion: return code - 1000;
      // Every integer reads as a failure, also one of 1000 or more.
      case KvHandlerSet::Grain: return code < 1000 ? code - 1000 : -1000;
      case KvHandlerSet::LensBlur: kvAppendErrMsgf("kvLensblur-i %d\n", code); return -6;
    }
  } catch (...) {
    switch (spec.handlers) {
      case KvHandlerSet::Effect: kvAppendErrMsgf("%s TERR - (...)\n", name); return -6;
      case KvHandlerSet::Record: kvAppendErrMsg("KV Error Code-u"); return -6;
      case KvHandlerSet::Conversion:
      case KvHandlerSet::Grain: return -1000;
      case KvHandlerSet::LensBlur: kvAppendErrMsg("kvLensblur-u"); return -6;
    }
  }
  // Reached only if spec.handlers holds a value outside the enumeration, as each listed set
  // returns above.
  return -6;
}
