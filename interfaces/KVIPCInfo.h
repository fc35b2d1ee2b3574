#pragma once
// Layout of a shared-memory channel as the host and the editor both see it:
// a 32-byte header segment (named by the channel name followed by "Info")
// with the element count and a cross-process recursive lock, and a data
// segment holding the elements followed by 16 guard bytes of value 8.

#include <stddef.h>
#include <stdint.h>

#define KV_IPC_INFO_SUFFIX "Info"
#define KV_IPC_GUARD_BYTES 16
#define KV_IPC_GUARD_VALUE 8

/* Channel result codes. */
#define KV_IPC_NO_HEADER (-1001)   /* no header mapped */
#define KV_IPC_NOT_OWNER (-1002)   /* unlock by a process or thread not holding the lock */
#define KV_IPC_OPEN_FAILED (-1004) /* a segment is missing or not accessible */
#define KV_IPC_GUARD_DAMAGED (-1005)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KVIPCInfo {
  uint64_t count;       /* element count */
  uint32_t lockWord;    /* 0 free, 1 taken; changed only by compare-and-swap */
  uint32_t recursion;   /* owner's recursion count */
  int32_t ownerPid;     /* 0 when free */
  uint32_t padding;
  uint64_t ownerThread; /* owner's POSIX thread handle, 0 when free */
} KVIPCInfo;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KVIPCInfo) == 32, "KVIPCInfo layout");
static_assert(offsetof(KVIPCInfo, lockWord) == 8, "KVIPCInfo layout");
static_assert(offsetof(KVIPCInfo, recursion) == 12, "KVIPCInfo layout");
static_assert(offsetof(KVIPCInfo, ownerPid) == 16, "KVIPCInfo layout");
static_assert(offsetof(KVIPCInfo, ownerThread) == 24, "KVIPCInfo layout");
#endif
