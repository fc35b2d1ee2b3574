// The mask history: ring of six buffers, reachable states, redo chain,
// stride, the changed rectangle, and masks that do not fit.

#include <gtest/gtest.h>

#include <QImage>

#include "mainwindow/KvTrimapHist.h"

namespace {

// An 8-bit mask filled with one value.
QImage maskOf(int width, int height, int value) {
  QImage m(width, height, QImage::Format_Grayscale8);
  m.fill(value);
  return m;
}

int valueAt(const QImage& m, int x, int y) { return m.constScanLine(y)[x]; }

TEST(MaskHistory, SixSlotsAllocatedAndStrideRoundedToFour) {
  struct Case {
    int width, stride;
  } cases[] = {{10, 12}, {12, 12}, {1, 4}, {13, 16}};
  for (const Case& c : cases) {
    KvTrimapHist h(c.width, 3);
    EXPECT_EQ(h.stride(), c.stride) << c.width;
    for (int i = 0; i < KvTrimapHist::kSlotCount; ++i)
      EXPECT_EQ(h.slot(i) != nullptr, i <= 5) << "slot " << i;
  }
}

TEST(MaskHistory, UndoRedoSequenceRestoresStoredStates) {
  KvTrimapHist h(10, 4);  // stride 12 against the image's own 12-byte rows
  QImage mask = maskOf(10, 4, 0);
  EXPECT_EQ(h.status(), 0);
  h.add(&(mask = maskOf(10, 4, 11)));
  EXPECT_EQ(h.status(), 0);  // the base state alone
  EXPECT_FALSE(h.undo(&mask));
  h.add(&(mask = maskOf(10, 4, 22)));
  EXPECT_EQ(h.status(), 1);
  mask.fill(99);  // an edit not recorded yet
  ASSERT_TRUE(h.undo(&mask));
  EXPECT_EQ(h.status(), 2);
  EXPECT_EQ(valueAt(mask, 9, 3), 11);
  ASSERT_TRUE(h.redo(&mask));
  EXPECT_EQ(h.status(), 1);
  EXPECT_EQ(valueAt(mask, 0, 0), 22);
  EXPECT_FALSE(h.redo(&mask));

  // Add after an undo drops the redo chain.
  ASSERT_TRUE(h.undo(&mask));
  h.add(&(mask = maskOf(10, 4, 33)));
  EXPECT_EQ(h.status(), 1);
  EXPECT_FALSE(h.redo(&mask));
  ASSERT_TRUE(h.undo(&mask));
  EXPECT_EQ(valueAt(mask, 5, 2), 11);
}

TEST(MaskHistory, SevenAddsLeaveFiveReachableStates) {
  KvTrimapHist h(7, 5);
  QImage mask;
  for (int v = 1; v <= 7; ++v) h.add(&(mask = maskOf(7, 5, v * 10)));
  for (int expected : {60, 50, 40, 30}) {
    ASSERT_TRUE(h.undo(&mask));
    EXPECT_EQ(valueAt(mask, 6, 4), expected);
  }
  EXPECT_FALSE(h.undo(&mask));  // the fifth undo: state 2 was overwritten
  EXPECT_EQ(valueAt(mask, 0, 0), 30);
  EXPECT_EQ(h.status(), 2);
  for (int expected : {40, 50, 60, 70}) {
    ASSERT_TRUE(h.redo(&mask));
    EXPECT_EQ(valueAt(mask, 3, 2), expected);
  }
  EXPECT_EQ(h.status(), 1);
}

// How many undo steps lead back from the current state, across the ring's
// wrap: what the window keeps undoable of a brush's edits.
TEST(MaskHistory, UndoDepthCountsTheStepsBackAcrossTheWrap) {
  KvTrimapHist h(4, 4);
  QImage mask = maskOf(4, 4, 0);
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.undoDepth(), 0);
  const int depths[] = {0, 1, 2, 3, 4, 4, 4};  // after each of seven adds
  for (int i = 0; i < 7; ++i) {
    h.add(&(mask = maskOf(4, 4, i)));
    EXPECT_FALSE(h.empty());
    EXPECT_EQ(h.undoDepth(), depths[i]) << "after add " << i + 1;
  }
  ASSERT_TRUE(h.undo(&mask));
  EXPECT_EQ(h.undoDepth(), 3);
  h.clearAll();
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.undoDepth(), 0);
}

TEST(MaskHistory, ClearAllAndClearRedos) {
  KvTrimapHist h(4, 4);
  QImage mask;
  for (int v = 1; v <= 3; ++v) h.add(&(mask = maskOf(4, 4, v)));
  ASSERT_TRUE(h.undo(&mask));
  EXPECT_EQ(h.status(), 3);
  h.clearRedos();
  EXPECT_EQ(h.status(), 1);
  h.clearAll();
  EXPECT_EQ(h.status(), 0);
  EXPECT_FALSE(h.undo(&mask));
}

TEST(MaskHistory, ChangeRectFindsTheChangedBlockAroundThePoint) {
  KvTrimapHist h(20, 10);
  QImage mask = maskOf(20, 10, 126);
  h.add(&mask);
  // Rows 3 to 5 changed in columns 4 to 12; row 8 changed too, apart.
  for (int y = 3; y <= 5; ++y)
    for (int x = 4; x <= 12; ++x) mask.scanLine(y)[x] = 255;
  mask.scanLine(8)[2] = 1;

  struct Case {
    QPoint p;
    QRect expected;
  } cases[] = {
      {QPoint(8, 4), QRect(QPoint(4, 3), QPoint(12, 5))},
      // Clamped to column 0: the left part is column 0 alone, so the left
      // edge stays next to the point.
      {QPoint(-5, 3), QRect(QPoint(1, 3), QPoint(12, 5))},
      {QPoint(8, 1), QRect()},                               // the row at p is unchanged
      {QPoint(8, 7), QRect()},
      // Clamped to the last column, which is unchanged: the right edge
      // stays next to the point.
      {QPoint(30, 8), QRect(QPoint(2, 8), QPoint(18, 8))},
  };
  for (const Case& c : cases) EXPECT_EQ(h.changeRect(&mask, c.p), c.expected) << c.p.x() << "," << c.p.y();
  // Unchanged mask: nothing.
  const QImage same = maskOf(20, 10, 126);
  EXPECT_EQ(h.changeRect(&same, QPoint(8, 4)), QRect());
}

TEST(MaskHistory, MasksThatDoNotFitAreRefused) {
  KvTrimapHist h(8, 8);
  QImage mask = maskOf(8, 8, 5);
  h.add(&mask);
  h.add(&mask);
  const QImage wrongSize = maskOf(9, 8, 1);
  const QImage wrongDepth(8, 8, QImage::Format_ARGB32);
  h.add(&wrongSize);
  h.add(&wrongDepth);
  h.add(nullptr);
  EXPECT_EQ(h.status(), 1);  // nothing recorded
  QImage small = maskOf(4, 4, 0);
  EXPECT_FALSE(h.undo(&small));
  EXPECT_FALSE(h.undo(nullptr));
  EXPECT_EQ(h.status(), 1);
  EXPECT_EQ(h.changeRect(&wrongSize, QPoint(1, 1)), QRect());

  // No size, no buffers, nothing recorded.
  KvTrimapHist empty(0, 5);
  EXPECT_FALSE(empty.isAllocated());
  QImage none;
  empty.add(&none);
  EXPECT_EQ(empty.status(), 0);
}

}  // namespace
