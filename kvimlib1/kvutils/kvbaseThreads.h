#pragma once
// Cap on the OpenMP thread count of the calling thread. kvLimitThreads
// remembers the current maximum and lowers it to at most n; kvRestoreThreads
// sets the remembered count back (4 when nothing was remembered yet). The
// pair does not nest: a second limit before the restore remembers the
// already reduced count. Meant for one caller at a time.

void kvLimitThreads(int n);
void kvRestoreThreads();
