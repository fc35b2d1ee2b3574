/*
 * Runs MyImageData against fake collaborators and leaves a log of calls to check. The fixture's
 * setUp builds planes, view and mask record, then hands their pointers to the image data, so the
 * fixture has to outlive it. The engine keeps the record lists given to setupImageIO, and run
 * later reads the first input and writes the first output. While the fixture lives, its own trace
 * replaces the global one and its message boxes are only counted.
 */
#include "myimagedata_test_support.h"

#include <QMessageBox>

#include "kvimlib.h"

namespace myimgtest {

namespace {
QString listShape(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out) {
  return QStringLiteral("%1/%2/%3").arg(in.size()).arg(m.size()).arg(out.size());
}

QString roiText(const KVROI& r) {
  return QStringLiteral("%1,%2,%3,%4,%5").arg(r.dec).arg(r.x).arg(r.y).arg(r.width).arg(r.height);
}

// Works in place on 16-bit samples and steps rows by pitch in bytes, so row padding stays as it
// was. A sample of 0 becomes 32767, and 1287 becomes 31480.
void invert(KVPImage* rec) {
  for (int p = 0; p < rec->numPlane; ++p)
    for (int y = 0; y < rec->height; ++y) {
      auto* row = reinterpret_cast<int16_t*>(static_cast<char*>(rec->plane[p]) + size_t(y) * rec->pitch);
      for (int x = 0; x < rec->width; ++x) row[x] = int16_t(32767 - row[x]);
    }
}
}  // namespace

void RunEngine::setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out) {
  inputs = in;
  masks = m;
  outputs = out;
  m_calls->append(QStringLiteral("setupImageIO ") + listShape(in, m, out));
}

void RunEngine::setupImageIO(const KVPImageList& in, const KVPImageList& m, const KVPImageList& out, KVROI r) {
  inputs = in;
  masks = m;
  outputs = out;
  m_calls->append(QStringLiteral("setupImageIO ") + listShape(in, m, out) + QStringLiteral(" region ") + roiText(r));
}

void RunEngine::setROI(KVROI r) { m_calls->append(QStringLiteral("setROI ") + roiText(r)); }

int RunEngine::doFilter(const QFileInfo&) { return run("doFilter"); }

int RunEngine::doFilterForThumb(const QFileInfo&) { return run("doFilterForThumb"); }

// The call is logged before duringRun, so anything a re-entrant call logs comes after it, and
// lists replaced there are the ones used below. With an empty list or a null first record nothing
// is written, yet result is still returned.
int RunEngine::run(const char* name) {
  m_calls->append(QString::fromLatin1(name));
  if (duringRun) duringRun();
  if (inputs.isEmpty() || outputs.isEmpty() || !inputs[0] || !outputs[0]) return result;
  KVPImage* in = inputs[0];
  KVPImage* out = outputs[0];
  seenInfo = in->origImInfo;
  seenFlags = in->memFlags;
  const KVROI whole{1, 0, 0, in->width, in->height};
  switch (output) {
    case Output::Effect:
      kvKVPImageROIcopy(in, &whole, out);
      invert(out);
      break;
    case Output::Copy:
      kvKVPImageROIcopy(in, &whole, out);
      break;
    case Output::Untouched:
      break;
    case Output::Emptied:
      kvKVPImageReAlloc(out, out->type, 0, 0, 0);
      break;
    case Output::TooLarge:
      // Measured from imageWidth rather than the input's width, so the output is too wide even if
      // the input covers only part of the image: 101 columns for an image of 100.
      kvKVPImageReAlloc(out, IMTYPE_16S, imageWidth + 1, in->height, 3);
      break;
    case Output::Unconvertible:
    case Output::EightBit:
      kvKVPImageReAlloc(out, IMTYPE_8U, in->width, in->height, 3);
      break;
    case Output::Narrower: {
      const KVROI part{1, 0, 0, in->width - 1, in->height};
      kvKVPImageROIcopy(in, &part, out);
      invert(out);
      break;
    }
  }
  return result;
}

void RunWindow::getIccInfo(KVICCInfo* info) {
  *info = KVICCInfo{};
  if (!badProfile) return;
  // Both profiles point at the same 64 bytes owned by the window, so the pointers must not be
  // freed or used after it is gone.
  info->srcProfile = reinterpret_cast<unsigned char*>(m_junk.data());
  info->srcSize = m_junk.size();
  info->dstProfile = reinterpret_cast<unsigned char*>(m_junk.data());
  info->dstSize = m_junk.size();
}

Planes::Planes(int w, int h, int padSamples) : width(w), height(h), stride(w + padSamples) {
  for (int i = 0; i < 3; ++i) {
    // The guard of -7 lies outside the pattern's range of 0 to 32767, so padding can be told from
    // pixels. Plane 1 at x 2, y 3 holds 194 + 93 + 1000 = 1287.
    data[i].assign(size_t(stride) * h, int16_t(-7));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[i][size_t(y) * stride + x] = int16_t((x * 97 + y * 31 + i * 1000) % 32768);
  }
}

ImageDataFixture::ImageDataFixture() : m_previous(gKvTrace_p) {
  imgdatatest::ensureApp();
  KvTrace::ReportSeam seam;
  seam.runBox = [this](QMessageBox& box) -> QAbstractButton* {
    ++dialogs;
    dialogTexts << box.text();
    // No button is reported and the box is not shown, so a test cannot block on it.
    return nullptr;
  };
  trace.setReportSeam(seam);
  gKvTrace_p = &trace;
}

ImageDataFixture::~ImageDataFixture() {
  // Must precede the restore: left to member destruction, the image data would die with the
  // previous trace already back in place.
  data.reset();
  gKvTrace_p = m_previous;
}

void ImageDataFixture::setUp(int width, int height, bool withView) {
  // The old image data was given pointers into the planes, view and mask replaced below, so it
  // goes first.
  data.reset();
  m_mark = trace.contents().size();
  planes = std::make_unique<Planes>(width, height);
  engine.imageWidth = width;
  if (withView) {
    view = QImage(width, height, QImage::Format_ARGB32);
    view.fill(0xff102030u);
    window.viewImage = &view;
  }
  mask = QImage(width, height, QImage::Format_Indexed8);
  mask.fill(126);
  maskRecord.type = IMTYPE_8U;
  maskRecord.numPlane = 1;
  maskRecord.plane[0] = mask.bits();
  // QImage pads rows to 4 bytes, so a mask 5 pixels wide has a pitch of 8.
  maskRecord.pitch = mask.bytesPerLine();
  maskRecord.width = width;
  maskRecord.height = height;
  maskRecord.origImage = &maskRecord;
  maskRecord.origImInfo = KVROI{1, 0, 0, width, height};
  maskList[0] = &maskRecord;

  data = std::make_unique<MyImageData>(&window);
  data->setup(planes->plane(0), planes->plane(1), planes->plane(2), planes->rowBytes(), 3, width, height,
              withView ? &view : nullptr);
  data->m_engine = &engine;
  data->setMasks(&mask, &maskRecord, maskList);
}

}  // namespace myimgtest
