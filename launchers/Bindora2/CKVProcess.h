#pragma once
// The launcher's child process: started with fork and execv, polled with
// waitpid.

class CKVProcess {
 public:
  CKVProcess() = default;
  ~CKVProcess() = default;

  // Forks and, in the child, executes `path` with `argv` (null-terminated;
  // built by the caller before the call). The child runs nothing but
  // execv and, when that fails, a write of errno to a pipe that the exec
  // would have closed and _exit(127): the launcher has Qt threads, and
  // nothing else is safe between fork and exec. 1 once the child runs the
  // program, 0 when fork or exec failed (`error` says why; a child whose
  // exec failed has been reaped).
  int launch(const char* path, char** argv);

  // True while the child still runs: waitpid with WNOHANG returned 0. Its
  // end (reaped, status filled), an error of waitpid, and no child at all
  // give false.
  bool checkAlive();

  int pid = -1;    // from fork; -1 before a launch and when fork failed
  int status = 0;  // filled by waitpid once the child is reaped
  int error = 0;   // errno of a failed fork or exec
  bool reaped = false;  // the child has ended and status holds how
};
