#include "KvHostRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include <lcms2.h>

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

using ByteChannel = HostExchange::ByteChannel;
using TextChannel = HostExchange::TextChannel;

// A failure of the run with its dialog and the record's text.
struct HostFailure {
  int code;
  QString detail;
  QString recordText;
};

[[noreturn]] void failVerify(const QString& why = QString()) {
  throw HostFailure{kvErrIpcVerify, why,
                    why.isEmpty() ? QString::fromLatin1(kTextVerifyFailed)
                                  : QString::fromLatin1(kTextVerifyFailed) + QStringLiteral(": ") + why};
}

// Why a channel's data segment does not hold what its header counts and
// the guard bytes behind it; empty when it does.
template <class Channel>
QString channelDamage(const Channel& channel, const char* what, const char* name) {
  if (channel.verifyMem() == 0) return QString();
  const uint64_t count = channel.getCount();
  const uint64_t held = channel.dataBytes();
  if (count > held || held - count < KV_IPC_GUARD_BYTES)
    return QStringLiteral("the %1 channel %2 counts %3 bytes, its segment holds %4 (the count and %5 guard bytes)")
        .arg(QLatin1String(what), QLatin1String(name))
        .arg(count)
        .arg(held)
        .arg(KV_IPC_GUARD_BYTES);
  return QStringLiteral("the guard bytes of the %1 channel %2 changed").arg(QLatin1String(what), QLatin1String(name));
}

// The reason a failed window gives: what it reported since it was built,
// else the fixed text.
QString windowFailureText(int reportsBefore) {
  QStringList told;
  if (gKvTrace_p) told = gKvTrace_p->problems().mid(reportsBefore);
  return told.isEmpty() ? QString::fromLatin1(kTextUnknownError) : told.join(QStringLiteral("; "));
}

void traceNow(const char* tag) { kvTrace(tag, QVariant(QDateTime::currentDateTime().toString())); }

// While the window is open: looks whether the host program still runs and,
// once it has ended, says so, removes the segments and ends the event loop
// (the window goes with the run's ending). A loop still running a few
// seconds later (a long apply in progress) ends with the process.
class HostWatch {
 public:
  static constexpr int kGraceMs = 3000;

  HostWatch(HostExchange& ex, const KvRunEnv& env, bool& ended) {
    if (!ex.host().active() || env.hostWatchMs <= 0) return;
    QObject::connect(&m_timer, &QTimer::timeout, [&ex, &env, &ended, this] {
      if (ended) std::_Exit(kvExitFailure);
      if (ex.host().alive()) return;
      ended = true;
      const QString line =
          QStringLiteral("the host program (process %1) has ended: the editor closes, nothing is applied")
              .arg(ex.host().pid());
      kvTrace("KQ-Main(), host ended", QVariant(line));
      if (env.say) env.say(line);
      ex.removeSegments();
      m_timer.start(kGraceMs);
      QCoreApplication::exit(kvExitFailure);
    });
    m_timer.start(env.hostWatchMs);
  }

 private:
  QTimer m_timer;
};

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
  if (why)
    *why = QStringLiteral("the record's profile size %1 is beyond the profile channel's %2 bytes")
               .arg(r.iccSize)
               .arg(sizes.profile);
  return false;
}

QString profileProblem(const unsigned char* data, int size) {
  if (size <= 0) return QString();
  cmsHPROFILE source = data ? cmsOpenProfileFromMem(data, cmsUInt32Number(size)) : nullptr;
  if (!source) return QStringLiteral("it is not an ICC profile");
  QString why;
  const cmsColorSpaceSignature space = cmsGetColorSpace(source);
  if (space != cmsSigRgbData) {
    char name[5] = {char(space >> 24), char(space >> 16), char(space >> 8), char(space), 0};
    why = QStringLiteral("it describes %1 colours, not RGB").arg(QString::fromLatin1(name).trimmed());
  } else {
    // The screen images are converted from it in this layout.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf =
        srgb ? cmsCreateTransform(source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE) : nullptr;
    if (!xf) why = QStringLiteral("no colour conversion can be made from it");
    if (xf) cmsDeleteTransform(xf);
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(source);
  return why;
}

bool presetIsTerminated(const char* text, uint64_t count) {
  return text && count > 0 && std::memchr(text, 0, size_t(count)) != nullptr;
}

int modeCodeFor(int imageType, int greyFlag) {
  if (imageType == KV_IPC_IMAGE_8BIT) return greyFlag == 1 ? 16 : 17;
  if (imageType == KV_IPC_IMAGE_16BIT) return greyFlag == 1 ? 32 : 33;
  return 0;
}

int run(const KvRunEnv& env, const ChannelNames& names) {
  ClaimOptions options;
  options.recordWaitMs = env.recordWaitMs;
  options.lockTimeoutMs = env.lockTimeoutMs;
  options.hostPid = env.hostPid;
  options.say = [&env](const QString& line) {
    kvTrace("KQ-Main(), host exchange", QVariant(line));
    if (env.say) env.say(line);
  };
  const std::unique_ptr<HostExchange> exchange = HostExchange::claim(names, options);
  return exchange->ready() ? run(env, *exchange) : kvExitFailure;
}

int run(const KvRunEnv& env, HostExchange& ex) {
  // The claim opened and locked the record and marked it "not applied".
  kvTrace("KQ-Main(), get param from IPC", "begin");
  IPCParams2& record = ex.record();
  kvTrace("KQ-Main(), get param from IPC - end", static_cast<void*>(&record));
  // A script stopped at its limit ends the process; the record says so.
  const kvscriptstop::RecordWriter scriptStop([&record](int code, const char* text) {
    setError(record, text);
    record.result = uint8_t(code);
  });
  // The host's input fields as they were at the claim, so a host changing
  // them while the editor runs cannot get past the checks.
  const IPCParams2& in = ex.input();
  if (gKvTrace_p && (in.runMode == 0 || in.hasPreset != 0)) gKvTrace_p->setHeadless(true);

  std::unique_ptr<ByteChannel>(&planes)[3] = ex.planes;
  std::unique_ptr<ByteChannel>& profile = ex.profile;
  std::unique_ptr<TextChannel>& preset = ex.preset;
  std::unique_ptr<KvRunWindow> window;
  bool appWindowSet = false;
  auto releaseAll = [&] {
    // The window goes before the planes it works on; the record goes with
    // the exchange, after the trace's last line.
    if (appWindowSet && env.setAppWindow) env.setAppWindow(nullptr);
    window.reset();
    profile.reset();
    preset.reset();
    for (int c = 2; c >= 0; --c) planes[c].reset();
  };
  bool hostEnded = false;

  try {
    kvTrace("KQ-Main(), get image from IPC", "begin");
    if (ex.planesFailure) std::rethrow_exception(ex.planesFailure);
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
    if (ex.profileFailure) std::rethrow_exception(ex.profileFailure);
    kvTrace("KQ-Main(), get color profile from IPC - end", static_cast<void*>(profile->getDataPtr()));
    // The header's count, then the record's size, against the bytes really
    // there; then the bytes themselves.
    why = channelDamage(*profile, "profile", ex.names().profile);
    sizes.profile = profile->getCount();
    if (!why.isEmpty() || !profileFits(in, sizes, &why)) {
      kvTrace("KQ-Main(), record check", QVariant(why));
      failVerify(why);
    }
    const bool hasProfile = in.iccSize > 0 && profile->getDataPtr();
    if (hasProfile) {
      const QString problem = profileProblem(profile->getDataPtr(), in.iccSize);
      if (!problem.isEmpty())
        throw std::runtime_error(QStringLiteral("the host's colour profile (%1 bytes) cannot be used: %2")
                                     .arg(in.iccSize)
                                     .arg(problem)
                                     .toStdString());
    }
    if (env.setSourceProfile)
      env.setSourceProfile(hasProfile ? in.iccSize : 0, hasProfile ? profile->getDataPtr() : nullptr);

    const int mode = modeCodeFor(in.imageType, in.isGrey);
    if (mode == 0) throw HostFailure{kvErrUnsupportedImageType, QString::number(in.imageType), kTextUnsupportedType};

    // The preset path is checked before anything is built on it.
    QString presetPath;
    if (in.hasPreset != 0) {
      if (ex.presetFailure) std::rethrow_exception(ex.presetFailure);
      why = channelDamage(*preset, "preset", ex.names().preset);
      if (!why.isEmpty()) {
        kvTrace("KQ-Main(), record check", QVariant(why));
        failVerify(why);
      }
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
    const int reportsBefore = gKvTrace_p ? gKvTrace_p->problems().size() : 0;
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
          const HostWatch watch(ex, env, hostEnded);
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
    if (hostEnded) {
      setError(record, kTextHostEnded);
      releaseAll();
      return kvExitFailure;
    }
    bool resultApplied = false;
    if (presetUnreadable) {
      setError(record, kTextCannotReadPreset);
    } else if (result == 0) {
      // The planes hold the result by now: the block, then the result.
      const piParam applied = window->currentParams();
      std::memcpy(&record.params, &applied, sizeof applied);
      std::memset(record.errText, 0, sizeof record.errText);
      __atomic_store_n(&record.result, uint8_t(KV_IPC_RESULT_APPLIED), __ATOMIC_RELEASE);
      resultApplied = true;
    } else if (result == 1) {
      std::memset(record.errText, 0, sizeof record.errText);
      record.result = KV_IPC_RESULT_CANCELLED;
    } else {
      // What the window reported (and showed or printed), not a code.
      setError(record, windowFailureText(reportsBefore).toLocal8Bit().constData());
    }
    ex.param->unlock();
    traceNow("KQ-Main() Ambrel5 - end");
    releaseAll();
    // A host that looks only at the exit status does not take its planes
    // for a result when nothing was applied.
    return resultApplied ? kvExitOk : kvExitFailure;
  } catch (const HostFailure& f) {
    if (gKvTrace_p) gKvTrace_p->reportError(f.code, kvErrorTitle(f.code), f.detail);
    setError(record, f.recordText.toLocal8Bit().constData());
  } catch (const char* text) {
    kvTrace("KQ-Main(), exception", text ? text : "");
    if (env.say) env.say(QString::fromLocal8Bit(text ? text : kTextUnknownThrow));
    setError(record, text ? text : kTextUnknownThrow);
  } catch (const std::exception& e) {
    // The window's failures (KvImageDataError) and the run's refusals carry
    // their text in what(): it goes where a thrown text goes, without a
    // dialog.
    kvTrace("KQ-Main(), exception", e.what());
    if (env.say) env.say(QString::fromLocal8Bit(e.what()));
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
