#include "KvHostRun.h"

#include <QDateTime>
#include <QSettings>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "KvExitStatus.h"
#include "KvScriptStop.h"
#include "KvTrace.h"
#include "ipc/CKVIPC.h"

namespace kvhost {

namespace {

using ParamChannel = CKVIPC<IPCParams2>;
using ByteChannel = CKVIPC<unsigned char>;
using TextChannel = CKVIPC<char>;

// A failure of the run with its dialog and the record's text.
struct HostFailure {
  int code;
  QString detail;
  const char* recordText;
};

[[noreturn]] void failVerify() { throw HostFailure{kvErrIpcVerify, QString(), kTextVerifyFailed}; }

void traceNow(const char* tag) { kvTrace(tag, QVariant(QDateTime::currentDateTime().toString())); }

}  // namespace

bool geometryFits(const IPCParams2& r, const ChannelSizes& sizes, QString* why) {
  auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (r.width <= 0 || r.height <= 0) return refuse(QStringLiteral("size %1 x %2").arg(r.width).arg(r.height));
  if (int64_t(r.rowBytes) < int64_t(2) * r.width)
    return refuse(QStringLiteral("row length %1 for width %2").arg(r.rowBytes).arg(r.width));
  const uint64_t planeBytes = uint64_t(r.rowBytes) * uint64_t(r.height);
  for (int c = 0; c < 3; ++c)
    if (sizes.plane[c] < planeBytes)
      return refuse(QStringLiteral("plane %1 holds %2 bytes, the record needs %3")
                        .arg(c)
                        .arg(sizes.plane[c])
                        .arg(planeBytes));
  return true;
}

bool profileFits(const IPCParams2& r, const ChannelSizes& sizes, QString* why) {
  if (r.iccSize <= 0 || uint64_t(r.iccSize) <= sizes.profile) return true;
  if (why) *why = QStringLiteral("profile size %1, channel %2").arg(r.iccSize).arg(sizes.profile);
  return false;
}

bool presetIsTerminated(const char* text, uint64_t count) {
  return text && count > 0 && std::memchr(text, 0, size_t(count)) != nullptr;
}

int modeCodeFor(int imageType, int greyFlag) {
  if (imageType == KV_IPC_IMAGE_8BIT) return greyFlag == 1 ? 16 : 17;
  if (imageType == KV_IPC_IMAGE_16BIT) return greyFlag == 1 ? 32 : 33;
  return 0;
}

void setError(IPCParams2& record, const char* text) {
  record.result = KV_IPC_RESULT_ERROR;
  std::memset(record.errText, 0, sizeof record.errText);
  if (text) std::strncpy(record.errText, text, sizeof record.errText - 1);
}

int run(const KvRunEnv& env, const ChannelNames& names) {
  kvTrace("KQ-Main(), get param from IPC", "begin");
  std::unique_ptr<ParamChannel> param;
  try {
    param = std::make_unique<ParamChannel>(names.param, 0);
  } catch (...) {
    // No record to write into.
    kvTrace("KQ-Main(), get param from IPC - failed", "open");
    return kvExitFailure;
  }
  if (!lockWithin(*param, env.lockTimeoutMs)) {
    kvTrace("KQ-Main(), get param from IPC - failed", kTextLockTimeout);
    return kvExitFailure;
  }
  // A segment too short for one record (and its guard) is never written.
  if (param->getCount() < 1 || param->verifyMem() != 0) {
    kvTrace("KQ-Main(), get param from IPC - failed", "short parameter channel");
    return kvExitFailure;
  }
  IPCParams2& record = *param->getDataPtr();
  kvTrace("KQ-Main(), get param from IPC - end", static_cast<void*>(&record));
  // A script stopped at its limit ends the process; the record says so.
  const kvscriptstop::RecordWriter scriptStop([&record](int code, const char* text) {
    setError(record, text);
    record.result = uint8_t(code);
  });
  // The host's input fields are read once, so a host changing them while
  // the editor runs cannot get past the checks.
  IPCParams2 in;
  std::memcpy(&in, &record, sizeof in);
  if (gKvTrace_p && (in.runMode == 0 || in.hasPreset != 0)) gKvTrace_p->setHeadless(true);

  std::unique_ptr<ByteChannel> planes[3];
  std::unique_ptr<ByteChannel> profile;
  std::unique_ptr<TextChannel> preset;
  std::unique_ptr<KvRunWindow> window;
  bool appWindowSet = false;
  auto releaseAll = [&] {
    // The window goes before the planes it works on.
    if (appWindowSet && env.setAppWindow) env.setAppWindow(nullptr);
    window.reset();
    profile.reset();
    preset.reset();
    for (int c = 2; c >= 0; --c) planes[c].reset();
  };

  try {
    kvTrace("KQ-Main(), get image from IPC", "begin");
    for (int c = 0; c < 3; ++c) planes[c] = std::make_unique<ByteChannel>(names.plane[c], 0);
    for (int c = 0; c < 3; ++c)
      if (!lockWithin(*planes[c], env.lockTimeoutMs)) throw kTextLockTimeout;
    unsigned char* data[3] = {planes[0]->getDataPtr(), planes[1]->getDataPtr(), planes[2]->getDataPtr()};

    if (in.isGrey == 1 && planes[0]->verifyMem() != 0) {
      kvTrace("KQ-Main(), memVerify(), p0_p", static_cast<void*>(data[0]));
      failVerify();
    }
    for (int c = 0; c < 3; ++c) {
      if (planes[c]->verifyMem() == 0) continue;
      kvTrace("KQ-Main(), memVerify(), p0_p", static_cast<void*>(data[0]));
      kvTrace("KQ-Main(), memVerify(), p1_p", static_cast<void*>(data[1]));
      kvTrace("KQ-Main(), memVerify(), p2_p", static_cast<void*>(data[2]));
      failVerify();
    }
    ChannelSizes sizes;
    for (int c = 0; c < 3; ++c) sizes.plane[c] = planes[c]->getCount();
    QString why;
    if (!geometryFits(in, sizes, &why)) {
      kvTrace("KQ-Main(), record check", QVariant(why));
      failVerify();
    }

    kvTrace("KQ-Main(), get color profile from IPC", "begin");
    profile = std::make_unique<ByteChannel>(names.profile, 0);
    kvTrace("KQ-Main(), get color profile from IPC - end", static_cast<void*>(profile->getDataPtr()));
    sizes.profile = profile->getCount();
    if (!profileFits(in, sizes, &why)) {
      kvTrace("KQ-Main(), record check", QVariant(why));
      failVerify();
    }
    if (env.setSourceProfile) {
      const bool hasProfile = in.iccSize > 0 && profile->getDataPtr();
      env.setSourceProfile(hasProfile ? in.iccSize : 0, hasProfile ? profile->getDataPtr() : nullptr);
    }

    const int mode = modeCodeFor(in.imageType, in.isGrey);
    if (mode == 0) throw HostFailure{kvErrUnsupportedImageType, QString::number(in.imageType), kTextUnsupportedType};

    // The preset path is checked before anything is built on it.
    QString presetPath;
    if (in.hasPreset != 0) {
      preset = std::make_unique<TextChannel>(names.preset, 0);
      if (!presetIsTerminated(preset->getDataPtr(), preset->getCount())) {
        kvTrace("KQ-Main(), record check", "preset path not terminated");
        failVerify();
      }
      presetPath = QString::fromLocal8Bit(preset->getDataPtr());
    }

    piParam block;
    std::memcpy(&block, &in.params, sizeof block);
    const int runMode = in.runMode;
    const bool showWindow = runMode != 0;

    KvWindowArgs args;
    for (int c = 0; c < 3; ++c) args.planes[c] = data[c];
    args.rowBytes = in.rowBytes;
    args.width = in.width;
    args.height = in.height;
    args.mode = mode;
    args.params = &block;
    args.noUserInterface = runMode == 0;
    window = env.makeWindow(args);

    bool presetUnreadable = false;
    if (in.hasPreset != 0) {
      window->setParamsFromOutside(true);
      if (window->readPresetFile(presetPath)) {
        window->setDefaultParams();
        // A failed pre-processing has already set the result (cancelled).
        if (window->doPreProcessing(3)) window->okForPixdeck();
      } else {
        // The window has reported why (2008 with the reason).
        presetUnreadable = true;
        kvTrace("KQ-Main() - Cannot read preset", QVariant(presetPath));
      }
      preset.reset();
    } else {
      if (showWindow) {
        kvTrace("KQ-Main(), show window", "begin");
        if (QSettings().contains(QStringLiteral("geometry")))
          window->show();
        else
          window->showMaximized();
        window->raise();
        kvTrace("KQ-Main(), show window", "end");
      }
      if (env.setAppWindow) env.setAppWindow(window.get());
      appWindowSet = true;
      window->setParamsFromOutside(true);
      if (window->doPreProcessing(runMode)) {
        if (showWindow) {
          kvTrace("KQ-Main(), app.exec()", "begin");
          if (env.exec) env.exec();
          kvTrace("KQ-Main(), app.exec()", "end");
        } else {
          window->okClicked();
        }
      }
    }

    for (int c = 0; c < 3; ++c) planes[c]->unlock();
    const int result = window->resultCode();
    kvTrace("KQ-main(), errorCode", QVariant(result));
    if (presetUnreadable) {
      setError(record, kTextCannotReadPreset);
    } else if (result == 0) {
      record.result = KV_IPC_RESULT_APPLIED;
      const piParam applied = window->currentParams();
      std::memcpy(&record.params, &applied, sizeof applied);
    } else if (result == 1) {
      record.result = KV_IPC_RESULT_CANCELLED;
    } else {
      setError(record, kTextUnknownError);
    }
    param->unlock();
    traceNow("KQ-Main() Ambrel5 - end");
    releaseAll();
    param.reset();
    return kvExitOk;
  } catch (const HostFailure& f) {
    if (gKvTrace_p) gKvTrace_p->reportError(f.code, kvErrorTitle(f.code), f.detail);
    setError(record, f.recordText);
  } catch (const char* text) {
    kvTrace("KQ-Main(), exception", text ? text : "");
    setError(record, text ? text : kTextUnknownThrow);
  } catch (const std::exception& e) {
    // The window's failures (KvImageDataError) carry their text in what():
    // it goes where a thrown text goes, without a dialog.
    kvTrace("KQ-Main(), exception", e.what());
    setError(record, e.what());
  } catch (...) {
    if (gKvTrace_p) gKvTrace_p->reportError(kvErrUnknownException, kvErrorTitle(kvErrUnknownException), QString());
    setError(record, kTextUnknownThrow);
  }
  // Failure endings keep the locks: the host reads the record once the
  // editor has ended.
  releaseAll();
  return kvExitFailure;
}

}  // namespace kvhost
