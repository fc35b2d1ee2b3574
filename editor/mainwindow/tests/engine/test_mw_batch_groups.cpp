// The main effect's further groups in batch: a preset that switches a group
// on runs that group's plug-in step after the main step (or on the image
// alone), and each step takes the previous step's output. Built headless on
// a small 16-bit image with the build tree's script and the real plug-in.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine_test_support.h"

using namespace mwengine;

namespace {

const QString kSample = QStringLiteral(KV_SHARE_DIR "/Ambrel 5/Presets/Sample/Sample.vpp");
constexpr int kWidth = 64, kHeight = 48;

bool installed() { return mainEffectBuilt() && QFileInfo(kSample).exists(); }

// The bundled sample preset with the main groups switched off (unless
// `mainOn`) and the named groups' lines replaced by the given attributes.
QByteArray presetWith(const QMap<QString, QString>& groups, bool mainOn = false) {
  QFile file(kSample);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QString text = QString::fromUtf8(file.readAll());
  if (!mainOn)
    for (const char* use : {"Use_Adaptive_Exposure", "Use_Details", "Use_Color"})
      text.replace(QStringLiteral("%1=\"1000\"").arg(QLatin1String(use)),
                   QStringLiteral("%1=\"0\"").arg(QLatin1String(use)));
  for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
    const QRegularExpression line(QStringLiteral("<Parameters PARAM_GROUP=\"%1\"[^>]*/>").arg(it.key()));
    text.replace(line, QStringLiteral("<Parameters PARAM_GROUP=\"%1\" %2/>").arg(it.key(), it.value()));
  }
  return text.toUtf8();
}

// Runs the preset in batch on the fixture's planes; false when it failed.
bool runBatch(WindowFixture& f, const QByteArray& preset) {
  f.build(false);
  const QString path = f.writeFile(QStringLiteral("groups.vpp"), preset);
  if (!f.window->readPresetFile(path)) return false;
  f.window->setDefaultParams();
  if (f.window->doPreProcessing(3)) f.window->okForPixdeck();
  return f.reports(kvErrApplyFailed) == 0 && f.window->resultCode == 0;
}

int at(const WindowFixture& f, int plane, int x, int y) { return f.planes->data[plane][size_t(y) * kWidth + x]; }
int orig(const WindowFixture& f, int plane, int x, int y) { return f.original[plane][size_t(y) * kWidth + x]; }

// Standard deviation of a plane over the pixels outside the fixture's block.
double spreadOutsideBlock(const WindowFixture& f, int plane) {
  double sum = 0, sq = 0;
  int n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x > kWidth / 4 && x < kWidth / 2 && y > kHeight / 4 && y < kHeight / 2) continue;
      const double v = at(f, plane, x, y);
      sum += v;
      sq += v * v;
      ++n;
    }
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, sq / n - mean * mean));
}

struct GroupCase {
  const char* name;
  QMap<QString, QString> groups;
  bool mainOn;
  std::function<void(const WindowFixture&)> check;
};

const QString kBorderRed =
    QStringLiteral("Use_Border=\"1000\" Tool=\"RGB(255, 0, 0)\" Pick_from_Image=\"RGB(0, 0, 0)\" Size=\"250\"");

// Border size 0.25 is a quarter of the shorter side's sixteenths: 3 pixels.
void expectRedFrame(const WindowFixture& f) {
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(at(f, p, 0, 0), p == 0 ? 32766 : 0);
    EXPECT_EQ(at(f, p, kWidth - 1, kHeight - 2), p == 0 ? 32766 : 0);
    EXPECT_EQ(at(f, p, 2, kHeight / 2), p == 0 ? 32766 : 0);
  }
}

const GroupCase kCases[] = {
    {"border", {{QStringLiteral("7Border"), kBorderRed}}, false,
     [](const WindowFixture& f) {
       expectRedFrame(f);
       for (int p = 0; p < 3; ++p)
         EXPECT_EQ(at(f, p, kWidth / 2, kHeight * 3 / 4), orig(f, p, kWidth / 2, kHeight * 3 / 4));
       EXPECT_NE(at(f, 0, 3, kHeight / 2), 32766) << "inside the frame";
     }},
    {"vignette darkens the corners, not the centre",
     {{QStringLiteral("8Vignette"),
       QStringLiteral("Use_Vignette=\"1000\" Center=\"POS(0, 0)\" Vignette_Strength=\"-800\" Vignette_Size=\"500\" "
                      "Vignette_Transition=\"200\" Vignette_Curvature=\"0\"")}},
     false,
     [](const WindowFixture& f) {
       for (int p = 0; p < 3; ++p) {
         SCOPED_TRACE(p);
         EXPECT_LT(at(f, p, 0, 0), orig(f, p, 0, 0) * 0.7);
         EXPECT_LT(at(f, p, kWidth - 1, kHeight - 1), orig(f, p, kWidth - 1, kHeight - 1) * 0.7);
         EXPECT_NEAR(at(f, p, kWidth / 2, kHeight * 3 / 4 - 6), orig(f, p, kWidth / 2, kHeight * 3 / 4 - 6), 200);
       }
     }},
    // The parameter block does not carry "Tone Strength": the script's
    // default, full toning, applies.
    {"tone maps every level to red",
     {{QStringLiteral("9Tone"),
       QStringLiteral("Use_Quad_Tone=\"1000\" Color_1=\"RGB(255, 0, 0)\" Color_1_Region=\"0\" "
                      "Color_2=\"RGB(255, 0, 0)\" Color_2_Region=\"1000\" Color_3=\"RGB(255, 0, 0)\" "
                      "Color_3_Region=\"3000\" Color_4=\"RGB(255, 0, 0)\" Color_4_Region=\"4000\" "
                      "Tone_Strength=\"1000\"")}},
     false,
     [](const WindowFixture& f) {
       int maxGreenBlue = 0, maxRed = 0;
       for (size_t i = 0; i < f.planes->data[0].size(); ++i) {
         maxRed = std::max<int>(maxRed, f.planes->data[0][i]);
         maxGreenBlue = std::max<int>({maxGreenBlue, f.planes->data[1][i], f.planes->data[2][i]});
       }
       EXPECT_LT(maxGreenBlue, 100);
       EXPECT_GT(maxRed, 10000);
     }},
    {"diffusion softens the block's edge",
     {{QStringLiteral("10Diffusion"),
       QStringLiteral("Use_Diffusion=\"1000\" Softness=\"1000\" Diffusion=\"1000\" Diffusion_Transition=\"500\"")}},
     false,
     [](const WindowFixture& f) {
       const int y = kHeight * 3 / 8, inside = kWidth / 4 + 1, outside = kWidth / 4;
       EXPECT_LT(std::abs(at(f, 0, inside, y) - at(f, 0, outside, y)),
                 0.9 * std::abs(orig(f, 0, inside, y) - orig(f, 0, outside, y)));
     }},
    {"grain adds texture to a flat plane",
     {{QStringLiteral("11Grain"),
       QStringLiteral("Use_Grain=\"1000\" Grain_Color=\"0\" Grain_Contrast=\"1000\" Grain_Size=\"500\"")}},
     false, [](const WindowFixture& f) { EXPECT_GT(spreadOutsideBlock(f, 2), 50.0); }},
    {"warmth raises red against blue",
     {{QStringLiteral("13Warmth"), QStringLiteral("Use_Temperature=\"1000\" Warmth=\"1000\"")}}, false,
     [](const WindowFixture& f) {
       const int x = kWidth - 4, y = kHeight - 4;
       EXPECT_GT(double(at(f, 0, x, y)) / at(f, 2, x, y), 1.05 * orig(f, 0, x, y) / orig(f, 2, x, y));
     }},
    {"coolness lowers red against blue",
     {{QStringLiteral("13Warmth"), QStringLiteral("Use_Temperature=\"1000\" Warmth=\"-1000\"")}}, false,
     [](const WindowFixture& f) {
       const int x = kWidth - 4, y = kHeight - 4;
       EXPECT_LT(double(at(f, 0, x, y)) / at(f, 2, x, y), 0.95 * orig(f, 0, x, y) / orig(f, 2, x, y));
     }},
    {"border then transparency blends the frame with the original",
     {{QStringLiteral("7Border"), kBorderRed},
      {QStringLiteral("12Transparency"), QStringLiteral("Use_Transparency=\"1000\" Overall_Transparency=\"500\"")}},
     false,
     [](const WindowFixture& f) {
       EXPECT_NEAR(at(f, 0, 0, 0), (orig(f, 0, 0, 0) + 32766) / 2, 2);
       EXPECT_NEAR(at(f, 1, 0, 0), orig(f, 1, 0, 0) / 2, 2);
       EXPECT_NEAR(at(f, 2, 0, 0), orig(f, 2, 0, 0) / 2, 2);
       EXPECT_NEAR(at(f, 0, kWidth / 2, kHeight * 3 / 4), orig(f, 0, kWidth / 2, kHeight * 3 / 4), 2);
     }},
    {"the main groups, then the border on their output", {{QStringLiteral("7Border"), kBorderRed}}, true,
     [](const WindowFixture& f) {
       expectRedFrame(f);
       bool interiorChanged = false;
       for (int p = 0; p < 3; ++p)
         for (int y = 4; y < kHeight - 4; ++y)
           for (int x = 4; x < kWidth - 4; ++x) interiorChanged |= at(f, p, x, y) != orig(f, p, x, y);
       EXPECT_TRUE(interiorChanged) << "the main step's output reached the border step";
     }},
};

TEST(MainWindowBatchGroups, EachGroupRunsItsStepOnThePreviousOutput) {
  ASSERT_TRUE(installed()) << "the main effect's script and the plug-in are built with the project";
  for (const GroupCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowFixture f(kWidth, kHeight);
    ASSERT_TRUE(runBatch(f, presetWith(c.groups, c.mainOn))) << f.trace.contents().toStdString();
    EXPECT_FALSE(f.planesUnchanged());
    c.check(f);
  }
}

// Groups that change nothing on their own: all off (the image is only
// finished), the finish itself, a curve without points, and a transparency
// with no step before it (the original blended with itself).
TEST(MainWindowBatchGroups, GroupsWithNothingToChangeLeaveTheImage) {
  ASSERT_TRUE(installed());
  const QMap<QString, QString> cases[] = {
      {},
      {{QStringLiteral("6Finish"), QStringLiteral("Use_Finish=\"1000\"")}},
      {{QStringLiteral("5Curve Tool"), QStringLiteral("Use_Curve_Tool=\"1000\" Curves=\"\" Control_Points=\"\"")}},
      {{QStringLiteral("12Transparency"), QStringLiteral("Use_Transparency=\"1000\" Overall_Transparency=\"500\"")}},
  };
  for (const auto& groups : cases) {
    SCOPED_TRACE(groups.isEmpty() ? QStringLiteral("all off").toStdString() : groups.firstKey().toStdString());
    WindowFixture f(kWidth, kHeight);
    ASSERT_TRUE(runBatch(f, presetWith(groups))) << f.trace.contents().toStdString();
    EXPECT_TRUE(f.planesUnchanged());
  }
}

// The curve group's stored text reaches the plug-in without the panel's
// hands: "Darker" lowers the mid-tones and keeps black.
const QString kDarker = QStringLiteral("CURVE((0,0),(141,118),(255,255))");

void expectDarkerMidTones(const WindowFixture& f) {
  int mid = 0;
  double drop = 0;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int before = orig(f, p, x, y), after = at(f, p, x, y);
        if (before < 2000) {
          EXPECT_NEAR(after, before, 300) << p << " " << x << "," << y;
        }
        if (before < 8000 || before > 24000) continue;
        ++mid;
        drop += before - after;
        EXPECT_LT(after, before) << p << " " << x << "," << y;
      }
  ASSERT_GT(mid, 100);
  // At level 141 of 255 the curve gives 118: about a sixth less.
  EXPECT_GT(drop / mid, 1500.0);
}

QString curveGroup(const QString& text) {
  return QStringLiteral("Use_Curve_Tool=\"1000\" Curves=\"%1\" Control_Points=\"\"").arg(text);
}

TEST(MainWindowBatchGroups, ThePresetsCurveShapesTheImage) {
  ASSERT_TRUE(installed());
  WindowFixture f(kWidth, kHeight);
  ASSERT_TRUE(runBatch(f, presetWith({{QStringLiteral("5Curve Tool"), curveGroup(kDarker)}})))
      << f.trace.contents().toStdString();
  expectDarkerMidTones(f);
}

// The host's parameter block carries the same text; its run previews first
// and then applies.
TEST(MainWindowBatchGroups, TheHostBlocksCurveShapesTheImage) {
  ASSERT_TRUE(installed());
  piParam block{};
  std::memset(&block, 0, sizeof block);
  const QByteArray text = kDarker.toLatin1();
  std::memcpy(block.curves, text.constData(), size_t(text.size()));
  block.useCurveTool = 1;
  WindowFixture f(kWidth, kHeight);
  f.build(true, &block);
  f.window->paramsFromHost = true;
  ASSERT_TRUE(f.window->doPreProcessing(0));
  f.window->okClicked();
  ASSERT_EQ(f.window->resultCode, 0) << f.trace.contents().toStdString();
  EXPECT_EQ(f.reports(kvErrApplyFailed), 0);
  expectDarkerMidTones(f);
}

// A damaged curve text hands no curve: the run goes on, and the image is
// as with no curve at all.
TEST(MainWindowBatchGroups, AMalformedCurveTextLeavesTheImage) {
  ASSERT_TRUE(installed());
  const char* texts[] = {
      "CURVE((0,0),(141,118),(255,255)",   // not closed
      "CURVE((0,0),(1x1,118),(255,255))",  // not a number
      "CURVE((0,0),(141,-5),(255,255))",   // a sign
      "CURVE((0,0),(141,300),(255,255))",  // off the graph
      "CURVE((255,255),(141,118),(0,0))",  // levels falling
      "CURVE((141,118))",                  // one point
      "CURVE()",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    WindowFixture f(kWidth, kHeight);
    ASSERT_TRUE(runBatch(f, presetWith({{QStringLiteral("5Curve Tool"), curveGroup(QLatin1String(text))}})))
        << f.trace.contents().toStdString();
    EXPECT_TRUE(f.planesUnchanged());
  }
}

}  // namespace
