#pragma once
// Area opening of 8-bit images on a max-tree: every bright 4-connected
// structure smaller than the area threshold is lowered to the level of the
// first enclosing structure that is large enough (or to the lowest level of
// the image). Darker structures are untouched; callers handle them by
// inverting the image.
//
// The tree is built by hierarchical-queue flooding over 256 grey levels.
// Plain procedural code over heap buffers from the C allocator: every
// routine frees what it allocated, and a failed allocation is reported by a
// null record or by apply's result, never by an exception.

#include <cstdint>

#include "kvutils/IMG.h"

// Packed 8-bit image: rows back to back, the row length being the width.
struct ByteImage {
  uint32_t width;
  uint32_t height;
  uint8_t* data;
};

// One FIFO queue of pixel indices per grey level (an array of 256). All
// queues share one array of one slot per pixel: queue k + 1 starts hist[k]
// slots after queue k, so each holds exactly the pixels of its level.
struct HierQueue {
  uint32_t* buffer;
  uint32_t head;  // next entry to pop
  uint32_t tail;  // next free slot
};

struct MaxTreeNode {
  uint32_t parent;  // index in MaxTree::nodes; the root is its own parent
  uint32_t area;    // pixels of the node's connected component
  uint8_t level;
  uint8_t out;  // filtered level
};

// The node of level h with number j is nodes[levelStart[h] + j].
struct MaxTree {
  int32_t* status;        // per pixel: −1 not reached, −2 queued, else its node number within its level
  uint32_t* levelStart;   // 256 entries: prefix sums of the histogram
  uint32_t* levelCount;   // 256 entries: nodes created so far at each level
  MaxTreeNode* nodes;     // one per pixel (the worst case)
};

// Record plus width × height bytes; null (nothing left allocated) on failure.
ByteImage* createByteImage(uint32_t width, uint32_t height);
void freeByteImage(ByteImage* image);

// The 256 queues over a zero-filled array of pixelCount slots; null on failure.
HierQueue* createHierQueue(uint32_t pixelCount, const uint32_t hist[256]);
void freeHierQueue(HierQueue* queue);

// The max-tree of a non-empty image; null on failure (everything allocated
// so far is freed).
MaxTree* buildMaxTree(const ByteImage* image);
void freeMaxTree(MaxTree* tree);

// Floods the node of level h that holds the pixels queued at h, recursing
// into brighter neighbours. *area carries the area in and the node's area
// out. Returns the level of the node's parent, or −1 for the root.
int floodMaxTree(MaxTree* tree, HierQueue* queue, uint8_t nodeAtLevel[256], int h, const ByteImage* image,
                 uint32_t* area);

class AreaOpening {
 public:
  AreaOpening() = default;
  ~AreaOpening() = default;

  // Area threshold: truncated toward zero and compared as an unsigned
  // 32-bit number (a component survives when its area is at least that).
  double area = 0.0;

  // Filters the full width × height of the image (not its region of
  // interest) in place. 0 on success; 7 when a work buffer cannot be
  // allocated, the image then being unchanged.
  int apply(GIMG<unsigned char>* image) const;
};
