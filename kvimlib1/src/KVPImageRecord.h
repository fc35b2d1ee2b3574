#pragma once
// Internal functions over KVPImage records used by every exported effect.

#include <vector>

#include <opencv2/core.hpp>

#include "KVPImage.h"

// Shapes `out` like `in` (type, size, planes, origin) and, unless shapeOnly,
// copies the pixels. Returns KVRC_OK; throws a text on failure.
int KVPImClone(const KVPImage* in, KVPImage* out, int shapeOnly);

// Frees owned planes and empties the record; the record itself stays.
void ImageFree(KVPImage* img);

// A record owned by one scope (a region copy, a copy of an input that is
// also the output); its planes are freed on the way out.
struct KvTempImage {
  KVPImage img{};
  KvTempImage() = default;
  KvTempImage(const KvTempImage&) = delete;
  KvTempImage& operator=(const KvTempImage&) = delete;
  ~KvTempImage() { ImageFree(&img); }
  KVPImage* get() { return &img; }
};

// Copies the part of the full-size record `full` that lies under `view` (the
// view's origImInfo decimation and offset, its own width and height) into
// `cut`, reduced by the view's decimation. True when the copy succeeded and
// the cut has the view's size; a region too large for the record's 32-bit
// sizes is not copied.
bool kvCutUnder(const KVPImage* full, const KVPImage* view, KVPImage* cut);

// One matrix header per plane over the record's memory (nothing is copied):
// CV_8UC1 for type 65, CV_16SC1 otherwise, row step kvRowStep.
int wrapPlanesAsMats(const KVPImage* img, std::vector<cv::Mat>& mats);

// Bytes per sample of a record type (2 for 16-bit, else 1).
inline int kvSampleBytes(int type) { return type == IMTYPE_16S ? 2 : 1; }

// Bytes from one row of a record's plane to the next: its pitch, or, for a
// pitch of 0, rows packed at width × sample size. Every function that steps
// a record's rows uses it.
inline int kvRowStep(const KVPImage* img) {
  return img->pitch > 0 ? img->pitch : img->width * kvSampleBytes(img->type);
}
