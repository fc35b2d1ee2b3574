/*
 * Runs the deconvolution stage and then the sharpening stage on the caller's planes in place, with
 * the member planes as scratch that keeps its storage between calls of one size.
 */
#include "kvdeblurcv/DeblurYUV.h"

#include "kvdeblurcv/SharpenEdge.h"
#include "kvutils/OmpRelay.h"

int CDeblurYUV::proc(cv::Mat* planes, bool deconvolve, bool sharpen, int nChannels) {
  cv::Mat& y = planes[0];
  const bool chroma = nChannels == 3;
  m_work.create(y.size(), CV_32FC1);
  m_orig.create(y.size(), CV_32FC1);
  if (chroma) m_chroma.create(y.size(), CV_32FC1);

  if (deconvolve) {
    auto luma = [&] {
      // The limiter compares against the untouched luma and writes into y, so the copy comes
      // first.
      y.copyTo(m_orig);
      m_deconv2Pass.deconvolve(y, m_work);
      m_sharpLimit.Proc(m_orig, m_work, y);
    };
    if (chroma) {
      // An exception may not leave an OpenMP section, so each chain runs inside the relay and is
      // rethrown after the region.
      KvOmpRelay relay;
#pragma omp parallel sections num_threads(2)
      {
#pragma omp section
        relay.run(luma);
#pragma omp section
        relay.run([&] {
          for (int i = 1; i < 3; ++i) {
            m_chromaDeconv.deconvolve(planes[i], m_chroma);
            m_chroma.copyTo(planes[i]);
          }
        });
      }
      relay.rethrow();
    } else {
      luma();  // no chroma chain beside it: the luma's own loops get the whole team
    }
  }

  if (sharpen) {
    CSharpenEdge sharpener(m_sharpenRadius, m_sharpenFloor);
    sharpener.m_edgeGain = m_sharpenGain;
    sharpener.m_baseGain = m_sharpenBaseGain;
    sharpener.Proc(y, m_work);
    m_work.copyTo(y);
  }
  return 1;
}
