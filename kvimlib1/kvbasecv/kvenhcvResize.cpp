/*
 * Runs the resize primitive on three one-channel element types. Both entry points create dst if it
 * is empty, size a work buffer for the same rectangles and interpolation that the resize will use,
 * then hand over to a shared switch on the element type. A failed allocation or type check is
 * thrown as a string literal.
 */
#include "kvbasecv/kvenhcvResize.h"

#include "platform/ipp_core.h"
#include "platform/ipp_resize.h"

namespace {
// Owns a work buffer of the primitives' vector allocator.
struct WorkBuffer {
  Ipp8u* p = nullptr;
  // Frees the buffer on every exit, including the type check's throw after the allocation.
  ~WorkBuffer() { ippsFree(p); }
};

bool supported(int type) { return type == CV_8UC1 || type == CV_16SC1 || type == CV_32FC1; }

void resizeWith(const cv::Mat& src, cv::Mat& dst, double xf, double yf, double xs, double ys, int interp, Ipp8u* buf) {
  const IppiSize srcSize{src.cols, src.rows};
  const IppiRect srcRect{0, 0, src.cols, src.rows};
  const IppiRect dstRect{0, 0, dst.cols, dst.rows};
  switch (src.type()) {
    case CV_8UC1:
      ippiResizeSqrPixel_8u_C1R(src.ptr<Ipp8u>(), srcSize, (int)src.step, srcRect, dst.ptr<Ipp8u>(), (int)dst.step,
                                dstRect, xf, yf, xs, ys, interp, buf);
      break;
    case CV_16SC1:
      ippiResizeSqrPixel_16s_C1R(src.ptr<Ipp16s>(), srcSize, (int)src.step, srcRect, dst.ptr<Ipp16s>(),
                                 (int)dst.step, dstRect, xf, yf, xs, ys, interp, buf);
      break;
    // Reached by CV_32FC1 alone, as both callers first reject other types through supported().
    default:
      ippiResizeSqrPixel_32f_C1R(src.ptr<Ipp32f>(), srcSize, (int)src.step, srcRect, dst.ptr<Ipp32f>(),
                                 (int)dst.step, dstRect, xf, yf, xs, ys, interp, buf);
  }
}
}  // namespace

void resizeFilterKernel(const cv::Mat& src, cv::Mat& dst, float scale) {
  const int cx = src.cols / 2, cy = src.rows / 2;
  int dcx, dcy;
  if (dst.empty()) {
    const int hx = (int)((float)cx * scale + 0.5f), hy = (int)((float)cy * scale + 0.5f);
    dst.create(2 * hy + 3, 2 * hx + 3, src.type());
    dcx = hx + 1;
    dcy = hy + 1;
  } else {
    dcx = dst.cols / 2;
    dcy = dst.rows / 2;
  }
  // A new dst is uninitialised and a reused one holds old values, so both are cleared before the
  // resize.
  dst.setTo(0);
  int size = 0;
  ippiResizeGetBufSize(IppiRect{0, 0, src.cols, src.rows}, IppiRect{0, 0, dst.cols, dst.rows}, 1, IPPI_INTER_CUBIC,
                       &size);
  WorkBuffer buf;
  buf.p = ippsMalloc_8u(size);
  if (!buf.p) throw "resizeFilterKernel - !buf";
  if (!supported(src.type())) throw "resizeFilterKernel - type not supported";
  // The shift puts the source centre on the destination centre: for an empty dst, cx 2 at scale
  // 1.3 gives hx 3, dcx 4 and xs 4 − 2.6 = 1.4, and 2 · 1.3 + 1.4 = 4.
  const float xs = (float)dcx - (float)cx * scale, ys = (float)dcy - (float)cy * scale;
  resizeWith(src, dst, scale, scale, xs, ys, IPPI_INTER_CUBIC, buf.p);
}

void resizeMatIPP(const cv::Mat& src, cv::Mat& dst, double xFactor, double yFactor, double xShift, double yShift,
                  int interpolation) {
  // An existing dst keeps its size, and the factors are not adapted to it. For an empty one, 5
  // rows at 1.5 give trunc(8.0) = 8.
  if (dst.empty())
    dst = cv::Mat((int)(src.rows * yFactor + 0.5), (int)(src.cols * xFactor + 0.5), src.type());
  int size = 0;
  ippiResizeGetBufSize(IppiRect{0, 0, src.cols, src.rows}, IppiRect{0, 0, dst.cols, dst.rows}, 1, interpolation,
                       &size);
  WorkBuffer buf;
  buf.p = ippsMalloc_8u(size);
  if (!buf.p) throw "resizeFilterimel - !buf";
  if (!supported(src.type())) throw "resizeMat - type not supported";
  resizeWith(src, dst, xFactor, yFactor, xShift, yShift, interpolation, buf.p);
}
