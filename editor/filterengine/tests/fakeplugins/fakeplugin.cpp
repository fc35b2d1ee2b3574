#include "fakeplugin.h"

#include <QVariantList>

namespace {

int intProperty(const QObject* object, const char* name, int fallback) {
  const QVariant v = object->property(name);
  return v.isValid() ? v.toInt() : fallback;
}

}  // namespace

KVFakeEffectPlugin::KVFakeEffectPlugin() { m_params.insert(QStringLiteral("owner_" KV_FAKE_TAG), 1.0f); }

QStringList KVFakeEffectPlugin::effectNames() { return QStringLiteral(KV_FAKE_NAMES).split(QLatin1Char(',')); }

QMap<QString, float>* KVFakeEffectPlugin::libParamsMap(const QString&) { return &m_params; }

int KVFakeEffectPlugin::applyEffect(const QString& effect, KVEffectPluginIO* io) {
  setProperty("lastEffect", effect);
  setProperty("applied", intProperty(this, "applied", 0) + 1);
  if (!io || !io->input) return 6;
  const int calls = intProperty(this, "progressCalls", 2);
  const bool honourCancel = intProperty(this, "honourCancel", 1) != 0;
  const KVProgress& progress = io->input->progress;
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
