#include "CKVProcess.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int CKVProcess::launch(const char* path, char** argv) {
  error = 0;
  reaped = false;
  // Closed by a successful exec; a failed one writes its errno first.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return 0;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(path, argv);
    const int why = errno;
    (void)!write(report[1], &why, sizeof why);
    _exit(127);
  }
  if (child < 0) error = errno;
  close(report[1]);
  pid = child;
  if (child > 0) {
    int why = 0;
    ssize_t got;
    while ((got = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof why)) {
      error = why;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(report[0]);
  return child > 0 && error == 0 ? 1 : 0;
}

bool CKVProcess::checkAlive() {
  // waitpid(-1) would reap any child of the process and waitpid(0) any of
  // its group: without a child of our own there is nothing to wait for.
  if (pid <= 0) return false;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  if (got == pid) reaped = true;
  return got == 0;
}
