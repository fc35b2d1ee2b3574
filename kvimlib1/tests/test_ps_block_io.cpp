// Host-layout block readers and writers: value mapping with and without the
// offset, rounding and the 16-bit clamp, edge completion of clipped blocks,
// four-sample pixels, unaccepted codes, plane slots of the rectangle reader
// and the memory probe's cap.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host_image_fixture.h"
#include "kvutils/PSBlockIO.h"
#include "platform/ipp_core.h"

namespace {
// Checks the block readers and writers against a mapping computed here on its own: kOf gives the
// size of one host unit as a float, and withOffset adds the fraction that some readers put on top.
// Tests fill a host image from a formula, run one function, and predict each float or sample from
// the same formula. Planes and at3 address separate planes and interleaved pixels alike by column,
// row and channel, so one loop can judge both layouts. Codes 1 and 3 hold three samples per pixel,
// 5 and 6 hold four with the colours in the last three, and 7 and 8 are grey.
float kOf(int type) { return (type == 3 || type == 6 || type == 8) ? 1.0f / 32768.0f : 1.0f / 256.0f; }
// The added 0.49 of a unit stays below a half, so rounding to nearest on the way out gives the
// same sample: 255 reads as 255.49 / 256 and writes back as 255.
float withOffset(unsigned s, int type) { return (float)s * kOf(type) + 0.49f * kOf(type); }

// ptr is the array of three plane pointers that the planar readers and writers take. It points
// into this same object, so a copy would still refer to the planes of the original.
struct Planes {
  GIMG<float> p0, p1, p2;
  GIMG<float>* ptr[3];
  Planes(int w, int h) : p0(w, h), p1(w, h), p2(w, h), ptr{&p0, &p1, &p2} {}
  float at(int c, int x, int y) { return ptr[c]->row(y)[x]; }
  void fill(float v) {
    for (GIMG<float>* p : ptr)
      for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) p->row(y)[x] = v;
  }
};

float at3(IMG3<float>& b, int x, int y, int c) { return b.row(y)[3 * x + c]; }

// The factors differ per axis and sample, so a shifted row, column or channel gives another value
// nearby. Results stay below 256 and so are valid for 8-bit and 16-bit codes alike.
unsigned sampleOfPixel(int x, int y, int s) { return (unsigned)((x * 7 + y * 13 + s * 61) % 256); }
}  // namespace

// ---- value mapping ----------------------------------------------------------------------

// Every reader maps one host sample as its table row says.
TEST(PSBlockIORead, SampleValuesByReader) {
  struct Case {
    const char* reader;
    int type;
    unsigned sample;
    bool offset;
  };
  // The last column tells whether the reader adds the offset. It does not follow from the type:
  // for code 7, kvPSReadGray adds it and kvPSReadBlockGray does not.
  const Case cases[] = {
      {"ReadBlockC3", 1, 0, true},         {"ReadBlockC3", 1, 255, true},
      {"ReadBlockC3", 3, 32768, true},     {"ReadRectC3", 5, 0, true},
      {"ReadRectC3", 6, 32768, true},      {"ReadBlockP3", 1, 255, true},
      {"ReadBlockP3", 3, 32768, true},     {"ReadP3", 5, 255, true},
      {"ReadP3", 6, 32768, true},          {"ReadBlockP3Ext", 1, 0, false},
      {"ReadBlockP3Ext", 6, 32768, false}, {"ReadBlockGray", 7, 0, false},
      {"ReadBlockGray", 8, 32768, false},  {"ReadGray", 7, 255, true},
      {"ReadGray", 8, 32768, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " type " + std::to_string(c.type) + " sample " + std::to_string(c.sample));
    // All samples are equal, and only the last pixel (3, 2) is checked, which a reader reaches
    // only by covering the full width and height.
    HostImg img(c.type, 4, 3);
    img.fill([&](int, int, int) { return c.sample; });
    const std::string r = c.reader;
    std::vector<float> got;
    // Starting from −1 makes a misspelt reader name in the table fail the check on the result
    // below.
    int res = -1;
    if (r == "ReadBlockC3" || r == "ReadRectC3") {
      IMG3<float> b(4, 3);
      res = r == "ReadBlockC3" ? kvPSReadBlockC3(c.type, img.data(), img.rowBytes, 4, 3, 0, 0, b)
                               : kvPSReadRectC3(c.type, img.data(), img.rowBytes, 0, 0, b);
      for (int ch = 0; ch < 3; ++ch) got.push_back(at3(b, 3, 2, ch));
    } else if (r == "ReadBlockGray" || r == "ReadGray") {
      GIMG<float> g(4, 3);
      res = r == "ReadGray" ? kvPSReadGray(c.type, img.data(), img.rowBytes, g)
                            : kvPSReadBlockGray(c.type, img.data(), img.rowBytes, 4, 3, 0, 0, g);
      got.push_back(g.row(2)[3]);
    } else {
      Planes p(4, 3);
      if (r == "ReadBlockP3") res = kvPSReadBlockP3(c.type, img.data(), img.rowBytes, 4, 3, 0, 0, p.ptr);
      if (r == "ReadBlockP3Ext") res = kvPSReadBlockP3Ext(c.type, img.data(), img.rowBytes, 4, 3, 0, 0, p.ptr);
      if (r == "ReadP3") res = kvPSReadP3(c.type, img.data(), img.rowBytes, p.ptr);
      for (int ch = 0; ch < 3; ++ch) got.push_back(p.at(ch, 3, 2));
    }
    EXPECT_EQ(res, 1);
    const float want = c.offset ? withOffset(c.sample, c.type) : (float)c.sample * kOf(c.type);
    for (float g : got) EXPECT_FLOAT_EQ(g, want);
  }
  EXPECT_FLOAT_EQ(withOffset(0, 1), 0.49f / 256.0f);
  EXPECT_FLOAT_EQ(withOffset(32768, 3), 32768.49f / 32768.0f);
}

// Writers round to nearest, saturate, clamp 16-bit samples at 32768 and
// leave the caller's floats multiplied.
TEST(PSBlockIOWrite, ValuesRoundSaturateAndClamp) {
  struct Case {
    int type;
    float value;
    unsigned want;
  };
  // At code 1, 1.0 scales to 256 and saturates at 255. At code 3, 1.5 scales to 49152, which would
  // fit 16 unsigned bits but is still held at 32768, and 2.5 scales to 81920, beyond 16 bits
  // altogether.
  const Case cases[] = {{1, 1.0f, 255},   {1, 0.998f, 255}, {1, 0.5f, 128},   {1, -0.1f, 0},
                        {3, 1.5f, 32768}, {3, 0.5f, 16384}, {3, 2.5f, 32768}, {5, 0.998f, 255},
                        {6, 1.2f, 32768}, {6, 0.25f, 8192}, {7, 0.998f, 255}, {8, 1.5f, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value));
    const bool grey = c.type == 7 || c.type == 8;
    // Grey codes have one writer. Colour codes go through three: 0 takes interleaved pixels, 1
    // takes plane objects, 2 takes bare pointers with steps and a size.
    for (int writer = 0; writer < (grey ? 1 : 3); ++writer) {
      SCOPED_TRACE(writer);
      HostImg img(c.type, 5, 2);
      // The value 77 is not expected from any case, so a sample that was skipped stands out.
      img.fill([](int, int, int) { return 77u; });
      float after = 0;
      if (grey) {
        GIMG<float> g(5, 2);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 5; ++x) g.row(y)[x] = c.value;
        ASSERT_EQ(kvPSWriteGray(g, c.type, img.data(), img.rowBytes), 1);
        after = g.row(1)[4];
      } else if (writer == 0) {
        IMG3<float> b(5, 2);
        for (int y = 0; y < 2; ++y)
          for (int i = 0; i < 15; ++i) b.row(y)[i] = c.value;
        ASSERT_EQ(kvPSWriteC3(b, c.type, img.data(), img.rowBytes), 1);
        after = b.row(1)[14];
      } else {
        Planes p(5, 2);
        p.fill(c.value);
        if (writer == 1) {
          ASSERT_EQ(kvPSWriteP3(p.ptr, c.type, img.data(), img.rowBytes), 1);
        } else {
          float* d[3] = {p.p0.data, p.p1.data, p.p2.data};
          int step[3] = {p.p0.pitch, p.p1.pitch, p.p2.pitch};
          int size[2] = {5, 2};
          ASSERT_EQ(kvPSWriteP3Ptr(d, step, size, c.type, img.data(), img.rowBytes), 1);
        }
        after = p.at(2, 4, 1);
      }
      // The scaling happens in the caller's buffer, and the clamp does not reach it: 1.5 at code 3
      // is left as 49152 though 32768 was written. Writing the same buffer twice would therefore
      // scale it twice.
      EXPECT_FLOAT_EQ(after, c.value / kOf(c.type));
      const int first = (c.type == 5 || c.type == 6) ? 1 : 0;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
          if (first) {
            ASSERT_EQ(img.at(x, y, 0), 77u);  // sample 0 of four is left alone
          }
          for (int s = first; s < img.samples; ++s) ASSERT_EQ(img.at(x, y, s), c.want) << x << "," << y << "," << s;
        }
    }
  }
}

// Reading with the offset and writing back gives every sample value again.
TEST(PSBlockIOWrite, ReadWriteRoundTripIsExact) {
  for (int type : {1, 3, 5, 6}) {
    SCOPED_TRACE(type);
    const int W = 64, H = 9;
    HostImg in(type, W, H), out(type, W, H);
    // 16-bit samples run from 0 to 32768 inclusive, hence 32769 values.
    const unsigned range = (type == 3 || type == 6) ? 32769u : 256u;
    // Pixels are numbered along the rows and multiplied by 577. Modulo 256 that is a step of 65,
    // which is odd, so the 576 pixels pass through all 256 values of an 8-bit sample.
    in.fill([&](int x, int y, int s) { return (unsigned)((x * 577 + y * 64 * 577 + s * 12345) % range); });
    out.fill([](int, int, int) { return 5u; });
    Planes p(W, H);
    ASSERT_EQ(kvPSReadP3(type, in.data(), in.rowBytes, p.ptr), 1);
    ASSERT_EQ(kvPSWriteP3(p.ptr, type, out.data(), out.rowBytes), 1);
    IMG3<float> b(W, H);
    HostImg out3(type, W, H);
    ASSERT_EQ(kvPSReadRectC3(type, in.data(), in.rowBytes, 0, 0, b), 1);
    ASSERT_EQ(kvPSWriteC3(b, type, out3.data(), out3.rowBytes), 1);
    // Sample 0 of a four-sample pixel is not compared, since the writers leave it as it was in the
    // output image.
    const int first = in.samples == 4 ? 1 : 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int s = first; s < in.samples; ++s) {
          ASSERT_EQ(out.at(x, y, s), in.at(x, y, s)) << x << "," << y << "," << s;
          ASSERT_EQ(out3.at(x, y, s), in.at(x, y, s)) << x << "," << y << "," << s;
        }
  }
}

// ---- clipped blocks ----------------------------------------------------------------------

// A 16 × 16 block at (W − 10, H − 4) copies 10 × 4 pixels; the rest repeats
// column 9 and row 3, the corner pixel (9, 3).
TEST(PSBlockIORead, ClippedBlocksRepeatTheLastColumnAndRow) {
  const int W = 40, H = 30, x = W - 10, y = H - 4;
  for (int type : {1, 3, 6, 8}) {
    SCOPED_TRACE(type);
    HostImg img(type, W, H);
    img.fill([](int px, int py, int s) { return sampleOfPixel(px, py, s); });
    const bool grey = type == 8;
    const int first = type == 6 ? 1 : 0;
    // Wrapping each reader's result in the same call shape lets one loop check interleaved, planar
    // and grey blocks. The lambdas hold references to the buffers below, so they may be called
    // only within this iteration.
    std::vector<std::function<float(int, int, int)>> blocks;  // (column, row, channel) of each reader's result
    // Runs parallel to blocks: each reader pushes one entry to both, in the same order.
    std::vector<bool> offset;
    IMG3<float> b3(16, 16);
    Planes p(16, 16), pe(16, 16);
    GIMG<float> g(16, 16);
    if (grey) {
      ASSERT_EQ(kvPSReadBlockGray(type, img.data(), img.rowBytes, W, H, x, y, g), 1);
      blocks.push_back([&](int c, int r, int) { return g.row(r)[c]; });
      offset.push_back(false);
    } else {
      // Code 6 is left to kvPSReadBlockP3Ext, as kvPSReadBlockC3 and kvPSReadBlockP3 do not take
      // four-sample pixels.
      if (type != 6) {
        ASSERT_EQ(kvPSReadBlockC3(type, img.data(), img.rowBytes, W, H, x, y, b3), 1);
        ASSERT_EQ(kvPSReadBlockP3(type, img.data(), img.rowBytes, W, H, x, y, p.ptr), 1);
        blocks.push_back([&](int c, int r, int ch) { return at3(b3, c, r, ch); });
        blocks.push_back([&](int c, int r, int ch) { return p.at(ch, c, r); });
        offset.push_back(true);
        offset.push_back(true);
      }
      ASSERT_EQ(kvPSReadBlockP3Ext(type, img.data(), img.rowBytes, W, H, x, y, pe.ptr), 1);
      blocks.push_back([&](int c, int r, int ch) { return pe.at(ch, c, r); });
      offset.push_back(false);
    }
    for (size_t k = 0; k < blocks.size(); ++k) {
      SCOPED_TRACE(k);
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
          for (int ch = 0; ch < (grey ? 1 : 3); ++ch) {
            // Block position (12, 7) lies past both edges and maps to image pixel (30 + 9, 26 + 3)
            // = (39, 29). Its first sample at code 1 is (273 + 377) % 256 = 138.
            const unsigned s = img.at(x + std::min(c, 9), y + std::min(r, 3), first + ch);
            const float want = offset[k] ? withOffset(s, type) : (float)s * kOf(type);
            ASSERT_FLOAT_EQ(blocks[k](c, r, ch), want) << c << "," << r << "," << ch;
          }
    }
  }
}

// ---- four-sample pixels ----------------------------------------------------------------------

// Codes 5 and 6 carry colours in samples 1..3: sample 0 is never read (a
// change of it changes nothing) and never written.
TEST(PSBlockIOFourSamples, SampleZeroIsSkippedAndKept) {
  for (int type : {5, 6}) {
    SCOPED_TRACE(type);
    const int W = 7, H = 5;
    HostImg img(type, W, H);
    // With 200 in every sample 0, a reader that started there would return 200 in its first
    // channel and the others shifted by one.
    img.fill([](int x, int y, int s) { return s == 0 ? 200u : sampleOfPixel(x, y, s); });
    Planes p(W, H);
    IMG3<float> b(W, H);
    ASSERT_EQ(kvPSReadP3(type, img.data(), img.rowBytes, p.ptr), 1);
    ASSERT_EQ(kvPSReadRectC3(type, img.data(), img.rowBytes, 0, 0, b), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          ASSERT_FLOAT_EQ(p.at(c, x, y), withOffset(sampleOfPixel(x, y, c + 1), type));
          ASSERT_FLOAT_EQ(at3(b, x, y, c), withOffset(sampleOfPixel(x, y, c + 1), type));
        }
    // Channel c written to sample c + 1 of every pixel.
    HostImg out(type, W, H);
    // Sample 0 differs between neighbouring pixels, so overwriting it, or copying it from a
    // neighbour, is noticed.
    out.fill([](int x, int y, int s) { return s == 0 ? 9u + x + y : 1u; });
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p.ptr[c]->row(y)[x] = (float)(10 * c + 1) * kOf(type);
    ASSERT_EQ(kvPSWriteP3(p.ptr, type, out.data(), out.rowBytes), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(out.at(x, y, 0), 9u + x + y);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c + 1), (unsigned)(10 * c + 1));
      }
  }
}

// ---- unaccepted codes ------------------------------------------------------------------------

// A code a function does not take returns 0 and leaves both sides untouched.
TEST(PSBlockIOCodes, UnacceptedCodesReturnZeroAndTouchNothing) {
  struct Case {
    const char* fn;
    int type;
  };
  // Several codes here are valid for a sibling: 5 is taken by kvPSReadRectC3 but not by
  // kvPSReadBlockC3, and 6 by kvPSReadP3 but not by kvPSReadBlockP3. The accepted set belongs to
  // each function, not to the group.
  const Case cases[] = {{"ReadBlockC3", 5}, {"ReadBlockC3", 7},    {"ReadRectC3", 7},    {"ReadBlockP3", 6},
                        {"ReadBlockP3", 2}, {"ReadBlockP3Ext", 7}, {"ReadBlockGray", 1}, {"ReadGray", 3},
                        {"ReadP3", 8},      {"ReadRectP3", 17},    {"WriteC3", 7},       {"WriteP3", 0},
                        {"WriteP3Ptr", 8},  {"WriteGray", 1},      {"WriteGray", 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.type));
    std::vector<unsigned char> host(4096, 0xab);
    IMG3<float> b(4, 4);
    Planes p(4, 4);
    GIMG<float> g(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int i = 0; i < 12; ++i) b.row(y)[i] = 0.25f;
    p.fill(0.25f);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) g.row(y)[x] = 0.25f;
    // Empty slots show whether the rectangle reader allocates planes before it has checked the
    // code; they must still be null at the end.
    GIMG<float>* slots[3] = {nullptr, nullptr, nullptr};
    float* d[3] = {p.p0.data, p.p1.data, p.p2.data};
    int step[3] = {p.p0.pitch, p.p1.pitch, p.p2.pitch};
    int size[2] = {4, 4};
    const std::string f = c.fn;
    void* h = host.data();
    // Each case matches one of the names below; −1 would remain if none did, and fail the check
    // for 0.
    int res = -1;
    if (f == "ReadBlockC3") res = kvPSReadBlockC3(c.type, h, 64, 4, 4, 0, 0, b);
    if (f == "ReadRectC3") res = kvPSReadRectC3(c.type, h, 64, 0, 0, b);
    if (f == "ReadBlockP3") res = kvPSReadBlockP3(c.type, h, 64, 4, 4, 0, 0, p.ptr);
    if (f == "ReadBlockP3Ext") res = kvPSReadBlockP3Ext(c.type, h, 64, 4, 4, 0, 0, p.ptr);
    if (f == "ReadBlockGray") res = kvPSReadBlockGray(c.type, h, 64, 4, 4, 0, 0, g);
    if (f == "ReadGray") res = kvPSReadGray(c.type, h, 64, g);
    if (f == "ReadP3") res = kvPSReadP3(c.type, h, 64, p.ptr);
    if (f == "ReadRectP3") res = kvPSReadRectP3(c.type, h, 64, 4, 4, 0, 0, 4, 4, slots);
    if (f == "WriteC3") res = kvPSWriteC3(b, c.type, h, 64);
    if (f == "WriteP3") res = kvPSWriteP3(p.ptr, c.type, h, 64);
    if (f == "WriteP3Ptr") res = kvPSWriteP3Ptr(d, step, size, c.type, h, 64);
    if (f == "WriteGray") res = kvPSWriteGray(g, c.type, h, 64);
    EXPECT_EQ(res, 0);
    for (unsigned char v : host) ASSERT_EQ(v, 0xab);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Exact comparison works because 0.25 has an exact float form. For the writers it also
        // proves that the in-place scaling has not begun when the code is refused.
        ASSERT_EQ(g.row(y)[x], 0.25f);
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_EQ(p.at(ch, x, y), 0.25f);
          ASSERT_EQ(at3(b, x, y, ch), 0.25f);
        }
      }
    for (GIMG<float>* s : slots) EXPECT_EQ(s, nullptr);
  }
}

// ---- rectangle reader -------------------------------------------------------------------------

// Slots of the right size are kept, others replaced or filled; the rectangle
// at (x, y) is read and the result is 3.
TEST(PSBlockIORectP3, ReusesMatchingPlanesAndReplacesOthers) {
  HostImg img(1, 20, 10);
  img.fill([](int x, int y, int s) { return sampleOfPixel(x, y, s); });
  GIMG<float>* keep = new GIMG<float>(6, 4);
  // The three slots cover the three situations: a plane of the right size, one that is a column
  // too narrow, and none at all.
  GIMG<float>* slots[3] = {keep, new GIMG<float>(5, 4), nullptr};
  // The rectangle spans columns 11 to 16 and rows 3 to 6 of a 20 × 10 image, so it lies fully
  // inside and no edge is repeated.
  ASSERT_EQ(kvPSReadRectP3(1, img.data(), img.rowBytes, 20, 10, 11, 3, 6, 4, slots), 3);
  EXPECT_EQ(slots[0], keep);
  for (GIMG<float>* s : slots) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->height, 4);
  }
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_FLOAT_EQ(slots[c]->row(y)[x], withOffset(sampleOfPixel(11 + x, 3 + y, c), 1));
  // A second call of the same size keeps all three.
  GIMG<float>* before[3] = {slots[0], slots[1], slots[2]};
  ASSERT_EQ(kvPSReadRectP3(1, img.data(), img.rowBytes, 20, 10, 0, 0, 6, 4, slots), 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(slots[c], before[c]);
  // Planes left in the slots belong to the caller, those made by the reader included. keep is
  // still slot 0, so it is freed here and not separately.
  for (GIMG<float>* s : slots) delete s;
}

// ---- memory probe ----------------------------------------------------------------------------

// At most eight images are made at once: a ninth allocation would fail, the
// eighth does when it is the one made to fail.
TEST(PSBlockIOProbe, MakesAtMostEightImages) {
  // A count of zero or below is no error: the probe reports success.
  EXPECT_EQ(kvBlockMemoryProbe(64, 32, 0), 1);
  EXPECT_EQ(kvBlockMemoryProbe(64, 32, -3), 1);

  // An image whose primitives allocation fails falls back to malloc, so two
  // failures in a row make its allocation throw 102.
  kvPlatformFailNextAllocs(2, 8);
  EXPECT_EQ(kvBlockMemoryProbe(64, 32, 20), 1);
  // The two failures are still pending, as nothing ran into them; clearing them keeps them from
  // hitting an unrelated allocation.
  kvPlatformFailNextAllocs(0);

  // One allocation fewer passes, so the eighth image meets both failures, the first attempt and
  // its fallback.
  kvPlatformFailNextAllocs(2, 7);
  int thrown = 0;
  try {
    kvBlockMemoryProbe(64, 32, 20);
  } catch (int e) {
    thrown = e;
  }
  // Placed after the handler so that it runs whether or not the probe threw.
  kvPlatformFailNextAllocs(0);
  EXPECT_EQ(thrown, 102);
}
