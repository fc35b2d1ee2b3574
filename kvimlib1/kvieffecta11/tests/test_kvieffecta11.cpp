// The custom-mask library as the editor uses it: loaded by absolute path
// beside the imaging library, its kvCustomMaskLoad found by name, in a
// process whose one imaging library is the shared one.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KVEffectParams.h"
#include "kv_test_symbols.h"
#include "kvimlib.h"
#include "kvimlibCustomMask.h"
#include "kvimlibScreen.h"

namespace {

const std::string kLibrary = std::string(KV_BUILD_DIR) + "/lib/lib" KV_CUSTOM_MASK_LIBRARY ".so";

kvCustomMaskLoad_t resolveLoad() {
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW);  // kept loaded, as the editor keeps it
  if (!handle) return nullptr;
  return reinterpret_cast<kvCustomMaskLoad_t>(dlsym(handle, KV_CUSTOM_MASK_LOAD_NAME));
}

std::string writeGrey(const std::string& name, const cv::Mat& grey) {
  const std::string path = std::string(std::getenv("HOME")) + "/" + name;
  EXPECT_TRUE(cv::imwrite(path, grey)) << path;
  return path;
}

// The editor's first mask record: one 8-bit plane at the full image size.
struct MaskRecord {
  KVPImage* rec = kvKVPImageCreate(IMTYPE_8U, 64, 48, 1);
  ~MaskRecord() { kvKVPImageDestroy(rec); }
};

// A received record, released as the editor releases it.
struct Received {
  KVPImage rec{};
  ~Received() { kvKVPImageReAlloc(&rec, IMTYPE_8U, 0, 0, 1); }
};

}  // namespace

TEST(CustomMaskLibrary, ExportsOnlyTheLoadFunction) {
  bool ran = false;
  const std::set<std::string> names = kvDynamicSymbols(kLibrary, &ran);
  ASSERT_TRUE(ran) << "nm -D could not read " << kLibrary;
  EXPECT_EQ(names, std::set<std::string>{KV_CUSTOM_MASK_LOAD_NAME});
}

// The editor calls mode 2 without a progress record and converts the result
// into a screen image of its mask's size.
TEST(CustomMaskLibrary, KeepsTheEditorsContract) {
  const kvCustomMaskLoad_t load = resolveLoad();
  ASSERT_NE(load, nullptr) << dlerror();
  cv::Mat file(24, 32, CV_8UC1);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) file.at<uchar>(y, x) = (uchar)(8 * x + y);
  const std::string path = writeGrey("contract.png", file);
  MaskRecord mask;
  Received received;
  clearErrMsg();
  ASSERT_EQ(load(nullptr, mask.rec, &received.rec, path.c_str(), KV_CUSTOM_MASK_MODE_FULL_SIZE_GREY), 1)
      << getErrMsg();
  EXPECT_EQ(received.rec.type, IMTYPE_8U);
  EXPECT_EQ(received.rec.numPlane, 1);
  ASSERT_EQ(received.rec.width, 64);
  ASSERT_EQ(received.rec.height, 48);

  std::vector<unsigned char> bgra(64 * 48 * 4);
  KVQtImage screen{bgra.data(), 64 * 4, 64, 48, 68};
  ASSERT_EQ(kvKVPImage2QImage(nullptr, &received.rec, &screen), 1) << getErrMsg();
  cv::Mat want;
  cv::resize(file, want, cv::Size(64, 48), 0, 0, cv::INTER_LINEAR);
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const unsigned char* px = &bgra[(size_t)(y * 64 + x) * 4];
      const unsigned char v = want.at<uchar>(y, x);
      wrong += px[0] != v || px[1] != v || px[2] != v || px[3] != 255;
    }
  EXPECT_EQ(wrong, 0);

  clearErrMsg();
  EXPECT_EQ(load(nullptr, mask.rec, &received.rec, (path + ".missing").c_str(), 2), -6);
  EXPECT_NE(std::string(getErrMsg()).find("KVC Error Code-v -212\nTIME END: "), std::string::npos) << getErrMsg();
}

namespace {
struct Nested {
  kvCustomMaskLoad_t load;
  const KVPImage* mask;
  std::string path;
  Received received;
  int calls = 0, result = 0;
  std::string appended;
};

// Runs while an effect of the imaging library holds its busy flag.
int loadFromCallback(int, int, void* user) {
  auto* n = static_cast<Nested*>(user);
  if (n->calls++ > 0) return 1;
  const std::string before = getErrMsg();
  n->result = n->load(nullptr, n->mask, &n->received.rec, n->path.c_str(), 2);
  n->appended = std::string(getErrMsg()).substr(before.size());
  return 1;
}
}  // namespace

// One busy flag for both libraries: a load made while an effect of the
// imaging library runs is refused.
TEST(CustomMaskLibrary, SharesTheImagingLibrarysBusyFlag) {
  Nested nested;
  nested.load = resolveLoad();
  ASSERT_NE(nested.load, nullptr) << dlerror();
  MaskRecord mask;
  nested.mask = mask.rec;
  nested.path = writeGrey("nested.png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(90)));

  KVPImage* in = kvKVPImageCreate(IMTYPE_16S, 16, 8, 1);
  KVPImage* out = kvKVPImageCreate(IMTYPE_16S, 0, 0, 1);
  GrayCurveParams curve;
  std::memset(&curve, 0, sizeof curve);
  curve.count = 2;
  curve.levels[1] = curve.values[1] = 32767;
  KVProgress prog{1000, 1000, loadFromCallback, &nested, 0};
  clearErrMsg();
  EXPECT_EQ(kvgCurving(nullptr, &prog, in, out, &curve), 1) << getErrMsg();
  kvKVPImageDestroy(in);
  kvKVPImageDestroy(out);
  ASSERT_GE(nested.calls, 1) << "the effect reported no progress";
  EXPECT_EQ(nested.result, 1);
  EXPECT_EQ(nested.appended, KV_CUSTOM_MASK_LOAD_NAME);
  EXPECT_EQ(nested.received.rec.width, 0) << "a refused load writes nothing";

  // With the effect done the load runs.
  EXPECT_EQ(nested.load(nullptr, mask.rec, &nested.received.rec, nested.path.c_str(), 2), 1) << getErrMsg();
  EXPECT_EQ(nested.received.rec.width, 64);
}
