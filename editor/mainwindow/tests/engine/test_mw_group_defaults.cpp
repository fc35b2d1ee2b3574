// The shipped main effect's groups, each switched on with the script's
// defaults by its check box in the panel, on a real photograph (the bundled
// sample, through the image-file library), applied with OK: none leaves it
// black or blank; the main groups start neutral, each further group changes
// the picture the way its name says.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QColor>
#include <QLabel>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "panel/KvFilterGroupButton.h"
#include "shell/KvFileRun.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kPhoto = QStringLiteral(KV_SHARE_DIR "/samples/sample.tif");

bool installed() { return mainEffectBuilt() && QFileInfo(kPhoto).exists(); }

// Sums over one plane of the result against the photograph.
struct PlaneStats {
  double mean = 0, meanBefore = 0;
  double changed = 0;  // share of samples that moved by more than 1 %
  int maximum = 0;
};

PlaneStats statsOf(const WindowFixture& f, int c) {
  PlaneStats s;
  const auto& after = f.planes->data[c];
  const auto& before = f.original[c];
  size_t moved = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    s.mean += after[i];
    s.meanBefore += before[i];
    s.maximum = std::max<int>(s.maximum, after[i]);
    if (std::abs(after[i] - before[i]) > 327) ++moved;
  }
  s.mean /= double(after.size());
  s.meanBefore /= double(after.size());
  s.changed = double(moved) / double(after.size());
  return s;
}

// Mean of a plane over a square of side `side` at (x, y).
double meanOf(const std::vector<int16_t>& plane, int width, int x, int y, int side) {
  double sum = 0;
  for (int j = y; j < y + side; ++j)
    for (int i = x; i < x + side; ++i) sum += plane[size_t(j) * width + i];
  return sum / (double(side) * side);
}

// Mean absolute difference of horizontally neighbouring samples: the fine
// texture of a plane.
double texture(const std::vector<int16_t>& plane, int width) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 1; i < plane.size(); ++i)
    if (i % size_t(width) != 0) {
      sum += std::abs(plane[i] - plane[i - 1]);
      ++n;
    }
  return sum / double(n);
}

// The results of the cases run so far, by group key.
using Results = std::map<std::string, std::array<std::vector<int16_t>, 3>>;

struct GroupCase {
  const char* group;  // group key
  const char* onOff;  // its usage check box
  bool changes;       // false: a step that hands the picture on as it is
  std::function<void(const WindowFixture&, const Results&)> check;  // how it changed
  const char* with = nullptr;  // a group switched on before it, with its check box
  const char* withOnOff = nullptr;
};

// Finer texture (grainier) in the green plane than the photograph's.
void moreTexture(const WindowFixture& f, const Results&) {
  EXPECT_GT(texture(f.planes->data[1], f.planes->width), texture(f.original[1], f.planes->width));
}

// A sepia map of the photograph's tones: the four colours in order from
// black through brown and cream to white, so the result's lightness grows
// with the photograph's, and the middle tones come out a warm brown (red
// above green above blue, hue 20 to 50 degrees, clearly coloured).
void sepiaMap(const WindowFixture& f, const Results&) {
  constexpr int kBins = 8;
  double sum[kBins][3] = {};
  int count[kBins] = {};
  const auto& before = f.original;
  const auto& after = f.planes->data;
  for (size_t i = 0; i < before[0].size(); ++i) {
    const double luma = (0.299 * before[0][i] + 0.587 * before[1][i] + 0.114 * before[2][i]) / 32767.0;
    const int bin = std::min(kBins - 1, int(luma * kBins));
    for (int c = 0; c < 3; ++c) sum[bin][c] += after[c][i] / 32767.0;
    ++count[bin];
  }
  double lastLuma = -1;
  int compared = 0;
  for (int b = 0; b < kBins; ++b) {
    if (count[b] < 200) continue;  // too few pixels of that tone to judge
    SCOPED_TRACE("tones " + std::to_string(b) + "/" + std::to_string(kBins));
    const double r = sum[b][0] / count[b], g = sum[b][1] / count[b], bl = sum[b][2] / count[b];
    const double luma = 0.299 * r + 0.587 * g + 0.114 * bl;
    EXPECT_GT(luma, lastLuma + 0.01) << "the colours are not in order from dark to light";
    lastLuma = luma;
    ++compared;
    if (b < 2 || b > 5) continue;
    // Middle tones: warm brown to cream.
    EXPECT_GT(r, g);
    EXPECT_GT(g, bl);
    const QColor mean = QColor::fromRgbF(r, g, bl);
    EXPECT_GE(mean.hsvHueF() * 360.0, 20.0);
    EXPECT_LE(mean.hsvHueF() * 360.0, 50.0);
    EXPECT_GT(mean.hsvSaturationF(), 0.15);
  }
  EXPECT_GE(compared, 5) << "the photograph holds too few tones";
}

const GroupCase kCases[] = {
    // The main groups start neutral, as file mode's block does: on with
    // their defaults they leave the picture as it is until a slider moves.
    {"1Adaptive Exposure", "Use Adaptive Exposure", false, nullptr},
    {"2Details", "Use Details", false, nullptr},
    {"3Color", "Use Color", false, nullptr},
    {"4Noise", "Use Noise", false, nullptr},
    // The curve starts straight, as curve tools do, until the user shapes it.
    {"5Curve Tool", "Use Curve Tool", false, nullptr},
    // The finishing step hands the picture on as it is.
    {"6Finish", "Use Finish", false, nullptr},
    {"7Border", "Use Border", true,
     [](const WindowFixture& f, const Results&) {
       // A frame: the corner changes, the middle does not.
       const int w = f.planes->width, h = f.planes->height;
       EXPECT_NE(meanOf(f.planes->data[0], w, 0, 0, 4), meanOf(f.original[0], w, 0, 0, 4));
       EXPECT_EQ(meanOf(f.planes->data[0], w, w / 2, h / 2, 8), meanOf(f.original[0], w, w / 2, h / 2, 8));
     }},
    {"8Vignette", "Use Vignette", true,
     [](const WindowFixture& f, const Results&) {
       const int w = f.planes->width;
       for (int c = 0; c < 3; ++c)
         EXPECT_LT(meanOf(f.planes->data[c], w, 0, 0, 16), meanOf(f.original[c], w, 0, 0, 16)) << c;
     }},
    {"9Tone", "Use Quad Tone", true, sepiaMap},
    {"10Diffusion", "Use Diffusion", true, nullptr},
    {"11Grain", "Use Grain", true, moreTexture},
    // A blend with the original needs a step before it; alone it has none.
    {"12Transparency", "Use Transparency", false, nullptr},
    // After the toning it takes the picture half way back to the original.
    {"12Transparency", "Use Transparency", true,
     [](const WindowFixture& f, const Results& results) {
       const auto toned = results.find("9Tone");
       ASSERT_NE(toned, results.end());
       for (int c = 0; c < 3; ++c) {
         double off = 0, apart = 0;
         for (size_t i = 0; i < f.original[c].size(); ++i) {
           const double halfway = 0.5 * (f.original[c][i] + toned->second[c][i]);
           off += std::abs(f.planes->data[c][i] - halfway);
           apart += std::abs(f.original[c][i] - toned->second[c][i]);
         }
         EXPECT_LT(off, 0.1 * apart) << c;
       }
     },
     "9Tone", "Use Quad Tone"},
    {"13Warmth", "Use Temperature", true,
     [](const WindowFixture& f, const Results&) {
       EXPECT_GT(statsOf(f, 0).mean - statsOf(f, 0).meanBefore, 0.0);  // redder
       EXPECT_LT(statsOf(f, 2).mean - statsOf(f, 2).meanBefore, 0.0);  // less blue
     }},
};

// Ticks a group's check box in the panel, as the user does.
void switchOn(WindowFixture& f, const QString& group, const QString& onOff) {
  auto* box = qobject_cast<QAbstractButton*>(Access::panelControl(*f.window, group, onOff));
  ASSERT_NE(box, nullptr) << group.toStdString();
  ASSERT_FALSE(box->isChecked());
  box->click();
  settle(80);
  const KVFilterParamDetails* use = Access::paramRecord(*f.window, group, onOff);
  ASSERT_NE(use, nullptr);
  ASSERT_EQ(use->value, 1.0f);
}

// Builds the window on the photograph as file mode does, switches the case's
// groups on and presses OK.
void applyCase(WindowFixture& f, const GroupCase& c) {
  ASSERT_TRUE(f.usePhoto(kPhoto));
  f.build(false);
  ASSERT_TRUE(f.window->doPreProcessing(1));
  ASSERT_EQ(f.window->currentFilter, QStringLiteral("Ambrel"));
  if (c.with) switchOn(f, QLatin1String(c.with), QLatin1String(c.withOnOff));
  switchOn(f, QLatin1String(c.group), QLatin1String(c.onOff));
  if (::testing::Test::HasFatalFailure()) return;
  f.window->okClicked();
  ASSERT_EQ(f.window->resultCode, 0) << f.trace.contents().toStdString();
}

TEST(MainWindowGroupDefaults, EachGroupOnWithItsDefaultsKeepsOrChangesAPhotographAsItShould) {
  ASSERT_TRUE(installed());
  Results results;
  for (const GroupCase& c : kCases) {
    SCOPED_TRACE(std::string(c.group) + (c.with ? std::string(" after ") + c.with : std::string()));
    WindowFixture f;
    applyCase(f, c);
    if (HasFatalFailure()) return;
    double changed = 0;
    for (int p = 0; p < 3; ++p) {
      const PlaneStats s = statsOf(f, p);
      // Never black or blank: every plane keeps light and most of its level.
      EXPECT_GT(s.maximum, 8000) << "plane " << p;
      EXPECT_GT(s.mean, 0.5 * s.meanBefore) << "plane " << p;
      changed = std::max(changed, s.changed);
    }
    if (c.changes)
      EXPECT_GT(changed, 0.05);
    else {
      int worst = 0;
      for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < f.original[p].size(); ++i)
          worst = std::max(worst, std::abs(f.planes->data[p][i] - f.original[p][i]));
      // The straight curve's table rounds some samples by one level.
      EXPECT_LE(worst, 1);
    }
    if (c.check) c.check(f, results);
    if (!c.with) results[c.group] = {f.planes->data[0], f.planes->data[1], f.planes->data[2]};
  }
}

}  // namespace

namespace {

// File mode starts from a block of the main groups' defaults; a preset that
// leaves a value out gets that block's value in batch and the script's in
// the window, so the two must agree.
TEST(MainWindowGroupDefaults, TheFileModeBlockHoldsTheScriptsDefaults) {
  ASSERT_TRUE(installed());
  WindowFixture f;
  ASSERT_TRUE(f.usePhoto(kPhoto));
  f.build(false);
  ASSERT_TRUE(f.window->doPreProcessing(1));
  f.window->saveCurrentSettings();
  const piParam& script = f.window->params;
  const piParam block = kvfile::defaultParams();
  // A field of both blocks, by its name in the panel.
  struct Field {
    const char* name;
    double script, block;
  };
  const auto field = [&](const char* name, auto piParam::*member) {
    return Field{name, double(script.*member), double(block.*member)};
  };
  const Field fields[] = {
      field("Adaptive Exposure", &piParam::adaptiveExposure),
      field("Regions", &piParam::regions),
      field("Contrast", &piParam::contrast),
      field("Brightness", &piParam::brightness),
      field("Protect Highlights", &piParam::protectHighlights),
      field("Protect Shadows", &piParam::protectShadows),
      field("Strength", &piParam::strength),
      field("Detail Boost", &piParam::detailBoost),
      field("Threshold", &piParam::threshold),
      field("Radius", &piParam::radius),
      field("Sharpen", &piParam::sharpen),
      field("Process Details Independently", &piParam::processDetailsIndependently),
      field("Adaptive Saturation", &piParam::adaptiveSaturation),
      field("Color Regions", &piParam::colorRegions),
      field("Saturation", &piParam::saturation),
      field("Saturation Boost", &piParam::saturationBoost),
      field("Hue", &piParam::hue),
      field("Suppression", &piParam::suppression),
      field("Amount", &piParam::amount),
      field("Use Velto Hushel", &piParam::useVeltoHushel),
  };
  for (const Field& f : fields) EXPECT_FLOAT_EQ(float(f.script), float(f.block)) << f.name;
}

}  // namespace

namespace {

// The label beside a control: the panel's label whose buddy it is.
QLabel* labelOf(QWidget* control) {
  for (QLabel* label : control->window()->findChildren<QLabel*>())
    if (label->buddy() == control) return label;
  return nullptr;
}

// The window on the photograph, shown, with every category of its panel
// opened (an opened category stays open when the next one opens): the
// panel's headers.
QList<KvFilterGroupButton*> openEveryCategory(WindowFixture& f) {
  if (!f.usePhoto(kPhoto)) return {};
  f.build(false);
  if (!f.window->doPreProcessing(1)) return {};
  f.window->show();
  settle(50);
  const QList<KvFilterGroupButton*> headers = f.window->findChildren<KvFilterGroupButton*>();
  for (KvFilterGroupButton* header : headers)
    if (header->isTopLevel()) header->click();
  settle(50);
  return headers;
}

// Opening the Border group as the user does shows each colour swatch with
// its name beside it ("Tool", "Pick from Image"), and every other swatch of
// the effect carries its name as well.
TEST(MainWindowGroupDefaults, ColourSwatchesCarryTheirNames) {
  ASSERT_TRUE(installed());
  WindowFixture f;
  // The categories first, then the group's own header.
  const QList<KvFilterGroupButton*> headers = openEveryCategory(f);
  ASSERT_FALSE(headers.isEmpty());
  for (KvFilterGroupButton* header : headers)
    if (header->getName() == QLatin1String("7Border")) header->click();
  settle(50);

  QStringList border;
  const KVFilterParamGroupMap groups = Access::engine(*f.window)->uiGroups();
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
    for (const KVFilterParamDetails& d : g.value()->params) {
      if (!kvIsParamKind(d.type, KVParamKind::kColorBtn)) continue;
      SCOPED_TRACE(g.key().toStdString() + " " + d.name.toStdString());
      QWidget* swatch = Access::panelControl(*f.window, g.key(), d.name);
      ASSERT_NE(swatch, nullptr);
      QLabel* label = labelOf(swatch);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), d.name);
      EXPECT_FALSE(swatch->toolTip().isEmpty());
      if (g.key() != QLatin1String("7Border")) continue;
      border << label->text();
      ASSERT_TRUE(swatch->isVisible());
      EXPECT_TRUE(label->isVisible());
      // Beside the swatch, on its row, wide enough for its text.
      const QRect s = swatch->geometry(), l = label->geometry();
      EXPECT_GT(l.left(), s.right());
      EXPECT_TRUE(l.top() < s.bottom() && l.bottom() > s.top());
      EXPECT_GE(l.width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
  border.sort();
  EXPECT_EQ(border, (QStringList{QStringLiteral("Pick from Image"), QStringLiteral("Tool")}));
}

// The panel of the shipped script, every category opened: the categories and
// their groups from top to bottom in the order the script declares them, the
// groups under their keys 1 to 18, which the stored presets name. (Walked as
// text, "10Diffusion" once came before "1Adaptive Exposure".)
TEST(MainWindowGroupDefaults, ThePanelShowsTheGroupsInTheScriptsOrder) {
  ASSERT_TRUE(installed());
  WindowFixture f;
  const QList<KvFilterGroupButton*> headers = openEveryCategory(f);
  ASSERT_FALSE(headers.isEmpty());

  QList<KvFilterGroupButton*> shown;
  for (KvFilterGroupButton* header : headers)
    if (header->isVisible()) shown << header;
  QWidget* panel = shown.value(0) ? shown.first()->parentWidget() : nullptr;
  ASSERT_NE(panel, nullptr);
  std::sort(shown.begin(), shown.end(), [&](KvFilterGroupButton* a, KvFilterGroupButton* b) {
    return a->mapTo(panel, QPoint()).y() < b->mapTo(panel, QPoint()).y();
  });
  QStringList order;
  for (KvFilterGroupButton* header : shown) order << (header->isTopLevel() ? header->text() : header->getName());
  EXPECT_EQ(order, (QStringList{"GLOBAL ADJUSTMENTS", "1Adaptive Exposure", "2Details", "3Color", "4Noise",
                                "5Curve Tool", "6Finish", "7Border", "8Vignette", "9Tone", "FINISHING TOUCHES",
                                "10Diffusion", "11Grain", "12Transparency", "13Warmth", "SELECTIVE ADJUSTMENTS",
                                "14Dodge", "15Burn", "16Detail", "17Smooth", "18Brush Out"}));
}

}  // namespace
