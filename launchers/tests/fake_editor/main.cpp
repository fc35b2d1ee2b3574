// fake_editor: stands in for an editor application in the launcher tests.
// Started as "<path> -i <image>", it
//   - writes its argument vector to $KV_FAKE_EDITOR_RECORD (each argument
//     followed by a NUL byte; written to a temporary file and renamed, so a
//     reader sees all of it or nothing),
//   - with $KV_FAKE_EDITOR_SAVE set, saves the image as the editor does: a
//     new file beside it renamed over it, dated at least a second after the
//     old one,
//   - with $KV_FAKE_EDITOR_HOLD set, waits until that file exists (two
//     minutes at most) before it ends,
//   - ends with status $KV_FAKE_EDITOR_EXIT (0 when unset),
//   - with $KV_FAKE_EDITOR_STATE set, keeps in that file the step it has
//     reached and its process id: "started <pid>", then "saved <pid>", then
//     "ending <pid>" just before it ends.
#include <fcntl.h>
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

}  // namespace

int main(int argc, char** argv) {
  state("started");
  if (const char* record = std::getenv("KV_FAKE_EDITOR_RECORD")) {
    std::string data;
    for (int i = 0; i < argc; ++i) data += std::string(argv[i]) + '\0';
    if (!writeWhole(record, data)) return 3;
  }
  if (std::getenv("KV_FAKE_EDITOR_SAVE")) {
    if (argc < 3 || !save(argv[2])) return 4;
    state("saved");
  }
  if (const char* release = std::getenv("KV_FAKE_EDITOR_HOLD")) hold(release);
  state("ending");
  const char* status = std::getenv("KV_FAKE_EDITOR_EXIT");
  return status ? std::atoi(status) : 0;
}
