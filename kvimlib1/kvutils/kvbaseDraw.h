#pragma once
// Painting into an 8-bit single-channel buffer (a mask): a horizontal run, a
// filled disc and a thick line of discs. Every write is clipped to the buffer.

#include <cstdint>

// Bytes min(x0,x1)..max(x0,x1) of row y, clipped; 1 if anything was written.
int kvFillSpan8u(uint8_t* buf, int pitch, int width, int height, int x0, int x1, int y, uint8_t value);
// Row half-widths trunc(sqrt(r² − dy²) + 0.49); 0 for a negative radius or a
// radius-0 point outside the buffer, else 1.
int kvFillDisc8u(uint8_t* buf, int pitch, int width, int height, int cx, int cy, int radius, uint8_t value);
// Discs at the start point and at every step of the path; returns 1.
int kvDrawThickLine8u(uint8_t* buf, int pitch, int width, int height, int x0, int y0, int x1, int y1, int radius,
                      uint8_t value);
