#pragma once
// The editor program's whole run: the common start-up, then host, file or
// batch mode by the number of arguments, and the teardown. Returns the exit
// status (KvExitStatus.h).
int kvEditorMain(int argc, char** argv);
