#pragma once
// Tile layout rules and the threaded tile fetcher.
//
// kvTileLayoutFrac and kvTileLayoutPx cut one image dimension of `length`
// pixels into overlapping tiles for a nominal `block` size; they return the
// tile count and write the tile length and the distance between tile
// origins. Frac gives the overlap as a fraction of the block and tile lengths
// in multiples of 16 (the last tile may pass the end by up to count − 1
// pixels; callers align it to the end); Px gives it in pixels and even tile
// lengths, except a single tile, which is exactly the length.
//
// CBlockProcPmPnT is shared by the threads of one parallel loop over up to 6
// input and up to 6 output planes of 16-bit samples:
//
//   CBlockProcPmPnT bp;
//   if (!bp.init(nIn, in, nOut, out, 240, 240, 32, 12)) ...;
//   // every thread, with its own GIMG<float> tile of bp.m_tileW × bp.m_tileH:
//   int x, y;
//   while (bp.getABlockLoc(&x, &y)) {
//     bp.getABlock(x, y, k, &tile);    // samples × 1/32768
//     filter(tile);
//     bp.saveOutBlock(x, y, k, &tile); // × 32768, clamped to ±32767
//   }
//
// The walk hands out origins row by row, the last tile of a row and the last
// row aligned to the image edge, and may hand out more origins per direction
// than the layout count: loop until getABlockLoc returns 0. `init` fills the
// outputs with −32768, the mark of a sample no tile has written; a save takes
// the tile's value over marked samples and cross-fades it with what earlier
// tiles wrote across the overlap bands. The outer `discard` rows and columns
// of every tile are never written, so the outer `discard` frame of each
// output keeps the mark.
//
// Origin hand-out and write-back run inside the library's one unnamed OpenMP
// critical section, the lock of progressKick: never call either while holding
// it, and never kick the progress registry from inside them. Fetching,
// scaling and clamping run without the lock on the caller's private tile.
//
// The planes and tiles belong to the caller; no input may also be an output.
// Sizes are trusted: 0 ≤ discard, 2 · discard < overlap, tiles inside every
// plane, tile sizes above 2 · (overlap − discard).

#include "kvutils/IMG.h"

int kvTileLayoutFrac(int length, int block, float overlapFraction, int* tileLen, int* step);
int kvTileLayoutPx(int length, int block, int overlap, int* tileLen, int* step);

class CBlockProcPmPnT {
 public:
  static const int kMaxPlanes = 6;

  int m_nIn;                       // input planes, 0..6
  GIMG<short>* m_in[kMaxPlanes];   // not owned
  int m_nOut;                      // output planes, 1..6
  GIMG<short>* m_out[kMaxPlanes];  // not owned; m_out[0]'s region is the image
  int m_tileW, m_tileH;            // tile size, overlap included
  int m_stepX, m_stepY;            // distance between tile origins
  int m_tilesX, m_tilesY;          // counts of the layout rule
  int m_overlap;                   // v: overlap handed to the layout rule
  int m_discard;                   // d: margin of each tile edge never written
  int m_curX, m_curY;              // next origin; (W, H) when done
  float m_inScale;                 // 1/32768
  float m_outScale;                // 32768

  CBlockProcPmPnT();
  ~CBlockProcPmPnT() = default;

  // 1 when set up; 0 for nIn outside 0..6 or nOut outside 1..6, nothing
  // changed. Fills every output region with −32768 and lays the tiles out
  // over the region of m_out[0].
  int init(int nIn, GIMG<short>** in, int nOut, GIMG<short>** out, int blockW, int blockH, int overlap,
           int discard);
  // 1 with the next origin in (x, y); 0 when the walk is done (x, y untouched).
  int getABlockLoc(int* x, int* y);
  // Input plane `plane` at (x, y) into the tile's region: scaled by
  // m_inScale (float), or copied (16-bit). Returns 1.
  int getABlock(int x, int y, int plane, GIMG<float>* tile);
  int getABlock(int x, int y, int plane, GIMG<short>* tile);
  // Writes the tile into output plane `plane` at (x, y). The float form
  // first scales the tile by m_outScale and clamps it to ±32767 in place;
  // the 16-bit form raises −32768 to −32767 in place. Returns 1.
  int saveOutBlock(int x, int y, int plane, GIMG<float>* tile);
  int saveOutBlock(int x, int y, int plane, GIMG<short>* tile);

 private:
  template <typename T>
  void mergeLocked(int x, int y, int plane, IMG<T, 1>* tile);
};
