#include "CKVProcess.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int CKVProcess::launch(const char* path, char** argv) {
  const pid_t child = fork();
  if (child == 0) {
    execv(path, argv);
    _exit(127);
  }
  pid = child;
  return child > 0 ? 1 : 0;
}

bool CKVProcess::checkAlive() {
  // waitpid(-1) would reap any child of the process and waitpid(0) any of
  // its group: without a child of our own there is nothing to wait for.
  if (pid <= 0) return false;
  return waitpid(pid, &status, WNOHANG) == 0;
}
