// The shared library as the editor sees it: loaded by name, two entry points
// resolved through the shared function-pointer types, texts thrown across.

#include "ImageIOTestUtil.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>

using namespace kvtest;

namespace {

const std::string kLibrary = std::string(KV_BUILD_DIR) + "/lib/libkvImageIO.so";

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
    text = t;
  }
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("gone.tif"), std::string::npos) << text;
}

TEST(ImageIOLibrary, ExportsTheEntryPointsAndTheTwoHelpers) {
  FILE* nm = ::popen(("nm -D --defined-only " + kLibrary + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[900] = {};
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2) names.insert(name);
  }
  const int status = ::pclose(nm);
  if (names.empty() && status != 0) GTEST_SKIP() << "nm is not available";
  // The C entry points, and the two C++ helpers (mangled names).
  EXPECT_EQ(names, (std::set<std::string>{"kvImageLoad", "kvImageSave", "_Z17convertICCProfileP9KvImageIObb",
                                          "_Z17getProcessorCountv"}));
}

TEST(ImageIOLibrary, ProcessorCountIsOneWhenUnknownOrImplausible) {
  struct Case {
    long reported;
    int count;
  } cases[] = {{40, 1}, {33, 1}, {32, 32}, {6, 6}, {1, 1}, {0, 1}, {-1, 1}};
  for (const Case& c : cases) EXPECT_EQ(kvio::processorCountFrom(c.reported), c.count) << c.reported;
  const int n = getProcessorCount();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 32);
}
