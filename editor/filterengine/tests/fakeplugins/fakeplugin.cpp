/*
 * Plays an effect plug-in whose behaviour is set, and whose calls are recorded, through dynamic
 * properties, so a test needs no access to the class itself. A step records what it was handed,
 * provides an output plane if there is none, spends the requested time and memory, reports
 * progress and then returns the configured result. deAlloc() undoes the output part and uses the
 * record's memory flag to tell heap planes from the static one. The KV_FAKE_ macros give each
 * build its own effect names and tag.
 */
#include "fakeplugin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVariantList>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An unset property reads as an invalid variant, which keeps "not set" apart from an explicit 0.
int intProperty(const QObject* object, const char* name, int fallback) {
  const QVariant v = object->property(name);
  return v.isValid() ? v.toInt() : fallback;
}

QVariantList addresses(const QVector<KVPImage*>& images) {
  QVariantList list;
  for (KVPImage* image : images) list << qulonglong(reinterpret_cast<quintptr>(image));
  return list;
}

// property() returns a copy, so the longer list has to be stored back.
void appendText(QObject* object, const char* name, const QString& text) {
  QStringList texts = object->property(name).toStringList();
  texts << text;
  object->setProperty(name, texts);
}

unsigned char gPlane[16];
// What the last step kept (an output image, say), until the next step.
std::vector<char> gKept;

}  // namespace

// The tag in the key shows which build of the plug-in a parameter map came from.
KVFakeEffectPlugin::KVFakeEffectPlugin() { m_params.insert(QStringLiteral("owner_" KV_FAKE_TAG), 1.0f); }

QStringList KVFakeEffectPlugin::effectNames() { return QStringLiteral(KV_FAKE_NAMES).split(QLatin1Char(',')); }

// All effects share one map, so the pointer stays valid as long as the plug-in. Each request sets
// that effect's Amount back to 0.
QMap<QString, float>* KVFakeEffectPlugin::libParamsMap(const QString& effect) {
  m_params.insert(effect + QStringLiteral("Amount"), 0.0f);
  return &m_params;
}

// The call is counted before the arguments are checked, so a step refused with 6 still raises
// "applied".
int KVFakeEffectPlugin::applyEffect(const QString& effect, KVEffectPluginIO* io) {
  setProperty("lastEffect", effect);
  setProperty("applied", intProperty(this, "applied", 0) + 1);
  if (!io || !io->input) return 6;
  setProperty("inputs", addresses(io->input->images));
  setProperty("masks", addresses(io->input->masks));
  setProperty("range", io->input->progress.range);
  setProperty("max", io->input->progress.max);
  setProperty("hasCallback", io->input->progress.callback != nullptr);
  setProperty("user", qulonglong(reinterpret_cast<quintptr>(io->input->progress.user)));
  setProperty("specialCase", io->input->specialCase);
  KVPImage* out = io->output && !io->output->images.isEmpty() ? io->output->images.first() : nullptr;
  setProperty("output", qulonglong(reinterpret_cast<quintptr>(out)));
  const int outputMb = intProperty(this, "outputMb", 0);
  if (out && !out->plane[0] && outputMb > 0) {
    // An output of its own, as the imaging library makes them: rows of 1 MB.
    out->plane[0] = std::calloc(size_t(outputMb), size_t(1) << 20);
    // Describes the block as one plane with a row per megabyte: an outputMb of 3 gives height 3,
    // pitch 1048576 and width 524288, two bytes per pixel. The flag tells deAlloc() that the plane
    // must be freed.
    out->numPlane = 1;
    out->pitch = 1 << 20;
    out->width = out->pitch / 2;
    out->height = outputMb;
    out->memFlags |= KV_MEM_MALLOC;
    // Writing to every byte makes the system really commit the memory, so it shows in a
    // measurement.
    std::memset(out->plane[0], 1, size_t(outputMb) << 20);
  } else if (out && !out->plane[0]) {
    out->plane[0] = gPlane;
    out->numPlane = 1;
  }
  // Work that takes time, pumping events the way the editor's progress
  // receiver does while a step runs.
  const int workMs = intProperty(this, "workMs", 0);
  // Memory the step works in and gives back before it ends.
  std::vector<char> working(size_t(intProperty(this, "peakMb", 0)) << 20, 1);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < workMs) {
    QThread::msleep(10);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // The swap hands the previous step's block to the temporary, which frees it at the end of the
  // statement. With keepMb 0 nothing is kept.
  std::vector<char>(size_t(intProperty(this, "keepMb", 0)) << 20, 1).swap(gKept);
  const int calls = intProperty(this, "progressCalls", 2);
  const bool honourCancel = intProperty(this, "honourCancel", 1) != 0;
  const KVProgress& progress = io->input->progress;
  // With 2 calls and a range of 100 the reports are 50 and 100. With 0 calls the loop is skipped,
  // and so is the division. A missing callback counts as "go on".
  for (int i = 1; i <= calls; ++i) {
    const int go = progress.callback ? progress.callback(i * progress.range / calls, progress.max, progress.user) : 1;
    if (go == 0 && honourCancel) return 14;
  }
  return intProperty(this, "result", 1);
}

QString KVFakeEffectPlugin::errorString() { return QStringLiteral(KV_FAKE_TAG); }

void KVFakeEffectPlugin::updateEvent(KVQPluginUpdateEventType type) {
  QVariantList events = property("events").toList();
  events << static_cast<int>(type);
  setProperty("events", events);
}

// Only a plane marked KV_MEM_MALLOC is freed; the static buffer is merely detached. The plane is
// null afterwards, so a second call neither frees nor counts again.
void KVFakeEffectPlugin::deAlloc(KVPImage* image) {
  if (!image || !image->plane[0]) return;
  if (image->memFlags & KV_MEM_MALLOC) {
    std::free(image->plane[0]);
    image->memFlags &= ~KV_MEM_MALLOC;
    image->pitch = image->width = image->height = 0;
  }
  image->plane[0] = nullptr;
  image->numPlane = 0;
  setProperty("deAllocs", intProperty(this, "deAllocs", 0) + 1);
}

void KVFakeEffectPlugin::setMaskFilename(const QString& path) { appendText(this, "maskFiles", path); }

void KVFakeEffectPlugin::setPath(const QString& path, KVQPluginPathType kind) {
  appendText(this, "paths", path + QStringLiteral(" ") + QString::number(kind));
}

int KVFakeEffectPlugin::requirements() { return intProperty(this, "requirements", 0); }
