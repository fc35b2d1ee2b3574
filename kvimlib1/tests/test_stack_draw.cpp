// The image stack filter and the mask drawing primitives.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvutils/kvbaseDraw.h"
#include "kvutils/kvbaseStack.h"

TEST(StackFilter, Table) {
  // Fills image i with the value i, so a filtered image can be checked through one pixel. The
  // returned pointers only borrow the images; own holds them and must outlive every use of the
  // pointers.
  auto makeStack = [](int n, std::vector<std::unique_ptr<GIMG<float>>>& own) {
    std::vector<GIMG<float>*> ptrs;
    for (int i = 0; i < n; ++i) {
      own.emplace_back(new GIMG<float>(3, 2));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) own.back()->row(y)[x] = (float)i;
      ptrs.push_back(own.back().get());
    }
    return ptrs;
  };
  const float ones[5] = {1, 1, 1, 1, 1}, identity[5] = {0, 0, 1, 0, 0};
  {
    std::vector<std::unique_ptr<GIMG<float>>> own;
    auto s = makeStack(4, own);
    // Four images cannot hold a window of five, so the call returns 0 and changes nothing.
    EXPECT_EQ(kvStackFilter5Tap32f(s.data(), 4, ones), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i]->row(1)[2], (float)i);
  }
  {
    std::vector<std::unique_ptr<GIMG<float>>> own;
    auto s = makeStack(5, own);
    kvStackFilter5Tap32f(s.data(), 5, identity);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i]->row(0)[0], (float)i);
  }
  {
    std::vector<std::unique_ptr<GIMG<float>>> own;
    auto s = makeStack(6, own);
    kvStackFilter5Tap32f(s.data(), 6, ones);
    // Images 2 and 3 become 0+1+2+3+4 = 10 and 1+2+3+4+5 = 15, while the two at each end stay as
    // they were. The sums use the original values: reading the already filtered image 2 would turn
    // 15 into 23.
    const float expect[6] = {0, 1, 10, 15, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i]->row(1)[1], expect[i]) << i;
  }
  {
    std::vector<std::unique_ptr<IMG3<float>>> own;
    std::vector<IMG3<float>*> s;
    for (int i = 0; i < 5; ++i) {
      own.emplace_back(new IMG3<float>(2, 2));
      for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 6; ++k) own.back()->row(y)[k] = (float)(k + 1);
      s.push_back(own.back().get());
    }
    const float twice[5] = {0, 0, 2, 0, 0};
    kvStackFilter5Tap32fC3(s.data(), 5, twice);
    // A row is 2 pixels of 3 interleaved floats holding 1 to 6. Index 2 goes from 3 to 6 and index
    // 5 from 6 to 12, but only in the middle image.
    EXPECT_EQ(s[2]->row(1)[2], 6.0f);
    EXPECT_EQ(s[2]->row(0)[5], 12.0f);
    EXPECT_EQ(s[1]->row(0)[5], 6.0f);
  }
}

namespace {
// A zeroed byte mask stored row by row without padding, so its width also serves as the stride in
// the calls below.
struct Mask {
  int w, h;
  std::vector<uint8_t> px;
  Mask(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
  int count() const {
    int n = 0;
    for (uint8_t v : px) n += v != 0;
    return n;
  }
  uint8_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};
}  // namespace

TEST(MaskDrawing, SpansAndDiscs) {
  Mask m(10, 5);
  // The ends may come in reverse order and both are included: 7 to 3 fills columns 3 to 7, five
  // pixels.
  EXPECT_EQ(kvFillSpan8u(m.px.data(), 10, 10, 5, 7, 3, 2, 9), 1);
  EXPECT_EQ(m.count(), 5);
  EXPECT_EQ(m.at(3, 2), 9);
  EXPECT_EQ(kvFillSpan8u(m.px.data(), 10, 10, 5, -5, -1, 2, 9), 0);
  // Row 5 is the first one below a mask of height 5, so nothing is drawn and the result is 0.
  EXPECT_EQ(kvFillSpan8u(m.px.data(), 10, 10, 5, 0, 3, 5, 9), 0);
  EXPECT_EQ(m.count(), 5);

  const struct {
    int radius, pixels;
  } discs[] = {{1, 5}, {2, 17}};
  // Radius 2 gives 17 pixels, more than the 13 that satisfy dx * dx + dy * dy <= 4, so a plain
  // distance test would not pass here.
  for (auto d : discs) {
    Mask c(9, 9);
    EXPECT_EQ(kvFillDisc8u(c.px.data(), 9, 9, 9, 4, 4, d.radius, 1), 1);
    EXPECT_EQ(c.count(), d.pixels) << d.radius;
  }
  Mask e(4, 4);
  EXPECT_EQ(kvFillDisc8u(e.px.data(), 4, 4, 4, -1, 0, 0, 1), 0);
  EXPECT_EQ(kvFillDisc8u(e.px.data(), 4, 4, 4, 1, 1, -1, 1), 0);
  EXPECT_EQ(kvFillDisc8u(e.px.data(), 4, 4, 4, 0, 0, 3, 1), 1);  // clipped at the corner
  EXPECT_EQ(e.at(3, 0), 1);
  EXPECT_EQ(e.at(3, 3), 0);
}

TEST(MaskDrawing, ThickLines) {
  Mask m(6, 4);
  EXPECT_EQ(kvDrawThickLine8u(m.px.data(), 6, 6, 4, 0, 0, 4, 2, 0, 1), 1);
  EXPECT_EQ(m.count(), 5);
  // One pixel per column; the half steps at columns 1 and 3 (0.5 and 1.5) go to the lower row
  // number.
  for (auto p : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}) EXPECT_EQ(m.at(p.first, p.second), 1);
  Mask one(6, 4);
  // A line of no length with thickness 1 covers the same 5 pixels as a disc of radius 1.
  kvDrawThickLine8u(one.px.data(), 6, 6, 4, 2, 2, 2, 2, 1, 1);
  EXPECT_EQ(one.count(), 5);
  Mask out(6, 4);
  EXPECT_EQ(kvDrawThickLine8u(out.px.data(), 6, 6, 4, -3, 1, 3, 1, 0, 1), 1);
  EXPECT_EQ(out.count(), 4);  // columns 0..3 of row 1
  Mask steep(4, 6);
  kvDrawThickLine8u(steep.px.data(), 4, 4, 6, 0, 0, 2, 5, 0, 1);
  EXPECT_EQ(steep.count(), 6);
}
