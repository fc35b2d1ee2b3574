// Selective adjustments painted in file mode on the real window, script,
// plug-in and library: a group of the selective category opened in the
// panel, a stroke of its brush (or of the smart brush) on the preview
// canvas, the brush panel's undo and redo, OK, and the saved file compared
// with the photograph it was made from; and presets, which carry the
// selective groups' values but not their masks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QAbstractSlider>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "file_mode_support.h"
#include "mainwindow/ImageView.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "panel/KvBrushToolWidget.h"
#include "panel/KvSlider.h"
#include "panel/KvSmartBrushWidget.h"
#include "presets/PresetItem.h"
#include "presets/PresetWriter.h"
#include "shell/KvExitStatus.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kPhoto = QStringLiteral(KV_SHARE_DIR "/samples/sample.tif");
const QString kPhotoDir = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
const QString kSelective = QStringLiteral("2   S E L E C T I V E   A D J U S T M E N T S");

// Drags a slider of a tool panel to value and lets go.
void dragTo(KvSlider* slider, double value) {
  ASSERT_NE(slider, nullptr);
  slider->slider->setSliderDown(true);
  slider->slider->setSliderPosition(int(std::lround(value * slider->scale)));
  slider->slider->setSliderDown(false);
  settle(50);
}

// Luminance of a pixel of 16-bit planes.
double luma(const WindowFixture& f, int x, int y) {
  const size_t i = size_t(y) * f.planes->width + x;
  return 0.299 * f.planes->data[0][i] + 0.587 * f.planes->data[1][i] + 0.114 * f.planes->data[2][i];
}

// Local contrast: the luminance's distance from its 5 x 5 mean.
double localContrast(const WindowFixture& f, int x, int y) {
  double mean = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) mean += luma(f, x + dx, y + dy);
  return std::fabs(luma(f, x, y) - mean / 25.0);
}

// Saturation of a pixel (HSV: the spread of its planes over the largest).
double saturation(const WindowFixture& f, int x, int y) {
  const size_t i = size_t(y) * f.planes->width + x;
  const double r = f.planes->data[0][i], g = f.planes->data[1][i], b = f.planes->data[2][i];
  const double top = std::max({r, g, b});
  return top > 0 ? (top - std::min({r, g, b})) / top : 0.0;
}

// Luminance in linear light (the planes read as gamma 2.2).
double light(const WindowFixture& f, int x, int y) { return std::pow(luma(f, x, y) / 32767.0, 2.2); }

using Measure = double (*)(const WindowFixture&, int, int);

// How a painted part looks: the means over its pixels of the luminance
// (0..1), of its linear light, of the local contrast (0..1) and of the
// saturation.
struct Look {
  double mean = 0, linear = 0, texture = 0, saturation = 0;
};

Look lookOf(const WindowFixture& f, const QImage& painted) {
  Look l;
  int n = 0;
  for (int y = 2; y < f.planes->height - 2; ++y)
    for (int x = 2; x < f.planes->width - 2; ++x) {
      if (painted.constScanLine(y)[x] < 128) continue;
      l.mean += luma(f, x, y) / 32767.0;
      l.linear += light(f, x, y);
      l.texture += localContrast(f, x, y) / 32767.0;
      l.saturation += saturation(f, x, y);
      ++n;
    }
  if (n) l.mean /= n, l.linear /= n, l.texture /= n, l.saturation /= n;
  return l;
}

// Bounds of a photographic dodge or burn: the change of exposure in stops,
// and how much of the texture (local contrast over the mean) and of the
// saturation it keeps.
struct Photographic {
  double minStops, maxStops;
  double minTextureKept, minSaturationKept, maxSaturationKept;
};

struct SelectiveCase {
  const char* group;    // key
  const char* name;     // as the panel keys its header
  int mask;             // the window's mask of its brush
  Measure measure;      // per pixel
  // Bounds of the measure's sum over the painted pixels after OK, over its
  // sum there in the photograph.
  double minRatio, maxRatio;
  // Dodge and burn at their defaults: a moderate exposure change.
  const Photographic* photographic;
};

// A first stroke at the defaults moves the exposure by a visible amount,
// about a stop at most, and keeps the texture and the colour.
const Photographic kDodged{0.4, 1.0, 0.85, 0.9, 1.1};
const Photographic kBurnt{-1.0, -0.4, 0.85, 0.9, 1.1};

// Dodge brighter, burn darker, detail more local contrast, smooth less.
const SelectiveCase kCases[] = {
    {"14Dodge", "Dodge", 1, luma, 1.15, 10.0, &kDodged},
    {"15Burn", "Burn", 2, luma, 0.0, 0.85, &kBurnt},
    {"16Detail", "Detail", 4, localContrast, 1.2, 10.0, nullptr},
    {"17Smooth", "Smooth", 5, localContrast, 0.0, 0.9, nullptr},
};

void PrintTo(const SelectiveCase& c, std::ostream* os) { *os << c.group; }

class SelectiveGroups : public testing::TestWithParam<SelectiveCase> {};

TEST_P(SelectiveGroups, AStrokeOnTheLeftHalfChangesItInTheGroupsDirectionAndUndoGivesTheUnpaintedResult) {
  ASSERT_TRUE(mainEffectBuilt() && QFileInfo(kPhoto).exists());
  const SelectiveCase c = GetParam();
  const QString group = QLatin1String(c.group);
  WindowFixture f;
  const QString edited = f.dir.filePath(QStringLiteral("edited.tif"));
  ASSERT_TRUE(QFile::copy(kPhoto, edited));

  QImage painted;  // the mask at OK
  bool sessionRan = false;
  const int status = runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    openHeader(w, kSelective);
    openHeader(w, QLatin1String(c.name));
    auto* brush = qobject_cast<KvBrushToolWidget*>(Access::panelControl(w, group, QLatin1String(c.name) + " Brush"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(Access::mouseMode(w), int(KvImage::MM_PAINT));
    EXPECT_EQ(Access::selectiveBrush(w), c.mask);
    EXPECT_EQ(brush->button(0)->text(), QLatin1String(c.name));  // the brush shows its kind
    dragTo(brush->opacitySlider(), 1.0);
    const QImage unpainted = Access::viewImage(w, 0)->copy();

    // Down the left half, twice: the brush (radius 49) stays left of the
    // middle.
    const int W = w.getImageData()->image()->width(), H = w.getImageData()->image()->height();
    auto down = [H](int x) {
      std::vector<QPoint> points;
      for (int y = 20; y <= H - 20; y += 10) points.emplace_back(x, y);
      return points;
    };
    stroke(w, down(W / 4));
    const KVFilterParamDetails* use = Access::paramRecord(w, group, QStringLiteral("Use ") + c.name);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->value, 1.0f) << "painting switches the group on";
    const QImage shown = Access::viewImage(w, 0)->copy();
    EXPECT_FALSE(shown == unpainted) << "the preview shows the stroke";
    ASSERT_TRUE(brush->undoButton()->isEnabled());

    brush->undoButton()->click();
    settle(150);
    EXPECT_TRUE(*Access::viewImage(w, 0) == unpainted) << "undo gives the unpainted preview exactly";
    ASSERT_TRUE(brush->redoButton()->isEnabled());
    brush->redoButton()->click();
    settle(150);
    EXPECT_TRUE(*Access::viewImage(w, 0) == shown) << "redo gives the stroke back";
    // A second stroke, with the group on already, shows as well.
    stroke(w, down(W * 3 / 8));
    EXPECT_FALSE(*Access::viewImage(w, 0) == shown) << "the preview shows the second stroke";

    painted = Access::selAdjMask(w, c.mask)->copy();
    sessionRan = true;
    button(w, "OK")->click();
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();

  WindowFixture saved, photo;
  ASSERT_TRUE(saved.usePhoto(edited));
  ASSERT_TRUE(photo.usePhoto(kPhoto));
  const int W = photo.planes->width, H = photo.planes->height;
  ASSERT_EQ(saved.planes->width, W);
  ASSERT_EQ(painted.size(), QSize(W, H));
  // The right half is the photograph's, sample for sample.
  int changedRight = 0;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = W / 2; x < W; ++x)
        if (saved.planes->data[p][size_t(y) * W + x] != photo.planes->data[p][size_t(y) * W + x]) ++changedRight;
  EXPECT_EQ(changedRight, 0);
  // Where the brush painted, the picture moved the group's way.
  double after = 0, before = 0;
  int count = 0;
  for (int y = 2; y < H - 2; ++y)
    for (int x = 2; x < W / 2; ++x) {
      if (painted.constScanLine(y)[x] < 128) continue;
      after += c.measure(saved, x, y);
      before += c.measure(photo, x, y);
      ++count;
    }
  ASSERT_GT(count, W * H / 20) << "the stroke covers a band of the left half";
  const double ratio = after / before;
  EXPECT_GT(ratio, c.minRatio);
  EXPECT_LT(ratio, c.maxRatio);

  if (!c.photographic) return;
  const Photographic& want = *c.photographic;
  const Look was = lookOf(photo, painted), is = lookOf(saved, painted);
  const double stops = std::log2(is.linear / was.linear);
  const double textureKept = (is.texture / is.mean) / (was.texture / was.mean);
  const double saturationKept = is.saturation / was.saturation;
  std::printf("[ %s ] mean %.3f -> %.3f (%+.2f stops), local contrast %.4f -> %.4f, saturation %.3f -> %.3f\n",
              c.name, was.mean, is.mean, stops, was.texture, is.texture, was.saturation, is.saturation);
  EXPECT_GE(stops, want.minStops);
  EXPECT_LE(stops, want.maxStops);
  EXPECT_GE(textureKept, want.minTextureKept) << "texture over the mean, painted over the photograph's";
  EXPECT_GE(saturationKept, want.minSaturationKept);
  EXPECT_LE(saturationKept, want.maxSaturationKept);
}

INSTANTIATE_TEST_SUITE_P(FileMode, SelectiveGroups, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SelectiveCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- presets --------------------------------------------------------------------------

TEST(SelectivePresets, APresetCarriesTheSelectiveGroupsValuesAndLeavesTheMasksAsTheyAre) {
  ASSERT_TRUE(mainEffectBuilt() && QFileInfo(kPhoto).exists());
  WindowFixture f;
  ASSERT_TRUE(f.usePhoto(kPhoto));
  f.build(false);
  ASSERT_TRUE(f.window->doPreProcessing(1));
  KvMainWindow& w = *f.window;
  KVFiltersAndEffectsModule* engine = Access::engine(w);
  const struct {
    const char* group;
    const char* name;
    float value;
  } look[] = {{"14Dodge", "Use Dodge", 1}, {"14Dodge", "Dodge Strength", 0.8f}, {"15Burn", "Burn Contrast", -0.3f},
              {"18Brush Out", "Use Brush Out", 1}, {"18Brush Out", "Brush Out Amount", 0.4f}};
  for (const auto& v : look) engine->updateParamValue(QLatin1String(v.group), QLatin1String(v.name), double(v.value));
  PresetItem item;
  item.name = QStringLiteral("Look");
  item.filter = w.currentFilter;
  item.setParamsMap(engine->uiGroups());
  const QString path = f.dir.filePath(QStringLiteral("look.vpp"));
  PresetWriter writer;
  ASSERT_TRUE(writer.writeXmlFile(path, &item));

  button(w, "RESET")->click();
  settle(100);
  for (const auto& v : look) {
    const KVFilterParamDetails* d = Access::paramRecord(w, QLatin1String(v.group), QLatin1String(v.name));
    ASSERT_NE(d, nullptr) << v.name;
    EXPECT_EQ(d->value, d->defaultValue) << v.name;
  }
  // Painted masks (a soft band across each, levels 0 to 255), then the
  // preset: every mask is what it was, pixel for pixel.
  const struct {
    const char* group;
    int mask;
  } painted[] = {{"14Dodge", 1}, {"15Burn", 2}};
  std::vector<QImage> before;
  for (const auto& p : painted) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "onFilterUIGroupChanged", Q_ARG(QString, QLatin1String(p.group)),
                                          Q_ARG(bool, true)));
    QImage* mask = Access::selAdjMask(w, p.mask);
    ASSERT_NE(mask, nullptr) << p.group;
    for (int y = 0; y < mask->height(); ++y) {
      uchar* row = mask->scanLine(y);
      for (int x = 0; x < mask->width(); ++x) {
        const double across = std::fabs(x - 0.6 * y - mask->width() / 3.0) / 40.0;
        row[x] = uchar(across < 1.0 ? 255.0 * (1.0 - across) : (x * 7 + y * 3) % 5);
      }
    }
    before.push_back(mask->copy());
  }
  PresetItem saved;
  saved.name = item.name;
  saved.filePath = path;
  w.applyPreset(&saved);
  for (const auto& v : look)
    EXPECT_FLOAT_EQ(Access::paramRecord(w, QLatin1String(v.group), QLatin1String(v.name))->value, v.value) << v.name;
  for (size_t i = 0; i < before.size(); ++i) {
    const QImage* mask = Access::selAdjMask(w, painted[i].mask);
    ASSERT_NE(mask, nullptr) << painted[i].group;
    int differing = 0;
    for (int y = 0; y < mask->height(); ++y)
      for (int x = 0; x < mask->width(); ++x) differing += mask->constScanLine(y)[x] != before[i].constScanLine(y)[x];
    EXPECT_EQ(differing, 0) << painted[i].group << ": pixels of the mask changed";
  }
}

// ---- the smart brush -----------------------------------------------------------------

// A photograph composite with a subject edge known to the pixel: the fruits
// left of a wavy edge, the baboon's fur right of it.
struct Composite {
  int W = 400, H = 300;
  double edge(int y) const { return W / 2.0 + W / 15.0 * std::sin(y * 9.42 / H); }
  bool write(const QString& path) const {
    const QImage fruits(kPhotoDir + QStringLiteral("fruits.jpg")), fur(kPhotoDir + QStringLiteral("baboon.jpg"));
    if (fruits.isNull() || fur.isNull()) return false;
    QImage out(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) out.setPixel(x, y, (x < edge(y) ? fruits : fur).pixel(x, y));
    return out.save(path, "TIFF");
  }
};

TEST(SmartBrush, KeepStrokesOnASubjectAndCutStrokesOnTheBackgroundGiveAMatteOnTheSubjectsEdge) {
  ASSERT_TRUE(mainEffectBuilt());
  WindowFixture f;
  const Composite scene;
  const QString original = f.dir.filePath(QStringLiteral("composite.tif"));
  const QString edited = f.dir.filePath(QStringLiteral("edited.tif"));
  ASSERT_TRUE(scene.write(original)) << "missing photographs";
  ASSERT_TRUE(QFile::copy(original, edited));
  constexpr int kReach = 24;  // strokes this far from the edge on either side

  QImage matte;
  const int status = runEditor(edited, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    // A toned picture, from which the brush brings the original back.
    auto* tone = qobject_cast<QAbstractButton*>(Access::panelControl(w, QStringLiteral("9Tone"), QStringLiteral("Use Quad Tone")));
    ASSERT_NE(tone, nullptr);
    tone->click();
    settle(100);
    openHeader(w, kSelective);
    openHeader(w, QStringLiteral("Brush Out"));
    auto* smart = qobject_cast<KvSmartBrushWidget*>(
        Access::panelControl(w, QStringLiteral("18Brush Out"), QStringLiteral("Brush Out Brush")));
    ASSERT_NE(smart, nullptr);
    EXPECT_EQ(Access::mouseMode(w), int(KvImage::MM_SMART_BRUSH));
    EXPECT_EQ(Access::selectiveBrush(w), 6);
    dragTo(smart->sizeSlider(), 9);  // a thin brush, radius 4

    auto along = [&](int offset) {
      std::vector<QPoint> points;
      for (int y = 8; y <= scene.H - 8; y += 4) points.emplace_back(int(std::lround(scene.edge(y))) + offset, y);
      return points;
    };
    stroke(w, along(-kReach));  // keep: the subject
    smart->button(1)->click();  // the eraser: cut
    settle(50);
    stroke(w, along(kReach));  // cut: the background
    matte = Access::selAdjMask(w, 6)->copy();
    button(w, "OK")->click();
  });
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();
  ASSERT_EQ(matte.size(), QSize(scene.W, scene.H));

  // Between the strokes the matte falls from keep to cut where the subject
  // ends: row by row, its half level lies on the edge.
  double offEdge = 0;
  int rows = 0;
  for (int y = 12; y < scene.H - 12; ++y) {
    const uchar* row = matte.constScanLine(y);
    const int from = int(scene.edge(y)) - kReach + 6, to = int(scene.edge(y)) + kReach - 6;
    int half = to;
    for (int x = from; x < to; ++x)
      if (row[x] < 128) {
        half = x;
        break;
      }
    offEdge += std::fabs(half - scene.edge(y));
    ++rows;
  }
  EXPECT_LT(offEdge / rows, 3.0) << "mean distance of the matte's edge from the subject's, in pixels";
  // Away from the strokes the matte holds: the subject kept, the fur cut.
  const auto level = [&](int y, double d) { return matte.constScanLine(y)[int(scene.edge(y) + d)] & 0xFE; };
  int wrong = 0;
  for (int y = 12; y < scene.H - 12; ++y) wrong += (level(y, -kReach / 2) < 192) + (level(y, kReach / 2) > 64);
  EXPECT_LT(wrong, (scene.H - 24) / 20);

  // The saved picture: where the matte keeps, the photograph as it was;
  // where it cuts, toned.
  WindowFixture saved, photo;
  ASSERT_TRUE(saved.usePhoto(edited));
  ASSERT_TRUE(photo.usePhoto(original));
  double kept = 0, cut = 0;
  int keptCount = 0, cutCount = 0;
  for (int y = 0; y < scene.H; ++y)
    for (int x = 0; x < scene.W; ++x) {
      const int a = matte.constScanLine(y)[x];
      if (a < 250 && a > 5) continue;
      double d = 0;
      for (int p = 0; p < 3; ++p) {
        const size_t i = size_t(y) * scene.W + x;
        d += std::abs(saved.planes->data[p][i] - photo.planes->data[p][i]);
      }
      (a >= 250 ? kept : cut) += d / 3;
      ++(a >= 250 ? keptCount : cutCount);
    }
  ASSERT_GT(keptCount, 1000);
  ASSERT_GT(cutCount, 1000);
  EXPECT_LT(kept / keptCount, 0.01 * 32767);
  EXPECT_GT(cut / cutCount, 0.05 * 32767);
}

}  // namespace
