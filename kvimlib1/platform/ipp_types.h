#pragma once
// Types and status codes of the primitives stand-in layer. The layer offers
// the image and signal primitives the library calls, under their customary
// names and argument orders, implemented over OpenCV and plain loops.

#include <cstdint>

typedef uint8_t Ipp8u;
typedef int16_t Ipp16s;
typedef uint16_t Ipp16u;
typedef int32_t Ipp32s;
typedef float Ipp32f;
typedef double Ipp64f;
typedef struct { float re, im; } Ipp32fc;

typedef struct { int width, height; } IppiSize;
typedef struct { int x, y, width, height; } IppiRect;
typedef struct { int x, y; } IppiPoint;

typedef int IppStatus;

enum : IppStatus {
  ippStsNoErr = 0,
  ippStsBadArgErr = -1,
  ippStsSizeErr = -2,
  ippStsNullPtrErr = -3,
  ippStsStepErr = -4,
  ippStsMemAllocErr = -5,
  ippStsNotSupportedErr = -6,
  ippStsSingularErr = -7,
};

typedef enum : int { ippRndZero = 0, ippRndNear = 1 } IppRoundMode;
typedef enum : int { ippCmpLess = 0, ippCmpLessEq = 1, ippCmpEq = 2, ippCmpGreaterEq = 3, ippCmpGreater = 4 } IppCmpOp;

enum {
  IPPI_INTER_NN = 1,
  IPPI_INTER_LINEAR = 2,
  IPPI_INTER_CUBIC = 4,
  IPPI_INTER_SUPER = 8,
  IPPI_INTER_LANCZOS = 16,
  IPPI_SMOOTH_EDGE = 1 << 31,
};

// Algorithm hints of the transforms (accepted and ignored: one algorithm
// serves every hint).
typedef enum : int { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 } IppHintAlgorithm;

// Alpha composition types (only ippAlphaPlus is implemented).
typedef enum : int {
  ippAlphaOver = 0,
  ippAlphaIn = 1,
  ippAlphaOut = 2,
  ippAlphaATop = 3,
  ippAlphaXor = 4,
  ippAlphaPlus = 5,
} IppiAlphaType;

// Fixed filter masks, coded width·10 + height: 3 × 3, 5 × 5, and the
// one-dimensional 3 × 1, 5 × 1 (along rows) and 1 × 3, 1 × 5 (along columns).
typedef enum : int {
  ippMskSize1x3 = 13,
  ippMskSize1x5 = 15,
  ippMskSize3x1 = 31,
  ippMskSize5x1 = 51,
  ippMskSize3x3 = 33,
  ippMskSize5x5 = 55,
} IppiMaskSize;

// Border codes of the "Border" filters and pipelines: constant value,
// replicate the edge pixel, mirror with the end pixel repeated
// (…c b a | a b c…), wrap around.
typedef enum : int { ippBorderConst = 0, ippBorderRepl = 1, ippBorderMirror = 2, ippBorderWrap = 3 } IppiBorderType;

// A short constant text for each status code.
const char* ippGetStatusString(IppStatus status);
