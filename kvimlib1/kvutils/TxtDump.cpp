/*
 * Writes pixel regions as whitespace-separated text and reads them back. Most public overloads
 * only choose a function for one value and hand it to a shared template, which walks the region of
 * interest by row, pixel and channel; the plane writer and the cropping reader have loops of their
 * own. Readers take the header first and then consume values strictly in file order, so unwanted
 * values have to be read past. dbgLog stands apart and appends single lines to a log.
 */
#include "kvutils/TxtDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/ipp_copy.h"

namespace {
// Closes the stream on every way out, so the functions below can return early at a bad header or
// value without cleaning up.
struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) fclose(f);
  }
};

bool openWrite(File& file, const char* path) {
  file.f = fopen(path, "w");
  if (!file.f) printf("Cannot open file for write: %s\n", path);
  return file.f != nullptr;
}

bool openRead(File& file, const char* path) {
  file.f = fopen(path, "r");
  if (!file.f) printf("Cannot open file for read: %s\n", path);
  return file.f != nullptr;
}

// The pitch counts bytes, so the row offset is added on a char pointer before x, which counts
// pixels of N samples, is applied.
template <typename T, int N>
const T* pix(const IMG<T, N>& img, int x, int y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(img.data) + (size_t)y * img.pitch) + (size_t)x * N;
}
template <typename T, int N>
T* pix(IMG<T, N>& img, int x, int y) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(img.data) + (size_t)y * img.pitch) + (size_t)x * N;
}

// A NaN passes through unchanged, because both comparisons with it are false and std::min and
// std::max then return their first argument.
float clamp1000(float v) { return std::min(std::max(v, -1000.0f), 1000.0f); }

template <typename T, int N, typename Put>
int writeImage(const char* path, IMG<T, N>& img, Put put) {
  File file;
  if (!openWrite(file, path)) return 0;
  fprintf(file.f, "%d %d %d\n", img.roiWidth, img.roiHeight, N);
  for (int y = 0; y < img.roiHeight; ++y) {
    for (int x = 0; x < img.roiWidth; ++x)
      for (int c = 0; c < N; ++c) put(file.f, pix(img, x, y)[c]);
    fputc('\n', file.f);
  }
  return 1;
}

void putE(FILE* f, float v) { fprintf(f, "%e ", (double)v); }
void putEClamped(FILE* f, float v) { fprintf(f, "%e ", (double)clamp1000(v)); }
// The cast to int prints an unsigned char as a number, not as a character.
template <typename T>
void putD(FILE* f, T v) {
  fprintf(f, "%d ", (int)v);
}

// Reads the header; refuses (message, 0) when the size or channel count does
// not fit.
bool readHeader(File& file, const char* path, int width, int height, int channels, bool atLeast, const char* who) {
  int w = 0, h = 0, c = 0;
  if (fscanf(file.f, "%d %d %d", &w, &h, &c) != 3) {
    printf("Error: %s: image size not match %s %d %d %d\n", who, path, w, h, c);
    return false;
  }
  // With atLeast a file may hold more channels than asked for; otherwise the counts must be equal.
  const bool channelsOk = atLeast ? c >= channels : c == channels;
  if (w != width || h != height || !channelsOk) {
    printf("Error: %s: image size not match %s %d %d %d\n", who, path, w, h, c);
    return false;
  }
  return true;
}

// The image keeps its size and the file must match it exactly. When a value is missing or
// unreadable the result is 0, but the pixels read before it have already been overwritten.
template <typename T, int N, typename Get>
int readImage(const char* path, IMG<T, N>& img, Get get) {
  File file;
  if (!openRead(file, path)) return 0;
  if (!readHeader(file, path, img.roiWidth, img.roiHeight, N, false, "readTxt_32f")) return 0;
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x)
      for (int c = 0; c < N; ++c)
        if (!get(file.f, pix(img, x, y)[c])) return 0;
  return 1;
}

bool getE(FILE* f, float& v) { return fscanf(f, "%e", &v) == 1; }
// Keeps the low eight bits instead of saturating: 300 becomes 44 and -1 becomes 255.
bool getLow8(FILE* f, unsigned char& v) {
  int d;
  if (fscanf(f, "%d", &d) != 1) return false;
  v = (unsigned char)(d & 0xff);
  return true;
}
// Saturates, unlike getLow8: 40000 becomes 32767.
bool getShort(FILE* f, short& v) {
  int d;
  if (fscanf(f, "%d", &d) != 1) return false;
  v = (short)std::min(std::max(d, -32768), 32767);
  return true;
}

// Reading as float also passes over integers, so this serves both kinds of dump. A count of 0 or
// less reads nothing and succeeds.
bool skipValues(FILE* f, int n) {
  float dummy;
  for (int i = 0; i < n; ++i)
    if (fscanf(f, "%e", &dummy) != 1) return false;
  return true;
}

// Reads channel `channel` (from 1) of a file into one-channel img via store.
template <typename T, typename Store>
int readChannel(const char* path, GIMG<T>& img, int channel, const char* who, Store store) {
  File file;
  if (!openRead(file, path)) return 0;
  // Channels below 1 select the first one.
  const int ch = std::max(channel, 1);
  int w = 0, h = 0, c = 0;
  if (fscanf(file.f, "%d %d %d", &w, &h, &c) != 3 || w != img.roiWidth || h != img.roiHeight || c < ch) {
    printf("Error: %s: image size not match %s %d %d %d\n", who, path, w, h, c);
    return 0;
  }
  // Moves to the wanted channel of the first pixel. From there c - 1 values lie between one wanted
  // value and the next: with c = 3 and channel 2, one value is skipped here and two after each
  // pixel.
  if (!skipValues(file.f, ch - 1)) return 0;
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) {
      float v;
      if (fscanf(file.f, "%e", &v) != 1) return 0;
      store(pix(img, x, y)[0], v);
      // After the last pixel only c - ch values remain, fewer than c - 1 when ch is above 1, so
      // skipping there would fail at the end of a complete file.
      if (!(y == img.roiHeight - 1 && x == img.roiWidth - 1) && !skipValues(file.f, c - 1)) return 0;
    }
  return 1;
}
}  // namespace

int writeTxt(const char* path, GIMG<float>& img) { return writeImage(path, img, putE); }
int writeTxt(const char* path, IMG3<float>& img) { return writeImage(path, img, putEClamped); }
int writeTxt(const char* path, GIMG<short>& img) { return writeImage(path, img, putD<short>); }
int writeTxt(const char* path, GIMG<unsigned char>& img) { return writeImage(path, img, putD<unsigned char>); }
int writeTxt(const char* path, IMG3<unsigned char>& img) { return writeImage(path, img, putD<unsigned char>); }

// The first plane sets the size for all, so every other plane must be non-null and at least as
// large. n becomes the channel count in the header.
int writeTxt(const char* path, GIMG<float>** planes, int n) {
  if (!planes || n < 1 || !planes[0]) return 0;
  File file;
  if (!openWrite(file, path)) return 0;
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  fprintf(file.f, "%d %d %d\n", w, h, n);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < n; ++k) putEClamped(file.f, pix(*planes[k], x, y)[0]);
    fputc('\n', file.f);
  }
  return 1;
}

// The cast drops const only to build the view; writing reads the pixels and changes none.
int writeTxtBuffer(const char* path, const float* data, int step, int width, int height) {
  GIMG<float> view(width, height, const_cast<float*>(data), step);
  return writeTxt(path, view);
}

int writeTxtBuffer(const char* path, const int16_t* data, int step, int width, int height) {
  GIMG<short> view(width, height, const_cast<int16_t*>(data), step);
  return writeTxt(path, view);
}

int readTxt(const char* path, IMG3<float>& img) { return readImage(path, img, getE); }
int readTxt(const char* path, IMG3<unsigned char>& img) { return readImage(path, img, getLow8); }
int readTxt(const char* path, GIMG<short>& img) { return readImage(path, img, getShort); }
int readTxt(const char* path, GIMG<unsigned char>& img) { return readImage(path, img, getLow8); }

int readTxt(const char* path, GIMG<float>& img, int channel) {
  return readChannel(path, img, channel, "readTxt_32f", [](float& d, float v) { d = v; });
}

// Scaling truncates toward zero: 0.5 gives 16383, and -1 gives -32767, so -32768 is not produced
// from a number.
int readTxt32f(const char* path, GIMG<short>& img, int channel) {
  const int rc = readChannel(path, img, channel, "readTxt32f", [](short& d, float v) {
    d = (short)(std::min(std::max(v, -1.0f), 1.0f) * 32767.0f);
  });
  if (rc == 1) printf("Read float file to Ipp16s successful\n");
  return rc;
}

int readTxt(const char* path, GIMG<float>& img) {
  File file;
  if (!openRead(file, path)) return 0;
  int w = 0, h = 0, c = 0;
  if (fscanf(file.f, "%d %d %d", &w, &h, &c) != 3) return 0;
  // Cleared before any value is stored, so pixels the file does not cover, or does not reach
  // because it ends early, stay 0.
  img.status = ippiSet_32f_C1R(0.0f, img.data, img.pitch, IppiSize{img.roiWidth, img.roiHeight});
  const int cw = std::min(img.roiWidth, w), chh = std::min(img.roiHeight, h);
  for (int y = 0; y < chh; ++y) {
    for (int x = 0; x < cw; ++x)
      if (!getE(file.f, pix(img, x, y)[0])) return 0;
    // Drops the rest of a file row wider than the image: with 5 values per row and an image 3
    // wide, 3 are read and 2 skipped. The last row needed has nothing read after it, so its rest
    // is left alone.
    if (y < chh - 1 && !skipValues(file.f, w - cw)) return 0;
  }
  return 1;
}

int dbgLog(const char* text) {
  // O_NOFOLLOW: a link planted at the log's place cannot redirect the append.
  const int fd = open("C:/temp/dbg.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  // From here the stream owns the descriptor and fclose closes both; only when fdopen fails must
  // it be closed by hand.
  FILE* f = fdopen(fd, "a");
  if (!f) {
    close(fd);
    return 0;
  }
  fprintf(f, "%s\n", text ? text : "");
  fclose(f);
  return 1;
}
