// Reduction factor and failure handling shared by the mask functions.

#include "src/mask_common.h"

#include <new>
#include <opencv2/core.hpp>

#include "src/veltocom.h"

// From the start the factor every solve leaves behind: a smart paint before
// any first mask would otherwise solve its region unreduced (the k-d path)
// or halved (the pyramid path), for minutes on a photograph's region.
int32_t maskReductionFactor = 9;

const char* const kvMaskOutOfMemoryText =
    "Out of System Memory !! \nPlease close unused applications or try smaller pictures.";
const char* const kvMaskUnknownErrorText = "Unknown Engine Error.";

int kvMaskEntryResult(void (*onOpenCvError)(void*), void* context) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    kvAppendErrMsg(kvMaskOutOfMemoryText);
    return -6;
  } catch (const cv::Exception&) {
    if (onOpenCvError) {
      try {
        onOpenCvError(context);
      } catch (...) {
      }
    }
    kvAppendErrMsg(kvMaskOutOfMemoryText);
    return -6;
  } catch (int code) {
    return code;
  } catch (...) {
    kvAppendErrMsg(kvMaskUnknownErrorText);
    return -6;
  }
}

int kvMaskExportFailure(const char* name) {
  if (!name) name = "";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    kvAppendErrMsg(kvMaskOutOfMemoryText);
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem)
      kvAppendErrMsg(kvMaskOutOfMemoryText);
    else
      kvAppendErrMsgf("%s - OpenCV error %d\n", name, e.code);
  } catch (const char* text) {
    kvAppendErrMsg(text);
  } catch (int code) {
    if (code == 102)
      kvAppendErrMsg(kvMaskOutOfMemoryText);
    else
      kvAppendErrMsgf("%s Error Code-i %d\n", name, code);
  } catch (...) {
    kvAppendErrMsg(kvMaskUnknownErrorText);
  }
  return -6;
}
