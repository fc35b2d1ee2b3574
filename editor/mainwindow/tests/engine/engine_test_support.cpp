/*
 * Runs a real main window against a scripted filter engine, so that tests can check what the
 * window asks of its engine. WindowFixture builds the window on a generated picture, with a data
 * root, settings and trace of its own. FakeEngine makes its parameter groups from a FakeEffect in
 * setupFilter, logs calls and pushes as text and answers a successful run by inverting the input
 * into the output. KvMainWindowTestAccess reaches into the window, and the free functions pump
 * events, compare pictures and run the editor from a command line. The usual order is fixture,
 * build, useFakeEngine, then the choice of an effect.
 */
#include "engine_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "kvimlib.h"
#include "filterengine/KVEffect.h"
#include "mainwindow/MyImageData.h"
#include "panel/KVFilterUI.h"
#include "shell/KVApp.h"
#include "shell/KvFileRun.h"
#include "shell/KvMainWindowRun.h"

// The window takes the engine over, since the next call deletes it. The image data holds its own
// pointer to the engine, which would dangle if it were not replaced too. The effect list is
// refilled last, once the new engine and its file map are in place.
void KvMainWindowTestAccess::setEngine(KvMainWindow& w, KVFiltersAndEffectsModule* e) {
  delete w.engine;
  w.engine = e;
  w.filterFiles = e->getFilterMap();
  if (w.imageData) w.imageData->m_engine = e;
  refillEffects(w);
}

// The panel files its widgets under the group name followed by the engine's key for the parameter.
// Gives null without an engine or when its panel is not a KVFilterUI.
QWidget* KvMainWindowTestAccess::panelControl(KvMainWindow& w, const QString& group, const QString& name) {
  auto* panel = w.engine ? dynamic_cast<KVFilterUI*>(w.engine->filterUI()) : nullptr;
  if (!panel) return nullptr;
  return panel->widgetMap.value(group + w.engine->effect()->getKeyForParam(name)).data();
}

// Takes the complete panel key, where panelControl puts it together from group and parameter name.
QWidget* KvMainWindowTestAccess::panelWidget(KvMainWindow& w, const QString& key) {
  auto* panel = w.engine ? dynamic_cast<KVFilterUI*>(w.engine->filterUI()) : nullptr;
  return panel ? panel->widgetMap.value(key).data() : nullptr;
}

// The pointer leads into the engine's own group, so fetch it again after choosing an effect:
// FakeEngine deletes its groups in setupFilter.
const KVFilterParamDetails* KvMainWindowTestAccess::paramRecord(KvMainWindow& w, const QString& group,
                                                                const QString& name) {
  if (!w.engine) return nullptr;
  const KVFilterParamGroup* record = w.engine->uiGroups().value(group, nullptr);
  if (!record) return nullptr;
  const auto it = record->params.constFind(w.engine->effect()->getKeyForParam(name));
  return it == record->params.constEnd() ? nullptr : &it.value();
}

// Empties the visible list and the name list together, so that no entry of the previous engine
// remains beside the new ones.
void KvMainWindowTestAccess::refillEffects(KvMainWindow& w) {
  if (w.effectsList) w.effectsList->clear();
  w.effectNames.clear();
  w.showFilters();
}

namespace mwengine {

void ensureApp() {
  // An application object that already exists is kept, whatever its class.
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "editor_mainwindow_engine_tests";
  static char* argv[] = {arg0, nullptr};
  // The editor's application object: with a main window handed to it, keys
  // reach the window as in the editor.
  static QApplication* app = new KVApp(argc, argv);
  (void)app;
}

// Keeps handling events for the full time, even when nothing is left to do; use waitFor where
// there is a condition to wait on.
void settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more after the loop, so a condition met by the last batch of events counts even
  // when the time has run out.
  return done();
}

namespace {
// The picture as 32-bit pixels (itself when it has them).
QImage argb32(const QImage& image) {
  const QImage::Format f = image.format();
  // differenceOf reads rows as QRgb, which needs 32 bits per pixel. Premultiplied pictures pass
  // unconverted, so their colours are compared as stored.
  if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
    return image;
  return image.convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

// Compares red, green and blue and ignores alpha. In a 10 x 1 picture with one channel off by 3,
// largest is 3, the squares add up to 9 over 30 samples, mse is 0.3 and psnr about 53.4.
Difference differenceOf(const QImage& first, const QImage& second) {
  Difference d;
  // Different sizes report the largest possible difference and the worst ratio, so a test with
  // limits on either value fails.
  if (first.size() != second.size()) return {255, 0.0};
  const QImage a = argb32(first), b = argb32(second);
  double squares = 0;
  size_t n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int e[3] = {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])};
      for (int v : e) {
        d.largest = std::max(d.largest, std::abs(v));
        squares += double(v) * v;
        ++n;
      }
    }
  }
  const double mse = n ? squares / double(n) : 0;
  // Equal pictures have no error to divide by; 99 stands for a perfect match. Empty pictures end
  // here too, as n stays 0.
  d.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
  return d;
}

// A failed ASSERT leaves this function but not the test that called it; the test goes on unless it
// checks for a fatal failure itself.
void openHeader(KvMainWindow& w, const QString& key) {
  auto* header = qobject_cast<QAbstractButton*>(KvMainWindowTestAccess::panelWidget(w, key));
  ASSERT_NE(header, nullptr) << key.toStdString();
  // A click toggles the header, so one that is already open must not be clicked.
  if (!header->isChecked()) header->click();
  settle(100);
  ASSERT_TRUE(header->isChecked()) << key.toStdString();
}

// Compares the whole text without the blanks around it, case included, and returns the first match
// or null.
QPushButton* button(KvMainWindow& w, const char* text) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text().trimmed() == QLatin1String(text)) return b;
  return nullptr;
}

// Goes through the editor's own command-line entry, with two hooks replaced: makeWindow notes the
// window it creates, and exec runs the session in place of the event loop. If no window was made,
// the session is skipped.
int runEditor(const QString& file, const QString& preset, const std::function<void(KvMainWindow&)>& session) {
  KvMainWindow* window = nullptr;
  KvRunEnv env;
  env.makeWindow = [&window](const KvWindowArgs& a) {
    // The run object owns the window; the pointer noted here is good only while that object lives.
    auto run = std::make_unique<KvMainWindowRun>(a);
    window = run->window();
    return std::unique_ptr<KvRunWindow>(std::move(run));
  };
  env.exec = [&] {
    if (window && session) session(*window);
    return 0;
  };
  // argv points into these arrays, so they have to outlive the run call.
  QByteArray path = file.toLocal8Bit(), look = preset.toLocal8Bit();
  char prog[] = "veltoambrel5", opt[] = "-i";
  std::vector<char*> argv = {prog, opt, path.data()};
  if (!preset.isEmpty()) argv.push_back(look.data());
  argv.push_back(nullptr);
  // The closing null is not counted. With a preset, argv has five entries and argc is 4; without
  // one, argc is 3.
  return kvfile::run(int(argv.size()) - 1, argv.data(), env, QStringLiteral(KV_BUILD_DIR "/lib"));
}

// Looks for the files and loads nothing, so a test can decide cheaply whether the real effect is
// available.
bool mainEffectBuilt() {
  const QString build = QStringLiteral(KV_BUILD_DIR);
  return QFileInfo(build + QStringLiteral("/share/Ambrel 5/Filters/ambrel.js")).exists() &&
         QFileInfo(build + QStringLiteral("/lib/libkvAmbrelPlugin.so")).exists();
}

// ---- fake engine ------------------------------------------------------------------

FakeEngine::FakeEngine() : KVFiltersAndEffectsModule(nullptr, QString(), QString(), QString(), QString(), nullptr) {}

FakeEngine::~FakeEngine() { clearGroups(); }

// setupFilter keeps a pointer into this list, and appending can move its elements, so add the
// effects before choosing one.
void FakeEngine::addEffect(const FakeEffect& effect) { m_effects.append(effect); }

void FakeEngine::clearGroups() {
  qDeleteAll(m_groups);
  m_groups.clear();
}

// Starts over for the chosen effect: groups and pushes are emptied, while calls keeps growing. An
// unknown or empty file leaves no current effect and no groups, yet still returns 1. Of two
// effects with the same name the later one wins.
int FakeEngine::setupFilter(const QFileInfo& filter) {
  clearGroups();
  pushes.clear();
  m_current = nullptr;
  for (const FakeEffect& e : m_effects)
    if (!filter.filePath().isEmpty() && filter.completeBaseName() == e.name) m_current = &e;
  calls.append(QStringLiteral("setupFilter ") + (m_current ? m_current->name : QStringLiteral("<none>")));
  if (!m_current) return 1;
  for (const FakeParam& p : m_current->params) {
    // A reference into the map: a new key starts as null, and the group made below is stored
    // through it. Later parameters of the same group find it there.
    KVFilterParamGroup*& g = m_groups[p.group];
    if (!g) {
      g = new KVFilterParamGroup;
      // Drops the leading digit from the shown name, while the map key keeps it: 1Mask becomes
      // Mask.
      g->name = p.group.mid(1);
      g->savePreset = true;
    }
    KVFilterParamDetails d;
    d.name = p.name;
    d.type = p.kind;
    d.min = p.min;
    d.max = p.max;
    d.value = d.defaultValue = p.value;
    g->params.insert(p.name, d);
  }
  return 1;
}

// Copies every group, so later pushes do not alter the snapshot. The receiver owns the copies;
// ParamHistory deletes those it is given.
KVFilterParamGroupMap FakeEngine::uiGroupsSnapshot() {
  KVFilterParamGroupMap copy;
  for (auto it = m_groups.constBegin(); it != m_groups.constEnd(); ++it) copy.insert(it.key(), new KVFilterParamGroup(*it.value()));
  return copy;
}

QMap<QString, QFileInfo> FakeEngine::getFilterMap() {
  QMap<QString, QFileInfo> map;
  for (const FakeEffect& e : m_effects) map.insert(e.name, QFileInfo(QStringLiteral("/fake/") + e.name + QStringLiteral(".js")));
  return map;
}

QMap<QString, int> FakeEngine::getFilterPriorityMap() {
  QMap<QString, int> map;
  for (const FakeEffect& e : m_effects) map.insert(e.name, e.priority);
  return map;
}

// Checks before using the brackets, which would otherwise insert an empty parameter. The pointer
// holds until the groups are cleared.
KVFilterParamDetails* FakeEngine::find(const QString& group, const QString& param) {
  KVFilterParamGroup* g = m_groups.value(group);
  if (!g || !g->params.contains(param)) return nullptr;
  return &g->params[param];
}

// The push is logged even when the parameter is unknown, for example as 1Mask|Amount=0.5; the
// record changes only if it exists.
void FakeEngine::updateParamValue(const QString& group, const QString& param, double value) {
  pushes.append(QStringLiteral("%1|%2=%3").arg(group, param).arg(value));
  if (KVFilterParamDetails* d = find(group, param)) d->value = float(value);
}

// A push to one element is logged, with its index after the hash sign, and leaves the record as it
// is.
void FakeEngine::updateParamValue(const QString& group, const QString& param, int element, double value) {
  pushes.append(QStringLiteral("%1|%2#%3=%4").arg(group, param).arg(element).arg(value));
}

void FakeEngine::updateParamValue(const QString& group, const QString& param, const QString& value) {
  pushes.append(QStringLiteral("%1|%2='%3'").arg(group, param, value));
  // Text goes into choice and leaves the numeric value alone.
  if (KVFilterParamDetails* d = find(group, param)) d->choice = value;
}

void FakeEngine::setMaskQImage(QImage* image, const QString& group) {
  // Keeps the pointer, not a copy, so a test can check which image was handed over.
  maskImage = image;
  calls.append(QStringLiteral("setMaskQImage %1 %2")
                   .arg(group, image ? QStringLiteral("%1x%2").arg(image->width()).arg(image->height())
                                     : QStringLiteral("null")));
}

// The colour is logged as a name without its alpha: 0xffff8000 becomes #ff8000.
void FakeEngine::setColorForPoint(QPoint point, unsigned int colour) {
  calls.append(QStringLiteral("setColorForPoint %1,%2 %3")
                   .arg(point.x())
                   .arg(point.y())
                   .arg(QColor::fromRgb(colour).name()));
}

// Copies the values of parameters the current effect has and skips the rest. The given groups are
// read and stay the caller's, which lets a history restore the same snapshot again.
void FakeEngine::updateUIGroups(const KVFilterParamGroupMap& groups) {
  calls.append(QStringLiteral("updateUIGroups"));
  for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
    if (!g.value()) continue;
    for (auto p = g.value()->params.constBegin(); p != g.value()->params.constEnd(); ++p)
      if (KVFilterParamDetails* d = find(g.key(), p.key())) *d = p.value();
  }
}

void FakeEngine::setupImageIO(const KVPImageList& in, const KVPImageList&, const KVPImageList& out) {
  // The lists hold pointers, so the images must still exist when a run reads and writes them.
  m_inputs = in;
  m_outputs = out;
}

// The region is ignored; a run handles the whole input image.
void FakeEngine::setupImageIO(const KVPImageList& in, const KVPImageList&, const KVPImageList& out, KVROI) {
  m_inputs = in;
  m_outputs = out;
}

KVFilterInfo FakeEngine::filterInfo() {
  KVFilterInfo info;
  if (m_current) {
    info.filtername = m_current->name;
    info.needsInputMask = m_current->needsInputMask;
    info.zoomsupport = m_current->zoomSupport;
    info.about = m_current->about;
  }
  return info;
}

QString FakeEngine::getParamType(const QString& group, const QString& param) {
  const KVFilterParamDetails* d = find(group, param);
  return d ? d->type : QStringLiteral("mismatch");
}

// Logs the run, lets duringRun act and then writes the output, so a test can look at the window
// while the output is still untouched. A result other than 1 leaves the output as it was.
int FakeEngine::doFilter(const QFileInfo&) {
  const bool final = m_final;
  // The final flag counts for one run. It is cleared before duringRun is called, so a run started
  // from there is a preview unless the flag is set again.
  m_final = false;
  calls.append(QStringLiteral("doFilter %1 %2").arg(final ? QStringLiteral("final") : QStringLiteral("preview")).arg(result));
  // Keeps the values as they stood at the final run, since pushes goes on growing afterwards.
  if (final) finalPushes = pushes;
  if (duringRun) duringRun(final);
  // Previews keep the full width; narrowerOutput affects final runs alone.
  if (result == 1) invertInputIntoOutput(final && narrowerOutput);
  return result;
}

int FakeEngine::doFilterForThumb(const QFileInfo&) {
  calls.append(QStringLiteral("doFilterForThumb %1").arg(result));
  if (!m_inputs.isEmpty() && m_inputs[0]) {
    const KVPImage* in = m_inputs[0];
    // Notes where in the original the thumbnail's input was cut, together with its size.
    thumbRegions.append(QRect(in->origImInfo.x, in->origImInfo.y, in->width, in->height));
  }
  if (duringThumb) duringThumb();
  if (result == 1) invertInputIntoOutput(false);
  return result;
}

// Copies the input at full size and then inverts each sample in place, so a result is easy to tell
// from its source: 30000 becomes 2767, and 0 becomes 32767. The narrower form leaves out the last
// column, making 640 pixels 639.
void FakeEngine::invertInputIntoOutput(bool narrower) {
  if (m_inputs.isEmpty() || m_outputs.isEmpty() || !m_inputs[0] || !m_outputs[0]) return;
  KVPImage* in = m_inputs[0];
  KVPImage* out = m_outputs[0];
  const KVROI whole{1, 0, 0, in->width - (narrower ? 1 : 0), in->height};
  kvKVPImageROIcopy(in, &whole, out);
  for (int p = 0; p < out->numPlane; ++p)
    for (int y = 0; y < out->height; ++y) {
      // The pitch counts bytes, so the row address is worked out on a char pointer before it is
      // read as 16-bit samples.
      auto* row = reinterpret_cast<int16_t*>(static_cast<char*>(out->plane[p]) + size_t(y) * out->pitch);
      for (int x = 0; x < out->width; ++x) row[x] = int16_t(32767 - row[x]);
    }
}

// ---- planes and window -------------------------------------------------------------

Planes::Planes(int w, int h) : width(w), height(h) {
  for (auto& d : data) d.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // Strict comparisons keep the edges out: at a width of 100 the block covers columns 26 to
      // 49.
      const bool block = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
      // Outside the block the first plane rises from left to right, from 4000 to 24000, and the
      // second from top to bottom, from 6000 to 26000. A picture one pixel wide or high divides by
      // 1 instead of 0.
      data[0][i] = int16_t(block ? 30000 : 4000 + (20000L * x) / (w > 1 ? w - 1 : 1));
      data[1][i] = int16_t(block ? 28000 : 6000 + (20000L * y) / (h > 1 ? h - 1 : 1));
      data[2][i] = int16_t(block ? 2000 : 16000);
    }
}

WindowFixture::WindowFixture(int width, int height) : planes(new Planes(width, height)) {
  ensureApp();
  // The reference that planesUnchanged compares with later.
  for (int i = 0; i < 3; ++i) original[i] = planes->data[i];
  // An unset variable and an empty one both read as empty, so whether it was set is remembered
  // separately for the destructor.
  m_hadRoot = qEnvironmentVariableIsSet("VELTO_DATA_ROOT");
  m_previousRoot = qgetenv("VELTO_DATA_ROOT");
  // A data root of the test's own, without installed presets; its scripts
  // and grain are the build tree's.
  qputenv("VELTO_DATA_ROOT", dir.path().toUtf8() + "/root");
  // The directory has to exist before the links are made inside it.
  QDir().mkpath(dir.path() + QStringLiteral("/root/Ambrel 5"));
  for (const char* sub : {"Filters", "Grain"})
    QFile::link(QStringLiteral(KV_BUILD_DIR "/share/Ambrel 5/") + QLatin1String(sub),
                dir.path() + QStringLiteral("/root/Ambrel 5/") + QLatin1String(sub));
  QStandardPaths::setTestModeEnabled(true);
  // These names choose the settings store, so they must be set before the clear below, which would
  // otherwise empty a different one.
  QCoreApplication::setOrganizationName(QStringLiteral("VeltoLabs"));
  QCoreApplication::setApplicationName(QStringLiteral("veltoambrel5-engine-tests"));
  // The settings of this test program start empty.
  QSettings().clear();
  m_previousTrace = gKvTrace_p;
  trace.setHeadless(true);
  // Sends the program's reports to the fixture's own trace, where reports can count them.
  gKvTrace_p = &trace;
}

WindowFixture::~WindowFixture() {
  // The window goes first, while its trace and data root are still in place for anything it does
  // on closing.
  window.reset();
  gKvTrace_p = m_previousTrace;
  if (m_hadRoot)
    qputenv("VELTO_DATA_ROOT", m_previousRoot);
  else
    qunsetenv("VELTO_DATA_ROOT");
}

// Without given parameters the window gets a record with every byte zero.
void WindowFixture::build(bool noUI, piParam* params) {
  piParam zero{};
  std::memset(&zero, 0, sizeof zero);
  // The samples take two bytes each, so the row length passed in bytes is twice the width: 1280
  // for 640 pixels.
  window.reset(new KvMainWindow(planes->plane(0), planes->plane(1), planes->plane(2), planes->width * 2, planes->width,
                                planes->height, 3, params ? params : &zero, noUI));
  // An interactive window ends its set-up 100 ms later (init2, which records
  // the first undo point). Wait for it (at most a minute), so that it never
  // lands inside a test's own event loop when the machine is slow.
  if (!noUI) {
    QElapsedTimer waited;
    waited.start();
    // The existence of the quick look is taken as the sign that the delayed set-up has run.
    while (!KvMainWindowTestAccess::quickLook(*window) && waited.elapsed() < 60000) {
      QEventLoop loop;
      QTimer::singleShot(10, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }
}

// Needs a window, so build comes first. The window owns the engine, and the returned pointer is
// good until another engine is set.
FakeEngine* WindowFixture::useFakeEngine(const QVector<FakeEffect>& effects) {
  auto* engine = new FakeEngine;
  for (const FakeEffect& e : effects) engine->addEffect(e);
  KvMainWindowTestAccess::setEngine(*window, engine);
  return engine;
}

FakeEffect WindowFixture::mainEffect() {
  FakeEffect e;
  e.name = QStringLiteral("Ambrel");
  e.priority = 0;
  e.about = QStringLiteral("The main effect");
  // Each row gives group, name, kind, minimum, maximum and starting value, which also becomes the
  // default.
  e.params = {
      {QStringLiteral("1Adaptive Exposure"), QStringLiteral("Use Adaptive Exposure"), QStringLiteral("usagecheckbox"), 0, 1, 0},
      {QStringLiteral("1Adaptive Exposure"), QStringLiteral("Adaptive Exposure"), QStringLiteral("slider"), 0, 1, 0.5f},
      {QStringLiteral("1Adaptive Exposure"), QStringLiteral("Regions"), QStringLiteral("slider"), 1, 8, 2},
      {QStringLiteral("3Color"), QStringLiteral("Use Color"), QStringLiteral("usagecheckbox"), 0, 1, 0},
      {QStringLiteral("3Color"), QStringLiteral("Saturation"), QStringLiteral("slider"), 0, 2, 1},
  };
  return e;
}

// The kind becomes the type of the Tools parameter, so one helper serves every tool control under
// test.
FakeEffect WindowFixture::toolEffect(const QString& kind, int priority) {
  FakeEffect e;
  e.name = QStringLiteral("Masks");
  e.priority = priority;
  e.params = {{QStringLiteral("1Mask"), QStringLiteral("Tools"), kind, 0, 0, 0},
              {QStringLiteral("1Mask"), QStringLiteral("Amount"), QStringLiteral("slider"), 0, 1, 0.5f}};
  return e;
}

FakeEngine* WindowFixture::useToolEffect(const QString& kind) {
  FakeEngine* engine = useFakeEngine({toolEffect(kind)});
  // The list holds this one effect, so entry 0 is the one to choose.
  KvMainWindowTestAccess::filterAtIndexSelected(*window, 0);
  return engine;
}

// The file lies in the fixture's temporary directory and disappears with it.
QString WindowFixture::writeFile(const QString& name, const QByteArray& text) {
  const QString path = dir.path() + QLatin1Char('/') + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  return path;
}

// Counts trace lines that begin as an error and carry the code, so a code merely mentioned in
// another message does not count.
int WindowFixture::reports(int code) const {
  const QByteArray needle = "Error Code: " + QByteArray::number(code);
  int n = 0;
  for (const QByteArray& line : trace.contents().split('\n'))
    if (line.startsWith("Error - ") && line.contains(needle)) ++n;
  return n;
}

// Replaces the generated picture with a loaded one. Call it before build, since a window already
// built was given pointers into the planes freed here. On failure it returns false and the earlier
// picture stays.
bool WindowFixture::usePhoto(const QString& path) {
  kvfile::ImageIOBinding io;
  if (kvfile::bindImageIO(QStringLiteral(KV_BUILD_DIR "/lib"), io, nullptr) != 0) return false;
  KvImageIO record;
  std::memset(&record, 0, sizeof record);
  static char arg0[] = "editor_mainwindow_engine_tests";
  char* argv[] = {arg0, nullptr};
  const QByteArray file = path.toLocal8Bit();
  try {
    if (io.load(file.constData(), &record, argv, 0) != 0 || !kvfile::recordIsUsable(record)) return false;
  } catch (...) {
    return false;
  }
  kvfile::Planes loaded;
  kvfile::splitSamples(record, loaded);
  planes.reset(new Planes(loaded.width, loaded.height));
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < loaded.plane[c].size(); ++i) planes->data[c][i] = int16_t(loaded.plane[c][i]);
    // The reference moves along with the picture, so planesUnchanged compares with the photo.
    original[c] = planes->data[c];
  }
  return true;
}

// Compares every sample, which shows whether the window wrote into the planes it was given.
bool WindowFixture::planesUnchanged() const {
  for (int i = 0; i < 3; ++i)
    if (planes->data[i] != original[i]) return false;
  return true;
}

}  // namespace mwengine
