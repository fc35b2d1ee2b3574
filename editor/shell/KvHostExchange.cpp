#include "KvHostExchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace kvhost {

namespace {

template <class Channel>
bool idsOf(const Channel& channel, FileId& data, FileId& info) {
  return channel.dataIdentity(data.device, data.inode) && channel.infoIdentity(info.device, info.inode);
}

// Whether the process maps both segments of the channel (a process whose
// maps cannot be read is taken at its word).
template <class Channel>
bool mapsChannel(const ProcessWatch& process, const Channel& channel) {
  FileId data, info;
  return idsOf(channel, data, info) && process.maps(data) != 0 && process.maps(info) != 0;
}

// A process other than this one that maps a segment of the channel; 0 for
// none.
template <class Channel>
long mapperOf(const Channel& channel) {
  FileId data, info;
  if (!idsOf(channel, data, info)) return 0;
  const std::map<FileId, long> mapped = filesMappedElsewhere();
  for (const FileId& f : {data, info}) {
    const auto it = mapped.find(f);
    if (it != mapped.end()) return it->second;
  }
  return 0;
}

// Who may be the host: the given process, or the one that handed over the
// lock and the parent, those of them that run.
std::vector<ProcessWatch> hostCandidates(const ClaimOptions& options, long handedBy) {
  std::vector<ProcessWatch> found;
  const auto add = [&found](long pid) {
    const ProcessWatch w(pid);
    if (w.active() && (found.empty() || found.front().pid() != pid)) found.push_back(w);
  };
  if (options.hostPid > 0) {
    add(options.hostPid);
    return found;
  }
  if (handedBy > 0 && handedBy != long(::getpid())) add(handedBy);
  add(long(::getppid()));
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

std::unique_ptr<HostExchange> HostExchange::claim(const ChannelNames& names, const ClaimOptions& options) {
  std::unique_ptr<HostExchange> ex(new HostExchange(names));
  switch (ex->m_lock.take()) {
    case KVIPCChannelLock::kFailed:
      options.tell(QStringLiteral("cannot take the host exchange's lock %1: %2")
                       .arg(ex->folderPath(names.lock), QString::fromLocal8Bit(std::strerror(ex->m_lock.error()))));
      return ex;
    case KVIPCChannelLock::kBusy:
      ex->m_candidates = hostCandidates(options, 0);
      ex->refuseBusy(options);
      ex->m_state = State::Busy;
      return ex;
    case KVIPCChannelLock::kTaken:
      break;
  }
  // A host that handed the lock over may have named itself in it (holder
  // and host alike; an editor's note left from an older run names its own
  // host apart); a lock taken afresh gets a note of this run's at once.
  const KVIPCLockNote handed = ex->m_lock.note();
  if (ex->m_lock.adopted()) {
    if (handed.holder > 0 && handed.holder == handed.host) ex->m_handedBy = handed.holder;
  } else {
    KVIPCLockNote mine;
    mine.holder = long(::getpid());
    ex->m_lock.writeNote(mine);
  }
  ex->m_candidates = hostCandidates(options, ex->m_handedBy);
  if (!ex->anyHostAlive()) {
    ex->hostGone(options);
    return ex;
  }
  if (!ex->openRecord(options)) return ex;

  IPCParams2& rec = ex->record();
  setError(rec, kTextNotApplied);
  std::memcpy(&ex->m_input, &rec, sizeof ex->m_input);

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

bool HostExchange::anyHostAlive() const {
  return std::any_of(m_candidates.begin(), m_candidates.end(), [](const ProcessWatch& w) { return w.alive(); });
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
  // What is at the record's names: the host's record (m_host set), another
  // program's (its process id, or 1 when not asked), one nobody maps (0),
  // or none (-1).
  const auto look = [this](bool askWhose) -> long {
    try {
      param = std::make_unique<ParamChannel>(m_names.param, 0);
    } catch (...) {
      return -1;
    }
    for (const ProcessWatch& candidate : m_candidates)
      if (mapsChannel(candidate, *param)) {
        m_host = candidate;
        return long(::getpid());
      }
    const long other = askWhose ? mapperOf(*param) : 1;
    param->detach();
    param.reset();
    return other;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.recordWaitMs);
  bool toldWaiting = false, unmappedBefore = false;
  for (;;) {
    const long found = look(!toldWaiting);
    if (m_host.active()) break;
    // A record there from the start that the host does not map is not this
    // run's: another host made the channels anew (the host keeps its own,
    // which the editor cannot reach), or nobody maps it, and the host that
    // made it has ended. Looked at twice, for a host still mapping what it
    // has just made.
    if (found >= 0 && !toldWaiting && (found > 0 || unmappedBefore)) {
      if (found == 0) {
        hostGone(options);
      } else {
        options.tell(QStringLiteral("the host record %1 is not the one this editor's host program made: another "
                                    "program (process %2) made the channels anew; nothing was edited")
                         .arg(where)
                         .arg(found));
        m_state = State::Failed;
      }
      return false;
    }
    unmappedBefore = found == 0;
    if (unmappedBefore && !toldWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A record that appears later is taken only once the host maps it
    // (another host's is not this run's to take); a host that ends
    // meanwhile ends the wait.
    if (!anyHostAlive()) {
      hostGone(options);
      return false;
    }
    // There but not to be opened (yet): a host may be making it.
    const bool there = found < 0 && present();
    if (found < 0 && !there && !toldWaiting) {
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
  return takeRecordLock(options);
}

bool HostExchange::takeRecordLock(const ClaimOptions& options) {
  const QString where = folderPath(m_names.param);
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

void HostExchange::hostGone(const ClaimOptions& options) {
  if (param) {
    param->detach();
    param.reset();
  }
  const int removed = removeLeftSegments();
  m_lock.release();
  options.tell(QStringLiteral("the host program%1 has ended before the editor took over the photo: nothing was "
                              "edited%2")
                   .arg(m_handedBy > 0 ? QStringLiteral(" (process %1)").arg(m_handedBy) : QString(),
                        removed > 0 ? QStringLiteral(", the channels it left are removed") : QString()));
  m_state = State::HostGone;
}

int HostExchange::removeLeftSegments() {
  KVIPCFd dir(KVIPCFolder::open(false));
  if (!dir) return 0;
  // Only files that no other process maps: a host that runs keeps its own.
  const std::map<FileId, long> mapped = filesMappedElsewhere();
  int removed = 0;
  for (const char* name : {m_names.param, m_names.plane[0], m_names.plane[1], m_names.plane[2], m_names.profile,
                           m_names.preset})
    for (const std::string& file : {std::string(name), std::string(name) + KV_IPC_INFO_SUFFIX}) {
      struct stat st;
      if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (mapped.count(FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)})) continue;
      if (::unlinkat(dir.get(), file.c_str(), 0) == 0) ++removed;
    }
  return removed;
}

void HostExchange::refuseBusy(const ClaimOptions& options) {
  const KVIPCLockNote note = m_lock.note();
  const bool heldByParent = note.holder > 0 && note.holder == long(::getppid());
  const QString holder = note.holder > 0 ? QStringLiteral(" (process %1)").arg(note.holder) : QString();
  const QString text = heldByParent
                           ? QStringLiteral("not applied: the host program holds the exchange's lock and did not hand "
                                            "it to the editor")
                           : QStringLiteral("not applied: another editor run holds the host exchange%1").arg(holder);
  // Only a record this run's host maps is told, and not the one the holder
  // works on or one another editor has locked.
  bool told = false;
  try {
    ParamChannel rec(m_names.param, 0);
    uint64_t device = 0, inode = 0;
    const bool holders = note.hasRecord() && rec.dataIdentity(device, inode) && device == note.recordDevice &&
                         inode == note.recordInode;
    const bool hosts = std::any_of(m_candidates.begin(), m_candidates.end(),
                                   [&rec](const ProcessWatch& w) { return mapsChannel(w, rec); });
    if (hosts && !holders && rec.getCount() >= 1 && rec.verifyMem() == 0 && rec.lock() == 0) {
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

template <class Channel>
void HostExchange::requireHost(std::unique_ptr<Channel>& channel, const char* name) const {
  if (mapsChannel(m_host, *channel)) return;
  // Left as it is at its names, its lock untouched.
  channel->detach();
  channel.reset();
  throw std::runtime_error("not applied: the host program (process " + std::to_string(m_host.pid()) +
                           ") does not hold the channel " + name +
                           ": another host program made the channels anew");
}

void HostExchange::openTheRest(const ClaimOptions& options) {
  // Each channel is checked before its lock or its data is touched.
  try {
    for (int c = 0; c < 3; ++c) {
      planes[c] = std::make_unique<ByteChannel>(m_names.plane[c], 0);
      requireHost(planes[c], m_names.plane[c]);
    }
    for (int c = 0; c < 3; ++c)
      if (!lockWithin(*planes[c], options.lockTimeoutMs)) throw kTextLockTimeout;
  } catch (...) {
    planesFailure = std::current_exception();
    return;
  }
  try {
    profile = std::make_unique<ByteChannel>(m_names.profile, 0);
    requireHost(profile, m_names.profile);
  } catch (...) {
    profileFailure = std::current_exception();
    return;
  }
  if (m_input.hasPreset == 0) return;
  try {
    preset = std::make_unique<TextChannel>(m_names.preset, 0);
    requireHost(preset, m_names.preset);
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
