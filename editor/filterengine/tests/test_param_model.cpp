// The parameter model: group and parameter keys, map order, name take-over,
// values snapshots and the records' defaults.

#include <gtest/gtest.h>

#include "filterengine/KVFilterParams.h"

namespace {

// The keys come in the map's own order, so comparing the lists checks the order as well as the
// content.
QStringList keysOf(const KVFilterParamGroupMap& map) { return map.keys(); }

// A missing group gives an empty list, so a comparison fails instead of reading through a null
// pointer.
QStringList paramKeys(const KVFilterParamGroup* group) { return group ? group->params.keys() : QStringList(); }

TEST(ParamModel, GroupKeysNumberDeclarationsAndRepeatAfterClear) {
  KVFilterParamModel model;
  // The second round expects the same keys as the first, which holds only if clear() sets the
  // group counter back.
  for (int round = 0; round < 2; ++round) {
    model.clear();
    // A group's key is its running number, counted from 1, followed by its name.
    EXPECT_EQ(model.addGroup("Adaptive Exposure", "t", true, true), "1Adaptive Exposure");
    EXPECT_EQ(model.addGroup("Details", "t", true, true), "2Details");
    EXPECT_EQ(model.addGroup("Color", "t", true, true), "3Color");
    EXPECT_EQ(model.getKeyForGroup("Details"), "2Details");
    EXPECT_EQ(model.groupCount(), 3);
  }
}

TEST(ParamModel, GroupsMapIsOrderedByKeyText) {
  const QStringList names = {"Adaptive Exposure", "Details", "Color", "Noise", "Curve Tool", "Vignette", "Border",
                             "Tone", "Finish", "Diffusion", "Grain", "Transparency", "Warmth"};
  KVFilterParamModel model;
  for (const QString& name : names) model.addGroup(name, QString(), true, true);
  // Keys are compared as text, not as numbers: "10Diffusion" comes before "1Adaptive Exposure"
  // because the digit 0 sorts before the letter A. Code that walks the map therefore doesn't see
  // the groups in the order of their declaration once there are ten or more.
  const QStringList expected = {"10Diffusion", "11Grain", "12Transparency", "13Warmth", "1Adaptive Exposure",
                                "2Details", "3Color", "4Noise", "5Curve Tool", "6Vignette", "7Border", "8Tone",
                                "9Finish"};
  EXPECT_EQ(keysOf(model.groups()), expected);
  const KVFilterParamGroupMap snapshot = model.groupsSnapshot();
  EXPECT_EQ(keysOf(snapshot), expected);
  qDeleteAll(snapshot);  // snapshot groups are the caller's
}

TEST(ParamModel, ParameterOrdinalsJumpToTheNextTenOnEachGroupChange) {
  KVFilterParamModel model;
  model.addGroup("First", QString(), true, true);
  model.addGroup("Second", QString(), true, true);
  model.addGroup("Third", QString(), true, true);
  ASSERT_TRUE(model.addParameter("First", "Regions", "slider", "tip"));
  ASSERT_TRUE(model.addParameter("First", "Contrast", "slider", "tip"));
  ASSERT_TRUE(model.addParameter("Second", "Saturation", "slider", "tip"));
  // Back to an earlier group: continues from the next ten, not where it left.
  ASSERT_TRUE(model.addParameter("First", "Late", "checkbox", "tip"));

  // Ordinals are shared by all groups. First takes 0 and 1, the change to Second moves the next
  // one from 2 up to 10, and the change back to First moves it from 11 up to 20.
  EXPECT_EQ(model.getKeyForParam("Regions"), "0Regions");
  EXPECT_EQ(model.getKeyForParam("Contrast"), "1Contrast");
  EXPECT_EQ(model.getKeyForParam("Saturation"), "10Saturation");
  EXPECT_EQ(model.getKeyForParam("Late"), "20Late");
  EXPECT_EQ(paramKeys(model.group("First")), QStringList({"0Regions", "1Contrast", "20Late"}));
  // The current group is the one that got the latest parameter, not the one added last, which was
  // Third.
  EXPECT_EQ(model.currentGroupName(), "First");

  // Thirteen parameters in one group push the next group to 30.
  for (int i = 0; i < 13; ++i) model.addParameter("Second", QStringLiteral("P%1").arg(i), "slider", QString());
  // The next ordinal was 21 after Late, so the change to Second lifts it to 30. P0 to P12 then
  // take 30 to 42.
  EXPECT_EQ(model.getKeyForParam("P0"), "30P0");
  EXPECT_EQ(model.getKeyForParam("P12"), "42P12");
  // From 43 the change to Third goes to 50.
  model.addParameter("Third", "After", "slider", QString());
  EXPECT_EQ(model.getKeyForParam("After"), "50After");
}

TEST(ParamModel, ThirteenParametersInTheFirstGroupPushTheNextToTwenty) {
  KVFilterParamModel model;
  model.addGroup("A", QString(), true, true);
  model.addGroup("B", QString(), true, true);
  // Without a change of group the count runs on past ten, so a0 to a12 take 0 to 12. The next
  // group then starts at 20, as 10 to 12 are used up.
  for (int i = 0; i < 13; ++i) model.addParameter("A", QStringLiteral("a%1").arg(i), "slider", QString());
  model.addParameter("B", "b", "slider", QString());
  EXPECT_EQ(model.getKeyForParam("a12"), "12a12");
  EXPECT_EQ(model.getKeyForParam("b"), "20b");
}

TEST(ParamModel, TheLastNameWinsForGroupsAndParameters) {
  KVFilterParamModel model;
  model.addGroup("Tone", "first", true, true);
  model.addGroup("Other", QString(), true, true);
  // Declaring a name again makes a new record under the next number and doesn't touch the first
  // one. Lookup by name leads to the new record, lookup by key still finds both.
  model.addGroup("Tone", "second", false, false);
  EXPECT_EQ(model.getKeyForGroup("Tone"), "3Tone");
  ASSERT_EQ(model.groups().size(), 3);
  EXPECT_EQ(model.groups().value("1Tone")->tooltip, "first");  // still reachable by key
  EXPECT_EQ(model.group("Tone")->tooltip, "second");

  model.addParameter("Other", "Amount", "slider", QString());
  model.addParameter("Tone", "Amount", "slider", QString());
  // The first Amount got 0 in Other and the second 10 after the change to Tone. The name now
  // stands for the later one, while the earlier parameter stays in its own group under its old
  // key.
  EXPECT_EQ(model.getKeyForParam("Amount"), "10Amount");
  EXPECT_TRUE(model.groups().value("2Other")->params.contains("0Amount"));
}

TEST(ParamModel, UndeclaredNamesGiveEmptyKeysAndAddNothing) {
  KVFilterParamModel model;
  model.addGroup("Known", QString(), true, true);
  EXPECT_TRUE(model.getKeyForGroup("Unknown").isEmpty());
  EXPECT_TRUE(model.getKeyForParam("Nothing").isEmpty());
  // A parameter for an undeclared group is refused before it takes an ordinal or registers its
  // name, so the next valid parameter still gets 0.
  EXPECT_FALSE(model.addParameter("Unknown", "X", "slider", QString()));
  EXPECT_TRUE(model.getKeyForParam("X").isEmpty());
  EXPECT_EQ(model.nextOrdinal(), 0);
  // Lookup of an unknown name gives null, so callers have to check the result before they use it.
  EXPECT_EQ(model.group("Unknown"), nullptr);
}

TEST(ParamModel, CategoriesHoldTheSameGroupRecords) {
  KVFilterParamModel model;
  KVFilterParamCategory* basic = model.addCategory("1Basic", "tip");
  const QString key = model.addGroup("Exposure", QString(), true, true, basic);
  EXPECT_EQ(model.category("1Basic"), basic);
  // Both maps hold pointers, so this compares identity: a change made through the category shows
  // in the model's group too.
  EXPECT_EQ(basic->groups.value(key), model.groups().value(key));
  // A second call with the same key decides what the map returns from now on. Pointers obtained
  // earlier can still be read.
  KVFilterParamCategory* again = model.addCategory("1Basic", "replaced");
  EXPECT_EQ(model.categories().value("1Basic"), again);
  EXPECT_EQ(basic->groups.size(), 1);  // the earlier record stays valid
}

TEST(ParamModel, ClearKeepsRecordsAndRestartsTheCounters) {
  KVFilterParamModel model;
  model.addGroup("G", QString(), true, true);
  model.addParameter("G", "p", "slider", QString());
  // This copies the map of pointers, not the groups, and so keeps a way to the records once the
  // model has dropped its own entries.
  const KVFilterParamGroupMap old = model.groups();
  model.clear();
  EXPECT_TRUE(model.groups().isEmpty());
  EXPECT_TRUE(model.groupKeys().isEmpty());
  EXPECT_TRUE(model.paramOrdinals().isEmpty());
  EXPECT_EQ(model.groupCount(), 0);
  EXPECT_EQ(model.nextOrdinal(), 0);
  // The group name is the one piece of state that clear() leaves in place, while maps and counters
  // start again.
  EXPECT_EQ(model.currentGroupName(), "G");
  // Reading through the old map works only because clear() doesn't delete the group records.
  EXPECT_EQ(old.value("1G")->params.value("0p").name, "p");

  // The kept group name means the same group continues without a jump.
  model.addGroup("G", QString(), true, true);
  model.addParameter("G", "q", "slider", QString());
  EXPECT_EQ(model.getKeyForParam("q"), "0q");
}

TEST(ParamModel, SnapshotCopiesValuesOnlyAndStaysIndependent) {
  KVFilterParamModel model;
  model.addGroup("G", "group tip", true, true);
  model.addGroup("H", QString(), false, true);
  model.addParameter("G", "Amount", "slider", "param tip");
  // The reference leads into the model's own record, so the assignments below change live data.
  // The key must exist already, as the index operator would quietly insert an empty record.
  KVFilterParamDetails& live = model.group("G")->params["0Amount"];
  live.specialType = "special";
  live.choiceList = QStringList({"a", "b"});
  live.choice = "b";
  live.defaultChoice = "a";
  live.format = "%";
  // The numbers all differ from the default 0, so a field that the snapshot leaves out can be told
  // from one that it copies.
  live.min = -1.0f;
  live.max = 2.0f;
  live.value = 0.5f;
  live.defaultValue = 0.25f;

  const KVFilterParamGroupMap first = model.groupsSnapshot();
  const KVFilterParamGroup* g = first.value("1G");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "G");
  EXPECT_TRUE(g->savePreset);
  EXPECT_TRUE(g->tooltip.isEmpty());
  // The group was added with both flags true, so false here means that this flag isn't carried
  // over, while savePreset is.
  EXPECT_FALSE(g->needsUndo);
  EXPECT_FALSE(first.value("2H")->savePreset);
  const KVFilterParamDetails copy = g->params.value("0Amount");
  EXPECT_EQ(copy.name, "Amount");
  EXPECT_EQ(copy.type, "slider");
  EXPECT_EQ(copy.choice, "b");
  EXPECT_EQ(copy.min, -1.0f);
  EXPECT_EQ(copy.max, 2.0f);
  EXPECT_EQ(copy.value, 0.5f);
  // From here on the fields are those a snapshot leaves at their defaults: the live defaultValue
  // is 0.25, the copy has 0. A snapshot can therefore restore values but can't describe the
  // parameter.
  EXPECT_TRUE(copy.tooltip.isEmpty());
  EXPECT_TRUE(copy.format.isEmpty());
  EXPECT_TRUE(copy.specialType.isEmpty());
  EXPECT_TRUE(copy.choiceList.isEmpty());
  EXPECT_TRUE(copy.defaultChoice.isEmpty());
  EXPECT_EQ(copy.defaultValue, 0.0f);

  // The live record changes after the first snapshot. That one has to keep 0.5 and "b", and the
  // second one shows 9.
  live.value = 9.0f;
  live.choice = "a";
  const KVFilterParamGroupMap second = model.groupsSnapshot();
  // Every snapshot makes its own group objects, which is why both maps have to be freed below and
  // no group is deleted twice.
  EXPECT_NE(second.value("1G"), first.value("1G"));
  EXPECT_EQ(first.value("1G")->params.value("0Amount").value, 0.5f);
  EXPECT_EQ(first.value("1G")->params.value("0Amount").choice, "b");
  EXPECT_EQ(second.value("1G")->params.value("0Amount").value, 9.0f);
  qDeleteAll(first);
  qDeleteAll(second);
}

TEST(ParamModel, RecordDefaultsAreZeroAndKindsIgnoreCase) {
  const KVFilterParamDetails details;
  EXPECT_EQ(details.min, 0.0f);
  EXPECT_EQ(details.max, 0.0f);
  EXPECT_EQ(details.value, 0.0f);
  EXPECT_EQ(details.defaultValue, 0.0f);
  EXPECT_TRUE(details.name.isEmpty());
  const KVFilterInfo info;
  EXPECT_EQ(info.priority, 0);
  EXPECT_FALSE(info.allowtuning);

  EXPECT_TRUE(kvIsParamKind("List", KVParamKind::kList));
  EXPECT_TRUE(kvIsParamKind("usageCheckBox", KVParamKind::kUsageCheckbox));
  // Case is ignored but the whole word has to match, so a longer word that begins with a kind's
  // name is refused, as is a null string.
  EXPECT_FALSE(kvIsParamKind("lists", KVParamKind::kList));
  EXPECT_FALSE(kvIsParamKind(QString(), KVParamKind::kSlider));
}

}  // namespace
