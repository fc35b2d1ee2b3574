// The final road of host and batch runs with the real filter engine, the
// main effect script and the real effect plug-in: the result lands in the
// caller's planes. The test target depends on the plug-in and the
// scrambled scripts, so both are always there to run against.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

#include "filterengine/KVFiltersAndEffectsModule.h"
#include "myimagedata_test_support.h"

using namespace myimgtest;

namespace {

const QString kBuild = QStringLiteral(KV_BUILD_DIR);

TEST(MyImageDataPlugin, HostAndBatchFinalRunsLandInTheCallersPlanes) {
  const QFileInfo script(kBuild + QStringLiteral("/share/Ambrel 5/Filters/ambrel.js"));
  const QFileInfo plugin(kBuild + QStringLiteral("/lib/libkvAmbrelPlugin.so"));
  ASSERT_TRUE(script.exists()) << "the main effect's script is built with the test";
  ASSERT_TRUE(plugin.exists()) << "the effect plug-in is built with the test";

  ImageDataFixture f;
  const QString lib = kBuild + QStringLiteral("/lib");
  auto engine = std::make_unique<KVFiltersAndEffectsModule>(nullptr, script.absolutePath(), lib,
                                                            kBuild + QStringLiteral("/masks"),
                                                            kBuild + QStringLiteral("/grain"), nullptr);
  ASSERT_EQ(engine->setupFilter(script), 1);
  // A group switched on, so the run changes the image.
  QString color;
  for (const QString& key : engine->uiGroups().keys())
    if (engine->uiGroups().value(key)->name == QStringLiteral("Color")) color = key;
  ASSERT_FALSE(color.isEmpty());
  engine->updateParamValue(color, QStringLiteral("Use Color"), 1.0);
  engine->updateParamValue(color, QStringLiteral("Saturation"), 1.8);
  f.window.engine = engine.get();
  f.window.effectFile = script;
  f.setUp(96, 64, /*withView=*/false);  // host and batch runs show no view
  f.data->m_engine = engine.get();

  engine->setFinal();
  f.data->setupIOImagesForFinalApply(true);
  engine->setFinal();
  ASSERT_EQ(engine->doFilter(script), 1);
  const KVPImage* out = f.data->finalOutRec();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->width, 96);
  ASSERT_EQ(out->height, 64);
  ASSERT_EQ(out->type, IMTYPE_16S);
  ASSERT_EQ(out->numPlane, 3);
  // What the plug-in produced, row by row.
  std::vector<int16_t> result[3];
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 64; ++y) {
      const auto* row = reinterpret_cast<const int16_t*>(static_cast<const char*>(out->plane[i]) + y * out->pitch);
      result[i].insert(result[i].end(), row, row + 96);
    }
  int changed = 0;
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) changed += f.planes->at(i, x, y) != result[i][size_t(y) * 96 + x];
  EXPECT_GT(changed, 0) << "the effect left the image as it was";
  uchar* const p0 = f.planes->plane(0);
  f.data->copyKVPImageOutToIn();
  EXPECT_EQ(f.dialogs, 0);
  EXPECT_EQ(f.data->origRec()->plane[0], p0);
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x)
        ASSERT_EQ(f.planes->at(i, x, y), result[i][size_t(y) * 96 + x]) << i << " " << x << "," << y;
  f.data.reset();
}

}  // namespace
