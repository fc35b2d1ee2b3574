#pragma once
// ImageMagick set-up and the two conversions of the library: decoding a file
// blob into an image and encoding an image in the format it was read in.

#include <Magick++.h>

#include "FileAccess.h"

#include <cstdint>
#include <cstdio>
#include <string>

#if !defined(MAGICKCORE_QUANTUM_DEPTH) || MAGICKCORE_QUANTUM_DEPTH != 16
#error "kvImageIO needs the Q16 build of Magick++ (16-bit quantums)"
#endif

namespace kvio {

// Initialises ImageMagick with argv[0] (null argv or argv[0] allowed). The
// first call also installs the library's security policy and size limits.
void initializeMagick(char** argv);

// Largest width and height the library accepts.
inline constexpr size_t kMaxSide = 32768;

// Decodes the first frame of a photo's bytes (`file` names it in messages;
// its extension is the format's hint for files the decoder cannot tell by
// their first bytes). Reader warnings go to the standard error stream, one
// line each, and the picture is kept, except a warning of damaged data (the
// decoder filled in what it could not read), which is refused. Every
// refusal is an IoError that names the file and the reason in words, once:
// "unable to read image `<file>': the file is damaged or cut short (Premature
// end of JPEG file)", "...: the file is not an image", without the decoder's
// source locations.
Magick::Image decodeImage(FileBytes bytes, const std::string& file);

// Writes `image` in `format` into an open file. Writer warnings go to the
// standard error stream and the write counts as done; writer errors arrive
// as Magick::Exception.
void encodeImage(Magick::Image& image, const std::string& format, FILE* file);

// True for the colour spaces the library treats as RGB: files report sRGB.
bool isRgbColorspace(MagickCore::ColorspaceType space);

// A colour space in the words a refusal gives it: "grey", "CMYK", else the
// decoder's own name ("CIELab", "YCbCr", ...).
std::string colorSpaceName(MagickCore::ColorspaceType space);

// A quantum as a 16-bit value; an HDRI build's float quantums are clamped.
inline uint16_t quantumToU16(MagickCore::Quantum q) {
#if defined(MAGICKCORE_HDRI_SUPPORT)
  if (!(q > 0)) return 0;
  if (q >= 65535) return 65535;
  return static_cast<uint16_t>(q + 0.5f);
#else
  return q;
#endif
}

inline MagickCore::Quantum u16ToQuantum(uint16_t v) { return static_cast<MagickCore::Quantum>(v); }

}  // namespace kvio
