/*
 * Decodes a picture through a C function looked up at run time, then converts its RGB samples to
 * OpenCV's grey or BGR order. The search for the library runs once, and its outcome, function
 * pointer or failure text, serves later calls too, so a failed search is not repeated. The decoder
 * obtains its pixel memory from a callback that sizes the cv::Mat.
 */
#include "kvutils/ImageFileRead.h"

#include <dlfcn.h>

#include <opencv2/imgproc.hpp>

#include "KvImageIO.h"

namespace {

struct ImageIOLibrary {
  kvImageReadRGB8_t read = nullptr;
  std::string failure;  // why it could not be loaded
};

std::string folderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

ImageIOLibrary loadImageIO() {
  ImageIOLibrary lib;
  Dl_info self{};
  std::string folders[2] = {std::string(), KV_LIB_BUILD_LIB_DIR};
  // dladdr names the binary holding this code; the absolute-path test in the loop skips it when
  // that name is relative.
  if (dladdr(reinterpret_cast<void*>(&kvReadImageFile), &self) && self.dli_fname) folders[0] = folderOf(self.dli_fname);
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::string path = folder + "/libkvImageIO.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // Keeps the first folder's load error when the second fails to load as well.
      if (lib.failure.empty()) lib.failure = dlerror();
      continue;
    }
    lib.read = reinterpret_cast<kvImageReadRGB8_t>(dlsym(handle, "kvImageReadRGB8"));
    if (lib.read) return lib;
    lib.failure = path + " has no kvImageReadRGB8";
    dlclose(handle);
  }
  if (lib.failure.empty()) lib.failure = "libkvImageIO.so not found";
  return lib;
}

const ImageIOLibrary& imageIO() {
  static const ImageIOLibrary lib = loadImageIO();
  return lib;
}

}  // namespace

cv::Mat kvReadImageFile(const std::string& path, bool grey, std::string* why) {
  const ImageIOLibrary& lib = imageIO();
  const auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return cv::Mat();
  };
  if (!lib.read) return fail("the image-file library cannot be loaded: " + lib.failure);
  cv::Mat rgb;
  // Without captures the lambda converts to a plain function pointer, so the target Mat travels
  // through `user`.
  const kvImageRows_t rows = [](void* user, int32_t width, int32_t height, int32_t* stride) -> uint8_t* {
    cv::Mat& m = *static_cast<cv::Mat*>(user);
    // Called from inside the image-file library: nothing may be thrown.
    try {
      m.create(height, width, CV_8UC3);
    } catch (...) {
      return nullptr;
    }
    *stride = static_cast<int32_t>(m.step);
    return m.data;
  };
  if (const char* failure = lib.read(path.c_str(), rows, &rgb)) return fail(failure);
  cv::Mat out;
  cv::cvtColor(rgb, out, grey ? cv::COLOR_RGB2GRAY : cv::COLOR_RGB2BGR);
  return out;
}
