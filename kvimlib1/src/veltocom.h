#pragma once
// Library-wide state of the imaging library and the entry frame every export
// runs in: error ring, entry timer, live plane-set count, busy flag, the
// handler sets that turn thrown failures into ring lines and result codes.

#include <atomic>
#include <cstdint>

#include "KVPImage.h"

// ---- error ring ---------------------------------------------------------
constexpr uint32_t kvErrRingSize = 40960;

void kvAppendErrMsg(const char* text);
// printf-style append through a fixed stack buffer (no allocation); lines
// longer than 1023 bytes are cut.
void kvAppendErrMsgf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Test access to the ring's two indices.
uint32_t kvErrRingWriteIndex();
bool kvErrRingWrapped();

// ---- timer, counts, cores -------------------------------------------------
void kvTimerStart();
double kvTimerElapsed();
void kvImageCountAdd(int n);
int kvImageCount();

int kvCpuCount();
// Pure rules behind kvCpuCount and the load-time thread setting.
int kvCpuCountFrom(bool queryOk, long answer);
int kvClampThreads(int cores);
// The load-time thread count: the processors this process may use, within
// OpenMP's maximum, clamped to 1..6; or, when `setting` (the environment
// variable VELTO_THREADS) holds a whole number of 1 or more, that many,
// never more than the processors.
int kvLoadThreads(int cores, int ompMax, const char* setting);
// The thread count of the parallel loops, the primitives and the math
// library, all three at once (as the load-time set-up sets them).
void kvSetThreads(int n);

// The load-time initialiser (also registered to run when the library loads).
void kvLibraryInit();

// ---- busy flag --------------------------------------------------------------
// One byte per process: set while an exported effect runs.
extern std::atomic<unsigned char> kvBusyFlag;

// ---- entry frame ------------------------------------------------------------
// The creative effects use Record as their short set and Effect as their
// named set; an effect whose failures read otherwise gets an entry of its own
// here.
enum class KvHandlerSet {
  Effect,      // "%s TERR - ..." lines, -6
  Record,      // record-function lines, -6
  Conversion,  // text appended -> -6, integer e -> e - 1000, other -> -1000
  Grain,       // as Conversion, but a matrix error appends "insufficient memory" -> -6
  LensBlur,    // the creative lens blur's own "kvLensblur-" lines, -6
};

enum class KvBusyMode {
  TestAndSet,  // turned away (result 1) while another export runs
  Preserve,    // neither tests nor sets; leaves the flag as found
  None,        // not touched at all
};

struct KvFrameSpec {
  const char* name;        // log name of the export
  bool entryLine;          // append the bare name on entry
  KvBusyMode busy;
  bool closingLine;        // append "TIME END: %f\n" on every exit
  KvHandlerSet handlers;
  const char* entryText = nullptr;  // the entry line when it is not the name
  bool closingLineOnCancel = true;  // false: a cancelled body (result 0) ends without it
};

// Predefined variants.
constexpr KvFrameSpec kvEffectFrame(const char* name) {
  return {name, true, KvBusyMode::TestAndSet, true, KvHandlerSet::Effect};
}
constexpr KvFrameSpec kvRecordFrame(const char* name) {
  return {name, true, KvBusyMode::TestAndSet, true, KvHandlerSet::Record};
}

// Appends the handler line for the exception being handled and returns the
// result code of the set. Must be called inside a catch block.
int kvHandleCurrentException(const KvFrameSpec& spec);

// Runs one export: entry line, busy guard, progress span, body, closing line.
// The body returns 1 (done) or 0 (cancelled); anything it throws becomes the
// handler set's line and code (never taken for a cancel). When the busy guard turns the call away the
// body is not run and the result is 1.
template <typename Body>
int kvRunExport(const KvFrameSpec& spec, KVProgress* progress, Body&& body) noexcept;

#include "src/veltocom_frame.inl"
