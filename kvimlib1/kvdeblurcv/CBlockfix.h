#pragma once
// JPEG block-artefact removal for 8-bit grey images: the image is
// compressed again with a JPEG quantisation of a chosen quality on several
// shifted 8 × 8 grids, and the re-compressions are summed; the sum divided
// by the returned count is their mean, in which the block edges of any one
// grid are smoothed by the others.

#include <opencv2/core.hpp>

#include "platform/ipp_types.h"

class CBlockfix {
 public:
  CBlockfix();

  // out (CV_16SC1 of in's size, allocated by the caller) = the sum of the
  // re-compressions of in (CV_8UC1) at quality on the grids offset by
  // 0, m_gridStep, 2·m_gridStep, … below 8 in each direction (rows of
  // offsets outer); returns their number (64 for step 1, 4 for 4, 1 for 8
  // or more). Quality 100 and above makes every quantiser 1, below 1 keeps
  // the standard table. Throws, before anything is written, "CBlockfix::Proc
  // - in.type() != CV_8UC1 or out.type() != CV_16SC1", "CBlockfix::Proc -
  // out.size() != in.size()" or "CBlockfix::Proc - m_gridStep < 1".
  int Proc(const cv::Mat& in, cv::Mat& out, int quality);
  // One re-compression of in into out (both CV_8UC1, out at least in's
  // size) on the grid offset by (offsetX, offsetY) >= 0, with the tables
  // of the last Proc (the standard table of m_chromaTable before any):
  // every 8 × 8 block with at least one more row below and column to its
  // right is coded; other pixels of out are left alone. Refusals throw
  // "CBlockfix::reapplyJPEG - …" texts. Returns 1.
  int reapplyJPEG(const cv::Mat& in, cv::Mat& out, int offsetX, int offsetY);

  int m_chromaTable = 0;  // 0: the luminance table; any other value: the chrominance table
  int m_gridStep = 4;     // distance between the grid offsets, at least 1
  Ipp16u m_quantFwd[64];  // row-major tables of the last Proc
  Ipp16u m_quantInv[64];

  // The example tables of the JPEG standard, ITU-T T.81 annex K (luminance K.1,
  // chrominance K.2), in zigzag order.
  static const Ipp8u kLuminance[64];
  static const Ipp8u kChrominance[64];

 private:
  void prepareTables(int quality);
};
