// Undo and redo of what a user does in file mode, on the real window,
// script, plug-in and library: sliders, a group's switch, smart-brush keep
// and cut strokes of Brush Out and paint strokes of Dodge (with its brush
// panel's own undo and redo), in sequences that undo, redo and go on after
// an undo. Every undo takes back the last action and every redo brings it
// back: after each step the settings, the panel's switches, both masks and
// the preview are those the same actions left before (the preview also a
// fresh render of them), and OK saves what a session doing only the
// actions still in effect saves.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QToolButton>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "mainwindow/MyImageData.h"
#include "file_mode_support.h"
#include "panel/KvBrushToolWidget.h"
#include "panel/KvSmartBrushWidget.h"
#include "shell/KvExitStatus.h"

using namespace mwengine;
using Access = KvMainWindowTestAccess;

namespace {

const QString kSelective = QStringLiteral("2   S E L E C T I V E   A D J U S T M E N T S");
constexpr int kBrushOutMask = 6, kDodgeMask = 1;

// One thing the user does. Actions: 'S' the colour's saturation slider to
// value; 'C' the colour group's switch clicked; 'K' and 'X' a keep and a cut
// stroke of the Brush Out smart brush down the column value; 'D' a Dodge
// paint stroke there; 'U' and 'R' the window's undo and redo; 'u' and 'r'
// the Dodge brush panel's undo and redo.
struct Action {
  char kind;
  int value = 0;
};

// What the window shows and holds after a step.
struct State {
  QStringList settings;
  QImage brushOut, dodge, preview;
};

// A mask not made yet is as one nothing was painted on.
QImage maskOf(KvMainWindow& w, int mask) {
  if (const QImage* m = Access::selAdjMask(w, mask)) return m->convertToFormat(QImage::Format_Grayscale8);
  QImage empty(w.getImageData()->image()->size(), QImage::Format_Grayscale8);
  empty.fill(0);
  return empty;
}

// The settings, without the tool controls' values: those hold what the
// brush panels show (which of their buttons may be pressed), not settings.
QStringList settingsWithoutTools(KvMainWindow& w) {
  QStringList out;
  for (const QString& entry : settingsOf(w)) {
    const QString group = entry.section(QLatin1Char('|'), 0, 0);
    const QString name = entry.section(QLatin1Char('|'), 1).section(QLatin1Char('='), 0, 0);
    const KVFilterParamDetails* d = Access::paramRecord(w, group, name);
    if (d && d->type.endsWith(QLatin1String("tool"), Qt::CaseInsensitive)) continue;
    out << entry;
  }
  return out;
}

State stateOf(KvMainWindow& w) {
  return {settingsWithoutTools(w), maskOf(w, kBrushOutMask), maskOf(w, kDodgeMask), Access::viewImage(w, 0)->copy()};
}

// Each group's switch in the panel shows the engine's value.
void expectSwitchesShown(KvMainWindow& w) {
  const struct {
    const char* group;
    const char* name;
  } switches[] = {{"3Color", "Use Color"}, {"18Brush Out", "Use Brush Out"}, {"14Dodge", "Use Dodge"}};
  for (const auto& s : switches) {
    auto* box = qobject_cast<QAbstractButton*>(Access::panelControl(w, QLatin1String(s.group), QLatin1String(s.name)));
    ASSERT_NE(box, nullptr) << s.name;
    EXPECT_EQ(box->isChecked(), Access::paramRecord(w, QLatin1String(s.group), QLatin1String(s.name))->value != 0)
        << s.name;
  }
}

void expectState(KvMainWindow& w, const State& want) {
  const State is = stateOf(w);
  EXPECT_EQ(is.settings, want.settings);
  EXPECT_TRUE(is.brushOut == want.brushOut) << "the Brush Out mask";
  EXPECT_TRUE(is.dodge == want.dodge) << "the Dodge mask";
  EXPECT_TRUE(is.preview == want.preview) << "the preview";
  expectSwitchesShown(w);
  expectPreviewCurrent(w);
}

// The brush of a selective group, as opening its group gives it.
void useBrushOf(KvMainWindow& w, const char* group) {
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "onFilterUIGroupChanged", Q_ARG(QString, QLatin1String(group)),
                                        Q_ARG(bool, true)));
  settle(50);
}

KvBrushToolWidget* dodgePanel(KvMainWindow& w) {
  return qobject_cast<KvBrushToolWidget*>(
      Access::panelControl(w, QStringLiteral("14Dodge"), QStringLiteral("Dodge Brush")));
}

void down(KvMainWindow& w, int x) {
  std::vector<QPoint> points;
  for (int y = 30; y <= 450; y += 15) points.emplace_back(x, y);
  stroke(w, points);
}

// Does a forward action (a slider, a switch, a stroke).
void perform(KvMainWindow& w, const Action& a) {
  switch (a.kind) {
    case 'S':
      dragSlider(w, "3Color", "Saturation", a.value / 100.0);
      break;
    case 'C': {
      auto* box = qobject_cast<QAbstractButton*>(Access::panelControl(w, QStringLiteral("3Color"), QStringLiteral("Use Color")));
      ASSERT_NE(box, nullptr);
      box->click();
      settle(100);
      break;
    }
    case 'K':
    case 'X': {
      useBrushOf(w, "18Brush Out");
      auto* smart = qobject_cast<KvSmartBrushWidget*>(
          Access::panelControl(w, QStringLiteral("18Brush Out"), QStringLiteral("Brush Out Brush")));
      ASSERT_NE(smart, nullptr);
      smart->button(a.kind == 'K' ? 0 : 1)->click();
      settle(30);
      down(w, a.value);
      break;
    }
    case 'D':
      useBrushOf(w, "14Dodge");
      down(w, a.value);
      break;
    default:
      FAIL() << "not a forward action: " << a.kind;
  }
}

// A session on the sample's copy at path: the actions, then OK.
int session(const QString& path, const std::function<void(KvMainWindow&)>& actions) {
  return runEditor(path, QString(), [&](KvMainWindow& w) {
    ASSERT_TRUE(waitFor([&] { return Access::quickLook(w) != nullptr; }));
    openHeader(w, kSelective);
    actions(w);
    if (testing::Test::HasFatalFailure()) return;
    button(w, "OK")->click();
  });
}

struct UndoCase {
  const char* name;
  std::vector<Action> actions;
};

const UndoCase kCases[] = {
    // Colour off in the end (saturation 0), keep strokes, undone and redone.
    {"keep strokes after the colour",
     {{'S', 0}, {'K', 120}, {'K', 300}, {'U'}, {'U'}, {'U'}, {'R'}, {'R'}, {'R'}, {'U'}, {'U'}}},
    // A switch between strokes; an action after undoing ends the redos.
    {"a switch between strokes",
     {{'S', 30}, {'K', 150}, {'C'}, {'X', 380}, {'U'}, {'U'}, {'C'}, {'R'}, {'U'}, {'R'}}},
    // Two brushes: Dodge's own undo and redo (only for its last stroke),
    // then the window's undo and redo back across both masks.
    {"two brushes",
     {{'D', 100}, {'S', 40}, {'D', 260}, {'u'}, {'U'}, {'r'}, {'K', 400}, {'U'}, {'U'}, {'R'}, {'R'}}},
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class UndoSequences : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoSequences, EachStepTakesBackOrBringsBackOneActionAndOkSavesTheActionsInEffect) {
  ASSERT_TRUE(fileModeInstalled());
  const UndoCase c = GetParam();
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(files.ok);

  // The model: the actions in effect and those undone, with the states
  // they left.
  std::vector<Action> done, undone;
  bool sessionRan = false;
  const int status = session(files.edited, [&](KvMainWindow& w) {
    std::vector<State> states{stateOf(w)}, undoneStates;
    for (size_t i = 0; i < c.actions.size(); ++i) {
      const Action& a = c.actions[i];
      SCOPED_TRACE(std::to_string(i) + ": " + a.kind);
      const bool undo = a.kind == 'U' || a.kind == 'u', redo = a.kind == 'R' || a.kind == 'r';
      if (undo || redo) {
        const bool panel = a.kind == 'u' || a.kind == 'r';
        std::vector<Action>& from = undo ? done : undone;
        std::vector<Action>& to = undo ? undone : done;
        std::vector<State>& fromStates = undo ? states : undoneStates;
        std::vector<State>& toStates = undo ? undoneStates : states;
        // The brush panel steps only its own brush's stroke.
        const bool can = !from.empty() && (!panel || from.back().kind == 'D');
        QAbstractButton* pressed = panel ? (undo ? dodgePanel(w)->undoButton() : dodgePanel(w)->redoButton())
                                         : (undo ? Access::undoButton(w) : Access::redoButton(w));
        if (panel) {
          EXPECT_EQ(pressed->isEnabled(), can);
        }
        if (redo) {
          EXPECT_EQ(Access::redoButton(w)->isEnabled(), !undone.empty());
        }
        pressed->click();
        if (can) {
          to.push_back(from.back());
          from.pop_back();
          toStates.push_back(fromStates.back());
          fromStates.pop_back();
        }
      } else {
        perform(w, a);
        if (testing::Test::HasFatalFailure()) return;
        done.push_back(a);
        undone.clear();
        undoneStates.clear();
        states.push_back(stateOf(w));
        const State &now = states.back(), &before = states[states.size() - 2];
        ASSERT_FALSE(now.settings == before.settings && now.preview == before.preview &&
                     now.brushOut == before.brushOut && now.dodge == before.dodge)
            << "the action changed nothing";
        continue;
      }
      settle(150);
      expectState(w, states.back());
    }
    sessionRan = true;
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();

  // The actions still in effect, done once in a session of their own.
  bool replayed = false;
  ASSERT_EQ(session(files.batch,
                    [&](KvMainWindow& w) {
                      for (const Action& a : done) perform(w, a);
                      replayed = true;
                    }),
            kvExitOk);
  ASSERT_TRUE(replayed);
  expectSamePlanes(files.edited, files.batch);
}

INSTANTIATE_TEST_SUITE_P(FileMode, UndoSequences, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<UndoCase>& info) { return testNameOf(info.param.name); });

// A mask history holds four steps back. Six Dodge strokes: the four newest
// are undone and redone exactly; the two oldest, whose mask states are
// gone, are undone and redone as their settings alone (the mask keeps the
// oldest state held), never with another stroke's state, and every later
// redo gives its own stroke back.
TEST(UndoSequences, StrokesBeyondWhatTheMaskHistoryHoldsStayStepsOfTheirSettings) {
  ASSERT_TRUE(fileModeInstalled());
  WindowFixture f;
  const SessionFiles files(f);
  ASSERT_TRUE(files.ok);
  std::vector<Action> strokes;
  for (int x = 40; x <= 390; x += 70) strokes.push_back({'D', x});
  const int n = int(strokes.size());
  bool sessionRan = false;
  const int status = session(files.edited, [&](KvMainWindow& w) {
    std::vector<State> states{stateOf(w)};
    for (const Action& a : strokes) {
      perform(w, a);
      if (testing::Test::HasFatalFailure()) return;
      states.push_back(stateOf(w));
    }
    const QImage oldestHeld = states[2].dodge;
    auto expectSettingsOf = [&](int k) {
      const State is = stateOf(w);
      EXPECT_EQ(is.settings, states[k].settings);
      EXPECT_TRUE(is.dodge == oldestHeld) << "the mask keeps the oldest state held";
      expectSwitchesShown(w);
      expectPreviewCurrent(w);
    };
    // To the state after stroke k by the button.
    auto stepTo = [&](QAbstractButton* button, int k) {
      SCOPED_TRACE("to the state after stroke " + std::to_string(k));
      button->click();
      settle(150);
      if (k >= 2)
        expectState(w, states[k]);
      else
        expectSettingsOf(k);
    };
    for (int k = n - 1; k >= 0; --k) stepTo(Access::undoButton(w), k);
    for (int k = 1; k <= n; ++k) stepTo(Access::redoButton(w), k);
    sessionRan = true;
  });
  ASSERT_TRUE(sessionRan);
  ASSERT_EQ(status, kvExitOk) << f.trace.contents().toStdString();
  ASSERT_EQ(session(files.batch, [&](KvMainWindow& w) {
              for (const Action& a : strokes) perform(w, a);
            }),
            kvExitOk);
  expectSamePlanes(files.edited, files.batch);
}

}  // namespace
