#include "MagickSetup.h"

#include "IOErrors.h"

#include <magick/policy.h>

#include <mutex>

namespace kvio {

namespace {

// No coder that reads other files, URLs, scripts or text, and no PostScript
// or PDF interpreter; no file lists and no pipes.
constexpr const char* kPolicy =
    "<policymap>"
    "<policy domain=\"coder\" rights=\"none\" pattern=\"{EPHEMERAL,URL,HTTP,HTTPS,FTP,MSL,MVG,"
    "TEXT,TXT,LABEL,CAPTION,PANGO,SHOW,WIN,X,PS,PS2,PS3,EPS,EPSF,EPSI,EPI,EPT,PDF,PDFA,XPS,AI}\"/>"
    "<policy domain=\"delegate\" rights=\"none\" pattern=\"{ps,ps:*,eps,pdf,xps:*,pcl:*,https:*}\"/>"
    "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>"
    "<policy domain=\"path\" rights=\"none\" pattern=\"|*\"/>"
    "</policymap>";

void installPolicy() {
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  if (MagickCore::SetMagickSecurityPolicy(kPolicy, ex) == MagickCore::MagickFalse)
    warn("kvImageIO: the image-file security policy could not be installed");
  MagickCore::DestroyExceptionInfo(ex);
  // A limit can only lower what the system policy allows.
  Magick::ResourceLimits::width(kMaxSide);
  Magick::ResourceLimits::height(kMaxSide);
}

}  // namespace

void initializeMagick(char** argv) {
  Magick::InitializeMagick(argv && argv[0] ? argv[0] : nullptr);
  static std::once_flag once;
  std::call_once(once, installPolicy);
}

Magick::Image decodeImage(const std::string& canonicalPath) {
  Magick::Image image;
  image.subImage(0);
  image.subRange(1);
  std::string warning;
  try {
    image.read(canonicalPath);
  } catch (const Magick::WarningCorruptImage& w) {
    // The decoder met damaged data (a cut-off JPEG, say) and made up the
    // rest: the picture is not the file's, and saving it would replace the
    // photo by the damaged copy.
    warn(w.what());
    throw IoError(w.what());
  } catch (const Magick::Warning& w) {
    warning = w.what();
    warn(warning);
  }
  if (!image.isValid()) throw IoError(warning.empty() ? "No image was loaded." : warning);
  return image;
}

void encodeImage(Magick::Image& image, const std::string& format, FILE* file) {
  if (format.empty()) throw IoError("the image format is not known");
  // The image's own options carry the open file only for this write.
  struct FileOption {
    MagickCore::ImageInfo* info;
    ~FileOption() { info->file = nullptr; }
  } option{image.imageInfo()};
  option.info->file = file;
  try {
    image.write(format + ":");  // explicit format, no file name to interpret
  } catch (const Magick::Warning& w) {
    warn(w.what());
  }
}

bool isRgbColorspace(MagickCore::ColorspaceType space) {
  return space == MagickCore::RGBColorspace || space == MagickCore::sRGBColorspace;
}

std::string colorSpaceName(MagickCore::ColorspaceType space) {
  switch (space) {
    case MagickCore::GRAYColorspace:
    case MagickCore::LinearGRAYColorspace:
      return "grey";
    case MagickCore::CMYKColorspace:
    case MagickCore::CMYColorspace:
      return "CMYK";
    default: break;
  }
  const char* name = MagickCore::CommandOptionToMnemonic(MagickCore::MagickColorspaceOptions, space);
  return name && *name ? std::string(name) : std::string("unknown");
}

}  // namespace kvio
