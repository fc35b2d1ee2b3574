#pragma once
// Undo history of the 8-bit mask (trimap) the user edits with brushes,
// fills and mask files. Each state is a full copy of the mask in a small
// ring of buffers allocated once for the image size: six slots, one of which
// always marks the boundary before the oldest state, so the current state
// and four earlier ones can be reached.
//
// Masks handed in must be 8-bit images of the history's size; any other
// image is refused and changes nothing.

#include <QPoint>
#include <QRect>

#include <array>
#include <memory>

class QImage;

class KvTrimapHist {
 public:
  static constexpr int kSlotCount = 32;

  // Allocates the six buffers (all null when the size is not positive or
  // memory runs out; the history then records nothing).
  KvTrimapHist(int width, int height);
  ~KvTrimapHist();
  KvTrimapHist(const KvTrimapHist&) = delete;
  KvTrimapHist& operator=(const KvTrimapHist&) = delete;

  // Forgets every state; the buffers keep their contents.
  void clearAll();
  // Records the mask as the new current state, dropping any redo chain and,
  // when the ring is full, the oldest state.
  void add(const QImage* mask);
  // 1 when an undo is possible, 2 when a redo is possible, 0 when neither.
  int status() const;
  // No state recorded (a new history, or one cleared).
  bool empty() const { return m_current == m_oldest; }
  // Number of undo steps that lead back from the current state.
  int undoDepth() const;
  // Copy the previous (next) state back into the mask; false, changing
  // nothing, when there is none or the mask does not fit.
  bool undo(QImage* mask);
  bool redo(QImage* mask);
  // Ends the redo chain at the current state.
  void clearRedos();
  // The rectangle around p in which the mask differs from the current
  // state; the empty rectangle when the row at p is unchanged.
  QRect changeRect(const QImage* mask, QPoint p) const;

  bool isAllocated() const { return m_slots[0] != nullptr; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  int stride() const { return m_stride; }
  // Buffer of slot i (null outside first..last).
  const unsigned char* slot(int i) const;
  int current() const { return m_current; }

 private:
  int next(int i) const { return i + 1 > m_last ? 0 : i + 1; }
  int previous(int i) const { return i - 1 < m_first ? m_last : i - 1; }
  bool fits(const QImage* mask) const;
  void copyIn(const QImage* mask);
  void copyOut(QImage* mask);

  int m_width;
  int m_height;
  std::array<std::unique_ptr<unsigned char[]>, kSlotCount> m_slots;
  int m_stride;
  int m_first = 0;
  int m_last = 5;
  int m_oldest = 0;
  int m_current = 0;
  int m_newest = 0;
};
