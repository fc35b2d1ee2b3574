/*
 * Serves two needs of image processing: the colour profiles for a conversion to the screen, and
 * plain callbacks for memory and progress. GetIccInfo first runs setup, which asks again for the
 * display's profile at the widget's position, then copies pointers and sizes, not profile bytes,
 * into the record.
 */
#include "KvImProc.h"

#include <QPoint>
#include <QWidget>

#include <cstdlib>

#include "mainwindow/KvMainWindow.h"
#include "mainwindow/MonitorProfile.h"
#include "shell/KvTrace.h"

KvImProc* gKvImProc_p = nullptr;

KvImProc::KvImProc() {
  kvTrace("KQ-KvImProc() - load library", "begin");
  kvTrace("KQ-KvImProc() - load library", "end");
}

KvImProc::~KvImProc() = default;

void KvImProc::setup(QWidget* widget) {
  // Without a widget the profile is looked up at the global point (0, 0).
  QPoint global = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  void* profile = nullptr;
  monitorProfileSize = kvGetMonitorIccProfile(&profile, global.x(), global.y());
  monitorProfile = monitorProfileSize > 0 ? static_cast<unsigned char*>(profile) : nullptr;
}

void KvImProc::GetIccInfo(QWidget* widget, KVICCInfo* info) {
  // setup has already refreshed the monitor fields, so a call with a null info still has that
  // effect.
  setup(widget);
  if (!info) return;
  info->srcProfile = sourceProfileSize > 0 ? sourceProfile : nullptr;
  info->srcSize = sourceProfileSize > 0 ? sourceProfileSize : 0;
  info->dstProfile = monitorProfile;
  info->dstSize = monitorProfileSize > 0 ? monitorProfileSize : 0;
}

int KvImProc::PS2QImage(QWidget* widget, KVPSImage*, unsigned char*, int, int, int, float) {
  setup(widget);
  return 0;
}

void KvImProc::setSourceProfile(unsigned char* profile, int size) {
  sourceProfileSize = size;
  sourceProfile = size >= 1 ? profile : nullptr;
}

void* memAllocProc(size_t size) { return std::malloc(size); }

void memFreeProc(void* pointer) {
  kvTrace("KQ-memFreeProc, free buffer_p", pointer);
  if (pointer) std::free(pointer);
}

int progProc(int current, int total, void* mainWindow) {
  if (mainWindow) static_cast<KvMainWindow*>(mainWindow)->doProgressProc(current, total);
  return 1;
}

int progDlgProc(int current, int total, void* mainWindow) {
  // Without a window there is nobody to ask, so the answer is 1, carry on.
  if (!mainWindow) return 1;
  return static_cast<KvMainWindow*>(mainWindow)->doProgressDlgProc(current, total, true);
}
