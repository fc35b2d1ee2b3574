#ifndef KVTRACE_C_H
#define KVTRACE_C_H
/*
 * Trace files and the C-level trace.
 *
 * One writer opens every trace file: the editor's trace dump and the
 * C-level trace below. A trace file is opened write-only with
 * O_CREAT | O_NOFOLLOW and mode 0600, so a symbolic link planted in its
 * place is never followed; it must be a regular file of the effective user,
 * and wider rights are narrowed to 0600 before anything is written.
 * Truncation happens only after those checks.
 *
 * The C-level trace acts only while the environment variable KVTRACE is
 * set. It writes "kvtrace.txt" in a per-user folder:
 *   <cache>/VeltoLabs/kvtrace/kvtrace.txt
 * where <cache> is XDG_CACHE_HOME when it is an absolute path, otherwise
 * the home folder's ".cache" (HOME, or the password database). Missing
 * levels are created with mode 0700; the two folders below <cache> are
 * opened without following links and must belong to the effective user.
 * Each call opens, writes one line with one write and closes the file;
 * nothing is kept between calls. The file is plain C so that other
 * programs (the photo-library plug-in) can build it on their own.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How a trace file is opened. */
enum {
  KV_TRACE_APPEND = 1,  /* keep the contents, write at the end */
  KV_TRACE_TRUNCATE = 2 /* empty the file first */
};

/* Opens the trace file at path (relative to dirfd, or AT_FDCWD) for
 * writing. Returns a descriptor, or -1 with errno set: ELOOP for a link,
 * EINVAL for a path that is not a regular file, EPERM for a file of
 * another user. */
int kvTraceFileOpenAt(int dirfd, const char* path, int how);
int kvTraceFileOpen(const char* path, int how);

/* Writes all size bytes; 0, or -1 with errno set. */
int kvTraceFileWrite(int fd, const void* data, size_t size);

/* The per-user trace folder and file paths (no folder is created).
 * 0, or -1 when no home folder is known or buf is too small. */
int kvTraceUserFolderPath(char* buf, size_t size);
int kvTraceUserFilePath(char* buf, size_t size);

/* Opens the per-user "kvtrace.txt", creating the folder when missing.
 * A descriptor, or -1 with errno set. */
int kvTraceUserFileOpen(int how);

/* One line per call: the tag, " - ", the value, "\n". 0 when KVTRACE is
 * unset or the file cannot be opened; -1 when the line could not be
 * written; else the result of closing the file (0, or -1). */
int kvTracePointer(const char* tag, const void* value); /* "%s - %p\n" */
int kvTraceDouble(const char* tag, double value);       /* "%s - %e\n" */
int kvTraceText(const char* tag, const char* value);    /* "%s - %s\n" */
int kvTraceInt(const char* tag, int value);             /* "%s - %d\n" */

/* Starts the trace file afresh with a header of system information
 * (11 lines). Results as above. */
int KVTRACE_INIT(const char* tag);

#ifdef __cplusplus
} /* extern "C" */

inline int KVTRACE(const char* tag, const void* value) { return kvTracePointer(tag, value); }
inline int KVTRACE(const char* tag, double value) { return kvTraceDouble(tag, value); }
inline int KVTRACE(const char* tag, const char* value) { return kvTraceText(tag, value); }
inline int KVTRACE(const char* tag, int value) { return kvTraceInt(tag, value); }
#else
/* C callers pick the form by the value's type. */
#define KVTRACE(tag, value)                                                                      \
  _Generic((value), char*: kvTraceText, const char*: kvTraceText, double: kvTraceDouble,        \
           float: kvTraceDouble, int: kvTraceInt, default: kvTracePointer)(tag, value)
#endif

#endif /* KVTRACE_C_H */
