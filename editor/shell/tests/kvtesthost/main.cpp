// kvtesthost: a host for the editor's host mode. It takes the exchange's
// lock, creates every channel of the exchange, fills the record (result 2,
// "not applied", until the editor writes its own) and the planes, starts
// the editor with no arguments (handing it the lock), waits for it to end
// and reads the result back through its own mappings. It never takes a
// channel's own lock.
//
// Report on stdout, one "host.<key>=<value>" line each: editorPid (as soon
// as the editor runs), exit, ms (the editor's run time), result, text. With
// --out DIR it also writes in_block.bin, in_plane<N>.raw (what it sent) and
// block.bin, plane<N>.raw (what it read back) there.
//
// Test hosts of other build trees that share the channel folder may take
// turns on kvtesthost.lock only: this one takes that file too, first.
// --no-lock takes neither lock, as a host that relies on the editor's lock
// alone.

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IPCParams2.h"
#include "shell/ipc/CKVIPC.h"
#include "shell/ipc/KVIPCChannelLock.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

// The record's text until the editor has taken it over.
constexpr const char* kTextNoEditor = "not applied: the editor ended before it took the photo over";

struct Options {
  QString editor;
  int runMode = 0;
  int imageType = KV_IPC_IMAGE_16BIT;
  int grey = 0;
  QString preset;
  int damagePlane = -1;
  int width = 64;
  int height = 48;
  int rowBytes = 0;
  int recordHeight = -1;
  QString image;
  QString icc;
  QString block;
  QString out;
  int timeoutMs = 120000;
  bool noLock = false;
  int killEditorAfterMs = -1;
  int startFirstMs = -1;
  long long profileCount = -1;
};

// Thrown to end the run; unwinding removes the channels already made.
struct HostFailure {
  int status;
  QString text;
};

[[noreturn]] void fail(int status, const QString& text) { throw HostFailure{status, text}; }

int intOption(const QCommandLineParser& p, const QString& name, int fallback) {
  if (!p.isSet(name)) return fallback;
  bool ok = false;
  const int v = p.value(name).toInt(&ok);
  if (!ok) fail(kExitUsage, "option --" + name + " needs a whole number");
  return v;
}

Options parse(const QCoreApplication& app) {
  QCommandLineParser p;
  p.setApplicationDescription("Host of the editor's shared-memory exchange (tests).");
  p.addHelpOption();
  const QList<QCommandLineOption> opts = {
      {"editor", "Program to start (default: veltoambrel5 beside this host).", "path"},
      {"run-mode", "Record run mode (default 0).", "n"},
      {"image-type", "Record image type: 1 8-bit host image, 2 16-bit (default 2).", "n"},
      {"grey", "Record grey flag (default 0).", "n"},
      {"preset", "Preset path handed through the preset channel.", "path"},
      {"damage-guard", "Overwrite the last guard byte of plane 0, 1 or 2.", "plane"},
      {"width", "Width of the synthetic image (default 64).", "n"},
      {"height", "Height of the synthetic image (default 48).", "n"},
      {"row-bytes", "Row length of each plane (default 2 x width).", "n"},
      {"record-height", "Height the record claims (default the image's).", "n"},
      {"image", "Image file for the planes in place of the synthetic one.", "path"},
      {"icc", "ICC profile file for the profile channel.", "path"},
      {"block", "1256-byte parameter block (default all zero).", "path"},
      {"out", "Folder for the planes and blocks sent and read back.", "dir"},
      {"timeout-ms", "How long to wait for the lock, and for the editor (default 120000 each).", "n"},
      {"no-lock", "Take no lock: rely on the editor's lock alone."},
      {"kill-editor-after", "Kill the editor (SIGKILL) this many milliseconds after its start.", "ms"},
      {"start-first",
       "Start the editor first and make the channels once it says it waits for a host (at most this many "
       "milliseconds later).",
       "ms"},
      {"profile-count", "Count the profile channel's header claims (default its size), as a damaged channel.", "n"},
  };
  p.addOptions(opts);
  p.process(app);
  if (!p.positionalArguments().isEmpty()) fail(kExitUsage, "unexpected arguments");

  Options o;
  o.editor = p.isSet("editor") ? p.value("editor")
                               : QCoreApplication::applicationDirPath() + "/veltoambrel5";
  o.runMode = intOption(p, "run-mode", o.runMode);
  o.imageType = intOption(p, "image-type", o.imageType);
  o.grey = intOption(p, "grey", o.grey);
  o.preset = p.value("preset");
  o.damagePlane = intOption(p, "damage-guard", o.damagePlane);
  o.width = intOption(p, "width", o.width);
  o.height = intOption(p, "height", o.height);
  o.rowBytes = intOption(p, "row-bytes", o.rowBytes);
  o.recordHeight = intOption(p, "record-height", o.recordHeight);
  o.image = p.value("image");
  o.icc = p.value("icc");
  o.block = p.value("block");
  o.out = p.value("out");
  o.timeoutMs = intOption(p, "timeout-ms", o.timeoutMs);
  o.noLock = p.isSet("no-lock");
  o.killEditorAfterMs = intOption(p, "kill-editor-after", o.killEditorAfterMs);
  o.startFirstMs = intOption(p, "start-first", o.startFirstMs);
  if (p.isSet("profile-count")) {
    bool ok = false;
    o.profileCount = p.value("profile-count").toLongLong(&ok);
    if (!ok || o.profileCount < 0) fail(kExitUsage, "--profile-count needs a count");
  }
  if (o.damagePlane < -1 || o.damagePlane > 2) fail(kExitUsage, "--damage-guard takes 0, 1 or 2");
  if (o.runMode < 0 || o.runMode > 255) fail(kExitUsage, "--run-mode takes 0..255");
  return o;
}

// Three planes of 16-bit samples in 0..32767, rows rowBytes apart.
struct Planes {
  int width = 0, height = 0, rowBytes = 0;
  std::vector<uint16_t> samples[3];  // width x height each
};

Planes loadImage(const Options& o) {
  Planes pl;
  QImage img;
  if (!o.image.isEmpty()) {
    if (!img.load(o.image)) fail(kExitUsage, "cannot read the image " + o.image);
    img = img.convertToFormat(o.imageType == KV_IPC_IMAGE_8BIT ? QImage::Format_RGB888
                                                               : QImage::Format_RGBA64);
    pl.width = img.width();
    pl.height = img.height();
  } else {
    pl.width = o.width;
    pl.height = o.height;
  }
  if (pl.width < 1 || pl.height < 1 || pl.width > 20000 || pl.height > 20000)
    fail(kExitUsage, "image size out of range");
  for (auto& s : pl.samples) s.resize(size_t(pl.width) * pl.height);
  for (int y = 0; y < pl.height; ++y)
    for (int x = 0; x < pl.width; ++x) {
      uint16_t v[3];
      if (img.isNull()) {
        for (int c = 0; c < 3; ++c) v[c] = uint16_t((x * 131 + y * 71 + c * 4099) % 32768);
      } else if (o.imageType == KV_IPC_IMAGE_8BIT) {
        const uchar* px = img.constScanLine(y) + 3 * x;
        for (int c = 0; c < 3; ++c) v[c] = uint16_t(px[c] << 7);
      } else {
        const uint16_t* px = reinterpret_cast<const uint16_t*>(img.constScanLine(y)) + 4 * x;
        for (int c = 0; c < 3; ++c) v[c] = uint16_t(px[c] >> 1);
      }
      if (o.grey == 1) v[1] = v[2] = v[0] = uint16_t((v[0] * 11u + v[1] * 16u + v[2] * 5u) / 32u);
      for (int c = 0; c < 3; ++c) pl.samples[c][size_t(y) * pl.width + x] = v[c];
    }
  pl.rowBytes = o.rowBytes > 0 ? o.rowBytes : 2 * pl.width;
  if (pl.rowBytes < 2 * pl.width) fail(kExitUsage, "--row-bytes is shorter than a row");
  return pl;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) fail(kExitUsage, "cannot read " + path);
  return f.readAll();
}

void writeFile(const QString& dir, const QString& name, const void* data, size_t bytes) {
  QFile f(dir + "/" + name);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      f.write(static_cast<const char*>(data), qint64(bytes)) != qint64(bytes))
    fail(kExitFailure, "cannot write " + f.fileName());
}

// Writes the count into a channel's header segment, as a damaged host
// would.
void setHeaderCount(const char* name, uint64_t count) {
  KVIPCFd dir(KVIPCFolder::open(false));
  KVIPCFd info(dir ? ::openat(dir.get(), (std::string(name) + KV_IPC_INFO_SUFFIX).c_str(), O_WRONLY | O_CLOEXEC) : -1);
  if (!info || ::pwrite(info.get(), &count, sizeof count, offsetof(KVIPCInfo, count)) != ssize_t(sizeof count))
    fail(kExitFailure, QString("cannot write the header of ") + name + ": " + std::strerror(errno));
}

// Keeps apart test hosts that know only this turn file.
KVIPCFd takeHostTurn() {
  KVIPCFd dir(KVIPCFolder::open(true));
  if (!dir) fail(kExitFailure, QString("cannot open the channel folder: ") + std::strerror(errno));
  KVIPCFd f(::openat(dir.get(), "kvtesthost.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!f || ::flock(f.get(), LOCK_EX) != 0)
    fail(kExitFailure, QString("cannot take the host lock: ") + std::strerror(errno));
  return f;
}

int run(const Options& o) {
  const Planes pl = loadImage(o);
  const QByteArray icc = o.icc.isEmpty() ? QByteArray() : readFile(o.icc);
  QByteArray block = o.block.isEmpty() ? QByteArray(KV_PIPARAM_SIZE, '\0') : readFile(o.block);
  if (block.size() != KV_PIPARAM_SIZE) fail(kExitUsage, "the block file must hold 1256 bytes");
  const std::string preset = o.preset.toStdString();

  // The locks outlive the channels: they go after the channels are removed.
  KVIPCFd turn;
  KVIPCChannelLock lock;
  if (!o.noLock) {
    turn = takeHostTurn();
    const KVIPCChannelLock::Result r = lock.takeWaiting(o.timeoutMs);
    if (r == KVIPCChannelLock::kBusy) fail(kExitFailure, "the host exchange stayed busy");
    if (r != KVIPCChannelLock::kTaken)
      fail(kExitFailure, QString("cannot take the exchange's lock: ") + std::strerror(lock.error()));
    KVIPCLockNote note;
    note.holder = note.host = long(::getpid());
    lock.writeNote(note);
  }
  const unsigned long planeBytes = (unsigned long)pl.rowBytes * pl.height;

  // Every channel exists before the editor starts (unless --start-first);
  // the profile channel even without a profile.
  std::unique_ptr<CKVIPC<IPCParams2>> param;
  std::unique_ptr<CKVIPC<unsigned char>> planes[3], profile;
  std::unique_ptr<CKVIPC<char>> presetChannel;
  IPCParams2* record = nullptr;
  const auto makeChannels = [&] {
    try {
      param.reset(new CKVIPC<IPCParams2>(KV_IPC_PARAM, 1));
      const char* names[3] = {KV_IPC_PLANE0, KV_IPC_PLANE1, KV_IPC_PLANE2};
      for (int c = 0; c < 3; ++c) planes[c].reset(new CKVIPC<unsigned char>(names[c], planeBytes));
      profile.reset(new CKVIPC<unsigned char>(KV_IPC_SRCICC, icc.isEmpty() ? 1 : icc.size()));
      if (!preset.empty()) presetChannel.reset(new CKVIPC<char>(KV_IPC_XCHGPRESET, preset.size() + 1));
    } catch (const std::exception& e) {
      fail(kExitFailure, QString("cannot create the channels: ") + e.what());
    }

    record = param->getDataPtr();
    IPCParams2& rec = *record;
    std::memset(&rec, 0, sizeof rec);
    // "Not applied" until the editor writes its result: an editor that ends
    // before it has taken the record over leaves a failure, not result 0.
    rec.result = KV_IPC_RESULT_ERROR;
    std::strncpy(rec.errText, kTextNoEditor, sizeof rec.errText - 1);
    rec.runMode = uint8_t(o.runMode);
    rec.width = pl.width;
    rec.height = o.recordHeight >= 0 ? o.recordHeight : pl.height;
    rec.rowBytes = pl.rowBytes;
    rec.imageType = o.imageType;
    rec.isGrey = o.grey;
    rec.iccSize = icc.size();
    rec.hasPreset = preset.empty() ? 0 : 1;
    std::memcpy(&rec.params, block.constData(), KV_PIPARAM_SIZE);
    for (int c = 0; c < 3; ++c) {
      unsigned char* base = planes[c]->getDataPtr();
      std::memset(base, 0, planeBytes);
      for (int y = 0; y < pl.height; ++y)
        std::memcpy(base + size_t(y) * pl.rowBytes, &pl.samples[c][size_t(y) * pl.width], 2 * size_t(pl.width));
    }
    if (!icc.isEmpty()) std::memcpy(profile->getDataPtr(), icc.constData(), size_t(icc.size()));
    if (presetChannel) std::memcpy(presetChannel->getDataPtr(), preset.c_str(), preset.size() + 1);
    if (o.damagePlane >= 0) planes[o.damagePlane]->getDataPtr()[planeBytes + KV_IPC_GUARD_BYTES - 1] = 0;
    if (o.profileCount >= 0) setHeaderCount(KV_IPC_SRCICC, uint64_t(o.profileCount));

    if (!o.out.isEmpty()) {
      writeFile(o.out, "in_block.bin", &rec.params, KV_PIPARAM_SIZE);
      for (int c = 0; c < 3; ++c)
        writeFile(o.out, QString("in_plane%1.raw").arg(c), planes[c]->getDataPtr(), planeBytes);
    }
  };
  if (o.startFirstMs < 0) makeChannels();

  QProcess editor;
  // With --start-first the editor's error output comes through this host,
  // which reads there when the editor waits for a host.
  QByteArray said;
  const auto forwardSaid = [&] {
    said += editor.readAllStandardError();
    std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
    std::fflush(stderr);
    said.clear();
  };
  if (o.startFirstMs >= 0) {
    editor.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    editor.setReadChannel(QProcess::StandardError);
  } else {
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
  }
  QElapsedTimer editorClock;
  editorClock.start();
  editor.start(o.editor, QStringList());
  if (!editor.waitForStarted(30000)) fail(kExitFailure, "cannot start " + o.editor + ": " + editor.errorString());
  std::printf("host.editorPid=%lld\n", (long long)editor.processId());
  std::fflush(stdout);
  if (o.startFirstMs >= 0) {
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("waiting for a host program") && waited.elapsed() < o.startFirstMs &&
           editor.waitForReadyRead(int(std::max<qint64>(1, o.startFirstMs - waited.elapsed()))))
      said += editor.readAllStandardError();
    forwardSaid();
    QObject::connect(&editor, &QProcess::readyReadStandardError, forwardSaid);
    makeChannels();
  }
  const IPCParams2& rec = *record;
  if (o.killEditorAfterMs >= 0 && !editor.waitForFinished(o.killEditorAfterMs))
    ::kill(pid_t(editor.processId()), SIGKILL);
  if (!editor.waitForFinished(o.timeoutMs)) {
    editor.kill();
    editor.waitForFinished(5000);
    fail(kExitFailure, "the editor did not end in time");
  }
  if (o.startFirstMs >= 0) forwardSaid();
  std::fflush(stdout);

  if (editor.exitStatus() == QProcess::CrashExit)
    std::printf("host.exit=crash\n");
  else
    std::printf("host.exit=%d\n", editor.exitCode());
  std::printf("host.ms=%lld\n", static_cast<long long>(editorClock.elapsed()));
  std::printf("host.result=%d\n", rec.result);
  std::printf("host.text=%s\n", std::string(rec.errText, strnlen(rec.errText, sizeof rec.errText)).c_str());
  std::fflush(stdout);

  if (!o.out.isEmpty()) {
    writeFile(o.out, "block.bin", &rec.params, KV_PIPARAM_SIZE);
    for (int c = 0; c < 3; ++c)
      writeFile(o.out, QString("plane%1.raw").arg(c), planes[c]->getDataPtr(), planeBytes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    return run(parse(app));
  } catch (const HostFailure& f) {
    std::fprintf(stderr, "kvtesthost: %s\n", qPrintable(f.text));
    return f.status;
  }
}
