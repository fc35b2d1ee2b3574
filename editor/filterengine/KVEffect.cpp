#include "KVEffect.h"

KVEffect::KVEffect(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

KVEffect::~KVEffect() = default;

void KVEffect::clear() {
  clearCashedImages();
  m_model.clear();
  m_usedPlugins.clear();
  m_status = 1;
}

void KVEffect::clearCashedImages() {
  // Nothing is cached here until the effect steps keep their outputs.
}

KVFilterInfo KVEffect::filterInfo() {
  m_info.filtername = m_filtername;
  m_info.provider = m_provider;
  m_info.url = m_url;
  m_info.email = m_email;
  m_info.about = m_about;
  m_info.genres = m_genres;
  m_info.effectsused = m_effectsused;
  m_info.allowtuning = m_allowtuning;
  m_info.formatsupport = m_formatsupport;
  m_info.needsInputMask = m_needsInputMask;
  m_info.zoomsupport = m_zoomsupport;
  m_info.priority = m_priority;
  return m_info;
}
