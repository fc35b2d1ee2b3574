// The engine's class shape (interface slot order, cast, signal table, field
// defaults), the operations that forward to the panel, and the image lists.

#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QMetaMethod>
#include <QScriptEngine>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>

#include "engine_test_support.h"

using enginetest::EngineHarness;
using enginetest::makeImage;

namespace {

// Vtable slot of a virtual member function (Itanium ABI: the pointer holds
// 1 + the slot's byte offset).
template <typename Pmf>
long slotOf(Pmf pmf) {
  // Such a pointer is two words: the function part and the adjustment of this. Only the first is
  // needed here, and a build whose member pointers have another size stops at this check.
  static_assert(sizeof(Pmf) == 2 * sizeof(void*), "Itanium member-function pointer");
  std::uintptr_t raw = 0;
  // C++ has no cast from a member pointer to an integer, so the first word is copied out bytewise.
  std::memcpy(&raw, &pmf, sizeof(raw));
  // With 8-byte pointers, a raw value of 17 gives (17 - 1) / 8 = slot 2.
  return static_cast<long>((raw - 1) / sizeof(void*));
}

using I = KVFilterModuleInterace;

// Code compiled against the interface calls an operation by its slot number, so inserting, moving
// or removing a virtual breaks callers that aren't rebuilt. The table follows the expected slot
// order; overloads need the static_cast to pick one of them.
TEST(EngineShape, InterfaceOperationsSitInTheirSlots) {
  // Two destructor slots come first.
  const std::vector<std::pair<const char*, long>> table = {
      {"setupFilter", slotOf(&I::setupFilter)},
      {"doFilter", slotOf(&I::doFilter)},
      {"doFilterForThumb", slotOf(&I::doFilterForThumb)},
      {"uiGroups", slotOf(&I::uiGroups)},
      {"uiGroupsSnapshot", slotOf(&I::uiGroupsSnapshot)},
      {"getFilterMap", slotOf(&I::getFilterMap)},
      {"getFilterPriorityMap", slotOf(&I::getFilterPriorityMap)},
      {"updateParamValue(double)", slotOf(static_cast<void (I::*)(const QString&, const QString&, double)>(&I::updateParamValue))},
      {"updateParamValue(int, double)",
       slotOf(static_cast<void (I::*)(const QString&, const QString&, int, double)>(&I::updateParamValue))},
      {"updateParamValue(QString)",
       slotOf(static_cast<void (I::*)(const QString&, const QString&, const QString&)>(&I::updateParamValue))},
      {"setupImageIO", slotOf(static_cast<void (I::*)(const KVPImageList&, const KVPImageList&, const KVPImageList&)>(
                           &I::setupImageIO))},
      {"setupImageIO(roi)",
       slotOf(static_cast<void (I::*)(const KVPImageList&, const KVPImageList&, const KVPImageList&, KVROI)>(
           &I::setupImageIO))},
      {"setROI", slotOf(&I::setROI)},
      {"filterInfo", slotOf(&I::filterInfo)},
      {"getFilterUI", slotOf(&I::getFilterUI)},
      {"updateUIGroups", slotOf(&I::updateUIGroups)},
      {"getParamType", slotOf(&I::getParamType)},
      {"setProgressBar", slotOf(&I::setProgressBar)},
      {"setMaskQImage", slotOf(&I::setMaskQImage)},
      {"setHistogramQImage", slotOf(&I::setHistogramQImage)},
      {"doFECommand", slotOf(&I::doFECommand)},
      {"setFinal", slotOf(&I::setFinal)},
      {"globalUndo", slotOf(&I::globalUndo)},
      {"setThumbnailMode", slotOf(&I::setThumbnailMode)},
      {"setInteractiveMode", slotOf(&I::setInteractiveMode)},
      {"setEnableDoFilter", slotOf(&I::setEnableDoFilter)},
      {"isBusy", slotOf(&I::isBusy)},
      {"resetUI", slotOf(&I::resetUI)},
      {"getControlPoints", slotOf(&I::getControlPoints)},
      {"setColorForPoint", slotOf(&I::setColorForPoint)},
      {"setEnableGroup", slotOf(&I::setEnableGroup)},
  };
  ASSERT_EQ(table.size(), 31u);
  // Row i belongs in slot i + 2: setupFilter, row 0, in slot 2 and setEnableGroup, row 30, in slot
  // 32.
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].second, long(i) + 2) << table[i].first;
}

TEST(EngineShape, QtCastGivesTheInterfacePart) {
  EngineHarness h;
  QObject* object = &h.engine();
  // qt_metacast() returns a void pointer, which the caller can't adjust afterwards. It must
  // already point at the interface part, which the checks below show to lie at another address
  // than the QObject.
  void* part = object->qt_metacast("KVFilterModuleInterace");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part, static_cast<void*>(static_cast<KVFilterModuleInterace*>(&h.engine())));
  EXPECT_NE(part, static_cast<void*>(object));
  EXPECT_EQ(qobject_cast<KVFilterModuleInterace*>(object), static_cast<KVFilterModuleInterace*>(&h.engine()));
  EXPECT_EQ(object->qt_metacast("QObject"), static_cast<void*>(object));
  EXPECT_EQ(object->parent(), nullptr);
}

TEST(EngineShape, SignalsInTableOrderAndOneSlot) {
  const QMetaObject& meta = KVFiltersAndEffectsModule::staticMetaObject;
  const QStringList expected = {
      "filterProcessingDone(int)",         "filterUIUpdated()",
      "filterUISignaled(int,double,QString,QString)", "filterGroupClicked(QString,bool)",
      "selectCenter(QString,QString)",     "updateProgressBar(int,int)",
      "showUserInfo(QString)",             "loadLastUserSettings(QString)",
      "selectFilterItem(QString)",         "freeMask(int)",
      "selectColor(QString,QString)",      "handleDelayTimer()",
  };
  // methodOffset() skips the inherited methods. A default argument on a signal would add a cloned
  // entry to the table and fail this count, which also keeps the loop below in range.
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), expected.size());
  for (int i = 0; i < expected.size(); ++i) {
    const QMetaMethod m = meta.method(meta.methodOffset() + i);
    EXPECT_EQ(QString::fromLatin1(m.methodSignature()), expected[i]);
    // Entries 0 to 10 are signals, and entry 11, handleDelayTimer(), is the slot.
    EXPECT_EQ(m.methodType(), i < 11 ? QMetaMethod::Signal : QMetaMethod::Slot) << i;
  }
  // Entry 3 is filterGroupClicked. Its signature holds only types, so the parameter names need a
  // check of their own.
  const QMetaMethod grouped = meta.method(meta.methodOffset() + 3);
  EXPECT_EQ(grouped.parameterNames(), QList<QByteArray>({"aGroup", "aOpened"}));
}

TEST(EngineShape, FieldDefaults) {
  EngineHarness h;
  KVFiltersAndEffectsModule& e = h.engine();
  const KVROI roi = e.roi();
  EXPECT_EQ(roi.dec, 1);
  EXPECT_EQ(roi.x, 0);
  EXPECT_EQ(roi.y, 0);
  EXPECT_EQ(roi.width, 0);
  EXPECT_EQ(roi.height, 0);
  EXPECT_EQ(e.feState(), KVFE_STATE_NEW);
  EXPECT_FALSE(e.isThumbnailMode());
  EXPECT_FALSE(e.isInteractiveMode());
  EXPECT_TRUE(e.isDoFilterEnabled());
  EXPECT_TRUE(e.isEnableGroupSet());
  EXPECT_EQ(e.centerPointX, 0);
  EXPECT_EQ(e.centerPointY, 0);
  EXPECT_EQ(e.focalPlanePosition, 0);
  EXPECT_TRUE(e.historyList.isEmpty());
  EXPECT_EQ(e.clientWidget(), nullptr);
  EXPECT_EQ(e.masksPath(), h.folder() + "/masks");
  EXPECT_EQ(e.grainPath(), h.folder() + "/grain");
  EXPECT_FALSE(e.effect()->isFinal());
  // From here each flag is moved away from the default checked above, which shows that the setters
  // reach the same state the getters read.
  e.setFinal();
  EXPECT_TRUE(e.effect()->isFinal());
  e.setInteractiveMode(true);
  e.setEnableGroup(false);
  e.setThumbnailMode(true);
  EXPECT_TRUE(e.isInteractiveMode());
  EXPECT_FALSE(e.isEnableGroupSet());
  EXPECT_TRUE(e.isThumbnailMode());
}

TEST(EngineShape, TheEffectObjectIsPublishedAsKV) {
  EngineHarness h;
  QScriptEngine* script = h.engine().scriptEngine();
  // The name goes in from C++ and is read by the script; the next lines go the other way, from
  // script assignments to the engine's getters. Both sides thus work on one object, not on copies.
  h.engine().effect()->setFiltName("Published");
  EXPECT_EQ(script->evaluate("KV.filtername").toString(), "Published");
  script->evaluate("KV.priority = 7; KV.genres = ['a', 'b'];");
  EXPECT_EQ(h.engine().priority(), 7);
  EXPECT_EQ(h.engine().filterInfo().genres, QStringList({"a", "b"}));
  EXPECT_EQ(h.engine().filterInfo().filtername, "Published");
  // Pointers to the effect object handed to a script behave as KV.
  const QScriptValue wrapped = script->toScriptValue(h.engine().effect());
  // The wrapper has KV itself as its prototype, so a property it lacks is looked up there.
  EXPECT_TRUE(wrapped.prototype().strictlyEquals(script->globalObject().property("KV")));
}

TEST(EngineShape, OperationsForwardToThePanel) {
  EngineHarness h;
  KVFiltersAndEffectsModule& e = h.engine();
  QFrame frame;
  auto* layout = new QVBoxLayout(&frame);
  QImage image(4, 4, QImage::Format_RGB32);
  e.getFilterUI(&frame, layout, 240);
  e.setMaskQImage(&image, "mask");
  // An empty type string selects the grain preview instead of the mask previews, as the third
  // expected call shows.
  e.setMaskQImage(&image, "");
  e.setHistogramQImage(&image);
  e.globalUndo(false);
  EXPECT_TRUE(e.isBusy());
  e.resetUI();
  EXPECT_EQ(e.getControlPoints(), QVector<QPoint>({QPoint(0, 0), QPoint(255, 255)}));
  // The packed colour is split into red, green, blue and alpha: 0xFFFF8000 gives 255, 128, 0 and
  // 255. The point is not part of the recorded call.
  e.setColorForPoint(QPoint(3, 4), 0xFFFF8000u);
  // One forceOpen() makes two panel calls, first for the category and then for the group.
  e.forceOpen("Tone", true);
  const QStringList expected = {
      "generateFilterUI 1 1 240", "doMaskPreviews 1 mask", "doGrainPreview 1 ",  "setHistogramImage 1",
      "handleGlobalUndo 0",       "isBusy",                "forceCollapseCategories", "controlPoints",
      "handleColorSelected 255 128 0 255", "forceOpenCategory Tone 1", "forceOpenGroup Tone 1",
  };
  // Comparing the whole list also fixes the order and rules out extra panel calls.
  EXPECT_EQ(h.panel().calls, expected);
}

TEST(EngineShape, EmittersSendTheirSignals) {
  EngineHarness h;
  KVFiltersAndEffectsModule& e = h.engine();
  QSignalSpy done(&e, &KVFiltersAndEffectsModule::filterProcessingDone);
  QSignalSpy color(&e, &KVFiltersAndEffectsModule::selectColor);
  QSignalSpy mask(&e, &KVFiltersAndEffectsModule::freeMask);
  QSignalSpy progress(&e, &KVFiltersAndEffectsModule::updateProgressBar);
  e.filterDone(6);
  // The call takes no arguments and sends both strings empty, so a receiver can't learn a group or
  // parameter from it.
  e.emitSelectColor();
  e.emitFreeMask(2);
  e.handleProgressBar(5, 10);
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0].at(0).toInt(), 6);
  ASSERT_EQ(color.size(), 1);
  EXPECT_TRUE(color[0].at(0).toString().isEmpty());
  EXPECT_TRUE(color[0].at(1).toString().isEmpty());
  EXPECT_EQ(mask[0].at(0).toInt(), 2);
  EXPECT_EQ(progress[0].at(1).toInt(), 10);
}

TEST(EngineShape, FinalModeMarksTheOldInputAndTheRoiForm) {
  EngineHarness h;
  KVFiltersAndEffectsModule& e = h.engine();
  KVPImage first = makeImage(1), second = makeImage(2), out = makeImage(0);
  e.setupImageIO({&first}, {}, {&out});
  e.setupImageIO({&second}, {}, {&out});
  EXPECT_EQ(first.memFlags, 0u);  // previews never mark
  e.setFinal();
  // In final mode the list being replaced gets marked, here the one holding second, even though
  // the new input list is empty. This overload also stores the region, which the checks below read
  // back.
  e.setupImageIO({}, {}, {&out}, KVROI{2, 10, 20, 30, 40});
  EXPECT_EQ(second.memFlags & KV_MEM_CHANGED, KV_MEM_CHANGED);
  EXPECT_EQ(e.roi().dec, 2);
  EXPECT_EQ(e.roi().height, 40);
  e.setupImageIO({&first}, {}, {&out});  // an empty old list marks nothing
  EXPECT_EQ(first.memFlags, 0u);
  e.setROI(KVROI{1, 0, 0, 5, 6});
  EXPECT_EQ(e.roi().width, 5);

  // Unlike the marking in setupImageIO(), this acts on the current inputs, so first, set as input
  // above, gets the flag and then loses it again.
  e.setNeedUpdateFlag();
  EXPECT_EQ(first.memFlags, KV_MEM_CHANGED);
  e.clearNeedUpdateFlag();
  EXPECT_EQ(first.memFlags, 0u);
  // Makes the output list the new input list, the step that lets one filter work on the result of
  // another.
  e.setupNextInput();
  EXPECT_EQ(e.inputImages(), KVPImageList({&out}));
}

TEST(EngineShape, TheProgressRecordIsCopied) {
  EngineHarness h;
  int user = 0;
  {
    // The record dies with this block, so the reads after it hold only if the engine copied the
    // contents and not the pointer.
    KVProgress temporary{10, 100, &feProgProc, &user, 3};
    h.engine().setProgressBar(&temporary);
  }
  EXPECT_EQ(h.engine().progressRecord().max, 100);
  EXPECT_EQ(h.engine().progressRecord().user, &user);
  // Null is a valid argument and clears the stored record, callback included.
  h.engine().setProgressBar(nullptr);
  EXPECT_EQ(h.engine().progressRecord().callback, nullptr);
}

TEST(EngineShape, AnEngineWithoutPanelAnswersQuietly) {
  enginetest::ensureApplication();
  enginetest::TraceCapture capture;
  // The factory returns null, so the engine has no panel to forward to. Each operation called
  // below must cope with that and give a neutral answer: false, an empty list or no action.
  KVFiltersAndEffectsModule engine(nullptr, QString(), QString(), QString(), QString(), nullptr,
                                   [](KVFiltersAndEffectsModule*) -> KVFilterPanelInterface* { return nullptr; });
  EXPECT_EQ(engine.filterUI(), nullptr);
  EXPECT_FALSE(engine.isBusy());
  EXPECT_TRUE(engine.getControlPoints().isEmpty());
  engine.resetUI();
  // No filter was set up and there is no panel to show a row, yet the history still gains an
  // entry.
  engine.addToHistory();
  EXPECT_EQ(engine.historyList.size(), 1);
}

}  // namespace
