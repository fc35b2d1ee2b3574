#pragma once
// What the image-data benchmarks share: an engine whose effect copies its
// input and a window that hands the image data that engine and a view image.

#include <QImage>

#include "filterengine/KVFilterModuleInterace.h"
#include "kvimlib.h"
#include "mainwindow/KvMainWindowInterface.h"

namespace benchimagedata {

// An engine whose effect copies the first input into the first output.
class CopyEngine : public KVFilterModuleInterace {
 public:
  int setupFilter(const QFileInfo&) override { return 1; }
  int doFilter(const QFileInfo&) override {
    if (m_in.isEmpty() || m_out.isEmpty()) return 17;
    const KVROI whole{1, 0, 0, m_in[0]->width, m_in[0]->height};
    return kvKVPImageROIcopy(m_in[0], &whole, m_out[0]);
  }
  int doFilterForThumb(const QFileInfo& f) override { return doFilter(f); }
  KVFilterParamGroupMap uiGroups() override { return {}; }
  KVFilterParamGroupMap uiGroupsSnapshot() override { return {}; }
  QMap<QString, QFileInfo> getFilterMap() override { return {}; }
  QMap<QString, int> getFilterPriorityMap() override { return {}; }
  void updateParamValue(const QString&, const QString&, double) override {}
  void updateParamValue(const QString&, const QString&, int, double) override {}
  void updateParamValue(const QString&, const QString&, const QString&) override {}
  void setupImageIO(const KVPImageList& in, const KVPImageList&, const KVPImageList& out) override {
    m_in = in;
    m_out = out;
  }
  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out, KVROI) override {
    setupImageIO(in, m, out);
  }
  void setROI(KVROI) override {}
  KVFilterInfo filterInfo() override { return {}; }
  void getFilterUI(QFrame*, QVBoxLayout*, int) override {}
  void updateUIGroups(const KVFilterParamGroupMap&) override {}
  QString getParamType(const QString&, const QString&) override { return {}; }
  void setProgressBar(KVProgress*) override {}
  void setMaskQImage(QImage*, const QString&) override {}
  void setHistogramQImage(QImage*) override {}
  int doFECommand(KVFilterEngineCustomCommand, const KVPImageList&, const KVPImageList&,
                  const KVPImageList&) override {
    return 1;
  }
  void setFinal() override {}
  void globalUndo(bool) override {}
  void setThumbnailMode(bool) override {}
  void setInteractiveMode(bool) override {}
  void setEnableDoFilter(bool) override {}
  bool isBusy() override { return false; }
  void resetUI() override {}
  QVector<QPoint> getControlPoints() override { return {}; }
  void setColorForPoint(QPoint, unsigned int) override {}
  void setEnableGroup(bool) override {}

 private:
  KVPImageList m_in, m_out;
};

class Window : public KvMainWindowInterface {
 public:
  KVFilterModuleInterace* filterEngine() override { return &engine; }
  QFileInfo currentEffectFile() override { return QFileInfo(); }
  piParam* currentParams() override { return &params; }
  void setParams(piParam*) override {}
  void doUndo(const kvHistData&) override {}
  void doRedo(const kvHistData&) override {}
  QImage* getViewImagePtr() override { return view; }

  CopyEngine engine;
  piParam params{};
  QImage* view = nullptr;
};

}  // namespace benchimagedata
