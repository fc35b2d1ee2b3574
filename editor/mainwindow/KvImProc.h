#pragma once
// The process-wide processing handle. Start-up creates one before any
// window and keeps it in gKvImProc_p for the whole run; it stores there the
// colour profile that came with the image. The image data and the views ask
// it for a colour-profile record whenever they convert an image for the
// screen; the handle then looks up the profile of the display under the
// widget (kvGetMonitorIccProfile). Beside it live the plain memory and
// progress callbacks with the signatures the imaging library and the filter
// engine expect.

#include <stddef.h>

#include "KVPImage.h"
#include "KVPSImage.h"

class QWidget;

class KvImProc {
 public:
  KvImProc();
  // Neither profile is owned.
  ~KvImProc();
  KvImProc(const KvImProc&) = delete;
  KvImProc& operator=(const KvImProc&) = delete;

  // Re-reads the profile of the display under the widget's top-left corner.
  void setup(QWidget* widget);
  // setup, then the source and display profiles into info.
  void GetIccInfo(QWidget* widget, KVICCInfo* info);
  // setup, then 0: converts nothing.
  int PS2QImage(QWidget* widget, KVPSImage* image, unsigned char* out, int a, int b, int c, float d);

  // The image's own profile (not owned); a size below 1 means none and
  // leaves the pointer null.
  void setSourceProfile(unsigned char* profile, int size);

  int monitorProfileSize = 0;
  unsigned char* monitorProfile = nullptr;
  int sourceProfileSize = 0;
  unsigned char* sourceProfile = nullptr;
};

// The handle of the run, set and cleared by start-up.
extern KvImProc* gKvImProc_p;

// A plain heap allocation, released by memFreeProc.
void* memAllocProc(size_t size);
// Traces the pointer, then frees it when it is not null.
void memFreeProc(void* pointer);
// Progress callback of every record the window builds: forwards to the
// window's doProgressProc and returns 1 (never asks to stop).
int progProc(int current, int total, void* mainWindow);
// Pre-processing dialog callback: 0 when the user cancelled it, else 1.
int progDlgProc(int current, int total, void* mainWindow);
