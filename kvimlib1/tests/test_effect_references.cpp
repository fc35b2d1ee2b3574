// Reference results of the exported effects: each case renders a fixed
// 64 x 48 crop of the sample photograph and compares the output with the one
// stored under data/reference/, so a change that alters pixels is seen; the
// exported effects' outputs must also keep to the planes' range.
//
// KV_UPDATE_REFERENCES=1 writes the outputs instead of comparing (the input
// crop too, when it is missing); look at the new files and commit them with
// the change that explains them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "KVEffectParams.h"
#include "kvimlib.h"
#include "src/effecta.h"
#include "src/effectb.h"

namespace {

const std::string kRefDir = KV_TEST_DATA_DIR "/reference/";
const std::string kInputFile = kRefDir + "input_sample_64x48.png";
constexpr int kW = 64, kH = 48;

// Limits in the 15-bit range. The outputs come out bit-identical for OpenMP
// teams of 1, 2, 4 and 16 threads; the margin is for processors whose vector
// paths round the float work differently.
constexpr int kMaxDiff = 2;
constexpr double kMeanDiff = 0.05;

bool updating() {
  const char* v = std::getenv("KV_UPDATE_REFERENCES");
  return v && std::strcmp(v, "1") == 0;
}

struct RecordDeleter {
  void operator()(KVPImage* p) const { kvKVPImageDestroy(p); }
};
using Rec = std::unique_ptr<KVPImage, RecordDeleter>;

// The fixed input, 8-bit BGR. Made once from the sample photograph: a
// 320 x 240 centre crop reduced five times by area averaging (an integer
// factor, so every output pixel is the mean of a 5 x 5 block).
cv::Mat inputCrop() {
  cv::Mat crop = cv::imread(kInputFile, cv::IMREAD_COLOR);
  if (!crop.empty() || !updating()) return crop;
  const cv::Mat photo = cv::imread(KV_SHARE_DIR "/samples/sample.jpg", cv::IMREAD_COLOR);
  if (photo.empty()) return crop;
  const cv::Rect centre((photo.cols - 320) / 2, (photo.rows - 240) / 2, 320, 240);
  cv::resize(photo(centre), crop, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
  if (!cv::imwrite(kInputFile, crop, {cv::IMWRITE_PNG_COMPRESSION, 9})) return cv::Mat();
  std::printf("[ written  ] %s\n", kInputFile.c_str());
  return crop;
}

// Integer noise of about 5 % of full scale (a sum of four uniform draws from
// the standard-defined generator), so the noise cases have noise to remove
// and the result does not depend on a library's distribution code.
void addNoise(KVPImage* img, unsigned seed) {
  std::mt19937 rng(seed);
  for (int k = 0; k < img->numPlane; ++k)
    for (int y = 0; y < img->height; ++y) {
      int16_t* row = reinterpret_cast<int16_t*>(static_cast<unsigned char*>(img->plane[k]) + (size_t)y * img->pitch);
      for (int x = 0; x < img->width; ++x) {
        int n = -2048;
        for (int i = 0; i < 4; ++i) n += (int)(rng() % 1025u);
        row[x] = (int16_t)std::min(std::max(row[x] + n, 0), 32767);
      }
    }
}

// The crop as the effects receive it: R, G, B planes of 15-bit samples
// (plane count 1 gives the green plane alone).
Rec inputRecord(const cv::Mat& bgr, int planes) {
  Rec img(kvKVPImageCreate(IMTYPE_16S, bgr.cols, bgr.rows, planes));
  std::vector<cv::Mat> ch;
  cv::split(bgr, ch);
  for (int k = 0; k < planes; ++k) {
    cv::Mat plane(bgr.rows, bgr.cols, CV_16SC1, img->plane[k], img->pitch);
    ch[planes == 1 ? 1 : 2 - k].convertTo(plane, CV_16S, 128.0);
  }
  return img;
}

// An output record as a 16-bit image (channels B, G, R = planes 2, 1, 0),
// samples stored by their bits so any int16 value round-trips (8-bit planes
// widened to 16 bits).
cv::Mat asImage(const KVPImage* img) {
  std::vector<cv::Mat> ch;
  for (int k = img->numPlane - 1; k >= 0; --k) {
    if (img->type == IMTYPE_8U) {
      ch.emplace_back();
      cv::Mat(img->height, img->width, CV_8UC1, img->plane[k], img->pitch).convertTo(ch.back(), CV_16U);
      continue;
    }
    cv::Mat plane(img->height, img->width, CV_16SC1, img->plane[k], img->pitch);
    ch.push_back(cv::Mat(plane.rows, plane.cols, CV_16UC1));
    std::memcpy(ch.back().data, plane.clone().data, plane.total() * 2);
  }
  cv::Mat out;
  cv::merge(ch, out);
  return out;
}

int16_t sampleAt(const cv::Mat& m, int y, int x, int c) {
  const uint16_t bits = m.ptr<uint16_t>(y)[x * m.channels() + c];
  int16_t v;
  std::memcpy(&v, &bits, 2);
  return v;
}

// Compares an output with its reference; the message names the case, the
// largest and mean difference and the first differing sample.
::testing::AssertionResult matchesReference(const std::string& name, const cv::Mat& got, const cv::Mat& want) {
  if (want.empty()) return ::testing::AssertionFailure() << name << ": no reference (KV_UPDATE_REFERENCES=1 writes it)";
  if (got.size() != want.size() || got.channels() != want.channels() || want.depth() != CV_16U)
    return ::testing::AssertionFailure() << name << ": output " << got.cols << "x" << got.rows << "x" << got.channels()
                                         << ", reference " << want.cols << "x" << want.rows << "x" << want.channels()
                                         << " (depth " << want.depth() << ")";
  const int C = got.channels();
  long long sum = 0;
  int maxDiff = 0, fx = -1, fy = -1, fc = -1, mx = -1, my = -1;
  for (int y = 0; y < got.rows; ++y)
    for (int x = 0; x < got.cols; ++x)
      for (int c = 0; c < C; ++c) {
        const int d = std::abs(sampleAt(got, y, x, c) - sampleAt(want, y, x, c));
        sum += d;
        if (d > maxDiff) maxDiff = d, mx = x, my = y;
        if (d && fx < 0) fx = x, fy = y, fc = c;
      }
  const double mean = (double)sum / ((double)got.total() * C);
  if (maxDiff <= kMaxDiff && mean < kMeanDiff) return ::testing::AssertionSuccess();
  char stats[160];
  std::snprintf(stats, sizeof stats, "max |diff| %d (limit %d, at x %d, y %d), mean |diff| %.4f (limit %.2f)", maxDiff,
                kMaxDiff, mx, my, mean, kMeanDiff);
  return ::testing::AssertionFailure() << name << ": " << stats << "; first difference at x " << fx << ", y " << fy
                                       << ", plane " << C - 1 - fc << ": " << sampleAt(got, fy, fx, fc) << " against "
                                       << sampleAt(want, fy, fx, fc);
}

// 16-bit planes hold 0..32767: how many samples of a 16-bit record fall
// below, and the lowest.
::testing::AssertionResult samplesInRange(const std::string& name, const KVPImage* img) {
  if (img->type != IMTYPE_16S) return ::testing::AssertionSuccess();
  int below = 0, least = 0;
  for (int k = 0; k < img->numPlane; ++k)
    for (int y = 0; y < img->height; ++y) {
      const int16_t* row = reinterpret_cast<const int16_t*>(static_cast<const unsigned char*>(img->plane[k]) +
                                                            (size_t)y * img->pitch);
      for (int x = 0; x < img->width; ++x)
        if (row[x] < 0) ++below, least = std::min(least, (int)row[x]);
    }
  if (!below) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << below << " samples below 0 (down to " << least << ")";
}

// What a 16-bit output may hold: the exported effects keep to the planes'
// range 0..32767; the creative-effect functions saturate to the whole 16-bit
// range and keep what their tone and warp steps take below 0.
enum class Samples { InRange, Saturated };

// Writes (when updating) or checks one case's output against the reference
// file `ref` (a case may share another case's reference; only the case that
// owns the file writes it).
void checkOrWrite(const std::string& name, const std::string& ref, const KVPImage* out,
                  Samples samples = Samples::InRange) {
  if (samples == Samples::InRange) {
    EXPECT_TRUE(samplesInRange(name, out));
  }
  const cv::Mat got = asImage(out);
  const std::string file = kRefDir + ref + ".png";
  if (updating() && name == ref) {
    ASSERT_TRUE(cv::imwrite(file, got, {cv::IMWRITE_PNG_COMPRESSION, 9})) << file;
    std::printf("[ written  ] %s\n", file.c_str());
    return;
  }
  EXPECT_TRUE(matchesReference(name, got, cv::imread(file, cv::IMREAD_UNCHANGED))) << file;
}

// The main effect's record as the plug-in builds it from its default map
// for a region whose longer side is 64.
Amb50Params defaultRecord() {
  Amb50Params p{};
  p.regions = kW / 4.0f;
  p.highlight = 0.02f;
  p.shadow = 0.02f;
  p.threshold = 0.15f;
  p.radius = 25;
  p.boost = 1;
  p.strength = 1;
  p.sharpen = 1;
  p.satRegions = kW / 1.0f;
  p.saturation = 1;
  p.satBoost = 1;
  p.amount = 1 - 0.75f;
  return p;
}

struct AmbCase {
  const char* name;
  int decimation;  // 2: a preview at half scale
  bool noisy;      // the input carries added noise
  std::function<void(Amb50Params&)> set;
};

const AmbCase kAmbCases[] = {
    {"amb50_defaults", 1, false, [](Amb50Params&) {}},
    {"amb50_exposure_detail", 1, false,
     [](Amb50Params& p) {
       p.mode = 1;
       p.adaptExp = 0.6f;
       p.regions = 12;
       p.contrast = 0.3f;
       p.brightness = 0.3f;
       p.highlight = 0.05f;
       p.shadow = 0.05f;
       p.threshold = 0.2f;
       p.radius = 10;
       p.boost = 0.7f;
       p.strength = 1.5f;
       p.sharpen = 1.5f;
     }},
    {"amb50_colour_saturation", 1, false,
     [](Amb50Params& p) {
       p.adaptExp = 0.3f;
       p.adaptSat = 0.7f;
       p.satRegions = 24;
       p.saturation = 1.6f;
       p.satBoost = 0.5f;
       p.hue = 0.03f;
     }},
    {"amb50_noise_preview", 2, true,
     [](Amb50Params& p) {
       p.suppression = 0.8f;
       p.useDenoise = 1;
     }},
    {"amb50_noise_full", 1, true,
     [](Amb50Params& p) {
       p.suppression = 0.8f;
       p.useDenoise = 1;
     }},
};

class EffectReference : public ::testing::Test {
 protected:
  void SetUp() override {
    crop_ = inputCrop();
    ASSERT_FALSE(crop_.empty()) << "no input " << kInputFile << " (KV_UPDATE_REFERENCES=1 makes it from "
                                << KV_SHARE_DIR "/samples/sample.jpg)";
    ASSERT_EQ(crop_.size(), cv::Size(kW, kH));
    if (updating()) std::printf("[ updating ] KV_UPDATE_REFERENCES=1: writing outputs, not comparing\n");
  }
  // A creative effect on the colour crop: it changes the image, and its
  // output is the reference `name`.
  void checkCreativeCase(const char* name, const std::function<int(KVPImage*, KVPImage*)>& run) {
    SCOPED_TRACE(name);
    Rec in = inputRecord(crop_, 3), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    ASSERT_EQ(run(in.get(), out.get()), 1) << getErrMsg();
    EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (3.0 * kW * kH), 50.0);
    checkOrWrite(name, name, out.get(), Samples::Saturated);
  }
  cv::Mat crop_;
};

}  // namespace

TEST_F(EffectReference, AdaptiveExposureCases) {
  std::vector<cv::Mat> outputs;
  for (const AmbCase& c : kAmbCases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, 3);
    if (c.noisy) addNoise(in.get(), 7);
    in->origImInfo = KVROI{c.decimation, 0, 0, kW * c.decimation, kH * c.decimation};
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    Amb50Params p = defaultRecord();
    c.set(p);
    void* slot = nullptr;
    const int rc = kvAmbrelAmb50(&slot, nullptr, in.get(), out.get(), &p);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    // Every case but the defaults reaches a stage that changes the image
    // (guards against writing a reference of a case that no longer does).
    if (std::strcmp(c.name, "amb50_defaults") != 0) {
      EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (3.0 * kW * kH), 300.0);
    }
    outputs.push_back(asImage(out.get()));
    checkOrWrite(c.name, c.name, out.get());
  }
  // The full-size noise step (the full denoiser) is not the preview's pass.
  ASSERT_EQ(outputs.size(), 5u);
  EXPECT_GT(cv::norm(outputs[3], outputs[4], cv::NORM_L1) / (3.0 * kW * kH), 300.0);
}

// The finish effect copies its input whatever its record holds (the plug-in
// sends 0); a one-plane input is copied as it is.
TEST_F(EffectReference, FinishCases) {
  const struct {
    const char* name;
    const char* reference;
    int planes;
    int32_t value;
  } cases[] = {{"finish_rgb", "finish_rgb", 3, 0},
               {"finish_rgb_value1", "finish_rgb", 3, 1},
               {"finish_one_plane", "finish_one_plane", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, c.planes);
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, c.planes));
    const FinishParams fp{c.value};
    void* slot = nullptr;
    const int rc = kvcFinish(&slot, in.get(), out.get(), &fp);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite(c.name, c.reference, out.get());
  }
}

// The curve effects: an S-curve from the curve tool on every plane (as the
// plug-in sends it), the same curve on the green plane only, and the grey
// effect on one plane.
TEST_F(EffectReference, CurveCases) {
  const int tool[][2] = {{0, 0}, {64, 48}, {128, 128}, {192, 214}, {255, 255}};
  const int n = (int)(sizeof tool / sizeof tool[0]);
  const struct {
    const char* name;
    int mask;
  } cases[] = {{"curve_rgb", 7}, {"curve_green", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurveParams p;
    std::memset(&p, 0, sizeof p);
    for (int ch = 0; ch < 3; ++ch) {
      p.counts[ch] = n;
      for (int j = 0; j < n; ++j) {
        p.levels[ch][j] = (int16_t)(tool[j][0] * 128);
        p.values[ch][j] = (int16_t)(tool[j][1] * 128);
      }
    }
    p.channelMask = c.mask;
    Rec in = inputRecord(crop_, 3);
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    void* slot = nullptr;
    const int rc = kvbCurving(&slot, nullptr, in.get(), out.get(), &p, 3);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get());
  }
  GrayCurveParams g;
  std::memset(&g, 0, sizeof g);
  g.count = n;
  for (int j = 0; j < n; ++j) {
    g.levels[j] = (int16_t)(tool[j][0] * 128);
    g.values[j] = (int16_t)(32767 - tool[j][1] * 128);  // inverted S-curve
  }
  Rec in = inputRecord(crop_, 1);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  void* slot = nullptr;
  const int rc = kvgCurving(&slot, nullptr, in.get(), out.get(), &g);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  checkOrWrite("curve_grey_inverted", "curve_grey_inverted", out.get());
}

// The detail effects: the colour effect smoothing and boosting, the grey
// effect boosting plane 0 of a colour image (the plug-in's layer makers), at
// full size and in a half-scale preview.
TEST_F(EffectReference, DetailCases) {
  const struct {
    const char* name;
    bool colour;
    float level1;
    int decimation;
  } cases[] = {{"details_rgb_smooth", true, 0.0f, 1},
               {"details_rgb_boost", true, 0.6f, 1},
               {"details_rgb_boost_preview", true, 0.6f, 2},
               {"details_grey_boost", false, 1.5f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, 3);
    in->origImInfo = KVROI{c.decimation, 0, 0, kW * c.decimation, kH * c.decimation};
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    const DetailParams p{c.level1, 0.0f};
    void* slot = nullptr;
    const int rc = c.colour ? kvcDetails(&slot, nullptr, in.get(), out.get(), &p)
                            : kvgDetails(&slot, nullptr, in.get(), out.get(), &p);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (3.0 * kW * kH), 20.0);
    checkOrWrite(c.name, c.name, out.get());
  }
}

namespace {
// One effect call on the crop with `planes` planes, a fresh slot each.
struct RenderCase {
  const char* name;
  int planes;
  std::function<int(void**, KVPImage*, KVPImage*)> run;
};

void renderAndCheck(const cv::Mat& crop, const RenderCase& c) {
  SCOPED_TRACE(c.name);
  Rec in = inputRecord(crop, c.planes), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, c.planes));
  void* slot = nullptr;
  const int rc = c.run(&slot, in.get(), out.get());
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  checkOrWrite(c.name, c.name, out.get());
}
}  // namespace

// The tone adjustments: a dodge layer on the colour image, brightness and
// contrast on one plane, and separate gains above and below mid-grey.
TEST_F(EffectReference, AdjustmentCases) {
  const BrightContrastParams dodge{0.15f, 0.2f, 0.0f};
  const GrayBrightContrastParams grey{0.0f, -0.1f, 0.3f, 0.0f, 0.0f};
  const AwabParams awab{0.4f, -0.3f};
  const RenderCase cases[] = {
      {"adjust_rgb_dodge", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvcAdjustment(s, nullptr, i, o, &dodge); }},
      {"adjust_grey", 1, [&](void** s, KVPImage* i, KVPImage* o) { return kvgAdjustment(s, nullptr, i, o, &grey); }},
      {"awab_grey", 1, [&](void** s, KVPImage* i, KVPImage* o) { return kvgAWAB(s, nullptr, i, o, &awab); }},
  };
  for (const RenderCase& c : cases) renderAndCheck(crop_, c);
}

// A burn layer blended over the image through a soft round mask, at full
// size and inverted in a half-scale preview (the mask is then averaged over
// 2 x 2 blocks), and the same layer merged with a constant opacity.
TEST_F(EffectReference, LayerBlendAndMergeCases) {
  const struct {
    const char* name;
    int decimation;
    bool invert;
  } cases[] = {{"layer_blend_soft", 1, false}, {"layer_blend_inverted_preview", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int d = c.decimation;
    Rec base = inputRecord(crop_, 3), layer(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    base->origImInfo = KVROI{d, 0, 0, kW * d, kH * d};
    const BrightContrastParams burn{-0.2f, 0.3f, 0.0f};
    void* adjustSlot = nullptr;
    int rc = kvcAdjustment(&adjustSlot, nullptr, base.get(), layer.get(), &burn);
    effectStateFree(static_cast<EffectState*>(adjustSlot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    Rec mask(kvKVPImageCreate(IMTYPE_8U, kW * d, kH * d, 1));
    cv::Mat m(kH * d, kW * d, CV_8UC1, mask->plane[0], (size_t)mask->pitch);
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x) {
        const double r = std::hypot(x - 0.4 * m.cols, y - 0.5 * m.rows) / (0.45 * m.cols);
        m.at<uchar>(y, x) = cv::saturate_cast<uchar>(255.0 * (1.0 - r));
      }
    LayerBlendParams p;
    std::memset(&p, 0, sizeof p);
    p.opacity = 0.85f;
    p.invertMask = c.invert ? 1 : 0;
    p.maskROI = KVROI{1, 0, 0, kW * d, kH * d};
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    void* slot = nullptr;
    rc = kvbLayerBlend(&slot, nullptr, base.get(), layer.get(), mask.get(), out.get(), &p);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get());
    if (d != 1) continue;
    const MergeBrushParams mp{0.35f};
    Rec merged(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    slot = nullptr;
    rc = kvbMergeBrush(&slot, nullptr, base.get(), layer.get(), nullptr, merged.get(), &mp);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite("merge_brush", "merge_brush", merged.get());
  }
}

// The tone effects: posterize of one plane (plain and smoothed), a warm and
// cool two-tone tint, and a four-colour gradient map.
TEST_F(EffectReference, ToneCases) {
  const PosterizeParams bands{4, 0.0f, 0}, smoothBands{5, 0.2f, 0};
  const TwoToneParams tint{0.8f, 210, 0.5f, 40, 0.6f, -0.2f};
  QuadToneParams quad;
  std::memset(&quad, 0, sizeof quad);
  const float red[4] = {0.05f, 0.6f, 0.95f, 1.0f}, green[4] = {0.0f, 0.3f, 0.8f, 1.0f},
              blue[4] = {0.25f, 0.2f, 0.5f, 0.95f}, pos[4] = {0.1f, 0.45f, 0.75f, 1.0f};
  std::memcpy(quad.cHue, red, sizeof red);
  std::memcpy(quad.cSat, green, sizeof green);
  std::memcpy(quad.cVal, blue, sizeof blue);
  std::memcpy(quad.cPos, pos, sizeof pos);
  quad.numOfColors = 4;
  const RenderCase cases[] = {
      {"posterize_grey", 1, [&](void** s, KVPImage* i, KVPImage* o) { return kvgPosterize(s, nullptr, i, o, &bands); }},
      {"posterize_grey_smooth", 1,
       [&](void** s, KVPImage* i, KVPImage* o) { return kvgPosterize(s, nullptr, i, o, &smoothBands); }},
      {"twotone_rgb", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvcTwoTone(s, nullptr, i, o, &tint); }},
      {"quadtone_rgb", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvcQuadTone(s, nullptr, i, o, &quad); }},
  };
  for (const RenderCase& c : cases) renderAndCheck(crop_, c);
}

// The colour temperature of a warm light, the grey of a red filter and the
// colour brought back into it, and a coloured frame.
TEST_F(EffectReference, ColourAndBorderCases) {
  const TemperatureParams warm{0.0f, 3800.0f};
  Rgb2GrayParams red;
  std::memset(&red, 0, sizeof red);
  red.filterHue = 10;
  red.filterStrength = 0.7f;
  red.gain = 1.1f;
  BorderParams frame;
  std::memset(&frame, 0, sizeof frame);
  frame.borderSize = 1.5f;
  frame.rValue = 30000;
  frame.gValue = 21000;
  frame.bValue = 9000;
  const RenderCase cases[] = {
      {"temperature_warm", 3,
       [&](void** s, KVPImage* i, KVPImage* o) { return kvcTemperature(s, nullptr, i, o, &warm); }},
      {"rgb2gray_red_filter", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvRGB2Gray(s, nullptr, i, o, &red); }},
      {"border_colour", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvbAddBorder(s, nullptr, i, o, &frame); }},
  };
  for (const RenderCase& c : cases) renderAndCheck(crop_, c);

  Rec in = inputRecord(crop_, 3), grey(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1)), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  void* slot = nullptr;
  int rc = kvRGB2Gray(&slot, nullptr, in.get(), grey.get(), &red);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  const Gray2RgbParams colour{0.6f};
  slot = nullptr;
  rc = kvGray2RGB(&slot, nullptr, grey.get(), out.get(), &colour);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  checkOrWrite("gray2rgb_colour", "gray2rgb_colour", out.get());
}

// The creative mask adjustment on a mask made of the crop's green plane:
// spread, tone and feather at full size, and the same in a half-scale preview.
TEST_F(EffectReference, MaskAdjustCases) {
  std::vector<cv::Mat> bgr;
  cv::split(crop_, bgr);
  const struct {
    const char* name;
    int decimation;
  } cases[] = {{"mask_adjust", 1}, {"mask_adjust_preview", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int d = c.decimation;
    Rec mask(kvKVPImageCreate(IMTYPE_8U, kW / d, kH / d, 1));
    cv::Mat plane(kH / d, kW / d, CV_8UC1, mask->plane[0], (size_t)mask->pitch);
    cv::resize(bgr[1], plane, plane.size(), 0, 0, cv::INTER_AREA);
    mask->origImInfo = KVROI{d, 0, 0, kW, kH};
    Rec out(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
    const int rc = effecta::kvMaskAdjust(nullptr, mask.get(), out.get(), 0.15f, 0.7f, 3.0f, 1.3f, -10, 20, 240);
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get());
  }
}

// A darkening vignette off-centre with burns of the left and bottom edges,
// at full size and in a half-scale preview (the same small mask scaled to
// the region).
TEST_F(EffectReference, VignetteCases) {
  VignetteParams p;
  std::memset(&p, 0, sizeof p);
  p.strengthLeft = 0.35f;
  p.sizeLeft = 0.25f;
  p.transitionLeft = 0.1f;
  p.strengthBottom = -0.2f;
  p.sizeBottom = 0.3f;
  p.vignettePosX = 0.55f;
  p.vignettePosY = 0.45f;
  p.vignetteStrength = -0.75f;
  p.vignetteSize = 0.7f;
  p.vignetteRoundness = 0.3f;
  p.vignetteFreeParam1 = 0.04f;
  const struct {
    const char* name;
    int decimation;
  } cases[] = {{"vignette_burn", 1}, {"vignette_burn_preview", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, 3), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    in->origImInfo = KVROI{c.decimation, 0, 0, kW * c.decimation, kH * c.decimation};
    void* slot = nullptr;
    const int rc = kvbBurnEdgeAndVignette(&slot, nullptr, in.get(), out.get(), &p);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get());
  }
}

// The simplify effect: flattening with a saturation change, the Y/Cb/Cr
// pass with the luminance layer and darker lines, and lighter common lines
// in a half-scale preview; then the grey adaptive exposure on the green
// plane.
TEST_F(EffectReference, SimplifyAndGreyExposureCases) {
  SimplifyParams flat{};
  flat.simplifyStrength = 0.6f;
  flat.simplifySize = 0.5f;
  flat.contrast = 1.1f;
  flat.brightness = 0.02f;
  flat.saturation = 1.2f;
  flat.saturationExponent = 0.8f;
  SimplifyParams lines = flat;
  lines.colourSpace = 1;
  lines.secondPassStrength = 0.5f;
  lines.secondPassFactor = 1.2f;
  lines.secondPassUpper = 200;
  lines.secondPassLower = 4;
  lines.secondPassLimit = 0.1f;
  lines.edgeMode = 1;
  lines.edgeArea = 4;
  lines.edgeStrength = 1.0f;
  lines.edgeFactor = 8;
  lines.edgeLength = 6;
  lines.edgeWidth = 1;
  SimplifyParams lighter = lines;
  lighter.edgeMode = 1004;
  const struct {
    const char* name;
    const SimplifyParams* p;
    int decimation;
  } cases[] = {{"simplify_rgb", &flat, 1}, {"simplify_ycc_lines", &lines, 1}, {"simplify_lighter_preview", &lighter, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, 3);
    in->origImInfo = KVROI{c.decimation, 0, 0, kW * c.decimation, kH * c.decimation};
    Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    void* slot = nullptr;
    const int rc = kvRGBSimplify(&slot, nullptr, in.get(), out.get(), c.p);
    effectStateFree(static_cast<EffectState*>(slot));
    ASSERT_EQ(rc, 1) << getErrMsg();
    EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (3.0 * kW * kH), 100.0);
    checkOrWrite(c.name, c.name, out.get());
  }
  GrayExposureParams g{};
  g.exposureAmount = 0.5f;
  g.regionSize = 8;
  g.lcValue1 = 1.0f;
  g.lcValue2 = 0.0f;
  g.lcValue3 = 0.02f;  // the equaliser's output reaches up to 1 - 0.02
  g.lcValue4 = 0.02f;
  g.lcSwitch = 1;
  g.lcValue5 = 0.1f;
  g.lcSize = 16;
  g.lcValue6 = 1.5f;
  g.lcValue7 = 0.8f;
  Rec in = inputRecord(crop_, 1);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  void* slot = nullptr;
  const int rc = kvGrayAdaptiveExposureDetail(&slot, nullptr, in.get(), out.get(), &g);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (1.0 * kW * kH), 100.0);
  checkOrWrite("grey_exposure", "grey_exposure", out.get());
}

// A soft round 8-bit mask of the given size (the layer blend cases' shape).
Rec roundMask(int w, int h) {
  Rec mask(kvKVPImageCreate(IMTYPE_8U, w, h, 1));
  cv::Mat m(h, w, CV_8UC1, mask->plane[0], (size_t)mask->pitch);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x - 0.4 * w, y - 0.5 * h) / (0.45 * w);
      m.at<uchar>(y, x) = cv::saturate_cast<uchar>(255.0 * (1.0 - r));
    }
  return mask;
}

// The creative blends: the crop over its negative through a soft round
// mask, and the layer blend of the negative back over the crop in a
// half-scale preview, inverted.
TEST_F(EffectReference, CreativeBlendCases) {
  Rec in = inputRecord(crop_, 3), negative = inputRecord(crop_, 3);
  for (int k = 0; k < 3; ++k) {
    cv::Mat p(kH, kW, CV_16SC1, negative->plane[k], (size_t)negative->pitch);
    cv::subtract(cv::Scalar(32767), p, p);
  }
  Rec mask = roundMask(kW, kH);
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvAlphaBlend(nullptr, in.get(), negative.get(), mask.get(), out.get()), 1) << getErrMsg();
  checkOrWrite("alpha_blend", "alpha_blend", out.get(), Samples::Saturated);

  Rec previewIn(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), previewPre(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  const KVROI half{2, 0, 0, kW, kH};
  ASSERT_EQ(kvKVPImageROIcopy(negative.get(), &half, previewIn.get()), 1);
  ASSERT_EQ(kvKVPImageROIcopy(in.get(), &half, previewPre.get()), 1);
  ASSERT_EQ(effecta::kvLayerBlend(nullptr, previewIn.get(), out.get(), previewPre.get(), mask.get(), 0, 0.8f, true), 1)
      << getErrMsg();
  checkOrWrite("creative_layer_blend_preview", "creative_layer_blend_preview", out.get(), Samples::Saturated);
}

// The black-and-white working image of the crop, an S-curve on its value
// plane turned back into RGB, its grey by luma and its colour reference.
TEST_F(EffectReference, BWPipelineCases) {
  Rec in = inputRecord(crop_, 3), hsv(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvBWPrepare(nullptr, in.get(), hsv.get()), 1) << getErrMsg();
  checkOrWrite("bw_prepare", "bw_prepare", hsv.get(), Samples::Saturated);
  const float levels[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, values[5] = {0.0f, 0.15f, 0.5f, 0.88f, 1.0f};
  Rec curved(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), rgb(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvBWCurving(nullptr, hsv.get(), curved.get(), levels, values, 5), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWFinish(nullptr, curved.get(), rgb.get()), 1) << getErrMsg();
  checkOrWrite("bw_curving_finished", "bw_curving_finished", rgb.get(), Samples::Saturated);

  // Grey by luma, and the colour reference the first conversion builds.
  KvTempImage reference;
  Rec grey(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvBWConversion(nullptr, hsv.get(), grey.get(), reference.get(), 0, 0), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWFinish(nullptr, grey.get(), rgb.get()), 1) << getErrMsg();
  checkOrWrite("bw_conversion_luma", "bw_conversion_luma", rgb.get(), Samples::Saturated);
  checkOrWrite("bw_colour_reference", "bw_colour_reference", reference.get(), Samples::Saturated);
}

// The black-and-white looks on the crop's grey working image (by luma):
// split toning, a three-stop tone map, posterize, edge burn, a white
// border, six hue ranges and a coloured filter by the colour reference, and
// the colour brought back in a mask, in a half-scale preview too for the
// placed ones.
TEST_F(EffectReference, BWLookCases) {
  Rec rgb = inputRecord(crop_, 3), hsv(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  Rec grey(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  KvTempImage reference;
  ASSERT_EQ(effecta::kvBWPrepare(nullptr, rgb.get(), hsv.get()), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWConversion(nullptr, hsv.get(), grey.get(), reference.get(), 0, 0), 1) << getErrMsg();
  const float hues[3] = {0.6f, 0.08f, 0.15f}, sats[3] = {0.4f, 0.3f, 0.1f}, vals[3] = {0.2f, 0.6f, 0.95f},
              pos[3] = {0.15f, 0.55f, 0.9f};
  const float strength[4] = {0.4f, 0.2f, 0.3f, 0.5f}, size[4] = {0.25f, 0.2f, 0.3f, 0.15f},
              transition[4] = {0.1f, 0.0f, 0.2f, 0.05f};
  // Reds and yellows lighter, blues darker; the colour brought back in a
  // soft round mask over the full image, in a half-scale preview.
  const float amounts[6] = {0.6f, 0.3f, 0, 0, -0.5f, 0}, centres[6] = {0, 5461, 10922, 16383, 21844, 27305},
              widths[6] = {1800, 1800, 1800, 1800, 1800, 1800};
  Rec mask = roundMask(kW, kH), colourHalf(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  const KVROI half{2, 0, 0, kW, kH};
  ASSERT_EQ(kvKVPImageROIcopy(hsv.get(), &half, colourHalf.get()), 1);
  const struct {
    const char* name;
    int decimation;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"bw_tone_adjust", 1,
       [](KVPImage* i, KVPImage* o) { return effecta::kvBWToneAdjust(nullptr, i, o, 0.9f, 30, 0.4f, 210, 0.3f, 0.2f); }},
      {"bw_tone_mapping", 1,
       [&](KVPImage* i, KVPImage* o) { return effecta::kvBWToneMapping(nullptr, i, o, hues, sats, vals, pos, 3); }},
      {"bw_posterize", 1, [](KVPImage* i, KVPImage* o) { return effecta::kvBWPosterize(nullptr, i, o, 5, 0.3f); }},
      {"bw_edge_burn", 1,
       [&](KVPImage* i, KVPImage* o) { return effecta::kvBWEdgeBurn(nullptr, i, o, strength, size, transition); }},
      {"bw_edge_burn_preview", 2,
       [&](KVPImage* i, KVPImage* o) { return effecta::kvBWEdgeBurn(nullptr, i, o, strength, size, transition); }},
      {"bw_border_preview", 2,
       [](KVPImage* i, KVPImage* o) { return effecta::kvBWBorder(nullptr, i, o, 1, 0.5f, 0, 0, 0); }},
      {"bw_six_colour", 1,
       [&](KVPImage* i, KVPImage* o) {
         return effecta::kvBW6ColorChannelAdjust(nullptr, i, o, reference.get(), 0, amounts, centres, widths);
       }},
      {"bw_colour_filter", 1,
       [&](KVPImage* i, KVPImage* o) { return effecta::kvBWColorFilter(nullptr, i, o, reference.get(), 200, 0.6f); }},
      {"bw_sc_adjust_preview", 2,
       [&](KVPImage* i, KVPImage* o) {
         return effecta::kvBWSCAdjust(nullptr, i, o, mask.get(), colourHalf.get(), false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each look gets its own copy: some use their input as scratch.
    Rec in(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    const KVROI scale{c.decimation, 0, 0, kW, kH};
    ASSERT_EQ(kvKVPImageROIcopy(grey.get(), &scale, in.get()), 1);
    ASSERT_EQ(c.run(in.get(), out.get()), 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get(), Samples::Saturated);
  }
}

// The creative tone and detail effects on the crop (and its green plane
// where the effect also takes one plane), a half-scale preview for the ones
// that scale with the decimation.
TEST_F(EffectReference, CreativeToneDetailCases) {
  const struct {
    const char* name;
    int planes, decimation;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"creative_brightness_contrast", 3, 1,
       [](KVPImage* i, KVPImage* o) { return effecta::kvBrightnessContrast(nullptr, i, o, 1.3f, -0.08f); }},
      {"creative_adjustment_curve", 3, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvAdjustment(nullptr, i, o, 0, 0.25f, 0.3f, 0.2f, -0.1f, 0.4f, 0.2f, 0.15f, 0.1f, 0.3f);
       }},
      {"creative_adjustment_linear_grey", 1, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvAdjustment(nullptr, i, o, 1, 1.2f, -0.05f, 0, 0, 0, 0, 0, 0, 0);
       }},
      {"creative_adaptive_exposure", 3, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvAdaptiveExposure(nullptr, i, o, 0.6f, 4, 1.0f, 0.0f, 0.02f, 0.02f, 0.4f);
       }},
      {"creative_adaptive_exposure_grey_preview", 1, 2,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvAdaptiveExposure(nullptr, i, o, 0.8f, 3, 1.0f, 0.2f, 0.03f, 0.03f, 0, 1, 0.1f, 12, 1.3f,
                                            0.9f);
       }},
      {"creative_hls_adjust", 3, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvHLSColorSpaceAdjust(nullptr, i, o, 3000.0f, 3000.0f, 0.3f, 0.4f, 20.0f);
       }},
      {"creative_sharpen_detail", 3, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvSharpenDetail(nullptr, i, nullptr, o, 1.5f, 1.3f, 0.3f, 0.05f, 0.2f, 0.3f);
       }},
      {"creative_sharpen_detail_grey_preview", 1, 2,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvSharpenDetail(nullptr, i, nullptr, o, 2.0f, 1.2f, 0.0f, 0.05f, -0.2f, -0.5f);
       }},
      {"creative_simplify", 3, 1,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvSimplify(nullptr, i, o, 0, 1, 0.5f, 0.3f, 0.2f, 0.1f, 0.3f, 0.2f, 0.3f, 0.5f, 30, 8, 0.2f,
                                    2, 20.0f, 0.8f, 3.0f, 4.0f, 2.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec full = inputRecord(crop_, c.planes);
    Rec in(kvKVPImageCreate(IMTYPE_16S, 0, 0, c.planes)), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, c.planes));
    const KVROI scale{c.decimation, 0, 0, kW, kH};
    ASSERT_EQ(kvKVPImageROIcopy(full.get(), &scale, in.get()), 1);
    ASSERT_EQ(c.run(in.get(), out.get()), 1) << getErrMsg();
    // Each case changes the image (a reference of a case that no longer
    // does is not written).
    EXPECT_GT(cv::norm(asImage(in.get()), asImage(out.get()), cv::NORM_L1) / (1.0 * c.planes * in->width * in->height),
              50.0);
    checkOrWrite(c.name, c.name, out.get(), Samples::Saturated);
  }
}

// The lens effects: an aperture with a colour fringe, one reworked, the lens
// blur and the depth-of-field blur under a ramp across the crop, and the
// chromatic aberration.
TEST_F(EffectReference, CreativeLensCases) {
  Rec aperture(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvLensAperture(nullptr, aperture.get(), 15, 6, 0.3f, 10.0f, 0.2f, 0.3f), 1) << getErrMsg();
  checkOrWrite("creative_lens_aperture", "creative_lens_aperture", aperture.get(), Samples::Saturated);
  Rec reworked(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvLensAperture(nullptr, reworked.get(), 15, 5, 0.0f, 0.0f, 0.0f, 0.0f), 1);
  ASSERT_EQ(effecta::kvModifierAperture(nullptr, reworked.get(), 20.0f, 0.4f, 0.5f), 1) << getErrMsg();
  checkOrWrite("creative_modifier_aperture", "creative_modifier_aperture", reworked.get(), Samples::Saturated);
  Rec ramp(kvKVPImageCreate(IMTYPE_8U, kW, kH, 1));
  cv::Mat m(kH, kW, CV_8UC1, ramp->plane[0], (size_t)ramp->pitch);
  for (int x = 0; x < kW; ++x) m.col(x).setTo(255 * x / (kW - 1));
  const struct {
    const char* name;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"creative_lens_blur",
       [&](KVPImage* i, KVPImage* o) {
         return effecta::kvLensBlur(nullptr, i, o, ramp.get(), aperture.get(), 0.6f, 0.5f, 0.8f, 0);
       }},
      {"creative_lens_blur_dof",
       [&](KVPImage* i, KVPImage* o) {
         return effecta::kvLensBlurDOF(nullptr, i, o, ramp.get(), aperture.get(), 120, 60.0f, 0.5f, 0.7f, 0.5f, 0.8f);
       }},
      {"creative_chromatic_aberration",
       [](KVPImage* i, KVPImage* o) { return effecta::kvChromaticAberration(nullptr, i, o, 0.7f); }},
  };
  for (const auto& c : cases) checkCreativeCase(c.name, c.run);
}

// The creative warps on the crop: both distortion models, a trail of motion
// blur, the fish-eye bulge and a four-facet prism.
TEST_F(EffectReference, CreativeWarpCases) {
  Rec work(kvKVPImageCreate(IMTYPE_8U, kW, kH, 1));
  const struct {
    const char* name;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"creative_geom_radial",
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvGeomDistortion(nullptr, i, o, 0, 30, 26, 0.4f, 0.3f, 1.1f, 1.0f);
       }},
      {"creative_geom_decentering",
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvGeomDistortion(nullptr, i, o, 2, 30, 26, 0.6f, -0.4f, 1.0f, 1.0f);
       }},
      {"creative_motion_trail",
       [](KVPImage* i, KVPImage* o) { return effecta::kvMotionBlur(nullptr, i, o, 4, 20, 30, 24, 30); }},
      {"creative_fish_eye",
       [](KVPImage* i, KVPImage* o) { return effecta::kvFishEyeDistortion(nullptr, i, o, 1, 0.6f, 26, 20); }},
      {"creative_split_prism",
       [&](KVPImage* i, KVPImage* o) {
         return effecta::kvSplitPrism(nullptr, i, o, work.get(), 24, 32, 0.25f, 4, 15.0f, 2.0f, 0);
       }},
  };
  for (const auto& c : cases) checkCreativeCase(c.name, c.run);
}

// A glow of the crop and simulated grain over it, at full size and the
// grain in a half-scale preview (twice the noise frequency, each octave
// weighted by what halving the full-size grain leaves of it).
TEST_F(EffectReference, DiffusionAndGrainCases) {
  DiffusionParams glow;
  std::memset(&glow, 0, sizeof glow);
  glow.softness = 0.5f;
  for (int k = 0; k < 3; ++k) glow.lightLevel[k] = 0.3f;
  glow.diffusionLevel = 0.6f;
  const SimGrainParams grain{0.5f, 0.4f, 1.0f, 0.0f, 0.0f};
  const RenderCase cases[] = {
      {"diffusion_glow", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvcDiffusion(s, nullptr, i, o, &glow); }},
      {"simgrain", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvcAddSimGrain(s, nullptr, i, o, &grain); }},
  };
  for (const RenderCase& c : cases) renderAndCheck(crop_, c);
  Rec in = inputRecord(crop_, 3), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  in->origImInfo = KVROI{2, 0, 0, kW * 2, kH * 2};
  void* slot = nullptr;
  const int rc = kvcAddSimGrain(&slot, nullptr, in.get(), out.get(), &grain);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  checkOrWrite("simgrain_preview", "simgrain_preview", out.get());
}

// The colour-selective adjustment of the crop's grey copy: reds and
// yellows lifted, blues lowered, by the crop's own hues.
TEST_F(EffectReference, ColourSelectiveCases) {
  Rec colour = inputRecord(crop_, 3), grey(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  Rgb2GrayParams gp;
  std::memset(&gp, 0, sizeof gp);
  gp.gain = 1.0f;
  void* slot = nullptr;
  int rc = kvRGB2Gray(&slot, nullptr, colour.get(), grey.get(), &gp);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  const ColorSelectiveParams p{0.8f, 0.3f, 0.0f, 0.0f, -0.6f, 0.0f};
  Rec out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  slot = nullptr;
  rc = kvgColorSelectiveAdjust(&slot, nullptr, grey.get(), out.get(), &p);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  EXPECT_GT(cv::norm(asImage(grey.get()), asImage(out.get()), cv::NORM_L1) / (1.0 * kW * kH), 100.0);
  checkOrWrite("colour_selective", "colour_selective", out.get());
}

// The creative filters on the crop: a glow, a vignette and a colour filter
// through a soft round mask, grain, and the dehaze hue turn.
TEST_F(EffectReference, CreativeFilterCases) {
  Rec mask = roundMask(kW, kH);
  const float balance[3] = {0.4f, 0.25f, 0.1f}, gain[3] = {0.9f, 0.7f, 0.5f}, level[3] = {0.05f, 0.1f, 0.2f};
  const struct {
    const char* name;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"creative_diffusion",
       [&](KVPImage* i, KVPImage* o) { return effecta::kvDiffusion(nullptr, i, o, 0.5f, balance, 0, 0.6f); }},
      {"creative_vignette",
       [&](KVPImage* i, KVPImage* o) { return effecta::kvVignette(nullptr, i, mask.get(), o, 0.3f); }},
      {"creative_grain", [](KVPImage* i, KVPImage* o) { return effecta::kvAddGrain(nullptr, i, o, 0, 0.5f, 1.5f); }},
      {"creative_colour_filter",
       [&](KVPImage* i, KVPImage* o) { return effecta::kvColorFiltering(nullptr, i, o, mask.get(), gain, level); }},
      {"creative_dehaze", [&](KVPImage* i, KVPImage* o) { return effecta::kvDehaze(nullptr, i, o, mask.get()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in = inputRecord(crop_, 3), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
    ASSERT_EQ(c.run(in.get(), out.get()), 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get(), Samples::Saturated);
  }
}

// The mask generators for records of the crop's size: a preview at
// decimation 10 of a 640 x 480 image (drawn at 533 x 400) and a full-size
// cut of it at (300, 200).
TEST_F(EffectReference, MaskGeneratorCases) {
  const KVROI preview{10, 0, 0, 640, 480}, cut{1, 300, 200, 640, 480};
  const struct {
    const char* name;
    KVROI info;
    std::function<int(KVPImage*, KVPImage*)> run;
  } cases[] = {
      {"mask_gradient_preview", preview,
       [](KVPImage* i, KVPImage* o) { return effecta::kvGradientMaskGen(nullptr, i, o, 0, 100, 80, 400, 500, 0, false); }},
      {"mask_gradient_cut", cut,
       [](KVPImage* i, KVPImage* o) { return effecta::kvGradientMaskGen(nullptr, i, o, 0, 100, 80, 400, 500, 0, true); }},
      {"mask_natural_spot_preview", preview,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvNaturalMaskGen(nullptr, i, o, 0, 220, 300, 0.25f, 0, 0.5f, 0.35f, false);
       }},
      {"mask_natural_band_cut", cut,
       [](KVPImage* i, KVPImage* o) {
         return effecta::kvNaturalMaskGen(nullptr, i, o, 1, 220, 300, 0.02f, 30, 0.03f, 1, false);
       }},
      {"mask_vignette_preview", preview,
       [](KVPImage* i, KVPImage* o) { return effecta::kvVignetteMaskGen(nullptr, i, o, 0, 0.7f, 0.15f, 0.6f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec in(kvKVPImageCreate(IMTYPE_8U, kW, kH, 1)), out(kvKVPImageCreate(IMTYPE_8U, 0, 0, 1));
    in->origImInfo = c.info;
    ASSERT_EQ(c.run(in.get(), out.get()), 1) << getErrMsg();
    checkOrWrite(c.name, c.name, out.get());
  }
}

// Motion blur along a rotation about a point left of the middle and along a
// straight trail, and a three-facet split prism on a ring.
TEST_F(EffectReference, MotionBlurAndSplitPrismCases) {
  const MotionBlurParams rotation{0, 25, 26, 20, 0}, trail{4, 40, 0, 0, 30};
  SplitPrismParams prism;
  std::memset(&prism, 0, sizeof prism);
  prism.centreX = 32;
  prism.centreY = 24;
  prism.facetSpacing = 0.15f;
  prism.facetCount = 3;
  prism.softness = 1.0f;
  const RenderCase cases[] = {
      {"motion_blur_rotation", 3,
       [&](void** s, KVPImage* i, KVPImage* o) { return kvbMotionBlur(s, nullptr, i, o, &rotation); }},
      {"motion_blur_trail", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvbMotionBlur(s, nullptr, i, o, &trail); }},
      {"split_prism_ring", 3, [&](void** s, KVPImage* i, KVPImage* o) { return kvbSplitPrism(s, nullptr, i, o, &prism); }},
  };
  for (const RenderCase& c : cases) renderAndCheck(crop_, c);
}

// Film grain from the shipped textures: on the crop's green plane, and on
// the value plane of its black-and-white working image (turned back into
// RGB); the simulated grain of that image.
TEST_F(EffectReference, FilmGrainCases) {
  const std::string folder = KV_BUILD_DIR "/share/Ambrel 5/Grain";
  Rec grey = inputRecord(crop_, 1), out(kvKVPImageCreate(IMTYPE_16S, 0, 0, 1));
  const AddGrainParams p{12, 0.8f, 2};
  void* slot = nullptr;
  const int rc = kvgAddGrain(&slot, nullptr, grey.get(), out.get(), folder.c_str(), &p);
  effectStateFree(static_cast<EffectState*>(slot));
  ASSERT_EQ(rc, 1) << getErrMsg();
  checkOrWrite("grain_grey", "grain_grey", out.get());

  Rec rgb = inputRecord(crop_, 3), hsv(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  Rec grained(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3)), back(kvKVPImageCreate(IMTYPE_16S, 0, 0, 3));
  ASSERT_EQ(effecta::kvBWPrepare(nullptr, rgb.get(), hsv.get()), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWAddGrain(nullptr, hsv.get(), grained.get(), 6, 0.8f, 2, folder.c_str()), 1) << getErrMsg();
  ASSERT_EQ(effecta::kvBWFinish(nullptr, grained.get(), back.get()), 1) << getErrMsg();
  checkOrWrite("bw_grain_finished", "bw_grain_finished", back.get(), Samples::Saturated);
  ASSERT_EQ(effecta::kvBWAddSimGrain(nullptr, hsv.get(), grained.get()), 1) << getErrMsg();
  checkOrWrite("bw_simgrain", "bw_simgrain", grained.get(), Samples::Saturated);
}

// The comparison itself: a case that differs says where and by how much.
TEST(EffectReferenceCompare, MessageNamesCaseDifferencesAndFirstPixel) {
  cv::Mat want(4, 5, CV_16UC3, cv::Scalar(1000, 2000, 3000)), got = want.clone();
  EXPECT_TRUE(matchesReference("same", got, want));
  got.at<cv::Vec3w>(0, 1)[0] += 2;  // within the limits
  EXPECT_TRUE(matchesReference("small", got, want));
  got.at<cv::Vec3w>(2, 3)[2] -= 9;  // plane 0 (red) at x 3, y 2
  const ::testing::AssertionResult r = matchesReference("case_x", got, want);
  ASSERT_FALSE(r);
  EXPECT_STREQ(
      r.message(),
      "case_x: max |diff| 9 (limit 2, at x 3, y 2), mean |diff| 0.1833 (limit 0.05); first difference at x 1, y 0, "
      "plane 2: 1002 against 1000");
  EXPECT_FALSE(matchesReference("missing", got, cv::Mat()));
  EXPECT_FALSE(matchesReference("shape", got, want(cv::Rect(0, 0, 4, 4)).clone()));
}
