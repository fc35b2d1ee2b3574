#pragma once
// The library's process-wide state: the image last loaded, its embedded
// profile, the Little CMS profile handles and the pixel buffers handed out.
// One load or save runs at a time.

#include <Magick++.h>
#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvio {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

struct IOState {
  std::unique_ptr<Magick::Image> image;  // current image; none until a load reads one
  std::vector<uint8_t> profile;          // embedded ICC profile of the current image
  std::string refusedColorSpace;         // why the last load returned 3; empty otherwise
  ProfileHandle input;                   // the file's profile, only when converting
  ProfileHandle output;                  // sRGB, only when converting
  // Pixel buffers stay valid for the caller until the process ends.
  std::vector<std::unique_ptr<uint8_t[]>> buffers8;
  std::vector<std::unique_ptr<uint16_t[]>> buffers16;
};

IOState& state();

// New pixel buffers of `count` samples, owned by the state; the contents
// are left to the caller. Throw std::bad_alloc.
uint8_t* newBuffer8(uint64_t count);
uint16_t* newBuffer16(uint64_t count);

// Test hook: the next n buffer allocations fail with std::bad_alloc.
void failNextBufferAllocs(int n);

}  // namespace kvio
