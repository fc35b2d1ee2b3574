/*
 * Keeps successive states of an 8-bit mask in preallocated slots for undo and redo. Adding a mask
 * advances the current position and copies it in; undo and redo move that position and copy the
 * stored state back out into the caller's mask. The slot at m_oldest marks the end and is never
 * undone to. A mask of another size or depth is ignored.
 */
#include "KvTrimapHist.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "kvimlibMask.h"

namespace {
// Rounds up to a multiple of 4, so 5 gives 8; 64 bits keep widths near INT_MAX from overflowing.
int64_t strideFor(int width) { return (int64_t(std::max(width, 0)) + 3) / 4 * 4; }
}  // namespace

KvTrimapHist::KvTrimapHist(int width, int height)
    : m_width(width), m_height(height), m_stride(int(std::min<int64_t>(strideFor(width), INT_MAX))) {
  const int64_t stride = strideFor(width);
  if (width > 0 && height > 0 && stride <= INT_MAX) {
    const uint64_t bytes = uint64_t(stride) * uint64_t(height);
    for (int i = m_first; i <= m_last; ++i) {
      m_slots[i].reset(new (std::nothrow) unsigned char[bytes]);
      if (!m_slots[i]) {
        // One failed allocation releases the rest, so there are either all slots or none.
        for (auto& s : m_slots) s.reset();
        break;
      }
    }
  }
  clearAll();
}

KvTrimapHist::~KvTrimapHist() = default;

void KvTrimapHist::clearAll() { m_oldest = m_current = m_newest = 0; }

const unsigned char* KvTrimapHist::slot(int i) const {
  return i >= m_first && i <= m_last ? m_slots[i].get() : nullptr;
}

bool KvTrimapHist::fits(const QImage* mask) const {
  return isAllocated() && mask && !mask->isNull() && mask->depth() == 8 && mask->width() == m_width &&
         mask->height() == m_height;
}

void KvTrimapHist::copyIn(const QImage* mask) {
  if (m_current < m_first || m_current > m_last) return;
  copyImageToImage(mask->constBits(), mask->bytesPerLine(), m_slots[m_current].get(), m_stride, m_width, m_height, 1);
}

void KvTrimapHist::copyOut(QImage* mask) {
  if (m_current < m_first || m_current > m_last) return;
  // bits() detaches a shared QImage, so other copies of the mask keep their pixels.
  copyImageToImage(m_slots[m_current].get(), m_stride, mask->bits(), mask->bytesPerLine(), m_width, m_height, 1);
}

void KvTrimapHist::add(const QImage* mask) {
  if (!fits(mask)) return;
  m_current = next(m_current);
  // When the position catches up with the oldest slot, that end moves on and the earliest state is
  // lost.
  if (m_current == m_oldest) m_oldest = next(m_oldest);
  m_newest = m_current;
  copyIn(mask);
}

int KvTrimapHist::status() const {
  if (m_oldest == m_current) return 0;
  // Bit 1 means undo is possible, bit 2 redo. One add gives 0, a second gives 1, and an undo after
  // that gives 2.
  return (m_current != m_newest ? 2 : 0) + (m_current != next(m_oldest) ? 1 : 0);
}

int KvTrimapHist::undoDepth() const {
  int depth = 0;
  for (int i = m_current; i != m_oldest && i != next(m_oldest); i = previous(i)) ++depth;
  return depth;
}

bool KvTrimapHist::undo(QImage* mask) {
  if (!(status() & 1) || !fits(mask)) return false;
  m_current = previous(m_current);
  copyOut(mask);
  return true;
}

bool KvTrimapHist::redo(QImage* mask) {
  if (!(status() & 2) || !fits(mask)) return false;
  m_current = next(m_current);
  copyOut(mask);
  return true;
}

void KvTrimapHist::clearRedos() { m_newest = m_current < 0 ? 0 : m_current; }

QRect KvTrimapHist::changeRect(const QImage* mask, QPoint p) const {
  QRect result;  // left 0, top 0, right -1, bottom -1
  if (!fits(mask)) return result;
  const unsigned char* state = m_slots[m_current].get();
  const int x0 = std::clamp(p.x(), 0, m_width - 1);
  const int y0 = std::clamp(p.y(), 0, m_height - 1);
  int minLeft = m_width;
  int maxRight = 0;

  // Compares row y in two parts around x0; true when both parts are equal.
  auto rowEqual = [&](int y) {
    const unsigned char* a = mask->constScanLine(y);
    const unsigned char* b = state + int64_t(y) * m_stride;
    int first = 0;
    while (first <= x0 && a[first] == b[first]) ++first;  // x0 + 1 when equal
    int last = m_width - 1;
    while (last >= x0 && a[last] == b[last]) --last;  // x0 - 1 when equal
    minLeft = std::min(minLeft, first);
    maxRight = std::max(maxRight, last);
    return first == x0 + 1 && last == x0 - 1;
  };

  int top = 0;
  // The search stops at the nearest equal row: with rows 4 to 9 changed and y0 = 6, top is 4 and
  // bottom 9. If row y0 itself is equal, top exceeds bottom and the result stays empty.
  for (int y = y0; y >= 0; --y) {
    if (rowEqual(y)) {
      top = y + 1;
      break;
    }
  }
  int bottom = m_height - 1;
  for (int y = y0; y < m_height; ++y) {
    if (rowEqual(y)) {
      bottom = y - 1;
      break;
    }
  }
  const int left = std::clamp(minLeft, 0, m_width - 1);
  if (maxRight >= left && bottom >= top) result = QRect(QPoint(left, top), QPoint(maxRight, bottom)).normalized();
  return result;
}
