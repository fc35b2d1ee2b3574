// Leak checking in sanitizer builds: fontconfig, loaded by QApplication,
// keeps a small cache for the life of the process that LeakSanitizer
// reports at exit. Weak, so another test file of this executable may
// define the same hook.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
