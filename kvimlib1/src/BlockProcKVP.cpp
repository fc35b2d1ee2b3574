/*
 * Steps the planes of an image pair through their tiles in lockstep. init checks the records and
 * gives every plane the same layout arguments; getABlock and doneABlock then alternate until a
 * plane has no tile left.
 */
#include "src/BlockProcKVP.h"

#include <cassert>
#include <vector>

#include "src/KVPImageRecord.h"

void CBlockProcKVP::init(const KVPImage* in_p, const KVPImage* mask_p, KVPImage* out_p, int blockW, int blockH,
                         bool aligned, int overlap, int border, int mode) {
  assert(in_p && out_p);
  // All three checks come before any processor is initialised, so a rejected record leaves an
  // earlier setup as it was.
  if (in_p->type != out_p->type || in_p->type != IMTYPE_16S)
    throw "CBlockProcKVP::init - in_p->type != out_p->type || in_p->type != IMTYPE_16S";
  if (in_p->numPlane != out_p->numPlane || (in_p->numPlane != 1 && in_p->numPlane != 3))
    throw "CBlockProcKVP::init - in_p->numPlane != out_p->numPlane || in_p->numPlane != 1";
  if (mask_p && (mask_p->type != IMTYPE_8U || mask_p->numPlane != 1))
    throw "CBlockProcKVP::init - mask_p->type != IMTYPE_8U || mask_p->numPlane != 1";

  // Headers over the records' planes (16-bit for the pair, 8-bit for the
  // mask; a pitch of 0 means packed rows); each processor keeps its own.
  std::vector<cv::Mat> inPlanes, outPlanes;
  wrapPlanesAsMats(in_p, inPlanes);
  wrapPlanesAsMats(out_p, outPlanes);
  const int n = in_p->numPlane;
  for (int i = 0; i < n; ++i) m_proc[i].init(inPlanes[i], outPlanes[i], blockW, blockH, aligned, overlap, border, mode);
  if (mask_p) {
    std::vector<cv::Mat> maskPlane;
    wrapPlanesAsMats(mask_p, maskPlane);
    cv::Mat none;
    // The mask takes the entry after the image planes, 1 or 3, and gets an empty output.
    // m_numPlane leaves it out, so the loops below skip it.
    m_proc[n].init(maskPlane[0], none, blockW, blockH, aligned, overlap, border, mode);
  }
  m_numPlane = n;
}

bool CBlockProcKVP::getABlock() {
  for (int i = 0; i < m_numPlane; ++i) {
    cv::Mat* tile = m_proc[i].getABlock();
    if (!tile) return false;
    // Assigning a cv::Mat shares its pixels, so filtering m_block[i] in place changes the
    // processor's own tile.
    m_block[i] = *tile;
  }
  return m_numPlane > 0;
}

void CBlockProcKVP::doneABlock() {
  for (int i = 0; i < m_numPlane; ++i) m_proc[i].doneABlock();
}
