#pragma once
// One shared-memory channel of the host exchange over elements of type T:
// a 32-byte header segment (count and a cross-process recursive lock) and a
// data segment (count elements, then 16 guard bytes of value 8). Segments
// are plain files in the folder of KVIPCFolder, mapped with mmap.
//
// A count other than 0 creates the channel (host side); 0 opens the host's
// channel (editor side). Destroying a channel unmaps it and removes both
// segment files, as long as their names still name this channel's files
// (another host may have made new segments under the same names since);
// mappings held elsewhere stay valid.

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "KVIPCInfo.h"
#include "KVIPCFolder.h"

// A mappable view of one open segment file for boost's mapped_region.
class KVIPCSegmentFile {
 public:
  KVIPCSegmentFile() = default;
  explicit KVIPCSegmentFile(int fd) : m_fd(fd) {}
  int fd() const { return m_fd.get(); }
  explicit operator bool() const { return bool(m_fd); }
  boost::interprocess::mapping_handle_t get_mapping_handle() const {
    boost::interprocess::mapping_handle_t h;
    h.handle = m_fd.get();
    h.is_xsi = false;
    return h;
  }

 private:
  KVIPCFd m_fd;
};

template <class T>
class CKVIPC {
 public:
  CKVIPC(const char* name, unsigned long count)
      : m_name(name ? name : ""), m_infoName(m_name + KV_IPC_INFO_SUFFIX), m_count(count) {
    if (count != 0)
      createSharedMem();
    else
      openSharedMem();
  }

  ~CKVIPC() {
    removeSegments();
    release();
  }

  CKVIPC(CKVIPC&& o) noexcept { take(o); }
  CKVIPC& operator=(CKVIPC&& o) noexcept {
    if (this != &o) {
      removeSegments();
      release();
      take(o);
    }
    return *this;
  }
  CKVIPC(const CKVIPC&) = delete;
  CKVIPC& operator=(const CKVIPC&) = delete;

  // Removes any segments of both names, creates both exclusively (files
  // 0600), sizes and maps them, writes the guard bytes, clears the header
  // and stores the count. Failures throw boost::interprocess's exception.
  unsigned long createSharedMem() {
    namespace bip = boost::interprocess;
    release();
    if (m_count == 0 || !KVIPCFolder::isValidSegmentName(m_name)) throwError(EINVAL);
    if (m_count > (std::numeric_limits<uint64_t>::max() - KV_IPC_GUARD_BYTES) / sizeof(T) ||
        m_count * sizeof(T) + KV_IPC_GUARD_BYTES > uint64_t(std::numeric_limits<off_t>::max()))
      throw bip::interprocess_exception(bip::error_info(bip::size_error));
    const uint64_t elementBytes = uint64_t(m_count) * sizeof(T);
    try {
      KVIPCFd dir(KVIPCFolder::open(true));
      if (!dir) throwError(errno);
      ::unlinkat(dir.get(), m_name.c_str(), 0);
      ::unlinkat(dir.get(), m_infoName.c_str(), 0);
      m_infoFile = createFile(dir.get(), m_infoName, sizeof(KVIPCInfo));
      m_dataFile = createFile(dir.get(), m_name, elementBytes + KV_IPC_GUARD_BYTES);
      m_infoRegion = bip::mapped_region(m_infoFile, bip::read_write, 0, sizeof(KVIPCInfo));
      m_dataRegion = bip::mapped_region(m_dataFile, bip::read_write, 0,
                                        size_t(elementBytes + KV_IPC_GUARD_BYTES));
      unsigned char* data = static_cast<unsigned char*>(m_dataRegion.get_address());
      std::memset(data + elementBytes, KV_IPC_GUARD_VALUE, KV_IPC_GUARD_BYTES);
      m_info = static_cast<KVIPCInfo*>(m_infoRegion.get_address());
      std::memset(m_info, 0, sizeof(KVIPCInfo));
      m_info->count = m_count;
      m_data = reinterpret_cast<T*>(data);
    } catch (...) {
      removeSegments();
      release();
      throw;
    }
    return m_count;
  }

  // Opens the header segment, then the data segment, maps both and takes
  // the count from the header. Any failure throws the integer -1004.
  void openSharedMem() {
    namespace bip = boost::interprocess;
    release();
    try {
      if (!KVIPCFolder::isValidSegmentName(m_name)) throw int(KV_IPC_OPEN_FAILED);
      KVIPCFd dir(KVIPCFolder::open(true));
      if (!dir) throw int(KV_IPC_OPEN_FAILED);
      m_infoFile = openFile(dir.get(), m_infoName);
      struct stat st;
      if (::fstat(m_infoFile.fd(), &st) != 0 || st.st_size < off_t(sizeof(KVIPCInfo)))
        throw int(KV_IPC_OPEN_FAILED);
      m_infoRegion = bip::mapped_region(m_infoFile, bip::read_write, 0, sizeof(KVIPCInfo));
      m_dataFile = openFile(dir.get(), m_name);
      m_dataRegion = bip::mapped_region(m_dataFile, bip::read_write);
      m_info = static_cast<KVIPCInfo*>(m_infoRegion.get_address());
      m_count = m_info->count;
      m_data = static_cast<T*>(m_dataRegion.get_address());
    } catch (...) {
      release();
      throw int(KV_IPC_OPEN_FAILED);
    }
  }

  // Non-blocking, recursive per process and thread: 0 acquired (again),
  // 1 held by another process or thread, -1001 no header.
  int lock() {
    if (!m_info) return KV_IPC_NO_HEADER;
    const int32_t pid = int32_t(::getpid());
    const uint64_t thread = uint64_t(::pthread_self());
    if (ownedBy(pid, thread)) {
      const uint32_t depth = __atomic_load_n(&m_info->recursion, __ATOMIC_RELAXED);
      if (depth == std::numeric_limits<uint32_t>::max()) throw boost::interprocess::lock_exception();
      __atomic_store_n(&m_info->recursion, depth + 1, __ATOMIC_RELAXED);
      return 0;
    }
    uint32_t expected = 0;
    if (!__atomic_compare_exchange_n(&m_info->lockWord, &expected, 1u, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
      return 1;
    __atomic_store_n(&m_info->ownerPid, pid, __ATOMIC_RELAXED);
    __atomic_store_n(&m_info->ownerThread, thread, __ATOMIC_RELAXED);
    __atomic_store_n(&m_info->recursion, 1u, __ATOMIC_RELAXED);
    return 0;
  }

  // Releases one level: 0, -1001 no header, -1002 the caller is not the
  // owner (nothing changes).
  int unlock() {
    if (!m_info) return KV_IPC_NO_HEADER;
    if (!ownedBy(int32_t(::getpid()), uint64_t(::pthread_self()))) return KV_IPC_NOT_OWNER;
    const uint32_t depth = __atomic_load_n(&m_info->recursion, __ATOMIC_RELAXED);
    if (depth > 1) {
      __atomic_store_n(&m_info->recursion, depth - 1, __ATOMIC_RELAXED);
      return 0;
    }
    __atomic_store_n(&m_info->recursion, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&m_info->ownerPid, int32_t(0), __ATOMIC_RELAXED);
    __atomic_store_n(&m_info->ownerThread, uint64_t(0), __ATOMIC_RELAXED);
    uint32_t expected = 1;
    __atomic_compare_exchange_n(&m_info->lockWord, &expected, 0u, false, __ATOMIC_RELEASE,
                                __ATOMIC_RELAXED);
    return 0;
  }

  T* getDataPtr() const { return m_data; }
  uint64_t getCount() const { return m_count; }

  // Process id of the lock's recorded owner; 0 when it is free or no
  // header is mapped.
  int32_t lockOwner() const {
    if (!m_info || __atomic_load_n(&m_info->lockWord, __ATOMIC_ACQUIRE) == 0) return 0;
    return __atomic_load_n(&m_info->ownerPid, __ATOMIC_RELAXED);
  }

  // Device and inode of the open data segment; false when none is open.
  bool dataIdentity(uint64_t& device, uint64_t& inode) const { return identity(m_dataFile, device, inode); }
  // The same of the open header segment.
  bool infoIdentity(uint64_t& device, uint64_t& inode) const { return identity(m_infoFile, device, inode); }

  // Bytes the data segment holds now (0 when none is open): what the
  // header's count must fit, with the guard bytes.
  uint64_t dataBytes() const {
    struct stat st;
    return m_dataFile && ::fstat(m_dataFile.fd(), &st) == 0 ? uint64_t(st.st_size) : 0;
  }

  // Unmaps and closes both segments and leaves them at their names (for a
  // run that must not end another run's exchange).
  void detach() noexcept {
    release();
    m_name.clear();
    m_infoName.clear();
  }

  // Removes both segment files now, under the rule of the destructor; the
  // mappings stay valid until the channel is destroyed.
  void removeNow() noexcept { removeSegments(); }

  // 0 when the 16 guard bytes behind the elements still hold 8; -1005 when
  // one changed or the data segment is shorter than the elements plus the
  // guard (also when it was cut after mapping).
  int verifyMem() const {
    if (!m_data) return KV_IPC_GUARD_DAMAGED;
    if (m_count > (std::numeric_limits<uint64_t>::max() - KV_IPC_GUARD_BYTES) / sizeof(T))
      return KV_IPC_GUARD_DAMAGED;
    const uint64_t elementBytes = m_count * sizeof(T);
    const uint64_t needed = elementBytes + KV_IPC_GUARD_BYTES;
    struct stat st;
    if (m_dataRegion.get_size() < needed || ::fstat(m_dataFile.fd(), &st) != 0 ||
        uint64_t(st.st_size) < needed)
      return KV_IPC_GUARD_DAMAGED;
    const unsigned char* guard = reinterpret_cast<const unsigned char*>(m_data) + elementBytes;
    for (int i = 0; i < KV_IPC_GUARD_BYTES; ++i)
      if (guard[i] != KV_IPC_GUARD_VALUE) return KV_IPC_GUARD_DAMAGED;
    return 0;
  }

 private:
  [[noreturn]] static void throwError(int err) {
    namespace bip = boost::interprocess;
    throw bip::interprocess_exception(bip::error_info(bip::native_error_t(err)));
  }

  static KVIPCSegmentFile createFile(int dir, const std::string& name, uint64_t bytes) {
    KVIPCSegmentFile f(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600));
    if (!f) throwError(errno);
    // The file-creation mask may have taken bits away.
    if (::fchmod(f.fd(), 0600) != 0 || ::ftruncate(f.fd(), off_t(bytes)) != 0) throwError(errno);
    return f;
  }

  static bool identity(const KVIPCSegmentFile& file, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (!file || ::fstat(file.fd(), &st) != 0) return false;
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    return true;
  }

  static KVIPCSegmentFile openFile(int dir, const std::string& name) {
    KVIPCSegmentFile f(::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!f) throw int(KV_IPC_OPEN_FAILED);
    return f;
  }

  bool ownedBy(int32_t pid, uint64_t thread) const {
    return __atomic_load_n(&m_info->ownerThread, __ATOMIC_RELAXED) == thread &&
           __atomic_load_n(&m_info->ownerPid, __ATOMIC_RELAXED) == pid;
  }

  // Unmaps and closes both segments.
  void release() noexcept {
    m_data = nullptr;
    m_info = nullptr;
    m_dataRegion = boost::interprocess::mapped_region();
    m_infoRegion = boost::interprocess::mapped_region();
    m_dataFile = KVIPCSegmentFile();
    m_infoFile = KVIPCSegmentFile();
  }

  // Deletes each segment file whose name still names the file this channel
  // has open; mappings stay valid. Called before release().
  void removeSegments() noexcept {
    if (!KVIPCFolder::isValidSegmentName(m_name)) return;
    try {
      KVIPCFd dir(KVIPCFolder::open(false));
      if (!dir) return;
      removeIfOurs(dir.get(), m_name, m_dataFile);
      removeIfOurs(dir.get(), m_infoName, m_infoFile);
    } catch (...) {
    }
  }

  static void removeIfOurs(int dir, const std::string& name, const KVIPCSegmentFile& file) noexcept {
    struct stat mine, there;
    if (!file || ::fstat(file.fd(), &mine) != 0) return;
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) ::unlinkat(dir, name.c_str(), 0);
  }

  void take(CKVIPC& o) noexcept {
    m_name = std::move(o.m_name);
    m_infoName = std::move(o.m_infoName);
    m_count = o.m_count;
    m_data = std::exchange(o.m_data, nullptr);
    m_info = std::exchange(o.m_info, nullptr);
    m_infoFile = std::move(o.m_infoFile);
    m_dataFile = std::move(o.m_dataFile);
    m_infoRegion.swap(o.m_infoRegion);
    m_dataRegion.swap(o.m_dataRegion);
    o.m_name.clear();
    o.m_infoName.clear();
    o.m_count = 0;
  }

  std::string m_name;      // data segment name (copied: callers may pass temporaries)
  std::string m_infoName;  // the name followed by "Info"
  uint64_t m_count = 0;
  T* m_data = nullptr;
  KVIPCInfo* m_info = nullptr;
  KVIPCSegmentFile m_infoFile, m_dataFile;
  boost::interprocess::mapped_region m_infoRegion, m_dataRegion;
};
