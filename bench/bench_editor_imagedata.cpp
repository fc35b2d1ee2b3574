// The image data's two hot paths: set-up's conversion of a 24-megapixel
// 16-bit image into the source screen image, and one preview round (a
// 1600 x 1000 region at decimation 4 cut from it, a fake effect that copies
// its input, the conversion and the scaled copy into the view).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <opencv2/core.hpp>

#include <vector>

#include "filterengine/KVFilterModuleInterace.h"
#include "kvimlib.h"
#include "mainwindow/KvMainWindowInterface.h"
#include "mainwindow/MyImageData.h"

namespace {
constexpr int W = 6000, H = 4000;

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

struct Source {
  Source() : planes(3, std::vector<int16_t>(size_t(W) * H)) {
    for (auto& p : planes) {
      cv::Mat m(H, W, CV_16SC1, p.data());
      cv::randu(m, 0, 32768);
    }
  }
  uchar* plane(int i) { return reinterpret_cast<uchar*>(planes[i].data()); }
  std::vector<std::vector<int16_t>> planes;
};

void ensureApp() {
  if (QApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char arg0[] = "bench_editor_imagedata";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

void BM_SetupConversion24MP(benchmark::State& state) {
  ensureApp();
  Source src;
  Window window;
  QImage view(W, H, QImage::Format_ARGB32);
  MyImageData data(&window);
  for (auto _ : state) {
    data.setup(src.plane(0), src.plane(1), src.plane(2), W * 2, 3, W, H, &view);
    benchmark::DoNotOptimize(data.image()->constBits());
  }
}
BENCHMARK(BM_SetupConversion24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewRound1600x1000Dec4(benchmark::State& state) {
  ensureApp();
  Source src;
  Window window;
  QImage view(W, H, QImage::Format_ARGB32);
  window.view = &view;
  MyImageData data(&window);
  data.setup(src.plane(0), src.plane(1), src.plane(2), W * 2, 3, W, H, &view);
  data.m_engine = &window.engine;
  QRect region(2000, 1500, 1600, 1000);
  data.setInRectDec(region, 4);
  for (auto _ : state) {
    if (data.doFilter(QFileInfo()) != 1) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(view.constBits());
  }
}
BENCHMARK(BM_PreviewRound1600x1000Dec4)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
