// The shared library as the editor sees it: loaded by name, two entry points
// resolved through the shared function-pointer types, texts thrown across.

#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>

#include "kv_test_symbols.h"

using namespace kvtest;

namespace {

const std::string kLibrary = std::string(KV_BUILD_DIR) + "/lib/libkvImageIO.so";

// Holds the library open for one test. RTLD_NOW makes an unresolved function fail in dlopen and
// not at a later call; RTLD_LOCAL keeps the library's symbols out of the general lookup, so the
// test gets them through dlsym.
struct Library {
  void* handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) ::dlclose(handle);
  }
};

}  // namespace

TEST(ImageIOLibrary, EditorResolvesBothEntryPointsAndRoundTrips) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << ::dlerror();
  auto loadFn = reinterpret_cast<kvImageLoad_t>(::dlsym(lib.handle, "kvImageLoad"));
  auto saveFn = reinterpret_cast<kvImageSave_t>(::dlsym(lib.handle, "kvImageSave"));
  ASSERT_NE(loadFn, nullptr);
  ASSERT_NE(saveFn, nullptr);

  TempDir dir;
  char prog[] = "veltoambrel5";
  char* argv[] = {prog, nullptr};
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::string path = dir.file("x" + std::to_string(depth) + ".tif");
    std::vector<uint16_t> samples(4 * 3 * 3);
    // The largest of the 36 samples are 35 * 7 = 245 and 35 * 1800 = 63000, which fit their
    // depths. The 16-bit ones are all even, so halving on load and doubling on save gives them
    // back exactly.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(depth == 8 ? i * 7 : i * 1800);
    writeImage(path, 4, 3, depth, samples);
    KvImageIO rec{};
    ASSERT_EQ(loadFn(path.c_str(), &rec, argv, 0), 0);
    EXPECT_EQ(rec.bitsPerChannel, depth);
    ASSERT_EQ(saveFn(path.c_str(), &rec, 0), 0);
    EXPECT_EQ(readSamples(path), samples);
  }

  KvImageIO rec{};
  const char* text = nullptr;
  try {
    loadFn(dir.file("gone.tif").c_str(), &rec, argv, 0);
  } catch (const char* t) {
    // The pointer comes from the library, so it is used while `lib` still holds that open.
    text = t;
  }
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("gone.tif"), std::string::npos) << text;
}

TEST(ImageIOLibrary, ExportsTheEntryPointsTheTwoQueriesAndTheTwoHelpers) {
  bool ran = false;
  // `ran` separates an nm that could not run, which skips the test, from a library that lists no
  // symbols, which fails the comparison.
  const std::set<std::string> names = kvDynamicSymbols(kLibrary, &ran);
  if (names.empty() && !ran) GTEST_SKIP() << "nm is not available";
  // The C entry points and queries, the imaging library's reader, and the
  // two C++ helpers (mangled names).
  EXPECT_EQ(names, (std::set<std::string>{"kvImageLoad", "kvImageSave", "kvImageColorSpace", "kvImageSaveCheck",
                                          "kvImageReadRGB8",
                                          "_Z17convertICCProfileP9KvImageIObb",
                                          "_Z17getProcessorCountv"}));
}

TEST(ImageIOLibrary, ProcessorCountIsOneWhenUnknownOrImplausible) {
  // 32 and 33 stand on either side of the upper limit, 1 and 0 of the lower.
  struct Case {
    long reported;
    int count;
  } cases[] = {{40, 1}, {33, 1}, {32, 32}, {6, 6}, {1, 1}, {0, 1}, {-1, 1}};
  for (const Case& c : cases) EXPECT_EQ(kvio::processorCountFrom(c.reported), c.count) << c.reported;
  // The real count depends on the machine, so only its range is checked.
  const int n = getProcessorCount();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 32);
}
