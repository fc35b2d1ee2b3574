/*
 * Implements fakes that append their calls to one string log, when they are given one, so a test
 * can check the order of calls across engine, window and image data. The engine also keeps a
 * tracker for each snapshot it hands out, which shows how many groups still exist.
 */
#include "imagedata_test_support.h"

#include <QApplication>

namespace imgdatatest {

void ensureApp() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "editor_mainwindow_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

KVFilterParamGroupMap FakeEngine::uiGroupsSnapshot() {
  // Built at run time so that group and tracker share one counted buffer; once this local is gone,
  // deleting the group leaves the tracker as sole holder.
  const QString name = QString::fromLatin1("s") + QString::number(created() + 1);
  auto* group = new KVFilterParamGroup;
  group->name = name;
  m_trackers.push_back(name);
  KVFilterParamGroupMap snapshot;
  snapshot.insert(QStringLiteral("1Group"), group);
  if (addNullEntry) snapshot.insert(QStringLiteral("2Empty"), nullptr);
  return snapshot;
}

int FakeEngine::alive() const {
  int n = 0;
  for (const QString& t : m_trackers) n += t.isDetached() ? 0 : 1;
  return n;
}

void FakeEngine::updateUIGroups(const KVFilterParamGroupMap& groups) {
  QString name;
  // The last non-null group in iteration order wins; with none, the entry is a bare "update:".
  for (const KVFilterParamGroup* g : groups)
    if (g) name = g->name;
  if (m_log) m_log->append(QStringLiteral("update:") + name);
}

void FakeEngine::setEnableGroup(bool on) {
  if (m_log) m_log->append(on ? QStringLiteral("enable:1") : QStringLiteral("enable:0"));
}

void FakeWindow::doUndo(const kvHistData& record) {
  undone.push_back(record);
  if (m_log) m_log->append(QStringLiteral("doUndo:") + record.effect);
}

void FakeWindow::doRedo(const kvHistData& record) {
  redone.push_back(record);
  if (m_log) m_log->append(QStringLiteral("doRedo:") + record.effect);
}

int TestImageData::doFilter(const QFileInfo& effectFile) {
  if (m_log) m_log->append(QStringLiteral("doFilter:") + effectFile.filePath());
  return 1;
}

QImage coordImage(int width, int height) {
  QImage img(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Pixel (3, 2) becomes 0xff000203; an x above 255 would spill into the byte that holds y.
    for (int x = 0; x < width; ++x) row[x] = 0xff000000u | (unsigned(y) << 8) | unsigned(x);
  }
  return img;
}

}  // namespace imgdatatest
