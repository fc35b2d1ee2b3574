#include "KVScriptEngineRoom.h"

#include <QCoreApplication>
#include <QString>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int64_t kMegabyte = int64_t(1) << 20;

// The soft limit of resource in bytes, or -1 without one.
int64_t limitOf(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return int64_t(limit.rlim_cur);
}

// The process's mapped bytes; 0 when they cannot be read.
int64_t mappedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long pages = 0;
  const bool ok = std::fscanf(f, "%lld", &pages) == 1;
  std::fclose(f);
  return ok ? int64_t(pages) * int64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// True when bytes of writable address space can be reserved now (nothing is
// committed, and the reservation is given back at once).
bool canReserve(int64_t bytes) {
  void* p = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  ::munmap(p, size_t(bytes));
  return true;
}

}  // namespace

KVScriptEngineRoom::KVScriptEngineRoom() {
  // The pool is the process's, made with its first engine: later engines
  // reserve nothing more.
  static std::atomic<bool> poolMade{false};
  if (poolMade) return;
  const int64_t addressLimit = limitOf(RLIMIT_AS);
  if ((addressLimit >= 0 || limitOf(RLIMIT_DATA) >= 0) && !canReserve(kPoolBytes + kMarginBytes)) {
    const int64_t left = addressLimit >= 0 ? std::max<int64_t>(0, addressLimit - mappedBytes()) : -1;
    const QString reason =
        left >= 0 ? QCoreApplication::translate("KVScriptEngineRoom",
                                                "not enough memory for the effect scripts: their engine needs %1 MB "
                                                "of address space, and the limit of this process (ulimit -v) "
                                                "leaves %2 MB")
                        .arg((kPoolBytes + kMarginBytes) / kMegabyte)
                        .arg(left / kMegabyte)
                  : QCoreApplication::translate("KVScriptEngineRoom",
                                                "not enough memory for the effect scripts: their engine needs %1 MB "
                                                "of address space, more than the data limit of this process "
                                                "(ulimit -d) leaves")
                        .arg((kPoolBytes + kMarginBytes) / kMegabyte);
    throw KVOutOfMemory(reason.toStdString());
  }
  poolMade = true;
}
