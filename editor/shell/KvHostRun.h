#pragma once
// Host mode: a host's filter plug-in has put the image planes, the geometry,
// a parameter block, the source profile and possibly a preset path into the
// named shared-memory channels. The editor opens and locks them, checks the
// record against the channels it really got, runs the main window on the
// host's planes in place, and writes the result code, an error text and the
// applied parameter block back into the record.

#include <QString>

#include <chrono>
#include <cstdint>
#include <thread>

#include "IPCParams2.h"
#include "KvRunWindow.h"

namespace kvhost {

// Texts the record carries with result 2.
constexpr const char* kTextVerifyFailed = "IPC memory verify fail";
constexpr const char* kTextUnsupportedType = "Unsupported image type";
constexpr const char* kTextUnknownThrow = "unknown throw from GUI";
constexpr const char* kTextUnknownError = "unknown error from GUI";
constexpr const char* kTextCannotReadPreset = "Cannot read preset";
constexpr const char* kTextLockTimeout = "IPC lock timeout";

// The channel names (tests run the exchange under names of their own).
struct ChannelNames {
  const char* param = KV_IPC_PARAM;
  const char* plane[3] = {KV_IPC_PLANE0, KV_IPC_PLANE1, KV_IPC_PLANE2};
  const char* profile = KV_IPC_SRCICC;
  const char* preset = KV_IPC_XCHGPRESET;
};

// Element counts of the channels the editor opened.
struct ChannelSizes {
  uint64_t plane[3] = {0, 0, 0};  // bytes
  uint64_t profile = 0;           // bytes
};

// Whether the record's geometry fits the planes: width and height above 0,
// a row length of at least 2 x width bytes and planes of at least row length
// x height bytes each (all in 64 bits). why gets the first violation.
bool geometryFits(const IPCParams2& record, const ChannelSizes& sizes, QString* why);

// Whether the record's profile size fits the profile channel (a size of 0
// or less asks for no profile).
bool profileFits(const IPCParams2& record, const ChannelSizes& sizes, QString* why);

// Whether a preset channel's count characters hold a terminating zero.
bool presetIsTerminated(const char* text, uint64_t count);

// The window's mode code for the record's image type and grey flag: 16, 32,
// 17 or 33; 0 for an image type other than 1 or 2.
int modeCodeFor(int imageType, int greyFlag);

// Writes result 2 and the text, cut to 257 bytes and terminated.
void setError(IPCParams2& record, const char* text);

// Calls the channel's non-blocking lock() until it gives the lock, sleeping
// about 1 ms between tries, for at most timeoutMs; true when locked.
template <class Channel>
bool lockWithin(Channel& channel, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int rc = channel.lock();
    if (rc == 0) return true;
    if (rc != 1 || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs host mode; the exit status (0 after a normal end whatever the
// window's result, 255 after a failure).
int run(const KvRunEnv& env, const ChannelNames& names = ChannelNames());

}  // namespace kvhost
