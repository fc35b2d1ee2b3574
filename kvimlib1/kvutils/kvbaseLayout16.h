#pragma once
// Layout conversions between host rows and the library's three 16-bit planes
// (GIMG<short>, 0..32767), single-channel access to host rows, and the sign
// flip of 16-bit data.
//
// Host rows hold interleaved R, G, B: 3 bytes (is16 zero) or three 16-bit
// samples (is16 nonzero, read unsigned, host range 0..32768) per pixel; row
// y starts at the host pointer + y × rowBytes. Planes are addressed from
// their data origins with their own pitches, and their regions bound the
// work. Nothing is checked; the conversions return 1.
//
// Centred window (kvRGBP3ToPS, kvRGBPSToP3 and the YUV conversions of
// kvutils/kvbaseYUV.h): with W × H plane 0's region, w = min(width, W),
// h = min(height, H), host pixel (x, y) < (w, h) is plane pixel
// (dx + x, dy + y), dx = (W − w) / 2, dy = (H − h) / 2. A larger host image
// is cut from its top-left corner; a smaller one sits in the middle.

#include "kvutils/IMG.h"
#include "platform/ipp_types.h"

// Window of a host image of width × height inside plane 0's region.
struct KvCentredWindow {
  int w, h, dx, dy;
};
KvCentredWindow kvCentredWindow(const GIMG<short>* plane0, int width, int height);

// In place over size: every sample + 32768 modulo 65536 (the top bit
// flipped), so signed −32768..32767 and unsigned 0..65535 map onto each other.
// The two names compute the same; either one twice restores the data.
int kvIppi16sTo16u(short* data, int rowBytes, const IppiSize& size);
int kvIppi16uTo16s(unsigned short* data, int rowBytes, const IppiSize& size);

// Centred. Planes to host rows 0 .. h − 1: negative plane values become 0;
// 16-bit hosts take the value, 8-bit hosts the value >> 7.
int kvRGBP3ToPS(GIMG<short>* planes[3], int is16, void* dst, int rowBytes, int width, int height);
// Centred. Host rows to planes, margins untouched: 16-bit samples capped at
// 32767, 8-bit samples × 128.
int kvRGBPSToP3(int is16, const void* src, int rowBytes, int width, int height, GIMG<short>* planes[3]);

// One host channel (clamped to 0..2) to and from one plane, without centring
// over min(width, roiWidth) × min(height, roiHeight). Get: 16-bit samples
// capped at 32767, 8-bit samples × 127. Set: 16-bit max(0, v), 8-bit
// min(255, max(0, v) / 127); only the chosen channel is written. For 8-bit
// data the pair is exact (255 ↔ 32385), unlike the × 128 of the layout pair.
int kvPSGet1Ch(int is16, const void* src, int rowBytes, int width, int height, GIMG<short>* plane, int channel);
int kvPSSet1Ch(int is16, void* dst, int rowBytes, int width, int height, const GIMG<short>* plane, int channel);
