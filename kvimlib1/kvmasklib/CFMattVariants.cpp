// Window readers and the Laplacian and direct-solver variants: other input
// layouts and solver settings over the same matting code.

#include "kvmasklib/CFMatt.h"
#include "kvmasklib/CFMattDetail.h"
#include "kvmasklib/CFMattWindows.h"
#include "platform/mkl_core.h"

// rowStep is the gap in bytes from the end of one window row to the start of the next, the pitch
// less 3, not the pitch itself. The nine values come out in raster order on 0..1.
void readWindow3x3Gray(const unsigned char* topLeft, int rowStep, double out[9]) {
  const unsigned char* s = topLeft;
  for (int r = 0; r < 3; ++r, s += 3 + rowStep)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = s[c] * (1.0 / 255.0);
}

// Turns interleaved pixels into the planar order windowAffinity expects, channel ch starting at
// out[9·ch]. The second channel of the pixel in row 1, column 2 is read from s[7] and lands in
// out[14].
void readWindow3x3Rgb(const unsigned char* topLeft, int rowStep, double out[27]) {
  const unsigned char* s = topLeft;
  for (int r = 0; r < 3; ++r, s += 9 + rowStep)
    for (int c = 0; c < 3; ++c)
      for (int ch = 0; ch < 3; ++ch) out[9 * ch + 3 * r + c] = s[3 * c + ch] * (1.0 / 255.0);
}

namespace cfmatt {

// The reader copies the three pointers, not the array holding them, so only the pixels must
// outlive it. It is called from several threads at once and keeps no changing state.
WindowReader grayPlanesReader(const unsigned char* const planes[3], int planePitch) {
  return [p0 = planes[0], p1 = planes[1], p2 = planes[2], planePitch](int x, int y, double win[27]) {
    // x and y name the window's centre, which must be an interior pixel; centre (1, 1) gives
    // offset 0.
    const intptr_t offset = (intptr_t)(y - 1) * planePitch + (x - 1);
    readWindow3x3Gray(p0 + offset, planePitch - 3, win);
    readWindow3x3Gray(p1 + offset, planePitch - 3, win + 9);
    readWindow3x3Gray(p2 + offset, planePitch - 3, win + 18);
  };
}

WindowReader rgbReader(const unsigned char* rgb, int pitch) {
  return [rgb, pitch](int x, int y, double win[27]) {
    readWindow3x3Rgb(rgb + (intptr_t)(y - 1) * pitch + 3 * (x - 1), pitch - 9, win);
  };
}

// Values are passed on unscaled, unlike in the 8-bit readers, so eps acts relative to whatever
// range the planes use. The pitch of the first plane serves for all three, which must therefore
// share it.
WindowReader floatPlanesReader(GIMG<float>* const planes[3]) {
  const int pitch = planes[0]->pitch;
  return [p0 = planes[0]->data, p1 = planes[1]->data, p2 = planes[2]->data, pitch](int x, int y, double win[27]) {
    const float* src[3] = {p0, p1, p2};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 9; ++i) {
        // The pitch counts bytes, so the row is found through a char pointer before indexing
        // floats.
        const char* row = reinterpret_cast<const char*>(src[c]) + (intptr_t)(y - 1 + i / 3) * pitch;
        win[9 * c + i] = reinterpret_cast<const float*>(row)[x - 1 + i % 3];
      }
  };
}

}  // namespace cfmatt

// A window writes 45 triplets, so a budget of 81 leaves room to spare, but it enlarges the arrays
// and reaches kMaxTriplets with fewer windows than the 50 of the gray variant.
int buildMattingLaplacianRgb(MattParams* params, GIMG<unsigned char>* e1, const unsigned char* rgb, int pitch,
                             int* tripletCount) {
  return cfmatt::buildLaplacian(params, e1, 81, cfmatt::rgbReader(rgb, pitch), tripletCount);
}

int buildMattingLaplacianFloat(MattParams* params, GIMG<unsigned char>* e1, GIMG<float>* planes[3],
                               int* tripletCount) {
  return cfmatt::buildLaplacian(params, e1, 81, cfmatt::floatPlanesReader(planes), tripletCount);
}

int pardisoSolveOutOfCore(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                          int mtype) {
  int iparm[64] = {};
  // A zero here would make PARDISO use its defaults and ignore the settings below.
  iparm[0] = 1;
  iparm[1] = 2;   // nested-dissection ordering
  iparm[5] = 1;   // the solution overwrites the right-hand side
  iparm[6] = 16;
  iparm[7] = 5;   // refinement steps
  iparm[9] = 13;  // pivot perturbation 1e-13
  iparm[10] = 1;  // scaling
  iparm[12] = 1;  // weighted matching
  iparm[20] = 1;
  // Single precision, to match the float arrays.
  iparm[27] = 1;
  iparm[59] = 2;  // out of core
  return cfmatt::runPardiso(n, values, rowStart, columns, rhs, work, nrhs, mtype, iparm, true);
}

// Unlike the out-of-core variant, this leaves the right-hand side intact and delivers the solution
// in work, so callers must read a different buffer. Scaling and matching stay off, as their
// entries remain 0.
int pardisoSolveThreaded(int n, float* values, int* rowStart, int* columns, float* rhs, float* work, int nrhs,
                         int mtype) {
  int iparm[64] = {};
  iparm[0] = 1;
  iparm[2] = mkl_get_max_threads();
  iparm[5] = 0;  // the solution goes to work
  iparm[6] = 16;
  iparm[7] = 5;
  iparm[9] = 8;
  iparm[20] = 0;
  iparm[27] = 1;
  return cfmatt::runPardiso(n, values, rowStart, columns, rhs, work, nrhs, mtype, iparm, false);
}
