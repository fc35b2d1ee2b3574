#include "KvHostExchange.h"

#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kvhost {

namespace {

// State letter and start time (clock ticks after boot) of a process, from
// /proc/<pid>/stat; false when it cannot be read.
bool processState(long pid, char& state, unsigned long long& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char text[1024];
  const size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = 0;
  // The command name is in parentheses and may hold blanks or parentheses.
  const char* after = std::strrchr(text, ')');
  if (!after) return false;
  // Field 3 is the state, field 22 the start time.
  return std::sscanf(after + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                     &state, &start) == 2;
}

// Whether the process has the file (device, inode) mapped, from
// /proc/<pid>/maps.
bool processMaps(long pid, uint64_t device, uint64_t inode) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/maps", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, f)) {
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    found = std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &ino) == 3 && ino == inode &&
            major == ::major(dev_t(device)) && minor == ::minor(dev_t(device));
  }
  std::fclose(f);
  return found;
}

template <class Channel>
void removeOf(std::unique_ptr<Channel>& channel) {
  if (channel) channel->removeNow();
}

}  // namespace

void setError(IPCParams2& record, const char* text) {
  record.result = KV_IPC_RESULT_ERROR;
  std::memset(record.errText, 0, sizeof record.errText);
  if (text) std::strncpy(record.errText, text, sizeof record.errText - 1);
}

ProcessWatch::ProcessWatch(long pid) {
  char state = 0;
  if (pid > 1 && processState(pid, state, m_start)) m_pid = pid;
}

bool ProcessWatch::alive() const {
  if (m_pid <= 0) return false;
  char state = 0;
  unsigned long long start = 0;
  if (!processState(m_pid, state, start)) return ::kill(pid_t(m_pid), 0) == 0 || errno == EPERM;
  return start == m_start && state != 'Z' && state != 'X';
}

std::unique_ptr<HostExchange> HostExchange::claim(const ChannelNames& names, const ClaimOptions& options) {
  std::unique_ptr<HostExchange> ex(new HostExchange(names));
  switch (ex->m_lock.take()) {
    case KVIPCChannelLock::kFailed:
      options.tell(QStringLiteral("cannot take the host exchange's lock %1: %2")
                       .arg(ex->folderPath(names.lock), QString::fromLocal8Bit(std::strerror(ex->m_lock.error()))));
      return ex;
    case KVIPCChannelLock::kBusy:
      ex->refuseBusy(options);
      ex->m_state = State::Busy;
      return ex;
    case KVIPCChannelLock::kTaken:
      break;
  }
  // The host that handed the lock over named itself in it; a lock taken
  // afresh gets a note of this run's at once.
  const KVIPCLockNote handed = ex->m_lock.note();
  if (!ex->m_lock.adopted()) {
    KVIPCLockNote mine;
    mine.holder = long(::getpid());
    ex->m_lock.writeNote(mine);
  }
  if (!ex->openRecord(options)) return ex;

  IPCParams2& rec = ex->record();
  setError(rec, kTextNotApplied);
  std::memcpy(&ex->m_input, &rec, sizeof ex->m_input);

  // The host that handed the lock over wrote itself as its holder (a note
  // whose holder has ended is an older run's); else the parent.
  ex->m_host = ProcessWatch(ex->m_lock.adopted() ? handed.holder : 0);
  if (!ex->m_host.alive()) ex->m_host = ProcessWatch(long(::getppid()));
  KVIPCLockNote note;
  note.holder = long(::getpid());
  note.host = ex->m_host.pid();
  ex->param->dataIdentity(note.recordDevice, note.recordInode);
  ex->m_lock.writeNote(note);

  ex->openTheRest(options);
  ex->m_state = State::Ready;
  return ex;
}

HostExchange::~HostExchange() { closeChannels(); }

QString HostExchange::folderPath(const char* name) const {
  return QString::fromStdString(KVIPCFolder::path()) + QLatin1Char('/') + QString::fromLocal8Bit(name);
}

bool HostExchange::openRecord(const ClaimOptions& options) {
  const QString where = folderPath(m_names.param);
  const auto present = [this] {
    KVIPCFd dir(KVIPCFolder::open(false));
    struct stat st;
    return dir && (::fstatat(dir.get(), m_names.param, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                   ::fstatat(dir.get(), (std::string(m_names.param) + KV_IPC_INFO_SUFFIX).c_str(), &st,
                             AT_SYMLINK_NOFOLLOW) == 0);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.recordWaitMs);
  bool toldWaiting = false;
  for (;;) {
    bool another = false;
    try {
      param = std::make_unique<ParamChannel>(m_names.param, 0);
      // A record that was not there at the start is taken only from the
      // program that started this one: hosts make their channels before
      // they start the editor, and another host's record is not this
      // run's to take.
      uint64_t device = 0, inode = 0;
      if (!toldWaiting || (param->dataIdentity(device, inode) && processMaps(long(::getppid()), device, inode))) break;
      param->detach();
      param.reset();
      another = true;
    } catch (...) {
    }
    // There but not to be opened (yet): a host may be making it.
    const bool there = !another && present();
    if (!there && !toldWaiting) {
      options.tell(
          QStringLiteral("waiting for a host program to hand over a photo (to open a photo yourself: "
                         "veltoambrel5 -i <photo>)"));
      toldWaiting = true;
    }
    if (std::chrono::steady_clock::now() >= end) {
      if (there) {
        options.tell(QStringLiteral("cannot open the host record %1").arg(where));
        m_state = State::Failed;
      } else {
        options.tell(QStringLiteral("no host program handed over a photo; nothing was edited"));
        m_state = State::NoRecord;
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Every editor takes the exchange's lock, which this run holds: a record
  // still locked by a process that has ended was left when that run was
  // stopped, and no host waits for it.
  const auto lockEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lockTimeoutMs);
  auto nextLook = std::chrono::steady_clock::now();
  int rc;
  bool stale = false;
  while ((rc = param->lock()) == 1) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextLook) {
      const int32_t owner = param->lockOwner();
      stale = owner != 0 && !ProcessWatch(owner).alive();
      nextLook = now + std::chrono::milliseconds(100);
    }
    if (stale || now >= lockEnd) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (rc != 0) {
    if (stale)
      options.tell(
          QStringLiteral("the host record %1 is left from a run that ended abnormally (process %2); no host program "
                         "waits for it")
              .arg(where)
              .arg(param->lockOwner()));
    else
      options.tell(QStringLiteral("the host record %1 stays locked by process %2").arg(where).arg(param->lockOwner()));
    param->detach();
    param.reset();
    m_state = State::Failed;
    return false;
  }
  // A segment too short for one record (and its guard) is never written.
  if (param->getCount() < 1 || param->verifyMem() != 0) {
    options.tell(QStringLiteral("the host record %1 is damaged (shorter than one record, or its guard bytes changed)")
                     .arg(where));
    param->unlock();
    param->detach();
    param.reset();
    m_state = State::Failed;
    return false;
  }
  return true;
}

void HostExchange::refuseBusy(const ClaimOptions& options) {
  const KVIPCLockNote note = m_lock.note();
  const bool heldByParent = note.holder > 0 && note.holder == long(::getppid());
  const QString holder = note.holder > 0 ? QStringLiteral(" (process %1)").arg(note.holder) : QString();
  const QString text = heldByParent
                           ? QStringLiteral("not applied: the host program holds the exchange's lock and did not hand "
                                            "it to the editor")
                           : QStringLiteral("not applied: another editor run holds the host exchange%1").arg(holder);
  // The record at the name is this run's host's unless it is the one the
  // holder works on, or another editor has it locked.
  bool told = false;
  try {
    ParamChannel rec(m_names.param, 0);
    uint64_t device = 0, inode = 0;
    const bool holders = note.hasRecord() && rec.dataIdentity(device, inode) && device == note.recordDevice &&
                         inode == note.recordInode;
    if (!holders && rec.getCount() >= 1 && rec.verifyMem() == 0 && rec.lock() == 0) {
      setError(*rec.getDataPtr(), text.toLocal8Bit().constData());
      rec.unlock();
      told = true;
    }
    rec.detach();
  } catch (...) {
  }
  if (heldByParent)
    options.tell(QStringLiteral("the host program%1 holds the exchange's lock %2 and did not leave it open for the "
                                "editor; the editor ends")
                     .arg(holder, folderPath(m_names.lock)));
  else
    options.tell(QStringLiteral("another editor run%1 holds the host exchange; this one ends without touching it%2")
                     .arg(holder, told ? QStringLiteral(" (its host is told so in its record)") : QString()));
}

void HostExchange::openTheRest(const ClaimOptions& options) {
  try {
    for (int c = 0; c < 3; ++c) planes[c] = std::make_unique<ByteChannel>(m_names.plane[c], 0);
    for (int c = 0; c < 3; ++c)
      if (!lockWithin(*planes[c], options.lockTimeoutMs)) throw kTextLockTimeout;
  } catch (...) {
    planesFailure = std::current_exception();
    return;
  }
  try {
    profile = std::make_unique<ByteChannel>(m_names.profile, 0);
  } catch (...) {
    profileFailure = std::current_exception();
    return;
  }
  if (m_input.hasPreset == 0) return;
  try {
    preset = std::make_unique<TextChannel>(m_names.preset, 0);
  } catch (...) {
    presetFailure = std::current_exception();
  }
}

void HostExchange::fail(const QString& text) {
  if (param) setError(record(), text.toLocal8Bit().constData());
}

void HostExchange::removeSegments() {
  removeOf(preset);
  removeOf(profile);
  for (auto& p : planes) removeOf(p);
  removeOf(param);
}

void HostExchange::closeChannels() {
  profile.reset();
  preset.reset();
  for (int c = 2; c >= 0; --c) planes[c].reset();
  param.reset();
}

}  // namespace kvhost
