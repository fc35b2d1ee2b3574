// kvipcpeer: the other side of the channel tests.
//
//   kvipcpeer                 plays the editor in host mode: opens the host's
//                             channels, locks the record and the planes,
//                             checks the guard bytes and the image type,
//                             inverts every sample (32767 - v), writes result
//                             0 and the block with each byte xor 0x5a, and
//                             reports what it read as "peer.<key>=<value>".
//   kvipcpeer trylock NAME    opens the byte channel NAME, tries its lock
//                             once, prints "lock=<result>" and exits with
//                             that result without removing the segments.
//   kvipcpeer exchangelock NAME
//                             takes the exchange lock file NAME as the
//                             editor does, prints "lock=taken adopted=<0|1>"
//                             (exit 0), "lock=busy holder=<pid>" (exit 1) or
//                             "lock=failed" (exit 3).

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "IPCParams2.h"
#include "shell/ipc/CKVIPC.h"
#include "shell/ipc/KVIPCChannelLock.h"

namespace {

constexpr int kExitFailure = 255;
constexpr int kExitLockTimeout = 254;

int tryLock(const char* name) {
  // Deliberately never destroyed: the test owns the segments.
  CKVIPC<unsigned char>* channel = nullptr;
  try {
    channel = new CKVIPC<unsigned char>(name, 0);
  } catch (int code) {
    std::printf("lock=%d\n", code);
    std::fflush(stdout);
    _exit(3);
  }
  const int rc = channel->lock();
  std::printf("lock=%d\n", rc);
  std::fflush(stdout);
  _exit(rc);
}

int exchangeLock(const char* name) {
  KVIPCChannelLock lock(name);
  switch (lock.take()) {
    case KVIPCChannelLock::kTaken:
      std::printf("lock=taken adopted=%d\n", lock.adopted() ? 1 : 0);
      return 0;
    case KVIPCChannelLock::kBusy:
      std::printf("lock=busy holder=%ld\n", lock.note().holder);
      return 1;
    case KVIPCChannelLock::kFailed:
      break;
  }
  std::printf("lock=failed\n");
  return 3;
}

// The editor spins without limit; the peer gives up so a test cannot hang
// (after a minute: a bound for a loaded machine).
template <class T>
bool lockSpinning(CKVIPC<T>& channel) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (channel.lock() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    sched_yield();
  }
  return true;
}

void setError(IPCParams2& rec, const char* text) {
  rec.result = KV_IPC_RESULT_ERROR;
  std::snprintf(rec.errText, sizeof rec.errText, "%s", text);
}

int runExchange() {
  std::unique_ptr<CKVIPC<IPCParams2>> param;
  try {
    param.reset(new CKVIPC<IPCParams2>(KV_IPC_PARAM, 0));
  } catch (int code) {
    std::fprintf(stderr, "kvipcpeer: cannot open the parameter channel (%d)\n", code);
    return kExitFailure;
  }
  if (!lockSpinning(*param)) return kExitLockTimeout;
  IPCParams2& rec = *param->getDataPtr();

  try {
    CKVIPC<unsigned char> p0(KV_IPC_PLANE0, 0), p1(KV_IPC_PLANE1, 0), p2(KV_IPC_PLANE2, 0);
    CKVIPC<unsigned char>* planes[3] = {&p0, &p1, &p2};
    for (auto* p : planes)
      if (!lockSpinning(*p)) return kExitLockTimeout;
    for (auto* p : planes)
      if (p->verifyMem() != 0) {
        setError(rec, "IPC memory verify fail");
        return kExitFailure;
      }

    CKVIPC<unsigned char> icc(KV_IPC_SRCICC, 0);
    unsigned sum = 0;
    for (int32_t i = 0; i < rec.iccSize && uint64_t(i) < icc.getCount(); ++i) sum += icc.getDataPtr()[i];
    std::printf("peer.iccSize=%d\npeer.iccSum=%u\n", rec.iccSize, sum);

    if (rec.imageType != KV_IPC_IMAGE_8BIT && rec.imageType != KV_IPC_IMAGE_16BIT) {
      setError(rec, "Unsupported image type");
      return kExitFailure;
    }
    if (rec.hasPreset) {
      CKVIPC<char> preset(KV_IPC_XCHGPRESET, 0);
      const std::string path(preset.getDataPtr(), strnlen(preset.getDataPtr(), preset.getCount()));
      std::printf("peer.preset=%s\n", path.c_str());
    }
    std::printf("peer.runMode=%d\npeer.size=%dx%d\npeer.rowBytes=%d\npeer.grey=%d\n", rec.runMode,
                rec.width, rec.height, rec.rowBytes, rec.isGrey);
    std::fflush(stdout);

    if (rec.width < 0 || rec.height < 0 || rec.rowBytes < 2 * int64_t(rec.width) ||
        uint64_t(rec.rowBytes) * uint64_t(rec.height) > p0.getCount() ||
        p0.getCount() != p1.getCount() || p0.getCount() != p2.getCount()) {
      setError(rec, "bad geometry");
      return kExitFailure;
    }
    for (auto* p : planes)
      for (int32_t y = 0; y < rec.height; ++y) {
        auto* row = reinterpret_cast<int16_t*>(p->getDataPtr() + int64_t(y) * rec.rowBytes);
        for (int32_t x = 0; x < rec.width; ++x) row[x] = int16_t(32767 - row[x]);
      }
    for (auto* p : planes) p->unlock();

    rec.result = KV_IPC_RESULT_APPLIED;
    rec.errText[0] = 0;
    unsigned char* block = reinterpret_cast<unsigned char*>(&rec.params);
    for (size_t i = 0; i < KV_PIPARAM_SIZE; ++i) block[i] ^= 0x5a;
    param->unlock();
  } catch (int code) {
    std::fprintf(stderr, "kvipcpeer: channel failure %d\n", code);
    setError(rec, "unknown throw from GUI");
    return kExitFailure;
  } catch (...) {
    setError(rec, "unknown throw from GUI");
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "trylock") == 0) return tryLock(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "exchangelock") == 0) return exchangeLock(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: kvipcpeer | kvipcpeer trylock NAME | kvipcpeer exchangelock NAME\n");
    return 2;
  }
  return runExchange();
}
