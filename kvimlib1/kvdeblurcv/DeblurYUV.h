#pragma once
// Deblur of a block held as a luma plane and, optionally, two chroma planes:
// the luma is deconvolved in two passes and limited against itself as it
// was before, each chroma plane is deconvolved once, and the luma is then
// edge-sharpened. The owner sets up the two deconvolvers (the kernel and
// the square block size) and the limiter before a deconvolution stage; a
// limiter left as constructed passes the deconvolved luma through.

#include <opencv2/core.hpp>

#include "kvdeblurcv/Deconv2Pass.h"
#include "kvdeblurcv/DeConvFast.h"
#include "kvdeblurcv/SharpLimit.h"

class CDeblurYUV {
 public:
  CDeblurYUV() = default;
  virtual ~CDeblurYUV() = default;
  CDeblurYUV(const CDeblurYUV&) = delete;
  CDeblurYUV& operator=(const CDeblurYUV&) = delete;

  // planes: the luma plane, then the two chroma planes when nChannels is 3
  // (other counts leave chroma alone), all CV_32FC1 of one size, changed in
  // place: the deconvolvers' block size, or a picture no larger, which the
  // deconvolutions pad into their blocks (DeConvFast.h). The luma and
  // chroma chains of the deconvolution stage run side by side; a text
  // thrown by either (or by the sharpener) reaches the caller, the
  // sharpener's after Y holds the deconvolution result.
  // Returns 1.
  int proc(cv::Mat* planes, bool deconvolve, bool sharpen, int nChannels);

  cv::Size m_blockSize{1024, 1024};  // the block size an owner cuts images into
  CDeconv2Pass m_deconv2Pass;        // luma deconvolver
  CDeconvHL m_chromaDeconv;          // chroma deconvolver, one plane after the other
  CSharpLimit m_sharpLimit;          // limiter of the deconvolved luma
  float m_sharpenRadius = 0.85f;
  float m_sharpenGain = 0.f;
  float m_sharpenBaseGain = 1.f;
  float m_sharpenFloor = 0.005f;
  cv::Mat m_work;    // deconvolved luma, then the sharpened luma
  cv::Mat m_chroma;  // a deconvolved chroma plane
  cv::Mat m_orig;    // the luma before deconvolution, the limiter's reference
};
