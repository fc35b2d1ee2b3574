#pragma once
// Frames of images: replication in place (clamp-to-edge extension), strip
// copies between two images, a constant frame, and copy with extension or
// cropping.
//
// Rows and columns count from the data pointer. Every routine handles the
// top and bottom strips at full width first and the left and right strips at
// full height after them, so a replicated corner takes the value of the
// nearest interior corner pixel. None of them moves the region of interest.
// A strip width of 0 or less does nothing. Strips are kept inside the image:
// a replication side whose source row or column lies outside is skipped, and
// strip copies are clipped to the size used.
//
// Argument orders differ: the raw-buffer forms take (top, bottom, left,
// right), the image forms (left, top, right, bottom).

#include <cstdint>

#include "kvutils/IMG.h"

// ---- replication in place ------------------------------------------------------
// Raw buffers (pitch in bytes; width and height in pixels): 4-byte samples
// (float or int, copied as bit patterns), bytes, and three-byte pixels.
void kvReplicateBorderBuf32(void* buffer, int pitch, int width, int height, int top, int bottom, int left,
                            int right);
void kvReplicateBorderBuf8u(unsigned char* buffer, int pitch, int width, int height, int top, int bottom,
                            int left, int right);
void kvReplicateBorderBuf8uC3(unsigned char* buffer, int pitch, int width, int height, int top, int bottom,
                              int left, int right);

// Images: inside the region of interest.
void kvReplicateBorder32f(GIMG<float>* image, int left, int top, int right, int bottom);
void kvReplicateBorder32fC3(IMG3<float>* image, int left, int top, int right, int bottom);
void kvReplicateBorder16s(GIMG<short>* image, int left, int top, int right, int bottom);
void kvReplicateBorder16u(GIMG<unsigned short>* image, int left, int top, int right, int bottom);
void kvReplicateBorder8u(GIMG<unsigned char>* image, int left, int top, int right, int bottom);

// ---- strip copies from src into dst -------------------------------------------
// borderX is the width of the left and right strips, borderY the height of
// the top and bottom strips. The image forms use the source's full width and
// height, both images addressed from their data pointers with their pitches.
void kvCopyBorderBuf16s(const short* src, int srcPitch, short* dst, int dstPitch, int width, int height,
                        int borderX, int borderY);
void kvCopyBorder32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right);
void kvCopyBorder8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int borderX, int borderY);
void kvCopyBorder16s(const GIMG<short>* src, GIMG<short>* dst, int borderX, int borderY);
void kvCopyBorder16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int borderX, int borderY);

// ---- constant frame ---------------------------------------------------------------
// The frame of the image's full width and height is set to value.
void kvSetBorder8u(GIMG<unsigned char>* image, unsigned char value, int borderX, int borderY);

// ---- copy with extension or cropping -------------------------------------------
// Copies the overlap of the two full sizes into dst's top-left corner; rows
// below the source repeat dst's last copied row and columns right of it the
// last copied column. Returns 1.
int kvCopyPadReplicate32f(const GIMG<float>* src, GIMG<float>* dst);
