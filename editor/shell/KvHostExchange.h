#pragma once
// The host exchange as one editor run holds it, from the program's start to
// its end. Taking it ("claiming") is the first thing host mode does, before
// the application object exists, so that a second host that makes the
// channels anew finds this run holding its own segments already:
//
//  1. the exchange's lock (KVIPCChannelLock): taken, or adopted from the
//     host that started the editor; held by another run, this run ends
//     without touching that run's segments, telling its own host so in its
//     record where that record is not the other run's;
//  2. the host record (waiting a little for it when it is not there yet),
//     its own lock, its size and guard bytes;
//  3. the record marked "not applied" (result 2), so that any ending before
//     the result is written, a crash included, reads as a failure;
//  4. the planes (opened and locked), the profile and the preset channel.
//     Their failures are kept and reported by the run where it reports
//     them, in the run's order.
//
// The host is the program that handed over the lock, else the parent. Every
// segment the run opens must be one its host has mapped: a segment at the
// names that the host does not map was made anew by another host, and the
// run never reads or writes it. The channels are opened once, here, so the
// run works on the same files to its end. A host that has ended before the
// claim (nothing of its own is mapped by anybody) ends the run at once,
// with its segments removed.

#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "IPCParams2.h"
#include "KvHostProcess.h"
#include "ipc/CKVIPC.h"
#include "ipc/KVIPCChannelLock.h"

namespace kvhost {

// Texts the record carries with result 2.
constexpr const char* kTextVerifyFailed = "IPC memory verify fail";
constexpr const char* kTextUnsupportedType = "Unsupported image type";
constexpr const char* kTextUnknownThrow = "unknown throw from GUI";
constexpr const char* kTextUnknownError = "unknown error from GUI";
constexpr const char* kTextCannotReadPreset = "Cannot read preset";
constexpr const char* kTextLockTimeout = "IPC lock timeout";
constexpr const char* kTextNotApplied = "not applied: the editor ended before it had written its result";
constexpr const char* kTextHostEnded = "not applied: the host program ended while the editor was open";

// The channel names and the exchange's lock file (tests run the exchange
// under names of their own).
struct ChannelNames {
  const char* param = KV_IPC_PARAM;
  const char* plane[3] = {KV_IPC_PLANE0, KV_IPC_PLANE1, KV_IPC_PLANE2};
  const char* profile = KV_IPC_SRCICC;
  const char* preset = KV_IPC_XCHGPRESET;
  const char* lock = KV_IPC_LOCK;
};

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

// How the claim waits and whom it tells.
struct ClaimOptions {
  int recordWaitMs = 3000;    // for the host record to appear
  int lockTimeoutMs = 30000;  // for each channel's own lock
  // The host program's process; 0: the one that handed over the lock,
  // else the parent.
  long hostPid = 0;
  // One line for the user (the program prints it on stderr).
  std::function<void(const QString&)> say;

  void tell(const QString& line) const {
    if (say) say(line);
  }
};

class HostExchange {
 public:
  using ParamChannel = CKVIPC<IPCParams2>;
  using ByteChannel = CKVIPC<unsigned char>;
  using TextChannel = CKVIPC<char>;

  enum class State {
    Ready,     // every step done: the run may go on
    NoRecord,  // no host record appeared: nothing to edit
    Busy,      // another run holds the exchange
    Failed,    // the lock or the record could not be had (said why)
    HostGone,  // the host ended before the claim: its segments removed
  };

  static std::unique_ptr<HostExchange> claim(const ChannelNames& names, const ClaimOptions& options);
  ~HostExchange();

  State state() const { return m_state; }
  const ChannelNames& names() const { return m_names; }
  bool ready() const { return m_state == State::Ready; }

  // The record as the host wrote it at the claim (the run reads its input
  // fields once, from here) and the mapped record.
  const IPCParams2& input() const { return m_input; }
  IPCParams2& record() { return *param->getDataPtr(); }

  // Result 2 and the text (a run that ends before its window exists).
  void fail(const QString& text);

  // The host program, which the editor watches while its window is open:
  // the one that handed it the lock, else its parent (the one of the two
  // that maps the record). Active once the claim is ready.
  const ProcessWatch& host() const { return m_host; }

  // Removes the segment files of every channel whose names are still its
  // own; the mappings stay until the channels are destroyed.
  void removeSegments();

  // Destroys the channels (the profile, preset and planes first, the record
  // last); the lock stays until the exchange goes.
  void closeChannels();

  std::unique_ptr<ParamChannel> param;
  std::unique_ptr<ByteChannel> planes[3];
  std::unique_ptr<ByteChannel> profile;
  std::unique_ptr<TextChannel> preset;
  // What opening the planes (and taking their locks), the profile and the
  // preset channel threw; null when it went well.
  std::exception_ptr planesFailure, profileFailure, presetFailure;

 private:
  explicit HostExchange(const ChannelNames& names) : m_names(names), m_lock(names.lock) {}
  bool openRecord(const ClaimOptions& options);
  bool takeRecordLock(const ClaimOptions& options);
  void refuseBusy(const ClaimOptions& options);
  void openTheRest(const ClaimOptions& options);
  void hostGone(const ClaimOptions& options);
  int removeLeftSegments();
  bool anyHostAlive() const;
  QString folderPath(const char* name) const;
  template <class Channel>
  void requireHost(std::unique_ptr<Channel>& channel, const char* name) const;

  ChannelNames m_names;
  KVIPCChannelLock m_lock;
  // Who may be the host, in the order they are asked, and the process
  // that handed over the lock (0 when none did).
  std::vector<ProcessWatch> m_candidates;
  long m_handedBy = 0;
  State m_state = State::Failed;
  IPCParams2 m_input{};
  ProcessWatch m_host;
};

}  // namespace kvhost
