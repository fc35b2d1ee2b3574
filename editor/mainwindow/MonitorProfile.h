#pragma once
// The colour profile of the display, read for the processing handle before
// screen images are made. The display's profile is the ICC file named by the
// setting kvMonitorProfileKey (written by the preferences); without that
// setting the display is taken to be sRGB.

// Setting that holds the path of the display's ICC profile file.
constexpr const char kvMonitorProfileKey[] = "MONITOR_PROFILE";

// Length in bytes of the display's ICC profile, with *profile pointing at
// its bytes; 0 with *profile null when there is none (a missing, unreadable
// or unusable file, with a trace line saying why). The bytes belong to this
// function and stay valid until its next call. The point (x, y) names the
// display in global coordinates; one profile serves every display.
int kvGetMonitorIccProfile(void** profile, int x, int y);
