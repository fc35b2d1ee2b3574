#pragma once
// Tile walk over the planes of KVPImage records: one CBlockProcP1 per plane
// of a 16-bit input/output pair, plus an optional one over an 8-bit
// one-plane mask, all with one tile geometry, so the n-th tile of every
// plane covers the same pixels.
//
//   CBlockProcKVP bp;
//   bp.init(in, nullptr, out, 512, 512, true, 6, 2, 0);
//   pm.set(1.0f, bp.tileCount());
//   while (bp.getABlock()) {
//     for (int i = 0; i < bp.m_numPlane; ++i) filter(bp.m_block[i]);
//     bp.doneABlock();
//     if (!pm.progress()) break;
//   }
//
// Callers may also walk each plane's processor themselves through m_proc
// (the mask's is entry m_numPlane and is advanced only that way). The planes
// are wrapped, not copied: the records must outlive the walk.

#include <opencv2/core.hpp>

#include "KVPImage.h"
#include "kvbasecv/BlockProcP1.h"

class CBlockProcKVP {
 public:
  int m_numPlane = 0;       // image planes set up by init (1 or 3)
  CBlockProcP1 m_proc[4];   // image planes 0 .. m_numPlane - 1, then the mask
  cv::Mat m_block[4];       // current float tile of each image plane

  CBlockProcKVP() = default;
  CBlockProcKVP(const CBlockProcKVP&) = delete;
  CBlockProcKVP& operator=(const CBlockProcKVP&) = delete;
  ~CBlockProcKVP() = default;  // blocks last first, then processors last first

  // Sets up a processor per plane with the layout arguments of
  // CBlockProcP1::init. Throws a text for a pair that is not 16-bit with 1 or
  // 3 planes each, or a mask that is not one 8-bit plane (nothing set up, and
  // m_numPlane unchanged, on any failure).
  void init(const KVPImage* in_p, const KVPImage* mask_p, KVPImage* out_p, int blockW, int blockH, bool aligned,
            int overlap, int border, int mode);
  // Next tile of every image plane into m_block; false when the walk is over.
  bool getABlock();
  // Writes the current tiles back into the output planes.
  void doneABlock();
  // Tiles across × tiles down of the walk.
  int tileCount() const { return m_proc[0].m_tilesX * m_proc[0].m_tilesY; }
};
