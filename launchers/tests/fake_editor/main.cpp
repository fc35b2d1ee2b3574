// fake_editor: stands in for an editor application in the launcher tests.
// Started as "<path> -i <image>", it
//   - writes its argument vector to $KV_FAKE_EDITOR_RECORD (each argument
//     followed by a NUL byte; written to a temporary file and renamed, so a
//     reader sees all of it or nothing),
//   - with $KV_FAKE_EDITOR_SAVE set, saves the image as the editor does: a
//     new file beside it renamed over it, dated at least a second after the
//     old one,
//     ("inplace": writes into the image itself as the editor does where a
//     rename would cut the photo's links: under an exclusive lock, dated
//     forward at once, and with $KV_FAKE_EDITOR_WRITE_HOLD set keeps the lock
//     until that file exists, its step "writing" meanwhile),
//   - with $KV_FAKE_EDITOR_HOLD set, waits until that file exists (two
//     minutes at most) before it ends,
//   - ends with status $KV_FAKE_EDITOR_EXIT (0 when unset), or with
//     $KV_FAKE_EDITOR_SIGNAL set is ended by that signal,
//   - with $KV_FAKE_EDITOR_STATE set, keeps in that file the step it has
//     reached and its process id: "started <pid>", then "saved <pid>", then
//     "ending <pid>" just before it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool writeWhole(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp-fake-editor";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << data)) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool save(const std::string& image) {
  struct stat before;
  if (::stat(image.c_str(), &before) != 0) return false;
  std::ifstream in(image, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!writeWhole(image, data + "\nedited by fake_editor\n")) return false;
  // A coarse file-system clock could give the new file the old date.
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {now, now};
  if (now.tv_sec < before.st_mtim.tv_sec + 1) times[0] = times[1] = {before.st_mtim.tv_sec + 1, 0};
  return ::utimensat(AT_FDCWD, image.c_str(), times, 0) == 0;
}

void hold(const char* release) {
  for (int i = 0; i < 12000 && ::access(release, F_OK) != 0; ++i) ::usleep(10000);
}

void state(const char* step) {
  if (const char* file = std::getenv("KV_FAKE_EDITOR_STATE"))
    writeWhole(file, std::string(step) + " " + std::to_string(::getpid()) + "\n");
}

bool saveInPlace(const std::string& image) {
  const int fd = ::open(image.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
  struct stat before;
  const std::string half = "\nedited ";
  bool ok = ::fstat(fd, &before) == 0 && ::write(fd, half.data(), half.size()) == ssize_t(half.size());
  const struct timespec later = {before.st_mtim.tv_sec + 2, 0};
  const struct timespec times[2] = {later, later};
  ok = ok && ::futimens(fd, times) == 0;
  if (const char* release = std::getenv("KV_FAKE_EDITOR_WRITE_HOLD")) {
    state("writing");
    hold(release);
  }
  const std::string rest = "in place by fake_editor\n";
  ok = ok && ::write(fd, rest.data(), rest.size()) == ssize_t(rest.size()) && ::futimens(fd, times) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  state("started");
  if (const char* record = std::getenv("KV_FAKE_EDITOR_RECORD")) {
    std::string data;
    for (int i = 0; i < argc; ++i) data += std::string(argv[i]) + '\0';
    if (!writeWhole(record, data)) return 3;
  }
  if (const char* how = std::getenv("KV_FAKE_EDITOR_SAVE")) {
    const bool inPlace = std::string(how) == "inplace";
    if (argc < 3 || !(inPlace ? saveInPlace(argv[2]) : save(argv[2]))) return 4;
    state("saved");
  }
  if (const char* release = std::getenv("KV_FAKE_EDITOR_HOLD")) hold(release);
  state("ending");
  if (const char* sig = std::getenv("KV_FAKE_EDITOR_SIGNAL")) {
    ::signal(std::atoi(sig), SIG_DFL);
    ::raise(std::atoi(sig));
  }
  const char* status = std::getenv("KV_FAKE_EDITOR_EXIT");
  return status ? std::atoi(status) : 0;
}
