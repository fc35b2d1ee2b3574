#pragma once
// Shared pieces of the plug-in tests: a plug-in with its seams open, the
// stand-in library's controls and small step records.

#include <gtest/gtest.h>

#include <QLibrary>
#include <cstring>
#include <vector>

#include "KVAmbrelPlugin.h"
#include "fakeimlib/fakeimlib.h"

class TestPlugin : public KVAmbrelPlugin {
 public:
  explicit TestPlugin(const QString& libraryPath) : KVAmbrelPlugin(libraryPath) {}
  using KVAmbrelPlugin::contextSlots;
  using KVAmbrelPlugin::feedbackImage;
};

// The controls of a stand-in library, resolved through a handle of its own
// (the same loaded copy the plug-in binds to).
class FakeLibrary {
 public:
  explicit FakeLibrary(const char* path = KV_FAKE_IMLIB) : lib_(QString::fromLocal8Bit(path)) {
    EXPECT_TRUE(lib_.load()) << qPrintable(lib_.errorString());
    reset_ = reinterpret_cast<fakeReset_t>(lib_.resolve("fakeReset"));
    setResult_ = reinterpret_cast<fakeSetResult_t>(lib_.resolve("fakeSetResult"));
    call_ = reinterpret_cast<fakeCall_t>(lib_.resolve("fakeCall"));
    if (reset_) reset_();
  }
  bool ready() const { return reset_ && setResult_ && call_; }
  void setResult(int which, int result) { setResult_(which, result); }
  const FakeCall& call(int which) const { return *call_(which); }

 private:
  QLibrary lib_;
  fakeReset_t reset_ = nullptr;
  fakeSetResult_t setResult_ = nullptr;
  fakeCall_t call_ = nullptr;
};

// A step with one input record (region w x h at decimation dec, its own size
// the region's divided by dec) and one empty output record.
struct StepRecords {
  KVPImage in{};
  KVPImage out{};
  KVEffectPluginInput input;
  KVEffectPluginOutput output;
  KVEffectPluginIO io{&input, &output};

  StepRecords(int regionWidth = 64, int regionHeight = 48, int dec = 1) {
    in.type = IMTYPE_16S;
    in.numPlane = 3;
    in.width = regionWidth / dec;
    in.height = regionHeight / dec;
    in.origImInfo = KVROI{dec, 0, 0, regionWidth, regionHeight};
    input.images << &in;
    output.images << &out;
  }
};

inline std::vector<unsigned char> bytesOf(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

// A little-endian field of a record copy.
template <typename T>
T fieldAt(const unsigned char* bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}
