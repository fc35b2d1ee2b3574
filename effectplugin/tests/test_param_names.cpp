// The parameter map: names and defaults each effect publishes.

#include <gtest/gtest.h>

#include <QStringList>

#include "KVAmbrelPlugin.h"

namespace {

// Compares what libParamsMap puts into a plug-in's parameter map with a hand-written table, then
// checks how repeated calls treat that map. The table drives the first test, one fresh plug-in per
// row, while the others set values by hand and ask again. They rest on one rule: a plug-in object
// has a single map, and a call for an effect writes that effect's defaults into it while leaving
// other names alone.
struct Row {
  const char* effect;
  QStringList names;
  // A name missing here is expected to be 0. A key that is not also in names is never looked up,
  // so it checks nothing.
  QMap<QString, float> nonZero;  // defaults other than 0
};

// Splitting at each single space keeps empty parts, so a doubled space would yield an empty name.
// Where a list runs over several literals, each but the last ends in a space; without it "sharpen"
// and "adaptSat" would fuse into one word.
QStringList words(const char* text) { return QString::fromLatin1(text).split(' '); }

// Every identifier with parameters, and what a fresh map holds after it.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"m5ambrel",
       words("mode adaptExp regions contrast brightness highlight shadow threshold radius boost strength sharpen "
             "adaptSat satRegions saturation satBoost hue suppression amount useDenoise"),
       {{"regions", 4.0f},
        {"highlight", 0.02f},
        {"shadow", 0.02f},
        {"threshold", 0.15f},
        {"radius", 25.0f},
        {"boost", 1.0f},
        {"strength", 1.0f},
        {"sharpen", 1.0f},
        {"satRegions", 1.0f},
        {"saturation", 1.0f},
        {"satBoost", 1.0f},
        {"amount", 0.75f}}},
      {"m5vignette",
       words("strengthLeft sizeLeft transitionLeft strengthRight sizeRight transitionRight strengthTop sizeTop "
             "transitionTop strengthBottom sizeBottom transitionBottom vignettePosX vignettePosY vignetteStrength "
             "vignetteSize vignetteRoundness vignetteFreeParam1 vignetteFreeParam2 vignetteFreeParam3 "
             "vignetteFreeParam4 vignetteFreeParam5 vignetteFreeParam6"),
       {}},
      {"m5border", words("borderType borderSize borderSpread borderClean borderSeed rValue gValue bValue"), {}},
      {"m5merge", words("opacity"), {}},
      {"m5tone",
       words("c1Hue c2Hue c3Hue c4Hue c1Sat c2Sat c3Sat c4Sat c1Val c2Val c3Val c4Val c1Pos c2Pos c3Pos c4Pos "
             "numOfColors balance toneStrength"),
       {{"numOfColors", 4.0f}}},
      {"m5diffusion", words("softness darkLevel lightLevel diffusionLevel type"), {}},
      {"m5rgb2gray", words("filterHue filterStrength gain mode"), {}},
      {"m5gray2rgb", words("colorFromOrigImage"), {}},
      {"m5layerblend", words("layerMode opacity invertMask"), {}},
      {"m5seldodge", words("layerMode opacity invertMask"), {}},
      {"m5selburn", words("layerMode opacity invertMask"), {}},
      {"m5seldetail", words("layerMode opacity invertMask"), {}},
      {"m5selsmooth", words("layerMode opacity invertMask"), {}},
      {"m5brushout", words("layerMode opacity invertMask"), {}},
      {"m5seldodgeadj", words("brightness contrast saturation"), {}},
      {"m5selburnadj", words("brightness contrast saturation"), {}},
      {"m5seldetailadj", words("detailL1 detailL2"), {}},
      {"m5selsmoothadj", words("detailL1 detailL2"), {}},
      {"m5simgrain", words("density size contrast softness colorful"), {}},
      {"m5temperature", words("temperature saturation"), {}},
  };
  return table;
}

TEST(ParamNames, EachEffectPublishesExactlyItsNamesWithTheirDefaults) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.effect);
    // A new plug-in for each row, because the map keeps the names of earlier effects and the key
    // comparison would then find too many. The braces in QString{} keep this line from being
    // parsed as a function declaration.
    KVAmbrelPlugin plugin(QString{});
    const QMap<QString, float>* map = plugin.libParamsMap(QString::fromLatin1(row.effect));
    QStringList expected = row.names;
    // QMap returns its keys in ascending order, so the list must be sorted the same way before the
    // two are compared.
    expected.sort();
    EXPECT_EQ(map->keys(), expected);
    for (const QString& name : row.names) {
      const float want = row.nonZero.value(name, 0.0f);
      // value() also gives 0 for an absent key, so only the key comparison above proves that a
      // name with default 0 exists.
      EXPECT_EQ(map->value(name), want) << qPrintable(name);  // exact single-precision values
    }
  }
}

TEST(ParamNames, IdentifierIsLowerCasedAndTheMapIsOneObject) {
  KVAmbrelPlugin plugin(QString{});
  QMap<QString, float>* first = plugin.libParamsMap(QStringLiteral("M5AMBREL"));
  EXPECT_EQ(first->size(), 20);
  EXPECT_EQ(first->value(QStringLiteral("radius")), 25.0f);
  (*first)[QStringLiteral("radius")] = 3.0f;
  QMap<QString, float>* second = plugin.libParamsMap(QStringLiteral("m5AmBrEl"));
  EXPECT_EQ(second, first);
  // The 3 written above is gone: asking again restores the defaults. Callers therefore have to set
  // their values after libParamsMap, not before.
  EXPECT_EQ(second->value(QStringLiteral("radius")), 25.0f);
  EXPECT_EQ(plugin.libParamsMap(QStringLiteral("m5vignette")), first);
}

TEST(ParamNames, SharedNameIsResetByTheOtherEffectAndTheRestKept) {
  KVAmbrelPlugin plugin(QString{});
  QMap<QString, float>& map = *plugin.libParamsMap(QStringLiteral("m5ambrel"));
  map[QStringLiteral("saturation")] = 1.5f;
  map[QStringLiteral("radius")] = 12.0f;
  plugin.libParamsMap(QStringLiteral("m5temperature"));
  // The value is the default of m5temperature, 0, neither the 1.5 set here nor the 1 that m5ambrel
  // publishes.
  EXPECT_EQ(map.value(QStringLiteral("saturation")), 0.0f);
  EXPECT_EQ(map.value(QStringLiteral("radius")), 12.0f);
  // 20 names from m5ambrel plus 2 from m5temperature, less the shared one, make 21.
  EXPECT_EQ(map.size(), 21);  // "temperature" added, "saturation" shared
}

TEST(ParamNames, IdentifiersWithoutParametersChangeNothing) {
  // The last entry ends in a space: identifiers are lower-cased but not trimmed, so it does not
  // match m5ambrel.
  for (const char* id : {"m5curve", "m5finish", "m5unknown", "", "m5ambrel "}) {
    SCOPED_TRACE(id);
    KVAmbrelPlugin plugin(QString{});
    QMap<QString, float>* map = plugin.libParamsMap(QStringLiteral("m5simgrain"));
    (*map)[QStringLiteral("size")] = 7.0f;
    // A copy by value; QMap shares its data only until one side is written, so later changes to
    // the map cannot reach it.
    const QMap<QString, float> before = *map;
    EXPECT_EQ(plugin.libParamsMap(QString::fromLatin1(id)), map);
    EXPECT_EQ(*map, before);
  }
}

}  // namespace
