#pragma once
// What host mode learns about other processes from /proc: whether one still
// runs, and which files it has mapped. A host keeps every channel it made
// mapped until the editor has ended, so a segment the editor's own host
// does not map is another program's (a second host may have made the
// channels anew under the same names), and a segment nobody maps is left
// from a host that has ended.

#include <cstdint>
#include <map>

namespace kvhost {

// A file by device and inode.
struct FileId {
  uint64_t device = 0, inode = 0;

  bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// Whether a process runs, by its id and start time (so a new process that
// got the id of an ended one is not taken for it).
class ProcessWatch {
 public:
  ProcessWatch() = default;
  // Active only for a running process above 1 (init is nobody's host).
  explicit ProcessWatch(long pid);
  long pid() const { return m_pid; }
  bool active() const { return m_pid > 0; }
  // False once the process has ended (a process that has ended but whose
  // parent has not yet collected it counts as ended).
  bool alive() const;
  // Whether the process has the file mapped: 1 yes, 0 no (also once it has
  // ended), -1 its maps cannot be read.
  int maps(const FileId& file) const;

 private:
  long m_pid = 0;
  unsigned long long m_start = 0;
};

// The files that processes other than this one have mapped, each with one
// of those processes (only processes whose maps can be read count).
std::map<FileId, long> filesMappedElsewhere();

}  // namespace kvhost
