// The script effect object KV: its slot table and properties, the panel
// description a script builds, its error reports and status gate, value
// reads, translations, the image size and centre points, and clear().

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QTranslator>

#include "engine_test_support.h"

using enginetest::EngineHarness;
using enginetest::writeScript;

namespace {

// ---- slot table and properties ------------------------------------------------------

struct SlotRow {
  // The normalised form that QMetaMethod::methodSignature() returns: no spaces, const or
  // references.
  const char* signature;
  QList<QByteArray> names;
  const char* result;
};

// Scripts reach KV through its meta-object, so names, overloads, argument names and order are all
// pinned here. Each overload has its own row, and row i is compared with the i-th method the class
// itself declares.
TEST(EffectObject, SlotsAreRegisteredInTableOrderWithTheirArgumentNames) {
  const SlotRow rows[] = {
      {"applyEffect()", {}, "int"},
      {"applyFinalEffect()", {}, "int"},
      {"prepareEffect(QString,bool)", {"aEffect", "aSaveOutput"}, "void"},
      {"prepareEffect(QString)", {"aEffect"}, "void"},
      {"useOutputOf(int)", {"aStepId"}, "void"},
      {"useMaskOutputOf(int)", {"aStepId"}, "void"},
      {"useSteps(QList<int>)", {"aSteps"}, "void"},
      {"freeOutputOf(int)", {"aStepId"}, "void"},
      {"addUICategory(QString,QString)", {"aCatName", "aCatTooltip"}, "void"},
      {"addUIGroup(QString,QString,bool,bool)", {"aGroupName", "aGroupTooltip", "aSavePreset", "aNeedsUndo"}, "void"},
      {"addUIGroup(QString,QString,bool)", {"aGroupName", "aGroupTooltip", "aSavePreset"}, "void"},
      {"addUIGroup(QString,QString)", {"aGroupName", "aGroupTooltip"}, "void"},
      {"addUIGroup(QString,QString,QString,bool,bool)",
       {"aCategory", "aGroupName", "aGroupTooltip", "aSavePreset", "aNeedsUndo"},
       "void"},
      {"addUIGroup(QString,QString,QString,bool)", {"aCategory", "aGroupName", "aGroupTooltip", "aSavePreset"}, "void"},
      {"addUIGroup(QString,QString,QString)", {"aCategory", "aGroupName", "aGroupTooltip"}, "void"},
      {"addParameter(QString,QString,QString,QString)", {"aParentGp", "aParamName", "aType", "aParamTooltip"}, "void"},
      {"setParameter(QString,QString,float,float,float,QString)",
       {"aParentGp", "aParamName", "aMin", "aMax", "aDefault", "aFormat"},
       "void"},
      {"setParameter(QString,QString,QStringList,QString,QString)",
       {"aParentGp", "aParamName", "aChoiceList", "aDefaultChoice", "aFormat"},
       "void"},
      {"setSpecial(QString,QString,QString)", {"aParentGp", "aParamName", "aSpecialType"}, "void"},
      {"setValue(QString,float)", {"aDLLParam", "aValue"}, "void"},
      {"value(QString,QString)", {"aGroup", "aParam"}, "float"},
      {"specialValue(QString)", {"aSpecialCase"}, "float"},
      {"setSpecialValue(QString,QString,float)", {"aGroup", "aSpecialParam", "aValue"}, "void"},
      {"colorValue(QString,QString,QString)", {"aGroup", "aColor", "aParam"}, "float"},
      {"choice(QString,QString)", {"aGroup", "aParam"}, "QString"},
      {"width()", {}, "int"},
      {"height()", {}, "int"},
      {"centerPtX()", {}, "int"},
      {"centerPtY()", {}, "int"},
      {"previousCenterPtX(int)", {"aPosition"}, "int"},
      {"previousCenterPtY(int)", {"aPosition"}, "int"},
      {"recordCenterPoint(int,int)", {"aPtX", "aPtY"}, "void"},
      {"setCenterPoint(int,int)", {"aPtX", "aPtY"}, "void"},
      {"focalPlane()", {}, "int"},
      {"setMaskFilename(QString)", {"aFilename"}, "void"},
      {"setSpecialCase(int)", {"aSpecialCase"}, "void"},
      {"checkMask(int)", {"aIndex"}, "bool"},
      {"isFinal()", {}, "bool"},
      {"setName(QString,QString)", {"aText", "aTrText"}, "void"},
      {"setName(QString,QString,QString)", {"aCatName", "aText", "aTrText"}, "void"},
      {"setName(QString,QStringList,QStringList)", {"aGrpName", "aTextList", "aTrTextList"}, "void"},
  };
  const QMetaObject& meta = KVEffect::staticMetaObject;
  // methodOffset() skips the methods inherited from QObject. The count is asserted first so that
  // the loop stays inside both tables; a new slot needs a row here and a change to both uses of
  // 41.
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 41);
  for (int i = 0; i < 41; ++i) {
    const QMetaMethod m = meta.method(meta.methodOffset() + i);
    // methodCount() also includes signals and invokable methods, so this check keeps the class's
    // own methods to slots.
    EXPECT_EQ(m.methodType(), QMetaMethod::Slot) << i;
    EXPECT_EQ(m.methodSignature(), QByteArray(rows[i].signature)) << i;
    EXPECT_EQ(m.parameterNames(), rows[i].names) << i;
    EXPECT_EQ(QByteArray(m.typeName()), QByteArray(rows[i].result)) << i;
  }
}

// Writes each property from a script and reads it through the C++ getter, which also proves that
// the script values convert: arrays become string lists, and numbers and booleans their own types.
// The names are then checked in declaration order.
TEST(EffectObject, TheTwelvePropertiesReadAndWriteThroughTheirAccessors) {
  EngineHarness h;
  KVEffect* e = h.engine().effect();
  h.engine().scriptEngine()->evaluate(
      "KV.filtername = 'N'; KV.provider = 'P'; KV.about = 'A'; KV.formatsupport = 3;"
      "KV.effectsused = ['m5ambrel', 'm5finish']; KV.genres = ['g']; KV.allowtuning = false;"
      "KV.url = 'U'; KV.email = 'E'; KV.needsInputMask = true; KV.zoomsupport = 3; KV.priority = 11;");
  EXPECT_EQ(e->getFiltName(), "N");
  EXPECT_EQ(e->getFiltProvider(), "P");
  EXPECT_EQ(e->getAboutFilt(), "A");
  EXPECT_EQ(e->getFormatSupport(), 3);
  EXPECT_EQ(e->getEffectsUsed(), QStringList({"m5ambrel", "m5finish"}));
  EXPECT_EQ(e->getGenres(), QStringList({"g"}));
  EXPECT_FALSE(e->getAllowTuning());
  EXPECT_EQ(e->getProviderURL(), "U");
  EXPECT_EQ(e->getProviderEmailAddr(), "E");
  EXPECT_TRUE(e->getNeedsInputMask());
  EXPECT_EQ(e->getZoomSupport(), 3);
  EXPECT_EQ(e->getPriority(), 11);

  const char* order[] = {"filtername", "provider", "about", "formatsupport", "effectsused", "genres",
                         "allowtuning", "url", "email", "needsInputMask", "zoomsupport", "priority"};
  const QMetaObject& meta = KVEffect::staticMetaObject;
  ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 12);
  for (int i = 0; i < 12; ++i) {
    const QMetaProperty p = meta.property(meta.propertyOffset() + i);
    EXPECT_STREQ(p.name(), order[i]);
    EXPECT_TRUE(p.isReadable() && p.isWritable()) << order[i];
  }
  // Reads two properties back on the script side: 2 effects plus priority 11 gives 13.
  EXPECT_EQ(h.engine().scriptEngine()->evaluate("KV.effectsused.length + KV.priority").toInt32(), 13);
}

// Checks the state before any script is set up. Status 1 is the ready state, the one in which the
// effect object still accepts calls.
TEST(EffectObject, StartsReadyWithItsTwoCentrePoints) {
  EngineHarness h;
  const KVEffect* e = h.engine().effect();
  EXPECT_EQ(e->status(), 1);
  EXPECT_EQ(e->phase(), "setupFilter");
  EXPECT_TRUE(e->lastCall().isEmpty());
  EXPECT_TRUE(e->currentEffect().isEmpty());
  EXPECT_EQ(e->specialCase(), 0);
  EXPECT_FALSE(e->isFinal());
  EXPECT_EQ(e->centrePoints(), QList<QPoint>({QPoint(33, 66), QPoint(66, 33)}));
  EXPECT_EQ(e->previousCenterPtX(0), 33);
  EXPECT_EQ(e->previousCenterPtY(0), 66);
  EXPECT_EQ(e->previousCenterPtX(1), 66);
  EXPECT_EQ(e->previousCenterPtY(1), 33);
  // A position outside the list, on either side, reads as 50 and is no error, so a script may ask
  // for more points than exist.
  for (int outside : {2, -1}) {
    EXPECT_EQ(e->previousCenterPtX(outside), 50);
    EXPECT_EQ(e->previousCenterPtY(outside), 50);
  }
}

// ---- scripts that describe a panel ---------------------------------------------------------

// Sets up a filter whose setupFilter() runs body; the set-up's result.
int setUp(EngineHarness& h, const QString& body, const QString& name = QStringLiteral("Fx")) {
  // Both texts go in with one arg() call. With two chained calls, a "%1.2f" inside body, as one
  // test below uses, would be taken for a placeholder.
  const QString script = QStringLiteral("KV.filtername = \"%1\";\nfunction setupFilter() {\n%2\n}\n"
                                        "function doFilter() {}\n")
                             .arg(name, body);
  return h.engine().setupFilter(writeScript(h.folder(), name + ".js", script));
}

// Reads a result the script left behind: a name assigned without var becomes a property of the
// global object. A name the script never assigned gives an invalid value.
QScriptValue global(EngineHarness& h, const char* name) {
  return h.engine().scriptEngine()->globalObject().property(QLatin1String(name));
}

// A key is a number followed by the name, which keeps the groups in declaration order in the
// sorted map. The script also exercises the overloads: three strings mean category, group and
// tooltip, while two strings and a boolean mean a group without a category.
TEST(EffectScripts, GroupsAndParametersGetTheirKeys) {
  EngineHarness h;
  ASSERT_EQ(setUp(h,
                  "KV.addUICategory('Global', 'tip');"
                  "KV.addUIGroup('Global', 'Adaptive Exposure', 'ae');"
                  "KV.addParameter('Adaptive Exposure', 'Regions', 'slider', 'r');"
                  "KV.addParameter('Adaptive Exposure', 'Contrast', 'slider', 'c');"
                  "KV.addUIGroup('Details', 'd', false);"
                  "KV.addUIGroup('Global', 'Color', 'c', true, false);"
                  "KV.addParameter('Color', 'Saturation', 'slider', 's');"),
            KVFE_RESULT_OK);
  const KVEffect* e = h.engine().effect();
  const KVFilterParamGroupMap groups = e->groups();
  EXPECT_EQ(groups.keys(), QStringList({"1Adaptive Exposure", "2Details", "3Color"}));
  EXPECT_EQ(groups.value("1Adaptive Exposure")->params.keys(), QStringList({"0Regions", "1Contrast"}));
  // Saturation is the third parameter declared, yet its key starts with 10. A key's number
  // therefore cannot be found by counting declarations; getKeyForParam() looks it up.
  EXPECT_EQ(groups.value("3Color")->params.keys(), QStringList({"10Saturation"}));

  struct Flags {
    const char* key;
    bool savePreset;
    bool needsUndo;
  };
  // Both flags are true when left out. Details passes only savePreset as false, and Color passes
  // true and false, so each flag is seen to change without the other.
  for (const Flags& f : {Flags{"1Adaptive Exposure", true, true}, Flags{"2Details", false, true},
                         Flags{"3Color", true, false}}) {
    EXPECT_EQ(groups.value(f.key)->savePreset, f.savePreset) << f.key;
    EXPECT_EQ(groups.value(f.key)->needsUndo, f.needsUndo) << f.key;
  }
  const KVFilterParamCategory* global = e->categories().value("Global");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->tooltip, "tip");
  // Details was declared without a category, so Global lists the first and third groups only,
  // under the same keys as the full map.
  EXPECT_EQ(global->groups.keys(), QStringList({"1Adaptive Exposure", "3Color"}));
  EXPECT_TRUE(h.capture().boxes().empty());

  // The same script set up again gives the same keys.
  ASSERT_EQ(h.engine().setupFilter(h.engine().currentFilter()), KVFE_RESULT_OK);
  // The numbering has to start over with each set-up; a count that ran on would give the three
  // groups other keys.
  EXPECT_EQ(h.engine().effect()->groups().keys(), QStringList({"1Adaptive Exposure", "2Details", "3Color"}));
}

// The order of calls matters: Amount gets its special type before the numeric setParameter() and
// loses it, while Mode gets it after the list form and keeps it. The default also becomes the
// current value, which is what value() and choice() then return.
TEST(EffectScripts, NumericListAndSpecialSettingsFillTheRecord) {
  EngineHarness h;
  ASSERT_EQ(setUp(h,
                  "KV.addUIGroup('G', 't');"
                  "KV.addParameter('G', 'Amount', 'slider', 'tip');"
                  "KV.setSpecial('G', 'Amount', 'noreset');"
                  "KV.setParameter('G', 'Amount', -1, 2, 0.5, '%1.2f');"
                  "KV.addParameter('G', 'Mode', 'list', '');"
                  "KV.setParameter('G', 'Mode', ['One', 'Two'], 'Two', 'combobox');"
                  "KV.setSpecial('G', 'Mode', 'grouped');"
                  "amount = KV.value('G', 'Amount');"
                  "mode = KV.choice('G', 'Mode');"),
            KVFE_RESULT_OK);
  const KVFilterParamGroup* g = h.engine().effect()->groups().value("1G");
  const KVFilterParamDetails amount = g->params.value("0Amount");
  EXPECT_EQ(amount.tooltip, "tip");
  EXPECT_FLOAT_EQ(amount.min, -1.0f);
  EXPECT_FLOAT_EQ(amount.max, 2.0f);
  EXPECT_FLOAT_EQ(amount.value, 0.5f);
  EXPECT_FLOAT_EQ(amount.defaultValue, 0.5f);
  EXPECT_EQ(amount.format, "%1.2f");
  EXPECT_TRUE(amount.specialType.isEmpty());  // the numeric form empties it
  const KVFilterParamDetails mode = g->params.value("1Mode");
  EXPECT_EQ(mode.choiceList, QStringList({"One", "Two"}));
  EXPECT_EQ(mode.choice, "Two");
  EXPECT_EQ(mode.defaultChoice, "Two");
  EXPECT_EQ(mode.format, "combobox");
  EXPECT_EQ(mode.specialType, "grouped");
  EXPECT_DOUBLE_EQ(global(h, "amount").toNumber(), 0.5);
  EXPECT_EQ(global(h, "mode").toString(), "Two");
}

struct ErrorCase {
  const char* what;
  const char* body;
  int status;
  // The call named in the box, which need not be the one the script made: setSpecialValue() fails
  // inside addParameter(), and setName() does not record itself, so the earlier addUIGroup() is
  // named.
  const char* lastCall;
  // The missing name as the box shows it, empty for an empty argument. Unequal lists put a whole
  // sentence here instead of a name.
  const char* item;
};

// Each script fails once and then goes on with calls that would succeed on their own. After the
// failure those calls must have no effect and raise no second box.
TEST(EffectScripts, AFailureIsReportedOnceAndGatesWhatFollows) {
  const ErrorCase cases[] = {
      {"empty category", "KV.addUICategory('', 't');", 17, "addUICategory", ""},
      {"empty group", "KV.addUIGroup('', 't');", 17, "addUIGroup", ""},
      {"undeclared category", "KV.addUIGroup('NoCat', 'G', 't');", 17, "addUIGroup", "NoCat"},
      {"undeclared group", "KV.addParameter('NoGroup', 'P', 'slider', '');", 17, "addParameter", "NoGroup"},
      {"undeclared parameter", "KV.addUIGroup('G', 't'); KV.setParameter('G', 'Nope', 0, 1, 0, '');", 17,
       "setParameter", "Nope"},
      {"parameter of another group", "KV.addUIGroup('G', 't'); KV.addUIGroup('H', 't');"
       "KV.addParameter('H', 'P', 'slider', ''); KV.setSpecial('G', 'P', 'x');", 17, "setSpecial", "P"},
      {"read of an undeclared group", "KV.value('NoGroup', 'P');", 17, "value", "NoGroup"},
      {"special value into an undeclared group", "KV.setSpecialValue('NoGroup', 'S', 2);", 17, "addParameter",
       "NoGroup"},
      {"unequal translation lists", "KV.addUIGroup('G', 't'); KV.setName('G', ['a', 'b', 'c'], ['A', 'B']);", 15,
       "addUIGroup", "Unequal translation list in script"},
  };
  for (const ErrorCase& c : cases) {
    // A new harness for each case, so that the box count and the status start fresh.
    EngineHarness h;
    const QString body = QString::fromLatin1(c.body) +
                         "KV.addUIGroup('Later', 't');"
                         "KV.addParameter('Later', 'P', 'list', '');"
                         "KV.setParameter('Later', 'P', 0, 1, 0.5, '');"
                         "KV.setParameter('Later', 'P', ['x'], 'x', 'combobox');"
                         "later = KV.value('Later', 'P'); choice = KV.choice('Later', 'P');";
    // The set-up itself succeeds: the failure is the effect object's.
    ASSERT_EQ(setUp(h, body), KVFE_RESULT_OK) << c.what;
    const KVEffect* e = h.engine().effect();
    EXPECT_EQ(e->status(), c.status) << c.what;
    // The later calls are dropped silently; if one of them reported as well, there would be more
    // than one box.
    ASSERT_EQ(h.capture().boxes().size(), 1u) << c.what;
    const enginetest::Box& box = h.capture().boxes().front();
    EXPECT_EQ(box.icon, QMessageBox::Information) << c.what;
    EXPECT_EQ(box.title, "Fx") << c.what;
    EXPECT_EQ(box.text, QStringLiteral("Filter Parameter Mismatch For Effect: \nIn filter function:setupFilter() "
                                       "Last call: %1\n%2 not found !")
                            .arg(QLatin1String(c.lastCall), QLatin1String(c.item)))
        << c.what;
    // An empty key means that the group was not declared after the failure.
    EXPECT_TRUE(e->getKeyForGroup("Later").isEmpty()) << c.what;
    // The dropped calls gave the parameter the value 0.5 and the choice "x", so reading 0 and an
    // empty text shows that neither was stored or read.
    EXPECT_DOUBLE_EQ(global(h, "later").toNumber(), 0.0) << c.what;
    EXPECT_EQ(global(h, "choice").toString(), "") << c.what;

    // Choosing the effect again starts from status 1.
    setUp(h, "KV.addUIGroup('G', 't');", "Clean");
    EXPECT_EQ(h.engine().effect()->status(), 1) << c.what;
  }
}

// prepareEffect() already fails because the harness has no plug-in folder. The two calls after it
// run no step, yet applyEffect() is still recorded as the last call.
TEST(EffectScripts, AStepWithoutAPlugInFailsWithThreeInTheRunPhase) {
  EngineHarness h;
  ASSERT_EQ(setUp(h, "KV.prepareEffect('m5Nowhere'); KV.setValue('x', 1); KV.applyEffect();"), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().effect()->status(), KVSTEP_NO_PLUGIN);
  // No box of its own: the panel reports the status with this reason.
  EXPECT_TRUE(h.capture().boxes().empty());
  EXPECT_EQ(h.engine().effect()->statusReason(),
            "no effect plug-in serves the effect \"m5Nowhere\" (no plug-in folder is set)");
  EXPECT_EQ(h.engine().effect()->lastCall(), "applyEffect");
}

// The undeclared group sets 17. The unequal lists, one text against none, would set 15 but only
// add a second box: setName() still checks its lists after a failure, and the status keeps the
// first cause.
TEST(EffectScripts, ALaterFailureKeepsTheFirstCode) {
  EngineHarness h;
  ASSERT_EQ(setUp(h, "KV.addParameter('NoGroup', 'P', 'slider', ''); KV.setName('G', ['a'], []);"), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().effect()->status(), 17);
  EXPECT_EQ(h.capture().boxes().size(), 2u);
}

// In headless mode the report must not reach the box seam, since nobody could answer a box. The
// stderr capture has to start before the set-up that causes the error.
TEST(EffectScripts, HeadlessTheErrorGoesToTheTraceAndStderr) {
  EngineHarness h;
  h.capture().trace().setHeadless(true);
  testing::internal::CaptureStderr();
  setUp(h, "KV.addParameter('NoGroup', 'P', 'slider', '');");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(h.capture().boxes().empty());
  // The trace keeps the box on one line.
  const QString line = "Fx - Filter Parameter Mismatch For Effect:  In filter function:setupFilter() Last call: "
                       "addParameter NoGroup not found !";
  // The line joins title and text with " - ", and each line break becomes a space, hence the two
  // spaces after "Effect:".
  EXPECT_NE(err.find(line.toStdString()), std::string::npos) << err;
  EXPECT_TRUE(h.capture().trace().contents().contains(line.toUtf8()));
}

// ---- value reads ----------------------------------------------------------------------------

TEST(EffectScripts, ColourWordsPickTheirComponent) {
  // For a colour button the three numbers of setParameter() are the colour's components, passed in
  // the places of minimum, maximum and default. Here 10, 20 and 30 are the first, second and third
  // component.
  EngineHarness h;
  ASSERT_EQ(setUp(h,
                  "KV.addUIGroup('G', 't');"
                  "KV.addParameter('G', 'Tint', 'colorbtn', '');"
                  "KV.setParameter('G', 'Tint', 10, 20, 30, '');"),
            KVFE_RESULT_OK);
  struct Word {
    const char* word;
    float expected;
  };
  const Word words[] = {{"red", 10}, {"Hue", 10},   {"GREEN", 20}, {"Saturation", 20},
                        {"blue", 30}, {"value", 30}, {"alpha", 0},  {"", 0}};
  // Case does not matter, and the RGB and HSV words share places: "red" and "Hue" both read the
  // first component, 10. An unknown or empty word reads 0.
  for (const Word& w : words) {
    EXPECT_FLOAT_EQ(h.engine().effect()->colorValue("G", QLatin1String(w.word), "Tint"), w.expected) << w.word;
    EXPECT_EQ(h.engine().effect()->lastCall(), "colorValue");
  }
  // Words that match no component are not errors: the status stays 1 and no box appears.
  EXPECT_EQ(h.engine().effect()->status(), 1);
  EXPECT_TRUE(h.capture().boxes().empty());
}

// Reading a parameter in the wrong way gives a neutral answer and no failure: choice() on a slider
// is empty and value() on a list is 0. The type "List" is written with a capital to show that case
// does not matter.
TEST(EffectScripts, ChoiceAnswersOnlyForLists) {
  EngineHarness h;
  ASSERT_EQ(setUp(h,
                  "KV.addUIGroup('G', 't');"
                  "KV.addParameter('G', 'Slide', 'slider', '');"
                  "KV.setParameter('G', 'Slide', 0, 1, 1, '');"
                  "KV.addParameter('G', 'Pick', 'List', '');"
                  "KV.setParameter('G', 'Pick', ['a', 'b'], 'b', 'radio button');"
                  "slide = KV.choice('G', 'Slide'); pick = KV.choice('G', 'Pick');"
                  "number = KV.value('G', 'Pick');"),
            KVFE_RESULT_OK);
  EXPECT_EQ(global(h, "slide").toString(), "");
  EXPECT_EQ(global(h, "pick").toString(), "b");
  EXPECT_DOUBLE_EQ(global(h, "number").toNumber(), 0.0);
  EXPECT_EQ(h.engine().effect()->status(), 1);
  EXPECT_TRUE(h.capture().boxes().empty());
}

// The value is kept by name and overwritten, so the second call leaves 2.5. The declaration is
// repeated, though: two calls leave the parameters 0Seed and 1Seed, and the name then leads to the
// newer key. A name never stored reads 0.
TEST(EffectScripts, SpecialValuesAreStoredAndDeclaredOnEveryCall) {
  EngineHarness h;
  ASSERT_EQ(setUp(h,
                  "KV.addUIGroup('G', 't');"
                  "KV.setSpecialValue('G', 'Seed', 1.5);"
                  "KV.setSpecialValue('G', 'Seed', 2.5);"
                  "seed = KV.specialValue('Seed'); none = KV.specialValue('None');"),
            KVFE_RESULT_OK);
  const KVFilterParamGroup* g = h.engine().effect()->groups().value("1G");
  EXPECT_EQ(g->params.keys(), QStringList({"0Seed", "1Seed"}));
  EXPECT_EQ(g->params.value("1Seed").type, "special");
  EXPECT_EQ(h.engine().effect()->getKeyForParam("Seed"), "1Seed");
  EXPECT_DOUBLE_EQ(global(h, "seed").toNumber(), 2.5);
  EXPECT_DOUBLE_EQ(global(h, "none").toNumber(), 0.0);
  // Stored before the declaration fails, and read whatever the status.
  h.engine().effect()->setSpecialValue("NoGroup", "Late", 7.0f);
  EXPECT_EQ(h.engine().effect()->status(), 17);
  EXPECT_FLOAT_EQ(h.engine().effect()->specialValue("Late"), 7.0f);
}

// Script arrays arrive as QList<int> only if the engine has a conversion for that type. The slot
// call shows that useSteps() accepts one.
TEST(EffectScripts, ANumberArrayReachesUseSteps) {
  EngineHarness h;
  // Before any step only 0 (the engine's input) is a valid step number.
  ASSERT_EQ(setUp(h, "KV.useSteps([0, 0]);"), KVFE_RESULT_OK);
  EXPECT_EQ(h.engine().effect()->lastCall(), "useSteps");
  EXPECT_EQ(h.engine().effect()->status(), 1);
  QScriptEngine* script = h.engine().scriptEngine();
  // The cast is tested directly because useSteps() would refuse 1 and 5 at this point. It shows
  // that the numbers and their order survive the conversion.
  EXPECT_EQ(qscriptvalue_cast<QList<int>>(script->evaluate("[0, 1, 5]")), QList<int>({0, 1, 5}));
}

// ---- translations -----------------------------------------------------------------------------

class ClassicTranslator : public QTranslator {
 public:
  // Answers for one context and one text only. A null string means "no translation", after which
  // Qt tries other translators and finally returns the source. Qt passes the source as UTF-8,
  // hence the decoding before the comparison.
  QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
    if (QByteArray(context) == "ClassicCollection" && QString::fromUtf8(source) == QString::fromUtf8("Caf\xC3\xA9"))
      return QStringLiteral("Coffee");
    return QString();
  }
  // A QTranslator without loaded data counts as empty by default; this one answers from code, so
  // it must say otherwise.
  bool isEmpty() const override { return false; }
};

// Checks the order of the sources: a text set by the script wins, then comes the application's
// translator, and last the text itself.
TEST(EffectTranslations, ScriptTextsThenTheApplicationsTranslator) {
  EngineHarness h;
  ClassicTranslator translator;
  // The translator serves the whole application, so it is removed at the end of the test; later
  // tests would otherwise see "Coffee" too.
  QCoreApplication::installTranslator(&translator);
  KVEffect* e = h.engine().effect();
  const QString cafe = QString::fromUtf8("Caf\xC3\xA9");
  EXPECT_EQ(e->getTranslationFor(cafe), "Coffee");
  EXPECT_EQ(e->getTranslationFor("Other"), "Other");

  h.engine().scriptEngine()->evaluate(
      "KV.setName('Other', 'Andere');"
      "KV.setName('Cat', 'Tone', 'Ton');"
      "KV.setName('G', ['A', 'B', 'A'], ['1', '2', '3']);"
      "KV.setName('Caf\\u00e9', 'Caf\\u00e9');");
  EXPECT_EQ(e->getTranslationFor("Other"), "Andere");
  EXPECT_EQ(e->getTranslationFor("Tone"), "Ton");
  // A appears twice in the list, paired with 1 and then 3, and the later pair wins.
  EXPECT_EQ(e->getTranslationFor("A"), "3");
  EXPECT_EQ(e->getTranslationFor("B"), "2");
  // A text mapped to itself still asks the translator.
  EXPECT_EQ(e->getTranslationFor(cafe), "Coffee");
  // After a failure only the translator answers.
  e->addUIGroup(QString(), QString());
  // The empty group name has put the effect object into a failed state, so the script's "Andere"
  // is no longer used and the text comes back unchanged.
  EXPECT_EQ(e->getTranslationFor("Other"), "Other");

  QCoreApplication::removeTranslator(&translator);
}

// A plain QScriptEngine has neither function until they are installed on it. No translator knows
// the text here, so qsTranslate() returns its source.
TEST(EffectTranslations, ScriptsHaveTheTranslationFunctions) {
  EngineHarness h;
  ASSERT_EQ(setUp(h, "t = qsTranslate('ClassicCollection', 'Text'); KV.addUIGroup(qsTr('G'), 't');"),
            KVFE_RESULT_OK);
  EXPECT_EQ(global(h, "t").toString(), "Text");
  EXPECT_EQ(h.engine().scriptEngine()->evaluate("typeof qsTr").toString(), "function");
}

// ---- image size and centre points --------------------------------------------------------------

struct CentreCase {
  const char* what;
  bool input;
  int regionWidth;
  int regionHeight;
  // The centre is set in pixels, whereas ptX and ptY below are the expected answers in per cent.
  int centreX;
  int centreY;
  int width;
  int height;
  int ptX;
  int ptY;
};

// The answer is centre * 100 / size in whole numbers: 250 of 1000 gives 25 and 400 of 500 gives
// 80, while 59999 of 60000 is cut to 99. A result of 0 is read as "not set" and becomes 50, as
// with 5 of 1000. Without an input the size is 1 by 1, and a region of size 0 must not lead to a
// division.
TEST(EffectCentre, SizeAndCentreInPerCentOfTheInputsRegion) {
  const CentreCase cases[] = {
      {"no input", false, 0, 0, 250, 100, 1, 1, 50, 50},
      {"centre never set", true, 1000, 500, 0, 0, 1000, 500, 50, 50},
      {"quarter and four fifths", true, 1000, 500, 250, 400, 1000, 500, 25, 80},
      {"rounds down to 0, read as 50", true, 1000, 500, 5, 4, 1000, 500, 50, 50},
      {"zero region", true, 0, 0, 250, 100, 0, 0, 50, 50},
      {"large image", true, 60000, 40000, 59999, 20000, 60000, 40000, 99, 50},
  };
  for (const CentreCase& c : cases) {
    EngineHarness h;
    KVPImage image{};
    image.origImInfo = KVROI{1, 0, 0, c.regionWidth, c.regionHeight};
    if (c.input) h.engine().setupImageIO({&image}, {}, {});
    KVEffect* e = h.engine().effect();
    e->setCenterPoint(c.centreX, c.centreY);
    // The engine keeps the pixels as given; the conversion to per cent happens only when the
    // centre is read.
    EXPECT_EQ(h.engine().centerPointX, c.centreX) << c.what;
    EXPECT_EQ(h.engine().centerPointY, c.centreY) << c.what;
    EXPECT_EQ(e->width(), c.width) << c.what;
    EXPECT_EQ(e->height(), c.height) << c.what;
    EXPECT_EQ(e->centerPtX(), c.ptX) << c.what;
    EXPECT_EQ(e->centerPtY(), c.ptY) << c.what;
    EXPECT_EQ(e->lastCall(), "centerPtY") << c.what;
  }
}

// A list whose first entry is null must give the same size as an empty list, 1 by 1, without the
// pointer being followed.
TEST(EffectCentre, AMissingFirstInputCountsAsNoInput) {
  EngineHarness h;
  h.engine().setupImageIO({nullptr}, {}, {});
  EXPECT_EQ(h.engine().effect()->width(), 1);
  EXPECT_EQ(h.engine().effect()->height(), 1);
}

// Points are converted when recorded: 250 of 1000 and 100 of 500 give (25, 20). The 100 and 50
// that precede the size in the region take no part; subtracting them would give 15 and 10. The new
// point goes in front, so the older ones move up one position.
TEST(EffectCentre, RecordedPointsGoToTheFront) {
  EngineHarness h;
  KVPImage image{};
  image.origImInfo = KVROI{2, 100, 50, 1000, 500};
  h.engine().setupImageIO({&image}, {}, {});
  KVEffect* e = h.engine().effect();
  e->recordCenterPoint(250, 100);
  EXPECT_EQ(e->centrePoints(), QList<QPoint>({QPoint(25, 20), QPoint(33, 66), QPoint(66, 33)}));
  EXPECT_EQ(e->previousCenterPtX(0), 25);
  // Position 2 now holds the second starting point (66, 33), and position 3 is past the end.
  EXPECT_EQ(e->previousCenterPtY(2), 33);
  EXPECT_EQ(e->previousCenterPtX(3), 50);
  // Neither recording nor reading back a point names itself as the last call.
  EXPECT_TRUE(e->lastCall().isEmpty());

  image.origImInfo = KVROI{1, 0, 0, 0, 0};
  e->recordCenterPoint(250, 100);
  // With a region of size 0 there is nothing to divide by, so the middle is recorded instead.
  EXPECT_EQ(e->centrePoints().front(), QPoint(50, 50));
}

TEST(EffectCentre, FocalPlaneIsTheEnginesAndRecordsItself) {
  EngineHarness h;
  h.engine().focalPlanePosition = 42;
  EXPECT_EQ(h.engine().scriptEngine()->evaluate("KV.focalPlane()").toInt32(), 42);
  EXPECT_EQ(h.engine().effect()->lastCall(), "focalPlane");
}

// ---- clear and small queries ------------------------------------------------------------------

TEST(EffectObject, ClearKeepsWhatTheNextScriptInherits) {
  // The script and the calls after it change every kind of state first, so that the checks can
  // tell what clear() resets from what it leaves alone.
  EngineHarness h;
  KVEffect* e = h.engine().effect();
  ASSERT_EQ(setUp(h,
                  "KV.priority = 5; KV.about = 'kept';"
                  "KV.setName('T', 'Tr'); KV.addUIGroup('G', 't'); KV.setSpecialValue('G', 'S', 3);"
                  "KV.setSpecialCase(4); KV.prepareEffect('m5none');"),
            KVFE_RESULT_OK);
  e->recordCenterPoint(0, 0);
  h.engine().setFinal();
  // These three make sure that the state really differs from a fresh object; otherwise the checks
  // after clear() would prove nothing. prepareEffect() without a plug-in is what sets this status
  // and moves the phase on.
  ASSERT_EQ(e->status(), KVSTEP_NO_PLUGIN);
  ASSERT_EQ(e->phase(), "doFilter");
  ASSERT_EQ(e->specialCase(), 4);

  e->clear();
  // From here on, what belongs to a single set-up and run has to be gone: status, phase, last
  // call, special case, current effect, groups and plug-ins.
  EXPECT_EQ(e->status(), 1);
  EXPECT_EQ(e->phase(), "setupFilter");
  EXPECT_TRUE(e->lastCall().isEmpty());
  EXPECT_EQ(e->specialCase(), 0);
  EXPECT_TRUE(e->currentEffect().isEmpty());
  EXPECT_TRUE(e->groups().isEmpty());
  EXPECT_TRUE(e->plugins().isEmpty());

  // clear() leaves these as they were: the properties, the translations, the special values, the
  // centre points and the final flag. Code that needs one of them fresh has to set it itself.
  EXPECT_EQ(e->getFiltName(), "Fx");
  EXPECT_EQ(e->getPriority(), 5);
  EXPECT_EQ(e->getAboutFilt(), "kept");
  EXPECT_EQ(e->getTranslationFor("T"), "Tr");
  EXPECT_FLOAT_EQ(e->specialValue("S"), 3.0f);
  // The two starting points plus the one recorded above.
  EXPECT_EQ(e->centrePoints().size(), 3);
  EXPECT_TRUE(e->isFinal());
}

// True only for an index inside the list whose entry is not null. Index 1 holds a null mask, 2 is
// past the end and -1 lies before it; all three answer false without an error.
TEST(EffectObject, CheckMaskLooksAtTheEnginesMasks) {
  EngineHarness h;
  KVPImage mask{};
  h.engine().setupImageIO({}, {&mask, nullptr}, {});
  const KVEffect* e = h.engine().effect();
  EXPECT_TRUE(e->checkMask(0));
  EXPECT_FALSE(e->checkMask(1));
  EXPECT_FALSE(e->checkMask(2));
  EXPECT_FALSE(e->checkMask(-1));
  EXPECT_TRUE(e->getDLLErrorString().isEmpty());
}

}  // namespace
