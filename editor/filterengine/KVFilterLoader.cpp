#include "KVFilterLoader.h"

KVFilterLoader::KVFilterLoader(KVFiltersAndEffectsModule* engine) : QObject(nullptr), m_engine(engine) {}

KVFilterLoader::~KVFilterLoader() = default;

QString KVFilterLoader::encryptDecrypt(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  for (int i = 0; i < text.size(); ++i) {
    const ushort code = text.at(i).unicode();
    const unsigned char byte = code <= 0xFF ? static_cast<unsigned char>(code) : 0;
    out[i] = QChar(static_cast<ushort>(byte ^ kScrambleKey));
  }
  return out;
}

void KVFilterLoader::loadValidFilters() {
  // The walk of the filters folder comes with the script loading; until
  // then no filter is listed.
}
