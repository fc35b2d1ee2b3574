#pragma once
// Failure texts of the image-file library. Both entry points report every
// failure by throwing one of these as `const char*`; texts built at run time
// are kept in process-lifetime storage so the pointer stays valid while the
// caller handles it.

#include <stdexcept>
#include <string>

namespace kvio {

inline constexpr const char* kPsdUnsupported =
    "PSD format unsupported, please use TIFF format instead.";
inline constexpr const char* kNoMemory = "Not enough memory to load image!!";
inline constexpr const char* kLoadDepth = "Input image channel depth not supported!";
inline constexpr const char* kLoadDepthNote = "Input image channel depth unsupported";
inline constexpr const char* kSaveDepth = "Write-back image channel depth not supported";
inline constexpr const char* kSavePrefix = "Image saving failed: ";

// A failure of the library's own file handling; its text is the reason.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` in process-lifetime storage, valid until the next text is kept.
const char* keepText(const std::string& text);
// Throws `text` as `const char*` from that storage.
[[noreturn]] void throwText(const std::string& text);
// Throws "Image saving failed: " followed by `reason`.
[[noreturn]] void throwSaveFailure(const std::string& reason);
// Writes a warning and a line end to the standard error stream.
void warn(const std::string& text);

}  // namespace kvio
