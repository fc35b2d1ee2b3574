#pragma once
// Host mode: a host's filter plug-in has put the image planes, the geometry,
// a parameter block, the source profile and possibly a preset path into the
// named shared-memory channels. The editor opens and locks them, checks the
// record against the channels it really got, runs the main window on the
// host's planes in place, and writes the result code, an error text and the
// applied parameter block back into the record.

#include <QString>

#include <cstdint>

#include "IPCParams2.h"
#include "KvHostExchange.h"
#include "KvRunWindow.h"

namespace kvhost {

// Element counts of the channels the editor opened.
struct ChannelSizes {
  uint64_t plane[3] = {0, 0, 0};  // bytes
  uint64_t profile = 0;           // bytes
};

// Whether the record's geometry fits the planes: width and height above 0,
// a row length of at least 2 x width bytes and planes of at least row length
// x height bytes each (all in 64 bits). why gets the first violation.
bool geometryFits(const IPCParams2& record, const ChannelSizes& sizes, QString* why);

// Whether the record's profile size fits the profile channel (a size of 0
// or less asks for no profile).
bool profileFits(const IPCParams2& record, const ChannelSizes& sizes, QString* why);

// Why the host's colour profile (size bytes) cannot serve the screen
// images: not an ICC profile, not RGB, or nothing converts from it; empty
// when it can, and for a size of 0 or less.
QString profileProblem(const unsigned char* data, int size);

// Whether a preset channel's count characters hold a terminating zero.
bool presetIsTerminated(const char* text, uint64_t count);

// The window's mode code for the record's image type and grey flag: 16, 32,
// 17 or 33; 0 for an image type other than 1 or 2.
int modeCodeFor(int imageType, int greyFlag);

// Runs host mode on the exchange claimed at the program's start; the exit
// status: 0 when the result is applied (record result 0), 255 when nothing
// was (cancelled, a failure; the record says which and why). With a window
// shown, a host program that ends meanwhile ends the run: one line on
// stderr, the window closed, the segments removed.
int run(const KvRunEnv& env, HostExchange& exchange);

// Claims the exchange under the names, then runs host mode on it (what
// the program does, with the claim's lines going to the trace).
int run(const KvRunEnv& env, const ChannelNames& names = ChannelNames());

}  // namespace kvhost
