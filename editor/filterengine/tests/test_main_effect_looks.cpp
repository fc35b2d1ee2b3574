// What the main effect's preview and its file look like: the real plug-in
// and imaging library of the build tree run the shipped "Ambrel" script on
// an image at full size, as OK renders it, and on the preview the window
// cuts from it at a zoom below 100 % (every dec-th sample, the decimation
// in its record), and the two are compared by figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "engine_test_support.h"
#include "kvimlib.h"

#include <QString>

namespace {

// An owned record, freed by the library.
struct RecordFree {
  void operator()(KVPImage* r) const { kvKVPImageDestroy(r); }
};
using Record = std::unique_ptr<KVPImage, RecordFree>;

// One plane of a 16-bit record as doubles, row by row.
struct Plane {
  int width = 0, height = 0;
  std::vector<double> v;
  double at(int x, int y) const { return v[size_t(y) * width + x]; }
};

Plane planeOf(const KVPImage& r, int k) {
  Plane p{r.width, r.height, {}};
  p.v.reserve(size_t(r.width) * r.height);
  for (int y = 0; y < r.height; ++y) {
    const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(r.plane[k]) + size_t(y) * r.pitch);
    p.v.insert(p.v.end(), row, row + r.width);
  }
  return p;
}

// The plane seen at 1/dec of its size: each dec x dec block's mean.
Plane reduced(const Plane& p, int dec) {
  Plane r{p.width / dec, p.height / dec, {}};
  r.v.assign(size_t(r.width) * r.height, 0.0);
  for (int y = 0; y < r.height * dec; ++y)
    for (int x = 0; x < r.width * dec; ++x) r.v[size_t(y / dec) * r.width + x / dec] += p.at(x, y) / (dec * dec);
  return r;
}

// A full-size picture of one grey level.
Record flat(int width, int height, short level) {
  Record r(kvKVPImageCreate(IMTYPE_16S, width, height, 3));
  if (!r) return r;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < height; ++y)
      std::fill_n(reinterpret_cast<int16_t*>(static_cast<char*>(r->plane[k]) + size_t(y) * r->pitch), width, level);
  return r;
}

// The preview the window cuts from the picture at decimation dec.
Record previewOf(const KVPImage& full, int dec) {
  Record r(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  const KVROI region{dec, 0, 0, full.width, full.height};
  if (r && kvKVPImageROIcopy(&full, &region, r.get()) != KVRC_OK) r.reset();
  return r;
}

class MainEffectLooks : public enginetest::MainEffectTest {
 protected:
  void TearDown() override {
    for (KVPImage& out : outputs)
      if (plugin) plugin->deAlloc(&out);
    MainEffectTest::TearDown();
  }

  // A preview run on input into a new output record; null when it failed.
  const KVPImage* preview(KVPImage* input) {
    outputs.emplace_back();
    engine->setupImageIO({input}, {}, {&outputs.back()});
    return engine->doFilter(filter) == KVSTEP_OK ? &outputs.back() : nullptr;
  }
  // The full-size run of OK, the last run of a test.
  const KVPImage* saved(KVPImage* input) {
    engine->setFinal();
    return preview(input);
  }

  std::deque<KVPImage> outputs;  // stay in place as more are added
};

// ---- grain at every zoom -------------------------------------------------------------

struct GrainLook {
  const char* name;
  float color, contrast, size;  // the Grain group's sliders
};

void PrintTo(const GrainLook& c, std::ostream* os) { *os << c.name; }

// Noir's grain (fine, grey), the group's defaults, and coarse grain grey
// and coloured (much of it smooth across the preview's pixels, so it is
// not simply a dec-th as strong).
const GrainLook kGrainLooks[] = {
    {"Noir", 0.0f, 0.2f, 0.15f},
    {"Defaults", 0.0f, 0.5f, 0.3f},
    {"CoarseGrey", 0.0f, 0.5f, 0.9f},
    {"CoarseColour", 1.0f, 0.5f, 0.9f},
};

class GrainAtZoom : public MainEffectLooks, public ::testing::WithParamInterface<GrainLook> {};

// Standard deviation of a plane in the middle half of each side.
double middleDeviation(const Plane& p) {
  double sum = 0, squares = 0;
  int n = 0;
  for (int y = p.height / 4; y < p.height * 3 / 4; ++y)
    for (int x = p.width / 4; x < p.width * 3 / 4; ++x) {
      sum += p.at(x, y);
      squares += p.at(x, y) * p.at(x, y);
      ++n;
    }
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// Correlation of horizontal neighbours in the middle half of each side: how
// coarse the grain is at the plane's own scale.
double neighbourCorrelation(const Plane& p) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  int n = 0;
  for (int y = p.height / 4; y < p.height * 3 / 4; ++y)
    for (int x = p.width / 4; x < p.width * 3 / 4; ++x) {
      const double a = p.at(x, y), b = p.at(x + 1, y);
      sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
      ++n;
    }
  const double cov = sxy / n - sx / n * sy / n;
  return cov / std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
}

// On a flat grey picture the preview at 1/2, 1/4 and 1/6 shows grain of the
// strength the saved file shows seen at the preview's size (area-reduced),
// and about as coarse.
TEST_P(GrainAtZoom, ThePreviewShowsTheGrainOfTheFileSeenAtItsSize) {
  const GrainLook look = GetParam();
  constexpr int kW = 720, kH = 480;
  const Record full = flat(kW, kH, 18000);
  ASSERT_TRUE(full);
  full->origImInfo = KVROI{1, 0, 0, kW, kH};
  set("Grain", "Use Grain", 1.0f);
  set("Grain", "Grain Color", look.color);
  set("Grain", "Grain Contrast", look.contrast);
  set("Grain", "Grain Size", look.size);

  const int decimations[] = {2, 4, 6};
  std::vector<Record> inputs;
  std::vector<const KVPImage*> previews;
  for (int dec : decimations) {
    inputs.push_back(previewOf(*full, dec));
    ASSERT_TRUE(inputs.back()) << dec;
    previews.push_back(preview(inputs.back().get()));
    ASSERT_NE(previews.back(), nullptr) << qPrintable(plugin->errorString());
  }
  const KVPImage* file = saved(full.get());
  ASSERT_NE(file, nullptr) << qPrintable(plugin->errorString());
  EXPECT_TRUE(capture.boxes().empty());

  for (size_t i = 0; i < previews.size(); ++i) {
    const int dec = decimations[i];
    ASSERT_EQ(previews[i]->width, kW / dec);
    for (int k = 0; k < 3; ++k) {
      const Plane seen = reduced(planeOf(*file, k), dec), made = planeOf(*previews[i], k);
      const double want = middleDeviation(seen), shown = middleDeviation(made);
      ASSERT_GT(want, 20.0) << "the file holds grain";
      const double wantCoarse = neighbourCorrelation(seen), shownCoarse = neighbourCorrelation(made);
      if (k == 0)
        std::printf("[ %s 1/%d ] grain %.0f in the preview, %.0f in the file reduced; neighbours %.2f and %.2f\n",
                    look.name, dec, shown, want, shownCoarse, wantCoarse);
      EXPECT_NEAR(shown / want, 1.0, 0.2) << "1/" << dec << ", plane " << k;
      EXPECT_NEAR(shownCoarse, wantCoarse, 0.25) << "about as coarse, 1/" << dec << ", plane " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, GrainAtZoom, ::testing::ValuesIn(kGrainLooks),
                         [](const ::testing::TestParamInfo<GrainLook>& info) { return std::string(info.param.name); });

// ---- the vignette's falloff ---------------------------------------------------------

// Where along row y, walking left from x0, the darkening of a flat picture
// of level `level` first reaches share of the full strength (-1: never).
double reachAt(const Plane& out, double level, double full, int y, int x0, double share) {
  for (int x = x0; x > 0; --x) {
    const double a = level - out.at(x, y), b = level - out.at(x - 1, y);
    if (a < share * full && b >= share * full) return x - (share * full - a) / (b - a);
  }
  return -1;
}

// The vignette's band rises from nothing to its full strength over the same
// width whether its centre is in the middle or near a side: a centre near
// the right side takes the left part beyond the band, where the whole
// strength is taken away, and the preview shows what the file holds.
TEST_F(MainEffectLooks, TheVignettesFalloffIsAsWideFromACentreNearASide) {
  constexpr int kW = 1280, kH = 854, kLevel = 24000, kRow = kH / 2;
  const Record full = flat(kW, kH, kLevel);
  ASSERT_TRUE(full);
  full->origImInfo = KVROI{1, 0, 0, kW, kH};
  set("Vignette", "Use Vignette", 1.0f);  // at the script's defaults: strength -0.5
  const double strength = 0.5 * 32767;
  const auto centreAt = [this](const char* pos) {
    engine->updateParamValue(QStringLiteral("8Vignette"), QStringLiteral("Center"), QLatin1String(pos));
  };

  outputs.emplace_back();
  engine->setupImageIO({full.get()}, {}, {&outputs.back()});
  centreAt("POS(0.5, 0.5)");
  ASSERT_EQ(engine->doFilter(filter), KVSTEP_OK) << qPrintable(plugin->errorString());
  const Plane centred = planeOf(outputs.back(), 1);
  const double centredStart = reachAt(centred, kLevel, strength, kRow, kW / 2, 0.05);
  ASSERT_GT(centredStart, 0);
  EXPECT_LT(reachAt(centred, kLevel, strength, kRow, kW / 2, 0.95), 0) << "centred, the left edge is inside the band";

  const Record small = previewOf(*full, 4);
  ASSERT_TRUE(small);
  centreAt("POS(0.9, 0.5)");
  const KVPImage* shown = preview(small.get());
  ASSERT_NE(shown, nullptr) << qPrintable(plugin->errorString());
  const KVPImage* file = saved(full.get());
  ASSERT_NE(file, nullptr) << qPrintable(plugin->errorString());
  const Plane nearSide = planeOf(*file, 1);
  const double start = reachAt(nearSide, kLevel, strength, kRow, kW * 9 / 10, 0.05);
  const double end = reachAt(nearSide, kLevel, strength, kRow, kW * 9 / 10, 0.95);
  ASSERT_GT(end, 0) << "the band ends inside the picture";
  std::printf("[ vignette ] 5 %% of the strength at x %.0f centred; at x %.0f, 95 %% at x %.0f from 0.9\n",
              centredStart, start, end);
  EXPECT_GT(start - end, 0.15 * kW) << "a gradual band, not an edge";
  // The same rise: the darkening at the same distance into the band.
  for (double into = 0; into < centredStart; into += centredStart / 4)
    EXPECT_NEAR(kLevel - centred.at(int(centredStart - into), kRow), kLevel - nearSide.at(int(start - into), kRow),
                0.02 * strength)
        << into << " px into the band";
  // Beyond it the whole strength is taken away.
  EXPECT_NEAR(kLevel - nearSide.at(int(end / 2), kRow), strength, 2);
  // The preview is the file seen at its size.
  for (int k = 0; k < 3; ++k) {
    const Plane want = reduced(planeOf(*file, k), 4), got = planeOf(*shown, k);
    ASSERT_EQ(got.width, want.width);
    double squares = 0;
    for (size_t i = 0; i < got.v.size(); ++i) squares += (got.v[i] - want.v[i]) * (got.v[i] - want.v[i]);
    EXPECT_GT(10 * std::log10(32767.0 * 32767.0 * got.v.size() / squares), 40.0) << "PSNR of plane " << k;
  }
}

}  // namespace
