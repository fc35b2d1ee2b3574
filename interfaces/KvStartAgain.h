#pragma once
// For programs' pre-initialisers that start the program again at once with
// entries added to its environment, before any shared library's set-up reads
// it. They run before the C library is set up: nothing here allocates.

#include <unistd.h>

#include <cstring>

// The value of the environment entry that begins with prefix, or null.
inline const char* kvStartEntry(char** envp, const char* prefix) {
  const size_t n = std::strlen(prefix);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, prefix, n) == 0) return *e + n;
  return nullptr;
}

// True when the program runs under valgrind, which a new start would leave.
inline bool kvStartUnderValgrind(char** envp) {
  const char* preload = kvStartEntry(envp, "LD_PRELOAD=");
  return preload && std::strstr(preload, "vgpreload");
}

// Runs the file /proc/self/exe points to (not the link itself, so that the
// process keeps its own name) with argv and envp followed by the entries of
// added (null-terminated). Returns only when that cannot be done.
inline void kvStartAgain(char** argv, char** envp, char* const* added) {
  static char* env[4096];
  size_t k = 0;
  for (char** e = envp; *e; ++e) {
    if (k + 1 >= sizeof env / sizeof env[0]) return;
    env[k++] = *e;
  }
  for (char* const* a = added; *a; ++a) {
    if (k + 1 >= sizeof env / sizeof env[0]) return;
    env[k++] = *a;
  }
  env[k] = nullptr;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  execve(self, argv, env);
}
