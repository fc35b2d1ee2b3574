// Leak checking in sanitizer builds: fontconfig, loaded by QApplication,
// keeps caches for the life of the process (it frees them only on FcFini,
// which nothing calls); LeakSanitizer must not count them. Linked into every
// test executable.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
