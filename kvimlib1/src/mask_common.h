#pragma once
// What the mask functions share: the library-wide reduction factor of the
// solvers and the way their exports turn a caught failure into a result.

#include <cstdint>
#include <utility>

#include "MaskBuffers.h"

// Reduction factor shared by the mask solvers (9 when the library loads).
// Not locked: the mask functions run one at a time on the caller's thread.
extern int32_t maskReductionFactor;

// Error-ring texts of the mask functions.
extern const char* const kvMaskOutOfMemoryText;
extern const char* const kvMaskUnknownErrorText;

// Result of a mask entry point taking a MaskBuffers record for the
// exception being handled (call inside a catch block): an allocation failure
// or an OpenCV error appends the out-of-memory text and gives -6 (after
// onOpenCvError(context) for an OpenCV error, when given); an integer code is
// returned unchanged with nothing appended; anything else appends the
// unknown-error text and gives -6.
int kvMaskEntryResult(void (*onOpenCvError)(void*) = nullptr, void* context = nullptr);

// -6 for the exception being handled, with a line in the error ring, for
// the mask exports that report every failure as -6 (display, stretch, lines,
// copies): allocation failures and the image buffers' 102 append the
// out-of-memory text; a thrown text is appended as it is; other integers,
// OpenCV errors and anything else get a line naming the export.
int kvMaskExportFailure(const char* name);

// Runs an entry-point body under kvMaskEntryResult.
template <typename Body>
int kvRunMaskEntry(Body&& body, void (*onOpenCvError)(void*) = nullptr, void* context = nullptr) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return kvMaskEntryResult(onOpenCvError, context);
  }
}

// Runs an export body under kvMaskExportFailure.
template <typename Body>
int kvRunMaskExport(const char* name, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return kvMaskExportFailure(name);
  }
}
