#pragma once
// Fakes for the image data and undo history tests: a filter engine that
// hands out tracked snapshots and logs what the histories ask of it, a main
// window behind the image data's window interface, a concrete image data
// that logs its runs, and a window-side QObject with the signal and slot the
// main window wires to the image data by name.

#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

#include "null_filter_engine.h"
#include "mainwindow/KvHistory.h"
#include "mainwindow/KvImageData.h"
#include "mainwindow/KvMainWindowInterface.h"

namespace imgdatatest {

void ensureApp();

// A filter engine whose snapshots are one group named "s1", "s2", ... Each
// group's name is shared with a tracker copy, so a group is alive exactly
// while its tracker is not detached: deletions are counted without hooking
// the group type.
class FakeEngine : public NullFilterEngine {
 public:
  explicit FakeEngine(QStringList* log) : m_log(log) {}

  KVFilterParamGroupMap uiGroupsSnapshot() override;
  void updateUIGroups(const KVFilterParamGroupMap& groups) override;
  void setEnableGroup(bool on) override;

  int created() const { return int(m_trackers.size()); }
  int alive() const;
  // Null entries in the next snapshot, beside its group.
  bool addNullEntry = false;

 private:
  QStringList* m_log;
  std::vector<QString> m_trackers;
};

// The main window as the image data and the histories see it.
class FakeWindow : public KvMainWindowInterface {
 public:
  explicit FakeWindow(KVFilterModuleInterace* engine = nullptr, QStringList* log = nullptr)
      : engine(engine), m_log(log) {}

  KVFilterModuleInterace* filterEngine() override { return engine; }
  QFileInfo currentEffectFile() override { return effectFile; }
  piParam* currentParams() override { return &params; }
  void setParams(piParam* p) override { setParamsArg = p; }
  void doUndo(const kvHistData& record) override;
  void doRedo(const kvHistData& record) override;

  KVFilterModuleInterace* engine;
  QFileInfo effectFile{QStringLiteral("/filters/current.kvs")};
  piParam params{};
  piParam* setParamsArg = nullptr;
  std::vector<kvHistData> undone;
  std::vector<kvHistData> redone;

 private:
  QStringList* m_log;
};

// A concrete image data that logs its runs.
class TestImageData : public KvImageData {
  Q_OBJECT

 public:
  explicit TestImageData(KvMainWindowInterface* window, QStringList* log = nullptr)
      : KvImageData(window), m_log(log) {}

  int doFilter(const QFileInfo& effectFile) override;
  void doProc(piParam* param) override { procParams.push_back(param); }

  // Lets a test place a processed image as a concrete image data would.
  void setProcImage(QImage* image) {
    delete m_procImage_p;
    m_procImage_p = image;
  }
  void setViewModeDirect(int mode) { m_viewMode = mode; }

  std::vector<piParam*> procParams;

 private:
  QStringList* m_log;
};

// The window side of the by-name wiring.
class WindowSide : public QObject {
  Q_OBJECT

 public:
  std::vector<int> statuses;

 signals:
  void requestParamUndoRedo(int histCmd);

 public slots:
  void setEnableUndoReDo(int status) { statuses.push_back(status); }
};

// A width x height ARGB image whose pixel (x, y) is 0xff000000 | (y << 8) | x.
QImage coordImage(int width, int height);

}  // namespace imgdatatest
