/* Trace-file writer and the C-level trace (see kvtrace_c.h). */

#ifndef _DEFAULT_SOURCE
#define _DEFAULT_SOURCE /* openat, mkdirat, fchmod, getpwuid_r under strict -std=c11 */
#endif

#include "kvtrace_c.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

/* Writes short text records to one trace file per user, kept under the user's cache folder, while
   the environment variable KVTRACE is set. Each trace call stands alone: it walks down the folders
   by descriptor, opens and checks the file, formats the record in memory, writes it and closes, so
   no open file is shared between calls. KVTRACE_INIT empties the file and writes a header, while
   the other trace calls append, so it belongs before them. The open and write functions underneath
   do not look at KVTRACE. A trace call returns 0 when tracing is off or the file cannot be opened,
   and nonzero only when formatting, writing or closing fails. */
static const char kTraceFolderLevel1[] = "VeltoLabs";
static const char kTraceFolderLevel2[] = "kvtrace";
static const char kTraceFileName[] = "kvtrace.txt";

/* ---- the one writer ---------------------------------------------------- */

static void closeKeepErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

/* The checks run on the open descriptor, not on the path, so the file that was checked is the one
   returned. The caller owns the descriptor; on failure the result is -1 with errno set. O_NOFOLLOW
   covers only the last part of the path, so the folders above it are the caller's concern. */
int kvTraceFileOpenAt(int dirfd, const char* path, int how) {
  if (!path || (how != KV_TRACE_APPEND && how != KV_TRACE_TRUNCATE)) {
    errno = EINVAL;
    return -1;
  }
  /* O_NONBLOCK keeps a FIFO planted in the file's place from blocking the
   * open; it is refused below and cleared for the regular file. */
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  /* With O_APPEND the kernel moves to the end of the file at each write, so records from several
     processes do not overwrite each other. */
  if (how == KV_TRACE_APPEND) flags |= O_APPEND;
  const int fd = openat(dirfd, path, flags, 0600);
  if (fd < 0) return -1;

  struct stat st;
  if (fstat(fd, &st) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  /* A FIFO without a reader already fails in openat; one with a reader, or a device, is turned
     away here. errno is set after close, which could change it. */
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  /* The mode given to openat counts only for a new file and is narrowed by the file-creation mask.
     An existing file of mode 0644, for example, is brought to 0600 here. */
  if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  /* Emptying waits until all checks have passed; O_TRUNC in the open would already have cleared a
     file that is then refused. */
  if (how == KV_TRACE_TRUNCATE && ftruncate(fd, 0) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  return fd;
}

int kvTraceFileOpen(const char* path, int how) { return kvTraceFileOpenAt(AT_FDCWD, path, how); }

/* Continues after short writes until everything is out; size 0 succeeds without a write. After -1
   a first part of the data may already be in the file. */
int kvTraceFileWrite(int fd, const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      /* EINTR means that no byte of this write was transferred, so repeating it duplicates
         nothing. */
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

/* ---- the per-user folder ----------------------------------------------- */

static int isAbsolute(const char* p) { return p && p[0] == '/'; }

/* The cache folder: XDG_CACHE_HOME when absolute, else <home>/.cache. */
static int cacheFolderPath(char* buf, size_t size) {
  const char* xdg = getenv("XDG_CACHE_HOME");
  int n;
  if (isAbsolute(xdg)) {
    n = snprintf(buf, size, "%s", xdg);
  } else {
    const char* home = getenv("HOME");
    struct passwd pw;
    struct passwd* found = NULL;
    char pwbuf[4096];
    if (!isAbsolute(home)) {
      /* A user without an entry gives result 0 with found still NULL, so both are tested. The
         folder name points into pwbuf, which therefore has to live until the snprintf below. */
      if (getpwuid_r(geteuid(), &pw, pwbuf, sizeof pwbuf, &found) != 0 || !found ||
          !isAbsolute(found->pw_dir))
        return -1;
      home = found->pw_dir;
    }
    n = snprintf(buf, size, "%s/.cache", home);
  }
  /* snprintf returns the length it needed without the terminator: with size 10, nine characters
     fit, while a result of 10 means the text was cut. */
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

/* Only builds the text and creates nothing. With HOME=/home/u and no absolute XDG_CACHE_HOME it
   gives /home/u/.cache/VeltoLabs/kvtrace. */
int kvTraceUserFolderPath(char* buf, size_t size) {
  char cache[4096];
  if (!buf || cacheFolderPath(cache, sizeof cache) != 0) return -1;
  const int n = snprintf(buf, size, "%s/%s/%s", cache, kTraceFolderLevel1, kTraceFolderLevel2);
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

int kvTraceUserFilePath(char* buf, size_t size) {
  char folder[4096];
  if (!buf || kvTraceUserFolderPath(folder, sizeof folder) != 0) return -1;
  const int n = snprintf(buf, size, "%s/%s", folder, kTraceFileName);
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

/* One folder level below parent: created 0700 when missing, opened without
 * following a link, owned by the effective user; exclusive levels are also
 * brought to mode 0700. */
static int openFolderLevel(int parent, const char* name, int exclusive) {
  /* EEXIST is also reported for a plain file or a link of that name; the openat below refuses
     both. */
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  if (exclusive && (st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  return fd;
}

/* Opens the cache folder, creating it (0700) and missing parents. The
 * cache folder is in the user's own home area and may be a link. */
static int openCacheFolder(void) {
  char path[4096];
  if (cacheFolderPath(path, sizeof path) != 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  /* Only a missing folder leads to creation; other errors go straight to the caller. */
  if (fd >= 0 || errno != ENOENT) return fd;
  /* Ends the path at each slash in turn and creates that part: /home/u/.cache yields /home and
     /home/u here, and the whole path after the loop. Starting at path + 1 skips the root. */
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    *p = '/';
  }
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int kvTraceUserFileOpen(int how) {
  const int cache = openCacheFolder();
  if (cache < 0) return -1;
  const int level1 = openFolderLevel(cache, kTraceFolderLevel1, 0);
  /* The parent is closed before the result is tested, so success and failure share one close and
     errno still tells why the level failed. */
  closeKeepErrno(cache);
  if (level1 < 0) return -1;
  const int level2 = openFolderLevel(level1, kTraceFolderLevel2, 1);
  closeKeepErrno(level1);
  if (level2 < 0) return -1;
  const int fd = kvTraceFileOpenAt(level2, kTraceFileName, how);
  closeKeepErrno(level2);
  return fd;
}

/* ---- the C-level trace ------------------------------------------------- */

static int traceEnabled(void) { return getenv("KVTRACE") != NULL; }

static const char* orNull(const char* s) { return s ? s : "(null)"; }

/* Formats into a heap buffer; NULL when formatting or allocation fails. */
static char* formatText(size_t* len, const char* fmt, va_list ap) {
  va_list again;
  /* The measuring pass uses up ap, so the second pass needs its own copy. */
  va_copy(again, ap);
  const int n = vsnprintf(NULL, 0, fmt, ap);
  char* text = NULL;
  if (n >= 0 && (text = (char*)malloc((size_t)n + 1)) != NULL) {
    vsnprintf(text, (size_t)n + 1, fmt, again);
    *len = (size_t)n;
  }
  va_end(again);
  return text;
}

/* Writes one formatted text with one write and closes the file. */
static int writeAndClose(int fd, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  size_t len = 0;
  char* text = formatText(&len, fmt, ap);
  va_end(ap);
  /* A NULL text skips the write, but the descriptor is still closed below. */
  const int written = text && kvTraceFileWrite(fd, text, len) == 0;
  free(text);
  const int closed = close(fd);
  return written ? closed : -1;
}

static int traceOpenAppend(void) { return traceEnabled() ? kvTraceUserFileOpen(KV_TRACE_APPEND) : -1; }

int kvTracePointer(const char* tag, const void* value) {
  const int fd = traceOpenAppend();
  return fd < 0 ? 0 : writeAndClose(fd, "%s - %p\n", orNull(tag), value);
}

int kvTraceDouble(const char* tag, double value) {
  const int fd = traceOpenAppend();
  return fd < 0 ? 0 : writeAndClose(fd, "%s - %e\n", orNull(tag), value);
}

int kvTraceText(const char* tag, const char* value) {
  const int fd = traceOpenAppend();
  return fd < 0 ? 0 : writeAndClose(fd, "%s - %s\n", orNull(tag), orNull(value));
}

int kvTraceInt(const char* tag, int value) {
  const int fd = traceOpenAppend();
  return fd < 0 ? 0 : writeAndClose(fd, "%s - %d\n", orNull(tag), value);
}

/* A value cut to 32 bits, as the header prints its numbers. */
static int cut32(uint64_t v) { return (int)(int32_t)(uint32_t)v; }

/* The value of the first /proc/cpuinfo line whose key is one of keys,
 * without the line end; "" when there is none. */
static void cpuInfoValue(const char* const* keys, char* out, size_t size) {
  /* Set first, so that each early exit leaves a valid empty text. */
  out[0] = '\0';
  FILE* f = fopen("/proc/cpuinfo", "re");
  if (!f) return;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    char* colon = strchr(line, ':');
    if (!colon) continue;
    char* end = colon;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t')) --end;
    const size_t keyLen = (size_t)(end - line);
    int match = 0;
    /* Lengths must agree as well, so the key "cpu" does not match a "cpu MHz" line. The first
       matching line in the file wins, whatever the order of keys. */
    for (const char* const* k = keys; *k && !match; ++k)
      match = strlen(*k) == keyLen && strncmp(line, *k, keyLen) == 0;
    if (!match) continue;
    const char* v = colon + 1;
    while (*v == ' ' || *v == '\t') ++v;
    snprintf(out, size, "%s", v);
    out[strcspn(out, "\r\n")] = '\0';
    break;
  }
  fclose(f);
}

/* Processor clock in Hz from the "cpu MHz" line; 0 when unknown. */
static uint64_t cpuFrequencyHz(void) {
  static const char* const keys[] = {"cpu MHz", NULL};
  char text[64];
  cpuInfoValue(keys, text, sizeof text);
  const double mhz = strtod(text, NULL);
  /* An empty text parses as 0 and gives 0. Adding 0.5 rounds to the nearest Hz: 2400.125 MHz
     becomes 2400125000. */
  return mhz > 0 ? (uint64_t)(mhz * 1e6 + 0.5) : 0;
}

static uint64_t pagesBytes(int pagesName) {
  /* sysconf gives -1 for an unknown value, which ends as 0 bytes. Both factors are widened before
     multiplying. */
  const long pages = sysconf(pagesName);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? (uint64_t)pages * (uint64_t)pageSize : 0;
}

int KVTRACE_INIT(const char* tag) {
  if (!traceEnabled()) return 0;
  const int fd = kvTraceUserFileOpen(KV_TRACE_TRUNCATE);
  if (fd < 0) return 0;

  struct utsname un;
  /* Zeroed fields print as empty texts when uname fails. */
  if (uname(&un) != 0) memset(&un, 0, sizeof un);
  static const char* const modelKeys[] = {"model name", "Model", "Hardware", "cpu model", "cpu", NULL};
  char model[256];
  cpuInfoValue(modelKeys, model, sizeof model);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);

  return writeAndClose(fd,
                       "%s new session\n"
                       "System Information\n"
                       "==================\n"
                       "Processor Architecture: %s\n"
                       "Model: %s\n"
                       "OS Release: %s\n"
                       "Number of CPUs: %d\n"
                       "CPU Frequency: %d\n"
                       "Physical Memory: %d\n"
                       "Physical Memory: %d\n"
                       "==================\n",
                       orNull(tag), un.machine, model, un.release, cpus > 0 ? cut32((uint64_t)cpus) : 0,
                       cut32(cpuFrequencyHz()), cut32(pagesBytes(_SC_PHYS_PAGES)),
                       cut32(pagesBytes(_SC_AVPHYS_PAGES)));
}
