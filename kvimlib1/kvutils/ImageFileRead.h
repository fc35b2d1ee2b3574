#pragma once
// Picture files the library reads itself (custom masks, film-grain
// textures), decoded by the image-file library libkvImageIO. That library
// is loaded at the first read, by its absolute path: from the folder of the
// imaging library (where the build and the installed tree keep both), else
// from the build's library folder (programs that have the library's code
// built in, such as its tests), and stays loaded.

#include <string>

#include <opencv2/core.hpp>

// The file's picture with 8 bits per sample: one grey channel (colour
// weighted as OpenCV's colour-to-grey conversion weighs it), or three in
// blue, green, red order. Empty when it cannot be read; `why`, when given,
// then holds the reason.
cv::Mat kvReadImageFile(const std::string& path, bool grey, std::string* why = nullptr);
