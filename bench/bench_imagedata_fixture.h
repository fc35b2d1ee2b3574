#pragma once
// What the image-data benchmarks share: an engine whose effect copies its
// input and a window that hands the image data that engine and a view image.

#include <QImage>

#include "mainwindow/tests/null_filter_engine.h"
#include "kvimlib.h"
#include "mainwindow/KvMainWindowInterface.h"

namespace benchimagedata {

// An engine whose effect copies the first input into the first output.
class CopyEngine : public NullFilterEngine {
 public:
  int doFilter(const QFileInfo&) override {
    if (m_in.isEmpty() || m_out.isEmpty()) return 17;
    const KVROI whole{1, 0, 0, m_in[0]->width, m_in[0]->height};
    return kvKVPImageROIcopy(m_in[0], &whole, m_out[0]);
  }
  int doFilterForThumb(const QFileInfo& f) override { return doFilter(f); }
  void setupImageIO(const KVPImageList& in, const KVPImageList&, const KVPImageList& out) override {
    m_in = in;
    m_out = out;
  }
  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out, KVROI) override {
    setupImageIO(in, m, out);
  }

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
