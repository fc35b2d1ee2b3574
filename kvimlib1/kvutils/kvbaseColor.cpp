/*
 * Converts three float planes in place between RGB and YCbCr or HLS, and sums weighted planes into
 * a separate luma plane. The two YCbCr directions differ just in the matrix fetched from one
 * table, which a single IPP call applies to the three planes together. HLS takes a longer path:
 * the planes are interleaved into a work image, converted into a second one and split back,
 * because the IPP HLS calls used here take packed pixels.
 */
#include "kvutils/kvbaseColor.h"

#include "platform/ipp_arith.h"
#include "platform/ipp_color.h"
#include "platform/ipp_copy.h"

namespace {

// [forward, inverse][plain, offset]
const KvColorTwist kTwists[2][2] = {
    {
        {{0.299f, 0.587f, 0.114f, 0.0f}, {-0.1306f, -0.2564f, 0.3871f, 0.0f}, {0.3729f, -0.3122f, -0.0606f, 0.0f}},
        {{0.299f, 0.587f, 0.114f, 0.0f},
         {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
         {0.37288f, -0.31224f, -0.060639f, 0.53725f}},
    },
    {
        {{1.0f, 0.0f, 1.88f, 0.0f}, {1.0f, -0.4446f, -0.9576f, 0.0f}, {1.0f, 2.289f, 0.0f, 0.0f}},
        {{1.0f, 0.0f, 1.88f, -1.0100299f}, {1.0f, -0.4446f, -0.9576f, 0.7864285f}, {1.0f, 2.289f, 0.0f, -1.4003187f}},
    },
};

int twistPlanes(GIMG<float>* planes[3], const KvColorTwist& t) {
  // Rows of all three planes are located with plane 0's pitch, so a plane with a different pitch
  // would be read and written at the wrong addresses.
  Ipp32f* const p[3] = {planes[0]->data, planes[1]->data, planes[2]->data};
  ippiColorTwist32f_32f_IP3R(p, planes[0]->pitch, IppiSize{planes[0]->width, planes[0]->height}, t);
  return 1;
}

inline IppiSize fullSize(const IMG<float, 3>& img) { return {img.width, img.height}; }
inline IppiSize roiSize(const GIMG<float>* img) { return {img->roiWidth, img->roiHeight}; }

// Plane k into channel k of img over img's region.
void planesToChannels(GIMG<float>* planes[3], IMG3<float>& img) {
  // Starting at data + k, the packed side advances three floats per pixel, so the three copies
  // interleave without overwriting one another.
  for (int k = 0; k < 3; ++k)
    img.status = ippiCopy_32f_C1C3R(planes[k]->data, planes[k]->pitch, img.data + k, img.pitch,
                                    IppiSize{img.roiWidth, img.roiHeight});
}

// Channel k of img into plane k over the plane's region.
void channelsToPlanes(const IMG3<float>& img, GIMG<float>* planes[3]) {
  for (int k = 0; k < 3; ++k)
    planes[k]->status = ippiCopy_32f_C3C1R(img.data + k, img.pitch, planes[k]->data, planes[k]->pitch,
                                           roiSize(planes[k]));
}

}  // namespace

// The inverse offsets cancel the forward shifts: for red, 1.88 × 0.53725 ≈ 1.01003 is taken off. A
// changed forward offset therefore needs a new inverse m3.
const KvColorTwist& kvYCbCrTwist(bool forward, bool plain) { return kTwists[forward ? 0 : 1][plain ? 0 : 1]; }

void kvP3RGBToLuma32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* out) {
  const IppiSize outRoi = roiSize(out);
  // The red product goes straight into out, so out must not share g's or b's buffer, which are
  // read later. With r = g = b = 1, out grows from 0.299 to 0.886 to 1.
  out->status = ippiMulC_32f_C1R(r->data, r->pitch, 0.299f, out->data, out->pitch, outRoi);
  GIMG<float> t(r->width, r->height);
  const IppiSize tSize = {t.width, t.height};
  t.status = ippiMulC_32f_C1R(g->data, g->pitch, 0.587f, t.data, t.pitch, tSize);
  out->status = ippiAdd_32f_C1IR(t.data, t.pitch, out->data, out->pitch, outRoi);
  t.status = ippiMulC_32f_C1R(b->data, b->pitch, 0.114f, t.data, t.pitch, tSize);
  out->status = ippiAdd_32f_C1IR(t.data, t.pitch, out->data, out->pitch, outRoi);
}

void kvP3RGBToLuma32f(GIMG<float>* rgb[3], GIMG<float>* out) { kvP3RGBToLuma32f(rgb[0], rgb[1], rgb[2], out); }

int kvP3RGBToYCbCr32f(GIMG<float>* planes[3], bool plain) { return twistPlanes(planes, kvYCbCrTwist(true, plain)); }

int kvP3YCbCrToRGB32f(GIMG<float>* planes[3], bool plain) {
  return twistPlanes(planes, kvYCbCrTwist(false, plain));
}

int kvP3RGBToHLS32f(GIMG<float>* planes[3]) {
  IMG3<float> a(planes[0]->width, planes[0]->height);
  IMG3<float> b(planes[0]->width, planes[0]->height);
  planesToChannels(planes, a);
  b.status = ippiRGBToHLS_32f_C3R(a.data, a.pitch, b.data, b.pitch, fullSize(b));
  channelsToPlanes(b, planes);
  return 1;
}

int kvP3HLSToRGB32f(GIMG<float>* planes[3]) {
  IMG3<float> a(planes[0]->width, planes[0]->height);
  IMG3<float> b(planes[0]->width, planes[0]->height);
  planesToChannels(planes, b);
  const Ipp32f lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
  // Hue is limited like the other two channels, not wrapped: 1.3 becomes 1, not 0.3.
  b.status = ippiThreshold_LT_32f_C3IR(b.data, b.pitch, fullSize(b), lo);
  b.status = ippiThreshold_GT_32f_C3IR(b.data, b.pitch, fullSize(b), hi);
  a.status = ippiHLSToRGB_32f_C3R(b.data, b.pitch, a.data, a.pitch, fullSize(a));
  channelsToPlanes(a, planes);
  return 1;
}
