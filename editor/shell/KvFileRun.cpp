/*
 * Loads an image through a library bound at run time, lets a window work on it, and saves the
 * result over the same path. The library's interleaved samples are split into three 16-bit planes,
 * the window gets pointers to those planes, and afterwards they are merged back into the same
 * record, which is then saved. The record and the planes are thus shared by all steps and must
 * outlive the window. A failure before the save returns a failing status, so the file is written
 * only after the window's result is 0.
 */
#include "KvFileRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "KvExitStatus.h"
#include "KvTrace.h"

namespace kvfile {

namespace {

// Without a trace object nothing is shown or logged here, so callers must still return their
// failing status themselves.
void report(int code, const QString& detail, bool saving = false) {
  if (gKvTrace_p) gKvTrace_p->reportError(code, kvErrorTitle(code, saving), detail);
}

QString thrownText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

void reportSaveFailure(const QString& detail) {
  kvTrace("KQ-Main() - Image IO image saving failed", detail.isEmpty() ? QVariant("end") : QVariant(detail));
  report(kvErrImageIO, detail, true);
}

// OK pressed on a photo that cannot be saved: the save error with its
// reason, and that the window stays open (the error dialog would say the
// editor ends).
void reportRefusedOk(const QString& detail) {
  kvTrace("KQ-Main() - Image IO image saving refused", QVariant(detail));
  if (!gKvTrace_p) return;
  const QString title = kvErrorTitle(kvErrImageIO, true);
  QMessageBox box(QMessageBox::Warning, title, KvTrace::errorBoxText(kvErrImageIO, title), QMessageBox::Ok);
  box.setInformativeText(detail + QStringLiteral("<p>") +
                         QCoreApplication::translate("KvFileRun",
                                                     "Nothing has been changed, and the window stays open: press "
                                                     "CANCEL, or OK again once the image can be written."));
  gKvTrace_p->runBox(box);
}

// Why the library would refuse to save over path, or an empty text when the
// save may go on (or the library cannot tell before it saves).
QString saveRefusal(const ImageIOBinding& io, const char* path) {
  const char* text = io.saveCheck ? io.saveCheck(path) : nullptr;
  return text ? QString::fromLocal8Bit(text) : QString();
}

// Bytes per sample and per pixel of a record's depth.
int sampleBytes(const KvImageIO& r) { return r.bitsPerChannel == 8 ? 1 : 2; }

// Both depths are addressed as bytes, because the record's stride counts bytes and not samples.
const unsigned char* pixelBase(const KvImageIO& r) {
  return r.bitsPerChannel == 8 ? static_cast<const unsigned char*>(r.pixels8)
                               : reinterpret_cast<const unsigned char*>(r.pixels16);
}

}  // namespace

int bindImageIO(const QString& folder, ImageIOBinding& binding, QString* error) {
  binding = ImageIOBinding();
  auto library = std::make_unique<QLibrary>();
  if (folder.isEmpty() || QDir::isRelativePath(folder)) {
    // A relative folder would be looked up from the current one.
    if (error) *error = QStringLiteral("The library folder \"%1\" is not an absolute path").arg(folder);
    return kvErrLibraryNotLoaded;
  }
  // A name with a folder is tried in that folder only (with the platform's
  // prefix and suffix); no search path is consulted.
  library->setFileName(QDir::cleanPath(folder) + QLatin1Char('/') + QLatin1String(kImageIOName));
  kvTrace("KQ-Main() - Image IO start to load kvImageIO dll", "begin");
  if (!library->load()) {
    if (error) *error = library->errorString();
    return kvErrLibraryNotLoaded;
  }
  binding.load = reinterpret_cast<kvImageLoad_t>(library->resolve("kvImageLoad"));
  binding.save = reinterpret_cast<kvImageSave_t>(library->resolve("kvImageSave"));
  binding.colorSpace = reinterpret_cast<kvImageColorSpace_t>(library->resolve("kvImageColorSpace"));
  binding.saveCheck = reinterpret_cast<kvImageSaveCheck_t>(library->resolve("kvImageSaveCheck"));
  binding.library = std::move(library);
  // Only load and save are required. The other two may stay null, and callers test them before
  // use: without saveCheck no save is refused beforehand, and without colorSpace the refusal uses
  // its general wording.
  if (!binding.load || !binding.save) {
    kvTrace("KQ-Main() - Image IO module loading failed", "end");
    // The library itself loaded, so there is no loader message to pass on; the caller reports the
    // code with an empty detail.
    if (error) error->clear();
    return kvErrImageIOModule;
  }
  return 0;
}

QString refusalReason(int result, const char* colorSpace) {
  const auto tr = [](const char* text) { return QCoreApplication::translate("KvFileRun", text); };
  // A result of 0 gets here when the load claimed success but recordIsUsable turned the record
  // down.
  if (result == 0) return tr("the image-file library returned no usable picture");
  if (result != KVIMAGEIO_NOT_RGB)
    return tr("the image-file library refused the image (result %1)").arg(result);
  const QString space = QString::fromUtf8(colorSpace ? colorSpace : "");
  if (space == QLatin1String("grey")) return tr("grey images are not supported: convert the photo to RGB first");
  if (space == QLatin1String("CMYK")) return tr("CMYK images are not supported: convert the photo to RGB first");
  if (!space.isEmpty())
    return tr("images in the %1 colour space are not supported: convert the photo to RGB first").arg(space);
  return tr("the image is not RGB: convert the photo to RGB first");
}

bool recordIsUsable(const KvImageIO& r) {
  if (r.width <= 0 || r.height <= 0 || r.stride <= 0) return false;
  // Each depth needs its own buffer, and depths other than 8 and 16 are refused. sampleBytes and
  // pixelBase rely on this, as they treat everything that is not 8 as 16.
  if (r.bitsPerChannel == 8 ? !r.pixels8 : (r.bitsPerChannel != 16 || !r.pixels16)) return false;
  // A row may be longer than its pixels but not shorter: 1000 pixels at 16 bits need at least 6000
  // bytes. The product is formed in 64 bits, since a very large width would overflow an int.
  return int64_t(r.stride) >= int64_t(3) * sampleBytes(r) * r.width;
}

// Expects a record that recordIsUsable has accepted. The planes are allocated here, so this can
// throw std::bad_alloc, which run() catches.
void splitSamples(const KvImageIO& r, Planes& planes) {
  const size_t w = size_t(r.width), h = size_t(r.height);
  planes.width = r.width;
  planes.height = r.height;
  for (auto& p : planes.plane) p.assign(w * h, 0);
  const unsigned char* base = pixelBase(r);
  for (size_t y = 0; y < h; ++y) {
    // The source advances by the stride, which skips any padding at the row's end; the planes have
    // none, so their rows start at y * w.
    const unsigned char* row = base + y * size_t(r.stride);
    uint16_t* out[3] = {&planes.plane[0][y * w], &planes.plane[1][y * w], &planes.plane[2][y * w]};
    if (r.bitsPerChannel == 8) {
      // Scales 8 bits up by 128, so 255 becomes 32640 and still fits the signed 16-bit samples the
      // window uses. mergeSamples shifts back by the same 7 bits.
      for (size_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) out[c][x] = uint16_t(row[3 * x + c] << 7);
    } else {
      const uint16_t* px = reinterpret_cast<const uint16_t*>(row);
      for (size_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) out[c][x] = px[3 * x + c];
    }
  }
}

// Writes into the record's own pixel buffer, so the record must be the one the planes were split
// from. Padding at the row ends is left untouched.
void mergeSamples(const Planes& planes, KvImageIO& r) {
  const size_t w = size_t(planes.width), h = size_t(planes.height);
  unsigned char* base = const_cast<unsigned char*>(pixelBase(r));
  for (size_t y = 0; y < h; ++y) {
    unsigned char* row = base + y * size_t(r.stride);
    const uint16_t* in[3] = {&planes.plane[0][y * w], &planes.plane[1][y * w], &planes.plane[2][y * w]};
    for (size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The window's samples are signed 16-bit numbers.
        const int16_t s = int16_t(in[c][x]);
        // Negative samples become 0; read as unsigned, -1 would turn into 65535, the brightest
        // value. The largest sample left is 32767, and 32767 >> 7 is 255, so the 8-bit result
        // cannot overflow. An untouched 200 went in as 25600 and comes back as 200.
        const uint16_t v = s < 0 ? 0 : uint16_t(s);
        if (r.bitsPerChannel == 8)
          row[3 * x + c] = uint8_t(v >> 7);
        else
          reinterpret_cast<uint16_t*>(row)[3 * x + c] = v;
      }
  }
}

piParam defaultParams() {
  piParam p;
  // Clears the fields that are not assigned below as well, so the window gets no indeterminate
  // values.
  std::memset(&p, 0, sizeof p);
  p.adaptiveExposure = 0.0;
  p.regions = 4.0;
  p.contrast = 0.0;
  p.brightness = 0.0;
  p.protectHighlights = 0.02;
  p.protectShadows = 0.02;
  p.strength = 1.0;
  p.detailBoost = 1.0;
  p.threshold = 0.15;
  p.radius = 25.0;
  p.sharpen = 1.0;
  p.processDetailsIndependently = 0;
  p.adaptiveSaturation = 0.0;
  p.colorRegions = 1.0;
  p.saturation = 1.0;
  p.saturationBoost = 1.0;
  p.hue = 0.0;
  p.suppression = 0.0;
  p.amount = 0.75;
  p.useVeltoHushel = 0;
  return p;
}

int run(int argc, char** argv, const KvRunEnv& env, const QString& libraryFolder) {
  if (argc < 3 || !argv || !argv[2]) return kvExitFailure;
  // The preset's presence alone selects batch mode. A null fourth entry counts as none, which fits
  // an argv closed by a null pointer.
  const bool batch = argc > 3 && argv[3];
  KvImageIO record;
  // The zeroed record makes a load that fills in nothing fail recordIsUsable, because its width is
  // 0.
  std::memset(&record, 0, sizeof record);
  const char* path = argv[2];

  ImageIOBinding io;
  QString error;
  if (const int code = bindImageIO(libraryFolder, io, &error)) {
    report(code, error);
    return kvExitFailure;
  }

  int loaded = 0;
  // The library can fail by throwing a text, an exception or something else, or by returning a
  // nonzero result. The catches turn the throws into a report and a failing status; the result is
  // tested after them.
  try {
    loaded = io.load(path, &record, argv, 0);
  } catch (const char* text) {
    const QString detail = QString::fromLocal8Bit(text ? text : "");
    report(kvErrImageIO, detail);
    kvTrace("KQ-Main() - Image IO image loading failed", QVariant(detail));
    return kvExitFailure;
  } catch (const std::exception& e) {
    const QString detail = thrownText(e);
    report(kvErrImageIO, detail);
    kvTrace("KQ-Main() - Image IO image loading failed", QVariant(detail));
    return kvExitFailure;
  } catch (...) {
    report(kvErrImageIO, QString());
    kvTrace("KQ-Main() - Image IO image loading failed", "end");
    return kvExitFailure;
  }
  if (loaded != 0 || !recordIsUsable(record)) {
    kvTrace("KQ-Main() - Image IO image loading failed", "end");
    report(kvErrCannotLoadImage,
           refusalReason(loaded, loaded == KVIMAGEIO_NOT_RGB && io.colorSpace ? io.colorSpace() : nullptr));
    return kvExitFailure;
  }

  // A photo that cannot be saved over is refused before any work: a batch
  // run here, file mode when OK is pressed (the window stays open).
  if (batch) {
    const QString refusal = saveRefusal(io, path);
    if (!refusal.isEmpty()) {
      reportSaveFailure(refusal);
      return kvExitFailure;
    }
  }

  if (env.setSourceProfile) {
    // A profile is passed on only if it has data and its length fits the int the setter takes.
    // Otherwise the setter is still called, with 0 and null, so it hears that this image has no
    // usable profile.
    const bool hasProfile = record.iccLength > 0 && record.iccData &&
                            record.iccLength <= uint64_t(std::numeric_limits<int>::max());
    env.setSourceProfile(hasProfile ? int(record.iccLength) : 0, hasProfile ? record.iccData : nullptr);
  }

  piParam params = defaultParams();
  // Declared outside the try block below, like params: the window holds pointers to both, and the
  // planes are still needed for the merge once it is gone.
  auto planes = std::make_unique<Planes>();
  try {
    splitSamples(record, *planes);
  } catch (const std::bad_alloc&) {
    kvTrace("KQ-Main() - Image IO image loading failed", "not enough memory for the planes");
    report(kvErrCannotLoadImage, QStringLiteral("Not enough memory to load image!!"));
    return kvExitFailure;
  }

  // Any value but 0 prevents the save, so -1 stands for failure until the window gives its own
  // code.
  int result = -1;
  try {
    KvWindowArgs args;
    for (int c = 0; c < 3; ++c) args.planes[c] = planes->bytes(c);
    args.rowBytes = planes->rowBytes();
    args.width = planes->width;
    args.height = planes->height;
    args.mode = modeCodeFor(record.bitsPerChannel);
    args.params = &params;
    args.noUserInterface = false;
    // The check captures io by reference and path as a pointer; both live until run() returns,
    // longer than the window that calls it. Returning false keeps the window open. A batch run
    // needs none, as its path was checked above.
    if (!batch)
      args.okCheck = [&io, path] {
        const QString refusal = saveRefusal(io, path);
        if (refusal.isEmpty()) return true;
        reportRefusedOk(refusal);
        return false;
      };
    std::unique_ptr<KvRunWindow> window = env.makeWindow(args);
    if (!batch) {
      window->show();
      window->raise();
      if (env.setAppWindow) env.setAppWindow(window.get());
      // The event loop starts only if the preparation succeeded; otherwise the window's result
      // code is read straight away.
      if (window->doPreProcessing(1) && env.exec) env.exec();
      // The application must let go of the window before the unique_ptr destroys it at the end of
      // this block, or it would keep a dangling pointer.
      if (env.setAppWindow) env.setAppWindow(nullptr);
      result = window->resultCode();
    } else {
      const QString preset = QString::fromLocal8Bit(argv[3]);
      if (!window->readPresetFile(preset)) {
        // Nothing runs and nothing is written: the file stays as it was.
        // The window has reported why (2008 with the reason).
        kvTrace("KQ-Main() - Cannot read preset", QVariant(preset));
        return kvExitFailure;
      }
      window->setDefaultParams();
      // No event loop runs in batch mode: the OK step is called directly, and only after
      // successful processing. The result code then decides about the save, as in file mode.
      if (window->doPreProcessing(3)) window->okForPixdeck();
      result = window->resultCode();
    }
    // The window goes before its planes are touched again.
  } catch (const char* text) {
    // The window's own failure text (an image too large for its buffers).
    report(kvErrUnknownException, QString::fromLocal8Bit(text ? text : ""));
    return kvExitFailure;
  } catch (const std::bad_alloc&) {
    report(kvErrUnknownException, QStringLiteral("Not enough memory"));
    return kvExitFailure;
  } catch (const std::exception& e) {
    // The window's own failures (KvImageDataError) carry their text in what().
    report(kvErrUnknownException, thrownText(e));
    return kvExitFailure;
  } catch (...) {
    report(kvErrUnknownException, QString());
    return kvExitFailure;
  }

  if (result == 1) return kvExitFailure;  // cancelled: nothing saved
  if (result != 0) return kvExitFailure;  // the window failed: nothing saved

  mergeSamples(*planes, record);
  // The planes are freed before the save, which needs only the record. For 6000 x 4000 pixels that
  // gives back 144 MB: 24 million samples of 2 bytes in each of three planes.
  planes.reset();
  try {
    io.save(path, &record, 0);
  } catch (const char* text) {
    reportSaveFailure(QString::fromLocal8Bit(text ? text : ""));
    return kvExitFailure;
  } catch (const std::exception& e) {
    reportSaveFailure(thrownText(e));
    return kvExitFailure;
  } catch (...) {
    reportSaveFailure(QString());
    return kvExitFailure;
  }
  return kvExitOk;
}

}  // namespace kvfile
