// Foreground and background colour extraction: synthetic and photo
// composites, the border and opaque pixels, the progress kicks, the failure
// codes (a process that lives through a solver failure), and its pieces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "cfmatt_fixture.h"
#include "kvimlib.h"
#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvutils/kvlibutils.h"
#include "platform/ipp_core.h"
#include "platform/mkl_sparse.h"

namespace {
using mattfix::thrownInt;

// A window: three channel planes and an alpha plane, each W × H with a
// padded pitch, with GIMG views the extraction takes.
struct Window {
  int W, H, pitch;
  std::vector<uint8_t> buf[4];  // channels 0..2, alpha
  std::unique_ptr<GIMG<unsigned char>> view[4];
  GIMG<unsigned char>* planes[3];

  Window(int w, int h) : W(w), H(h), pitch(w + 3) {
    for (int i = 0; i < 4; ++i) {
      buf[i].assign((size_t)pitch * h, 0);
      view[i].reset(new GIMG<unsigned char>(w, h, buf[i].data(), pitch));
    }
    for (int c = 0; c < 3; ++c) planes[c] = view[c].get();
  }
  uint8_t& at(int i, int x, int y) { return buf[i][(size_t)y * pitch + x]; }
  GIMG<unsigned char>* alpha() { return view[3].get(); }
  int extract(bool background) { return CompFBExtract(nullptr, planes, background, alpha()); }
};

// Red over blue through an alpha falling from 255 to 0 across the window:
// I = αF + (1 − α)B.
Window redOverBlue(int W, int H) {
  Window w(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int a = (int)std::lround(255.0 * std::min(1.0, std::max(0.0, (W - 4.0 - x) / (W - 8.0))));
      w.at(3, x, y) = (uint8_t)a;
      w.at(0, x, y) = (uint8_t)a;
      w.at(1, x, y) = 0;
      w.at(2, x, y) = (uint8_t)(255 - a);
    }
  return w;
}
}  // namespace

// The foreground comes back red wherever alpha carries it, the background
// blue wherever its share does; border pixels keep their colours; opaque
// pixels keep their observed colour.
TEST(CFMattFB, RecoversRedForegroundAndBlueBackground) {
  const int W = 30, H = 12;
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "foreground");
    Window w = redOverBlue(W, H), input = redOverBlue(W, H);
    int kicks = 0;
    const KvProgressRegistryScope progressScope;  // emptied even when an assertion ends the test
    progressInit(
        [](int, int, void* user) {
          ++*static_cast<int*>(user);
          return 1;
        },
        &kicks, 100000, 1);
    ASSERT_EQ(w.extract(background), 0);
    progressReset();
    EXPECT_EQ(kicks, 15);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int a = input.at(3, x, y);
        const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
        for (int c = 0; c < 3; ++c) {
          const int got = w.at(c, x, y), observed = input.at(c, x, y);
          if (border) {
            ASSERT_EQ(got, observed) << c << " " << x << "," << y;
          } else if (!background && a > 252) {
            EXPECT_LE(std::abs(got - observed), 1) << c << " " << x << "," << y;
          } else if (!background && a >= 26) {
            EXPECT_NEAR(got, c == 0 ? 255 : 0, 10) << c << " " << x << "," << y;
          } else if (background && a <= 229) {
            EXPECT_NEAR(got, c == 2 ? 255 : 0, 10) << c << " " << x << "," << y;
          }
        }
      }
  }
}

// Two photographs through a soft edge: the recovered foreground of the
// partial pixels is far closer to the true foreground than the observed mix.
TEST(CFMattFB, RecoversThePhotoForegroundOfAComposite) {
  const std::string dir = "/usr/share/doc/opencv-doc/examples/data/";
  const cv::Mat fg = cv::imread(dir + "fruits.jpg"), bg = cv::imread(dir + "baboon.jpg");
  ASSERT_FALSE(fg.empty());
  ASSERT_FALSE(bg.empty());
  const int W = 48, H = 40;
  Window w(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double a = std::min(1.0, std::max(0.0, (30.0 - x) / 14.0));
      w.at(3, x, y) = (uint8_t)std::lround(255 * a);
      const double al = w.at(3, x, y) / 255.0;
      const cv::Vec3b f = fg.at<cv::Vec3b>(150 + y, 150 + x), b = bg.at<cv::Vec3b>(100 + y, 100 + x);
      for (int c = 0; c < 3; ++c) w.at(c, x, y) = cv::saturate_cast<uint8_t>(al * f[2 - c] + (1 - al) * b[2 - c]);
    }
  const std::vector<uint8_t> observed[3] = {w.buf[0], w.buf[1], w.buf[2]};
  ASSERT_EQ(w.extract(false), 0);
  double errSolved = 0, errObserved = 0;
  int n = 0;
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const int a = w.at(3, x, y);
      if (a < 77 || a > 229) continue;  // partial pixels that carry foreground
      const cv::Vec3b f = fg.at<cv::Vec3b>(150 + y, 150 + x);
      for (int c = 0; c < 3; ++c) {
        errSolved += std::abs(w.at(c, x, y) - f[2 - c]);
        errObserved += std::abs(observed[c][(size_t)y * w.pitch + x] - f[2 - c]);
      }
      ++n;
    }
  ASSERT_GT(n, 100);
  EXPECT_LT(errSolved, 0.6 * errObserved);  // about 10 levels per channel against 22
}

// A window under 3×3 throws 6; an empty one, or planes of another size than
// the first, 1.
TEST(CFMattFB, WindowSizeRefusals) {
  Window w(2, 2), empty(0, 5), mismatched(8, 8);
  EXPECT_EQ(thrownInt([&] { w.extract(false); }), 6);
  EXPECT_EQ(thrownInt([&] { empty.extract(false); }), 1);
  GIMG<unsigned char> smaller(7, 8, mismatched.buf[3].data(), mismatched.pitch);
  EXPECT_EQ(thrownInt([&] { CompFBExtract(nullptr, mismatched.planes, false, &smaller); }), 1);
}

// A product that runs out of capacity ends the extraction with 10 before any
// pixel is written.
TEST(CFMattFB, ProductCapacityErrorGivesTen) {
  Window w = redOverBlue(12, 8), input = redOverBlue(12, 8);
  kvPlatformFailNextProducts(1);
  EXPECT_EQ(w.extract(false), 10);
  kvPlatformFailNextProducts(0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.buf[i], input.buf[i]);
}

// A solver that runs out of memory fails its phase: the extraction throws
// 121 with the phase's line in the error ring, the caller carries on, and
// the next extraction works. The injected failure is moved along the
// allocations until it reaches the solver (image allocations fall back to
// malloc and succeed).
TEST(CFMattFB, SolverFailureThrowsAndTheProcessLives) {
  bool hitSolver = false;
  for (int skip = 0; skip < 40 && !hitSolver; ++skip) {
    Window w = redOverBlue(12, 8);
    clearErrMsg();
    kvPlatformFailNextAllocs(1, skip);
    const int code = thrownInt([&] { EXPECT_EQ(w.extract(false), 0); });
    kvPlatformFailNextAllocs(0);
    if (code == 0) continue;
    ASSERT_EQ(code, 121);
    EXPECT_NE(std::strstr(getErrMsg(), "ERROR during symbolic factorization: -2"), nullptr);
    hitSolver = true;
  }
  EXPECT_TRUE(hitSolver);
  clearErrMsg();
  Window again = redOverBlue(12, 8);
  EXPECT_EQ(again.extract(false), 0);
}

// The transposition gives an empty column its row holding one 0.0, within
// the room of nnz + cols entries.
TEST(CFMattFB, TransposeOfAMatrixWithEmptyColumns) {
  cfmatt::Csr m;
  m.rows = 2;
  m.cols = 4;  // columns 1 and 3 are empty
  m.values = {5.0f, 6.0f, 7.0f};
  m.columns = {2, 4, 4};
  m.rowStart = {1, 3, 4};
  const cfmatt::Csr t = m.transposed();
  EXPECT_EQ(t.rows, 4);
  EXPECT_EQ(t.rowStart, (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_EQ(t.columns, (std::vector<int>{1, 1, 1, 1, 2}));
  EXPECT_EQ(t.values, (std::vector<float>{0.0f, 5.0f, 0.0f, 6.0f, 7.0f}));
}

// The alpha differences are α_p − α_{p+d} for right, down, down-right and
// up-right over the interior, 0 on the border.
TEST(CFMattFB, AlphaDifferencesFollowTheFourDirections) {
  const int W = 6, H = 5, N = W * H;
  GIMG<float> a(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) a.row(y)[x] = (float)(x * x + 7 * y * y + x * y);
  std::vector<float> g(4 * N, -1.0f);
  ASSERT_EQ(cfmatt::alphaDifferences(a, g.data()), 0);
  const int dx[4] = {1, 0, 1, 1}, dy[4] = {0, 1, 1, -1};
  for (int d = 0; d < 4; ++d)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inner = x > 0 && y > 0 && x < W - 1 && y < H - 1;
        const float want = inner ? a.row(y)[x] - a.row(y + dy[d])[x + dx[d]] : 0.0f;
        EXPECT_EQ(g[d * N + y * W + x], want) << d << " " << x << "," << y;
      }
}
