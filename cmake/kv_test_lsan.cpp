// Leak checking in sanitizer builds. Not counted: fontconfig's caches
// (loaded by QApplication, freed only on FcFini, which nothing calls) and the
// effect states that the effect plug-in keeps in its context slots for the
// life of the process by design. Linked into every test executable.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:effectStateAlloc\n";
}
