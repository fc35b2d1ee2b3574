#pragma once
// Fakes for the MyImageData tests: a filter engine that logs the record
// lists and calls it receives and runs a fake effect (inverted samples) into
// the first output, a main window with views, progress and profiles, an
// error dialog that only counts, and the caller's three 16-bit planes.

#include <QImage>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imagedata_test_support.h"
#include "mainwindow/KvImage.h"
#include "mainwindow/MyImageData.h"
#include "shell/KvTrace.h"

namespace myimgtest {

// What the fake effect leaves in the first output.
enum class Output {
  Effect,         // the input with every sample inverted (32767 - s)
  Copy,           // the input as it is (an effect with every group off)
  Untouched,      // whatever the output held (a new record: no size)
  Emptied,        // planes released: no size
  TooLarge,       // one column wider than the image
  Unconvertible,  // three 8-bit planes of the input's size
  Narrower,       // one column narrower than the input
  EightBit        // three 8-bit planes, of the input's size (hand-back)
};

class RunEngine : public imgdatatest::FakeEngine {
 public:
  explicit RunEngine(QStringList* log) : FakeEngine(log), m_calls(log) {}

  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out) override;
  void setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out, KVROI r) override;
  void setROI(KVROI r) override;
  int doFilter(const QFileInfo& file) override;
  int doFilterForThumb(const QFileInfo& file) override;
  void setFinal() override { m_calls->append(QStringLiteral("setFinal")); }
  void setThumbnailMode(bool on) override { m_calls->append(QStringLiteral("setThumbnailMode %1").arg(int(on))); }
  void setInteractiveMode(bool on) override {
    m_calls->append(QStringLiteral("setInteractiveMode %1").arg(int(on)));
  }

  int result = 1;
  Output output = Output::Effect;
  int imageWidth = 0;              // for Output::TooLarge
  std::function<void()> duringRun; // called inside each run (re-entry tests)
  KVPImageList inputs, masks, outputs;
  // The input as the run saw it.
  KVROI seenInfo{};
  uint32_t seenFlags = 0;

 private:
  int run(const char* name);
  QStringList* m_calls;
};

class RunWindow : public imgdatatest::FakeWindow {
 public:
  RunWindow(KVFilterModuleInterace* engine, QStringList* log) : FakeWindow(engine, log), m_calls(log) {}

  void doProgressProc(long value, long total) override {
    m_calls->append(QStringLiteral("progress %1/%2").arg(value).arg(total));
  }
  QImage* getViewImagePtr() override { return viewImage; }
  KvImage* activeCanvas() override {
    m_calls->append(QStringLiteral("canvas"));
    return canvas;
  }
  int previewSize() override { return preview; }
  bool reReadPresetAndUpdateFEParams(PresetItem*) override {
    m_calls->append(QStringLiteral("reReadPreset"));
    return true;
  }
  void restoreFEParams(QMap<QString, KVFilterParamGroup*>) override { m_calls->append(QStringLiteral("restoreParams")); }
  void getIccInfo(KVICCInfo* info) override;

  QImage* viewImage = nullptr;  // null: host and batch runs show no view
  KvImage* canvas = nullptr;
  int preview = 100;
  bool badProfile = false;  // profiles the colour step cannot use

 private:
  QStringList* m_calls;
  QByteArray m_junk = QByteArray(64, '\x5a');
};

// The caller's three 16-bit planes, rows padded past the pixels, the
// padding filled with a guard value.
struct Planes {
  Planes(int width, int height, int padSamples = 3);
  uchar* plane(int i) { return reinterpret_cast<uchar*>(data[i].data()); }
  int16_t at(int i, int x, int y) const { return data[i][size_t(y) * stride + x]; }
  int rowBytes() const { return stride * 2; }
  int width, height, stride;
  std::vector<int16_t> data[3];
};

// A window, an engine, a counting trace and the image data over planes.
class ImageDataFixture {
 public:
  ImageDataFixture();
  ~ImageDataFixture();
  // setup over width x height planes, a window view image, the engine and
  // seven masks (the first the window's default mask record).
  void setUp(int width, int height, bool withView = true);
  // Trace lines holding text since the last setUp.
  int lines(const char* text) const { return trace.contents().mid(m_mark).count(text); }

  KvTrace trace;
  int dialogs = 0;
  QStringList dialogTexts;
  QStringList log;
  RunEngine engine{&log};
  RunWindow window{&engine, &log};
  std::unique_ptr<Planes> planes;
  QImage view;
  KVPImage maskRecord{};
  QImage mask;
  KVPImage* maskList[MyImageData::kMaskCount] = {};
  std::unique_ptr<MyImageData> data;

 private:
  KvTrace* m_previous;
  int m_mark = 0;
};

}  // namespace myimgtest
