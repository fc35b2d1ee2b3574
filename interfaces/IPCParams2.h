#pragma once
// The host exchange: the names of its six shared-memory channels and the
// host record IPCParams2 that travels in the parameter channel. The host
// writes the input fields before it starts the editor; the editor writes the
// result, the error text and the applied parameter block before it ends.

#include <stddef.h>
#include <stdint.h>

#include "KVIPCInfo.h"
#include "piParam.h"

/* Channel names (element type, count the host creates with). */
#define KV_IPC_PARAM "__veltoAmbrel_param"   /* IPCParams2, 1 */
#define KV_IPC_PLANE0 "__veltoAmbrel_plane0" /* unsigned char, bytes of plane 0 (red) */
#define KV_IPC_PLANE1 "__veltoAmbrel_plane1" /* unsigned char, bytes of plane 1 (green) */
#define KV_IPC_PLANE2 "__veltoAmbrel_plane2" /* unsigned char, bytes of plane 2 (blue) */
#define KV_IPC_SRCICC "__veltoAmbrel_srcIcc" /* unsigned char, profile bytes, at least 1 */
#define KV_IPC_XCHGPRESET "__veltoAmbrel_xchgPreset" /* char, path length + 1 */

/* The exchange's lock: a file beside the segments on which one run at a
   time holds an exclusive flock(), the editor from its start to its end. A
   host takes it before it creates the channels (waiting while another run
   holds it) and leaves its descriptor open in the editor it starts, which
   then holds the lock with it; the host gives it back after it has read the
   result and removed its channels. An editor that finds the lock held by
   another run ends without touching that run's segments. */
#define KV_IPC_LOCK "__veltoAmbrel.lock"

/* What a host does, in this order:
   1. Take the exchange's lock: open KV_IPC_LOCK in the channel folder and
      flock(LOCK_EX) it, waiting while another run holds it. Keep the
      descriptor open, without FD_CLOEXEC, across the start of the editor;
      a host that does not start the editor as its own child writes
      "holder=<its pid> host=<its pid>\n" into the file, so the editor
      knows its host.
   2. Create every channel and fill it: the record (count 1), the three
      planes, the profile channel (at least 1 byte, also without a
      profile) and, with a preset, the preset channel. Leave the guard
      bytes as creation wrote them.
   3. Preset the record's result to KV_IPC_RESULT_ERROR (2) with a text of
      the host's own ("not applied"). An editor that ends before it has
      taken the record over (it did not start, was killed, or found the
      channels replaced by another host's) then leaves a failure, never
      result 0 over planes it did not process.
   4. Start the editor without arguments. Hold none of the channels' own
      locks, and keep every channel mapped, header and data, until the
      editor has ended: the editor works only on segments its host maps,
      so segments another host made anew under the same names are never
      read or written.
   5. Wait until the editor has ended and read its exit status. 0: the
      result is applied (result 0): read the planes and the parameter
      block through the host's own mappings. Anything else: nothing was
      applied, the planes are no result; the record's result says why (1
      cancelled, 2 failed with errText, 17 a script stopped).
   6. Remove the channels, then give the lock back.
   An editor that finds its host gone before it has taken the photo over
   removes the channels that host left and ends; one whose host ends while
   its window is open closes it. */

/* IPCParams2.result */
#define KV_IPC_RESULT_APPLIED 0
#define KV_IPC_RESULT_CANCELLED 1
#define KV_IPC_RESULT_ERROR 2
/* An effect script was stopped at its time or memory limit (the script's own
   code); errText says which script and why. */
#define KV_IPC_RESULT_SCRIPT_STOPPED 17

/* IPCParams2.imageType: the host image's sample depth. The planes always
   hold 16-bit samples in 0..32767. */
#define KV_IPC_IMAGE_8BIT 1
#define KV_IPC_IMAGE_16BIT 2

#define KV_IPC_ERRTEXT_SIZE 258

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IPCParams2 {
  uint8_t runMode;  /* host: 0 apply without a window, else show it (also the pre-processing type) */
  uint8_t result;   /* editor: KV_IPC_RESULT_* */
  char errText[KV_IPC_ERRTEXT_SIZE]; /* editor: zero-terminated, when result is 2 or 17 */
  int32_t width;    /* host: pixels */
  int32_t height;   /* host: pixels */
  int32_t reserved0;
  int32_t rowBytes; /* host: row length of each plane in bytes */
  int32_t imageType; /* host: KV_IPC_IMAGE_* */
  uint8_t reserved1[8];
  int32_t isGrey;    /* host: 1 when the host image has a single channel */
  int32_t iccSize;   /* host: valid bytes in the profile channel; <= 0 no profile */
  int32_t hasPreset; /* host: not 0 when a preset path waits in the preset channel */
  int32_t reserved2;
  piParam params;    /* host in, editor out (result 0) */
} IPCParams2;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(IPCParams2) == 1560, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, result) == 1, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, errText) == 2, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, width) == 260, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, height) == 264, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, rowBytes) == 272, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, imageType) == 276, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, isGrey) == 288, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, iccSize) == 292, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, hasPreset) == 296, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, params) == 304, "IPCParams2 layout");
#endif
