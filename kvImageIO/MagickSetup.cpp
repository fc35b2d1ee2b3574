#include "MagickSetup.h"

#include "IOErrors.h"

#include <magick/policy.h>

#include <algorithm>
#include <cstdlib>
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

// A file name that carries only the photo's extension (letters and digits),
// the decoder's format guess for files it cannot tell by their first bytes.
std::string formatHint(const std::string& file) {
  const size_t slash = file.find_last_of('/'), dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "image";
  const std::string extension = file.substr(dot + 1);
  const bool plain = !extension.empty() && extension.size() <= 8 &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  return plain ? "image." + extension : "image";
}

void eraseAll(std::string& text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

void trimEnd(std::string& text, const char* characters) {
  const size_t last = text.find_last_not_of(characters);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

// The decoder's reason alone: without the program's name in front, the name
// it knows the bytes by, a function named in quotes at the end (libtiff's
// "`TIFFReadDirectory'") and its source location ("@ error/jpeg.c/...").
std::string reasonOf(const Magick::Exception& e, const std::string& hint) {
  std::string text = e.what();
  const char* client = MagickCore::GetClientName();
  const std::string program = std::string(client ? client : "") + ": ";
  if (client && *client && text.compare(0, program.size(), program) == 0) text.erase(0, program.size());
  const size_t at = text.rfind(" @ ");
  if (at != std::string::npos && (text.compare(at + 3, 6, "error/") == 0 || text.compare(at + 3, 8, "warning/") == 0))
    text.erase(at);
  eraseAll(text, "`" + hint + "'");
  eraseAll(text, hint + ": ");
  trimEnd(text, " ");
  const size_t quote = text.rfind(" `");
  if (!text.empty() && text.back() == '\'' && quote != std::string::npos) text.erase(quote);
  trimEnd(text, " .");
  return text;
}

std::string withReason(const std::string& what, const std::string& reason) {
  return reason.empty() ? what : what + " (" + reason + ")";
}

// Whether the bytes start like a file of a format the decoder knows.
bool hasImageSignature(const unsigned char* head, size_t size) {
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  const MagickCore::MagicInfo* magic = MagickCore::GetMagicInfo(head, std::min<size_t>(size, 8192), ex);
  MagickCore::DestroyExceptionInfo(ex);
  const char* name = magic ? MagickCore::GetMagicName(magic) : nullptr;
  return name && *name;
}

}  // namespace

void initializeMagick(char** argv) {
  Magick::InitializeMagick(argv && argv[0] ? argv[0] : nullptr);
  static std::once_flag once;
  std::call_once(once, installPolicy);
}

Magick::Image decodeImage(FileBytes bytes, const std::string& file) {
  const auto refuse = [&file](const std::string& reason) -> IoError {
    return IoError("unable to read image `" + file + "': " + reason);
  };
  if (bytes.size == 0) throw refuse("the file is empty");
  const std::string hint = formatHint(file);
  const unsigned char* head = bytes.data.get();
  const size_t size = bytes.size;
  // The blob takes the bytes over where ImageMagick frees its memory with
  // the C library's free (as it does unless a program sets other memory
  // methods); else it gets a copy.
  Magick::Blob blob;
  MagickCore::AcquireMemoryHandler acquire = nullptr;
  MagickCore::ResizeMemoryHandler resize = nullptr;
  MagickCore::DestroyMemoryHandler destroy = nullptr;
  MagickCore::GetMagickMemoryMethods(&acquire, &resize, &destroy);
  if (destroy == static_cast<void (*)(void*)>(std::free))
    blob.updateNoCopy(bytes.data.release(), size, Magick::Blob::MallocAllocator);
  else
    blob.update(head, size);

  Magick::Image image;
  image.subImage(0);
  image.subRange(1);
  image.fileName(hint);
  std::string warning;
  try {
    image.read(blob);
  } catch (const Magick::WarningCorruptImage& w) {
    // The decoder met damaged data (a cut-off JPEG, say) and made up the
    // rest: the picture is not the file's, and saving it would replace the
    // photo by the damaged copy.
    throw refuse(withReason("the file is damaged or cut short", reasonOf(w, hint)));
  } catch (const Magick::Warning& w) {
    warning = reasonOf(w, hint);
    warn("kvImageIO: warning on reading `" + file + "': " + warning);
  } catch (const Magick::ErrorResourceLimit& e) {
    throw refuse(withReason("the picture is too large to decode here", reasonOf(e, hint)));
  } catch (const Magick::ErrorPolicy& e) {
    throw refuse(withReason("this kind of file is not read here", reasonOf(e, hint)));
  } catch (const Magick::Exception& e) {
    if (!hasImageSignature(head, size)) throw refuse("the file is not an image");
    const bool noDecoder = dynamic_cast<const Magick::ErrorMissingDelegate*>(&e) != nullptr;
    throw refuse(withReason(noDecoder ? "no decoder for this kind of image is installed"
                                      : "the file is damaged or cut short",
                            reasonOf(e, hint)));
  }
  if (!image.isValid()) throw refuse(withReason("no picture could be decoded from it", warning));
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
