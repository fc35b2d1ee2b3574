// The main window's meta-object: its own signals and slots, in declaration
// order, with their argument types, argument names and access. Connections
// are made by name, so a renamed argument type or a slot out of place breaks
// them silently; this table is the reference.

#include "mainwindow/KvMainWindow.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Folds two properties of a meta-method into one value: whether it is a signal or a slot and, for
// slots, the access. The order test unfolds it again into methodType() and access(); a signal's
// access is not compared.
enum Kind { Signal, PublicSlot, PrivateSlot };

// One row of the reference table. The row's position counts as well as its contents, since the
// order test pairs row i with the i-th signal or slot that the class itself declares.
struct Expected {
    Kind kind;
    // Written in Qt's normalised form: no spaces, and a const reference reduced to the plain type.
    // "previewSnapshot(QString,int)" therefore matches a slot taking QString by value or by const
    // reference, while a non-const reference such as QRect& keeps its ampersand.
    const char* signature;
    // Comma-separated argument names; nullptr where the arguments are unnamed
    // (the names are then not compared).
    const char* names;
    // Compared as text with QMetaMethod::typeName(). It is "void" in every row but callDoFilter(),
    // which returns int.
    const char* returnType;
};

// Signals come first because moc writes them ahead of the slots wherever the class declares them;
// the slots follow in declaration order. Each overload needs its own row, as the two forms of
// setLoupeAt show, and so does each shorter form moc generates for a default argument. A new
// signal or slot must be inserted at its declared place, not appended at the end.
const Expected kMethods[] = {
    {Signal, "modeChange(QRect&,int)", "rect,mode", "void"},
    {Signal, "requestUpdate(QRect&)", "rect", "void"},
    {Signal, "requestParamUndoRedo(int)", "cmd", "void"},
    {Signal, "requestTrimapUndoRedo(int)", "cmd", "void"},
    {Signal, "requestUndoRedo(int,int)", "histCmd,histType", "void"},
    {Signal, "compute(int)", "cmd", "void"},
    {Signal, "paramsChanged()", "", "void"},
    {Signal, "windowClosed(bool)", "aOK", "void"},
    {Signal, "fgColorPicked(QRgb&)", "pixel", "void"},
    {Signal, "bgColorPicked(QRgb&)", "pixel", "void"},
    {Signal, "anchorColorPicked(QRgb&)", "pixel", "void"},
    {Signal, "requestViewImage(int)", "viewMode", "void"},

    {PublicSlot, "setEnableUndoReDo(int)", "histStatus", "void"},
    {PublicSlot, "setEnableTrimapUndoReDo(int)", "histStatus", "void"},
    {PublicSlot, "applyPreset(PresetItem*)", "item", "void"},
    {PublicSlot, "applySnapshot(PresetItem*)", "item", "void"},
    {PublicSlot, "doViewChanged()", "", "void"},
    {PublicSlot, "okClicked()", "", "void"},
    {PublicSlot, "okForPixdeck()", "", "void"},
    {PublicSlot, "cancelClicked()", "", "void"},
    {PublicSlot, "onPaintCirclesCompleted()", "", "void"},
    {PublicSlot, "doResetAll()", "", "void"},
    {PublicSlot, "previewSnapshot(QString,int)", nullptr, "void"},
    {PublicSlot, "previewPreset(QString,int,QPixmap)", nullptr, "void"},
    {PublicSlot, "hidePresetPreview()", "", "void"},
    {PublicSlot, "handlePresetClicked(int,QString,QString)", "aIndex,aWorkflow,aCollection", "void"},
    {PublicSlot, "handlePresetItemApplied()", "", "void"},
    {PublicSlot, "setupPreviewAnimation()", "", "void"},
    {PublicSlot, "showFirstTimeUI()", "", "void"},
    {PublicSlot, "focedShowFirstTimeUI()", "", "void"},
    {PublicSlot, "callDoFilter()", "", "int"},

    {PrivateSlot, "doPreferences()", "", "void"},
    {PrivateSlot, "checkForUpdate()", "", "void"},
    {PrivateSlot, "getUserGuide()", "", "void"},
    {PrivateSlot, "goToSupportUrl()", "", "void"},
    {PrivateSlot, "goToProductUrl()", "", "void"},
    {PrivateSlot, "goToGalleryUrl()", "", "void"},
    {PrivateSlot, "goToForumUrl()", "", "void"},
    {PrivateSlot, "goToTutorialUrl()", "", "void"},
    {PrivateSlot, "doAbout()", "", "void"},
    {PrivateSlot, "doSaveAlpha()", "", "void"},
    {PrivateSlot, "doLoadAlpha()", "", "void"},
    {PrivateSlot, "doDumpTrace()", "", "void"},
    {PrivateSlot, "doClearTrace()", "", "void"},
    {PrivateSlot, "init2()", "", "void"},
    {PrivateSlot, "doQuickLook()", "", "void"},
    {PrivateSlot, "toolButtonClicked(int)", "id", "void"},
    {PrivateSlot, "resetTrimap()", "", "void"},
    {PrivateSlot, "setBrushSize(int)", "size", "void"},
    {PrivateSlot, "undoToolButtonClicked()", "", "void"},
    {PrivateSlot, "redoToolButtonClicked()", "", "void"},
    {PrivateSlot, "captureSnapshot()", "", "void"},
    {PrivateSlot, "onUndoRedoRequest(int,int)", "histCmd,histType", "void"},
    {PrivateSlot, "doDisplayOriginal(bool)", "mousePressed", "void"},
    {PrivateSlot, "previewButtonPressed(int)", "id", "void"},
    {PrivateSlot, "showOriginal()", "", "void"},
    {PrivateSlot, "showProcessed()", "", "void"},
    {PrivateSlot, "doSplitView(int)", "id", "void"},
    {PrivateSlot, "setActiveView(int)", "id", "void"},
    {PrivateSlot, "doModeChanged(QRect&)", "rect", "void"},
    {PrivateSlot, "computeClicked()", "", "void"},
    {PrivateSlot, "computeCompleted(int)", "cmd", "void"},
    {PrivateSlot, "computeStarted(int)", "cmd", "void"},
    {PrivateSlot, "computeFailed(int)", "cmd", "void"},
    {PrivateSlot, "zoomIn()", "", "void"},
    {PrivateSlot, "zoomOut()", "", "void"},
    {PrivateSlot, "zoom400()", "", "void"},
    {PrivateSlot, "zoom300()", "", "void"},
    {PrivateSlot, "zoom200()", "", "void"},
    {PrivateSlot, "zoom100()", "", "void"},
    {PrivateSlot, "zoom50()", "", "void"},
    {PrivateSlot, "zoomFit()", "", "void"},
    {PrivateSlot, "toggleZoom()", "", "void"},
    {PrivateSlot, "handleResizeTimerEvent()", "", "void"},
    {PrivateSlot, "handleFilterSelectedFromFETimer()", "", "void"},
    {PrivateSlot, "doSliderChange(KvSlider*)", "slider", "void"},
    {PrivateSlot, "doRandParams()", "", "void"},
    {PrivateSlot, "doApplyEffect()", "", "void"},
    {PrivateSlot, "moveLeftSplitter()", "", "void"},
    {PrivateSlot, "moveRightSplitter()", "", "void"},
    {PrivateSlot, "undoTrimapChange()", "", "void"},
    {PrivateSlot, "redoTrimapChange()", "", "void"},
    {PrivateSlot, "changeBrushSize(int)", "size", "void"},
    {PrivateSlot, "maskAdjustVignetteSize(double)", "vSize", "void"},
    {PrivateSlot, "maskAdjustStrength(double)", "vStrength", "void"},
    {PrivateSlot, "maskAdjustFeatherSize(double)", "fSize", "void"},
    {PrivateSlot, "preview2ButtonClicked(int)", "id", "void"},
    {PrivateSlot, "drawAlphaLine(QPoint&,QPoint&,int,int,int)", "p0,p1,width,trValue,mmd", "void"},
    {PrivateSlot, "drawAlphaFlood(QPoint&,int)", "p0,trValue", "void"},
    {PrivateSlot, "updateView(QRect&)", "rect", "void"},
    {PrivateSlot, "updateActiveView(QRect&)", "rect", "void"},
    {PrivateSlot, "viewRectChanged(QRect&,int,int)", "rect,dec,id", "void"},
    {PrivateSlot, "setAutoComp(bool)", "bAuto", "void"},
    {PrivateSlot, "doBrushModeChange(int,int)", "bm,tmVal", "void"},
    {PrivateSlot, "handleFilterUIChanged()", "", "void"},
    {PrivateSlot, "updateProgressBar(int,int)", nullptr, "void"},
    {PrivateSlot, "showUserInfo(QString)", nullptr, "void"},
    {PrivateSlot, "onFilterUISignaled(int,double,QString,QString)", "tid,value,grpName,paramName", "void"},
    {PrivateSlot, "onFilterUIGroupChanged(QString,bool)", "grpName,newState", "void"},
    {PrivateSlot, "fillMaskWith(int)", "fillValue", "void"},
    {PrivateSlot, "filterItemSelected(QListWidgetItem*)", "item", "void"},
    {PrivateSlot, "filterItemSelectedFromFE(QListWidgetItem*)", "item", "void"},
    {PrivateSlot, "filterAtIndexSelected(int)", "idx", "void"},
    {PrivateSlot, "onFilterDone()", "", "void"},
    {PrivateSlot, "onSelectCenter(QString,QString)", "groupName,paramName", "void"},
    {PrivateSlot, "onSelectColor(QString,QString)", "groupName,paramName", "void"},
    {PrivateSlot, "onPositionSelected(QPoint&)", "pos", "void"},
    {PrivateSlot, "onDrawGradientLine(QPoint&,QPoint&,int)", "startPos,endPos,width", "void"},
    {PrivateSlot, "onSelectFilterItem(QString)", "aEffectName", "void"},
    {PrivateSlot, "onFreeMask(int)", "id", "void"},
    {PrivateSlot, "changePhotoBG()", "", "void"},
    {PrivateSlot, "handleResize()", "", "void"},
    {PrivateSlot, "handleLeftPanelBtn()", "", "void"},
    {PrivateSlot, "handleRightPanelBtn()", "", "void"},
    {PrivateSlot, "handeTabSelection(int)", nullptr, "void"},
    {PrivateSlot, "enterLoupeMode()", "", "void"},
    {PrivateSlot, "exitLoupeMode()", "", "void"},
    {PrivateSlot, "setLoupeAt(QPoint&,bool)", "pos,aUpdateParams", "void"},
    {PrivateSlot, "setLoupeAt(QPoint&)", "pos", "void"},
    {PrivateSlot, "handleQuicklookClosed()", "", "void"},
    {PrivateSlot, "handleQuickLook(QString)", nullptr, "void"},
    {PrivateSlot, "redoLoupe()", "", "void"},
    {PrivateSlot, "handleMainSplitter(int,int)", nullptr, "void"},
};

// Builds the text that the tables' names column is compared with: {"rect", "mode"} gives
// "rect,mode", and no arguments give "". Qt reports an unnamed argument as an empty name, so two
// unnamed ones would give ",". That is why rows with unnamed arguments hold nullptr rather than
// "".
std::string joinedNames(const QMetaMethod& m)
{
    std::string s;
    const QList<QByteArray> names = m.parameterNames();
    for (int i = 0; i < names.size(); ++i) {
        // The separator goes before every name but the first, so there is no trailing comma to
        // strip.
        if (i)
            s += ',';
        s += names[i].toStdString();
    }
    return s;
}

}  // namespace

// Collects the class's own signals and slots, then compares them with kMethods row by row:
// signature first, then kind, access, return type and argument names.
TEST(MainWindowMetaObject, SignalsAndSlotsInDeclaredOrder)
{
    // The static meta-object is enough here, so no window or application object has to be created.
    const QMetaObject& mo = KvMainWindow::staticMetaObject;
    std::vector<QMetaMethod> own;
    // methodCount() includes inherited methods, while methodOffset() is the index of the first one
    // declared by this class. Starting there keeps the signals and slots of the base classes out
    // of the comparison.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // Plain invokable methods also appear in the meta-object; they are left out, so adding one
        // does not shift the rows.
        if (m.methodType() == QMetaMethod::Signal || m.methodType() == QMetaMethod::Slot)
            own.push_back(m);
    }

    const size_t expected = sizeof(kMethods) / sizeof(kMethods[0]);
    // A non-fatal check, so that after a wrong count the loop still runs and shows which row is
    // the first to differ.
    EXPECT_EQ(own.size(), expected);
    // The shorter length bounds the loop, because the counts may differ at this point and both
    // arrays are indexed with i.
    for (size_t i = 0; i < std::min(own.size(), expected); ++i) {
        const Expected& e = kMethods[i];
        const QMetaMethod& m = own[i];
        const std::string sig = m.methodSignature().toStdString();
        EXPECT_EQ(sig, e.signature) << "method " << i;
        // Once the signatures differ, the row describes another method and its remaining fields
        // would only add noise. A slot added ahead of setEnableUndoReDo, at index 12, shifts every
        // later row, and each of those then reports one failure instead of several.
        if (sig != e.signature)
            continue;
        EXPECT_EQ(m.methodType(), e.kind == Signal ? QMetaMethod::Signal : QMetaMethod::Slot) << sig;
        if (e.kind != Signal) {
            EXPECT_EQ(m.access(), e.kind == PublicSlot ? QMetaMethod::Public : QMetaMethod::Private) << sig;
        }
        // Both sides are C strings, so STREQ is needed to compare the text; EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(m.typeName(), e.returnType) << sig;
        if (e.names) {
            EXPECT_EQ(joinedNames(m), e.names) << sig;
        }
    }
}

// Complements the order test: each row is looked up on its own, so a method that has merely moved
// still passes here, while a renamed one fails.
TEST(MainWindowMetaObject, EverySignalAndSlotIsFoundByName)
{
    // What connections by name look up: the normalised signature.
    const QMetaObject& mo = KvMainWindow::staticMetaObject;
    for (const Expected& e : kMethods) {
        const QByteArray norm = QMetaObject::normalizedSignature(e.signature);
        // The lookup depends on the kind: a signal that became a slot, or the reverse, is not
        // found even if its signature is unchanged.
        const int idx = e.kind == Signal ? mo.indexOfSignal(norm) : mo.indexOfSlot(norm);
        // A failed lookup returns -1 and a match in a base class returns an index below
        // methodOffset(), so this one bound rejects both.
        EXPECT_GE(idx, mo.methodOffset()) << e.signature;
    }
}

#include "mainwindow/KVFirstTimeUI.h"

namespace {

// Needs no kind or return type, because the test below requires every row to be a public slot
// returning void.
struct GuideSlot {
    const char* signature;
    // nullptr where the arguments are unnamed.
    const char* names;
};

const GuideSlot kGuideSlots[] = {
    {"paintNewFrame(int)", nullptr},
    {"setSplashPixmap(bool)", "aForward"},
    {"handleNext()", ""},
    {"handlePrev()", ""},
    {"handleExit()", ""},
    {"handleCheckBox(int)", nullptr},
};

}  // namespace

// Stricter than the main window's test: besides order and signatures it fixes the direct base
// class and fails on any signal the class declares.
TEST(MainWindowMetaObject, FirstTimeGuideHasItsPublicSlotsInOrderAndNoSignals)
{
    const QMetaObject& mo = KVFirstTimeUI::staticMetaObject;
    // superClass() is the nearest base with a meta-object, so putting another Q_OBJECT class
    // between the guide and QDialog fails here.
    EXPECT_STREQ(mo.superClass()->className(), "QDialog");
    std::vector<QMetaMethod> own;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        EXPECT_NE(m.methodType(), QMetaMethod::Signal) << m.methodSignature().toStdString();
        if (m.methodType() == QMetaMethod::Slot)
            own.push_back(m);
    }
    const size_t expected = sizeof(kGuideSlots) / sizeof(kGuideSlots[0]);
    // Fatal, unlike the count check for the main window: the loop below runs to expected without a
    // lower bound, so a shorter list would be read past its end.
    ASSERT_EQ(own.size(), expected);
    for (size_t i = 0; i < expected; ++i) {
        const QMetaMethod& m = own[i];
        EXPECT_EQ(m.methodSignature().toStdString(), kGuideSlots[i].signature) << "slot " << i;
        EXPECT_EQ(m.access(), QMetaMethod::Public) << kGuideSlots[i].signature;
        EXPECT_STREQ(m.typeName(), "void") << kGuideSlots[i].signature;
        // An empty string is still compared and only nullptr skips the check, so handleNext() must
        // report no argument names while paintNewFrame(int) may report anything.
        if (kGuideSlots[i].names) {
            EXPECT_EQ(joinedNames(m), kGuideSlots[i].names) << kGuideSlots[i].signature;
        }
    }
}
