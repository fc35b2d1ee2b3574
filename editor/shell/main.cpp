// veltoambrel5: the editor program. Without arguments it works on the
// images a host application put into shared memory; with "-i" and an image
// path it edits that file; with a preset path as well it applies the preset
// without a window and saves.
#include "KvEditorMain.h"

int main(int argc, char** argv) { return kvEditorMain(argc, argv); }
