#pragma once
// Plain-text dumps of images: a header "width height channels", then every
// pixel's channel values row by row, each followed by a space, rows ended by
// a line feed. Floats as "%e", integers as "%d". All return 1 on success and
// 0 on failure (reported on standard output).

#include <cstdint>

#include "kvutils/IMG.h"

int writeTxt(const char* path, GIMG<float>& img);
int writeTxt(const char* path, IMG3<float>& img);  // values clamped to -1000..1000
int writeTxt(const char* path, GIMG<float>** planes, int n);  // interleaved, clamped
int writeTxt(const char* path, GIMG<short>& img);
int writeTxt(const char* path, GIMG<unsigned char>& img);
int writeTxt(const char* path, IMG3<unsigned char>& img);
int writeTxtBuffer(const char* path, const float* data, int step, int width, int height);
int writeTxtBuffer(const char* path, const int16_t* data, int step, int width, int height);

int readTxt(const char* path, IMG3<float>& img);
int readTxt(const char* path, IMG3<unsigned char>& img);
int readTxt(const char* path, GIMG<short>& img);
int readTxt(const char* path, GIMG<unsigned char>& img);
int readTxt(const char* path, GIMG<float>& img, int channel);  // one channel (counted from 1)
int readTxt32f(const char* path, GIMG<short>& img, int channel);  // clamped to ±1, × 32767
int readTxt(const char* path, GIMG<float>& img);  // cropping: any size, uncovered parts 0

// Appends text and a line feed to "C:/temp/dbg.log" (relative to the working
// folder); 0 when the file cannot be opened.
int dbgLog(const char* text);
