/*
 * Overrides the engine interface with stateless stubs, so a subclass starts from a fixed neutral
 * answer for each call. Commands that report a status return 1, queries return empty values, and
 * setters drop their arguments. Nothing carries over from one call to the next: a subclass whose
 * doFilter needs the image records has to store them itself in setupImageIO.
 */
#pragma once
// A filter engine that does nothing and answers success: the base of the
// image data's fakes in tests and benchmarks, which override only what they
// observe or compute.

#include <QFileInfo>
#include <QPoint>
#include <QString>
#include <QVector>

#include "filterengine/KVFilterModuleInterace.h"

class NullFilterEngine : public KVFilterModuleInterace {
 public:
  int setupFilter(const QFileInfo&) override { return 1; }
  int doFilter(const QFileInfo&) override { return 1; }
  int doFilterForThumb(const QFileInfo&) override { return 1; }
  KVFilterParamGroupMap uiGroups() override { return {}; }
  KVFilterParamGroupMap uiGroupsSnapshot() override { return {}; }
  QMap<QString, QFileInfo> getFilterMap() override { return {}; }
  QMap<QString, int> getFilterPriorityMap() override { return {}; }
  void updateParamValue(const QString&, const QString&, double) override {}
  void updateParamValue(const QString&, const QString&, int, double) override {}
  void updateParamValue(const QString&, const QString&, const QString&) override {}
  // The two overloads are separate virtuals, with and without a region. Overriding just one leaves
  // the other a no-op through the interface and hides it for calls made on the subclass type.
  void setupImageIO(const KVPImageList&, const KVPImageList&, const KVPImageList&) override {}
  void setupImageIO(const KVPImageList&, const KVPImageList&, const KVPImageList&, KVROI) override {}
  void setROI(KVROI) override {}
  KVFilterInfo filterInfo() override { return {}; }
  void getFilterUI(QFrame*, QVBoxLayout*, int) override {}
  void updateUIGroups(const KVFilterParamGroupMap&) override {}
  QString getParamType(const QString&, const QString&) override { return {}; }
  void setProgressBar(KVProgress*) override {}
  void setMaskQImage(QImage*, const QString&) override {}
  void setHistogramQImage(QImage*) override {}
  // Answers success without touching the record lists, so a caller finds its output records as it
  // left them.
  int doFECommand(KVFilterEngineCustomCommand, const KVPImageList&, const KVPImageList&,
                  const KVPImageList&) override {
    return 1;
  }
  void setFinal() override {}
  void globalUndo(bool) override {}
  void setThumbnailMode(bool) override {}
  void setInteractiveMode(bool) override {}
  void setEnableDoFilter(bool) override {}
  // Stays false even during a run, so a test of busy handling has to override it.
  bool isBusy() override { return false; }
  void resetUI() override {}
  QVector<QPoint> getControlPoints() override { return {}; }
  void setColorForPoint(QPoint, unsigned int) override {}
  void setEnableGroup(bool) override {}
};
