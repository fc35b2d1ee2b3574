/*
 * Filters an 8-bit image by copying it into a packed buffer, building a tree of its bright
 * regions, settling an output level for each node and writing the pixels back through their nodes.
 * buildMaxTree sizes the queues and node ranges from one histogram, then starts a single flood at
 * the darkest pixel. That flood calls itself for brighter neighbours, and its calls share the
 * tree, the queues and the nodeAtLevel flags. A pixel finds its node by grey level and number, so
 * the source copy must last until the output is filled.
 */
#include "kvenhlib/AreaOpening.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ipp_copy.h"
#include "platform/ipp_core.h"

namespace {

// The C allocator, behind the primitives' failure hook so tests can make any
// allocation of the area opening fail.
void* cAlloc(size_t bytes) {
  if (kvPlatformTakeInjectedFailure()) return nullptr;
  // malloc(0) may return null, which callers would take for a failed allocation, so at least one
  // byte is requested.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* cCalloc(size_t count, size_t size) {
  if (kvPlatformTakeInjectedFailure()) return nullptr;
  return std::calloc(count == 0 ? 1 : count, size);
}

void push(HierQueue* queue, int level, uint32_t p) {
  HierQueue& q = queue[level];
  q.buffer[q.tail++] = p;
}

}  // namespace

// ---- byte images ------------------------------------------------------------------

ByteImage* createByteImage(uint32_t width, uint32_t height) {
  ByteImage* image = static_cast<ByteImage*>(cAlloc(sizeof(ByteImage)));
  if (!image) return nullptr;
  image->data = static_cast<uint8_t*>(cAlloc((size_t)width * height));
  if (!image->data) {
    std::free(image);
    return nullptr;
  }
  image->width = width;
  image->height = height;
  return image;
}

void freeByteImage(ByteImage* image) {
  if (!image) return;
  std::free(image->data);
  std::free(image);
}

// ---- hierarchical queue -----------------------------------------------------------

HierQueue* createHierQueue(uint32_t pixelCount, const uint32_t hist[256]) {
  HierQueue* queue = static_cast<HierQueue*>(cAlloc(256 * sizeof(HierQueue)));
  if (!queue) return nullptr;
  uint32_t* slots = static_cast<uint32_t*>(cCalloc(pixelCount, sizeof(uint32_t)));
  if (!slots) {
    std::free(queue);
    return nullptr;
  }
  uint32_t start = 0;
  for (int k = 0; k < 256; ++k) {
    // With hist = 3, 2, 0, … queues 0, 1 and 2 start at slots 0, 3 and 5; an empty level shares
    // its start with the next and is never pushed to.
    queue[k].buffer = slots + start;
    queue[k].head = 0;
    queue[k].tail = 0;
    start += hist[k];
  }
  return queue;
}

void freeHierQueue(HierQueue* queue) {
  if (!queue) return;
  // Queue 0 starts at slot 0, so its buffer is the pointer calloc returned; the other queues point
  // into the same block.
  std::free(queue[0].buffer);
  std::free(queue);
}

// ---- max-tree ---------------------------------------------------------------------

void freeMaxTree(MaxTree* tree) {
  if (!tree) return;
  std::free(tree->status);
  std::free(tree->levelStart);
  std::free(tree->levelCount);
  std::free(tree->nodes);
  std::free(tree);
}

int floodMaxTree(MaxTree* tree, HierQueue* queue, uint8_t nodeAtLevel[256], int h, const ByteImage* image,
                 uint32_t* area) {
  const uint32_t w = image->width;
  const uint32_t n = image->width * image->height;
  const uint8_t* f = image->data;
  int32_t* status = tree->status;
  uint32_t a = *area;
  HierQueue& qh = queue[h];
  while (qh.head != qh.tail) {
    const uint32_t p = qh.buffer[qh.head++];
    a += 1;
    // levelCount goes up only after the loop, so until then it is the number this node will have.
    status[p] = (int32_t)tree->levelCount[h];
    const uint32_t col = p % w;
    // Right, up, left, down.
    uint32_t nb[4];
    int count = 0;
    if (col + 1 < w) nb[count++] = p + 1;
    if (p >= w) nb[count++] = p - w;
    if (col > 0) nb[count++] = p - 1;
    if (p + w < n) nb[count++] = p + w;
    for (int k = 0; k < count; ++k) {
      const uint32_t q = nb[k];
      if (status[q] != -1) continue;
      const int fq = f[q];
      push(queue, fq, q);
      // Marking at push time keeps a pixel from being queued twice, so a queue cannot outgrow its
      // hist slots.
      status[q] = -2;
      nodeAtLevel[fq] = 1;
      if (fq > h) {
        // Flood the brighter structure up to this level; its area joins ours.
        uint32_t child = 0;
        // Say h = 10 and q has level 50: if that flood queues a pixel of level 30, it returns 30,
        // and the next turn floods 30 with the area so far in child. The flag at h stays set
        // meanwhile, so the descent stops at 10 at the latest. Nested calls run at strictly higher
        // levels, so the depth cannot exceed 256.
        int m = fq;
        do {
          m = floodMaxTree(tree, queue, nodeAtLevel, m, image, &child);
        } while (m != h);
        a += child;
      }
    }
  }
  tree->levelCount[h] += 1;
  MaxTreeNode& node = tree->nodes[tree->levelStart[h] + tree->levelCount[h] - 1];
  int m = h - 1;
  while (m >= 0 && !nodeAtLevel[m]) --m;
  if (m >= 0)
    node.parent = tree->levelStart[m] + tree->levelCount[m];  // the node still being flooded at m
  else
    node.parent = tree->levelStart[h] + tree->levelCount[h] - 1;
  node.area = a;
  node.level = (uint8_t)h;
  // Cleared so that a separate brighter region flooded later does not take this finished node as
  // its parent.
  nodeAtLevel[h] = 0;
  *area = a;
  return m;
}

MaxTree* buildMaxTree(const ByteImage* image) {
  if (!image || image->width == 0 || image->height == 0) return nullptr;
  const uint32_t n = image->width * image->height;
  // Zero-filled so that the pointers start null and freeMaxTree can take a half-built record.
  MaxTree* tree = static_cast<MaxTree*>(cCalloc(1, sizeof(MaxTree)));
  if (!tree) return nullptr;
  tree->status = static_cast<int32_t*>(cAlloc((size_t)n * sizeof(int32_t)));
  tree->levelStart = static_cast<uint32_t*>(cCalloc(256, sizeof(uint32_t)));
  tree->levelCount = static_cast<uint32_t*>(cCalloc(256, sizeof(uint32_t)));
  tree->nodes = static_cast<MaxTreeNode*>(cCalloc(n, sizeof(MaxTreeNode)));
  if (!tree->status || !tree->levelStart || !tree->levelCount || !tree->nodes) {
    freeMaxTree(tree);
    return nullptr;
  }
  std::memset(tree->status, 0xff, (size_t)n * sizeof(int32_t));  // −1 everywhere

  uint32_t hist[256] = {0};
  const uint8_t* f = image->data;
  for (uint32_t p = 0; p < n; ++p) ++hist[f[p]];
  for (int k = 1; k < 256; ++k) tree->levelStart[k] = tree->levelStart[k - 1] + hist[k - 1];
  HierQueue* queue = createHierQueue(n, hist);
  if (!queue) {
    freeMaxTree(tree);
    return nullptr;
  }
  uint8_t nodeAtLevel[256] = {0};

  // Start at the first pixel of the lowest level.
  uint32_t p0 = 0;
  for (uint32_t p = 1; p < n; ++p)
    if (f[p] < f[p0]) p0 = p;
  const int hmin = f[p0];
  nodeAtLevel[hmin] = 1;
  push(queue, hmin, p0);
  tree->status[p0] = -2;
  uint32_t area = 0;
  // No level below hmin is flagged, so this node becomes the root; the pixel grid is 4-connected,
  // so the one flood reaches every pixel.
  floodMaxTree(tree, queue, nodeAtLevel, hmin, image, &area);
  freeHierQueue(queue);
  return tree;
}

// ---- the filter -------------------------------------------------------------------

namespace {

// The threshold as the filter compares it: truncated toward zero to a
// 32-bit integer, then read as unsigned (a negative threshold is huge).
uint32_t thresholdOf(double area) {
  if (std::isnan(area)) return 0;
  const double t = std::trunc(area);
  if (t >= 4294967295.0) return UINT32_MAX;
  if (t <= -2147483648.0) return 0x80000000u;
  // Going through int64_t makes negatives wrap: −1 becomes 4294967295, more than any area here, so
  // the whole image drops to its lowest level. A threshold of −0.5 truncates to 0 and changes
  // nothing.
  return (uint32_t)(int64_t)t;
}

}  // namespace

int AreaOpening::apply(GIMG<unsigned char>* image) const {
  if (!image || !image->base || image->width < 1 || image->height < 1) return 0;
  const uint32_t w = (uint32_t)image->width, h = (uint32_t)image->height;
  // Node numbers are signed 32-bit: larger images cannot be indexed.
  if ((uint64_t)w * h > (uint64_t)INT32_MAX) return 7;
  const IppiSize size{image->width, image->height};

  ByteImage* src = createByteImage(w, h);
  ByteImage* dst = src ? createByteImage(w, h) : nullptr;
  if (!dst) {
    freeByteImage(src);
    return 7;
  }
  image->status = ippiCopy_8u_C1R(image->base, image->pitch, src->data, (int)w, size);
  MaxTree* tree = buildMaxTree(src);
  if (!tree) {
    freeByteImage(src);
    freeByteImage(dst);
    return 7;
  }

  // Ascending levels: a parent (always darker) is final before its children.
  const uint32_t threshold = thresholdOf(area);
  for (int level = 0; level < 256; ++level) {
    const uint32_t first = tree->levelStart[level];
    for (uint32_t j = 0; j < tree->levelCount[level]; ++j) {
      MaxTreeNode& node = tree->nodes[first + j];
      // Take a root of level 10, its child of level 50 with area 8 and a grandchild of level 200
      // with area 3: a threshold of 5 turns 200 into 50, a threshold of 10 turns both into 10.
      if (node.parent == first + j || node.area >= threshold)
        node.out = node.level;
      else
        node.out = tree->nodes[node.parent].out;
    }
  }
  const uint32_t n = w * h;
  for (uint32_t p = 0; p < n; ++p)
    dst->data[p] = tree->nodes[tree->levelStart[src->data[p]] + (uint32_t)tree->status[p]].out;

  freeMaxTree(tree);
  image->status = ippiCopy_8u_C1R(dst->data, (int)w, image->base, image->pitch, size);
  freeByteImage(src);
  freeByteImage(dst);
  return 0;
}
