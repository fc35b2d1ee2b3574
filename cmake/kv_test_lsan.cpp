// Leak checking in sanitizer builds. Not counted: fontconfig's, QtScript's
// and the offscreen platform's internal objects (freed only at library
// shutdown, which nothing calls); the message buffer of libdbus's reader
// thread (Qt's D-Bus link on the X platform), still running when the process
// ends; the effect states the effect plug-in keeps in its context slots for
// the life of the process by design; and the buffers that tests of damaged
// guards deliberately leave unreleased (a damaged buffer is never freed).
// Linked into every test executable, and in sanitizer builds into every
// program of the build (the tests run several of them as children). Tests
// that ask for more memory than exists expect a refusal, so the allocator
// returns null instead of aborting.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt5Script.so\n"
         "leak:libqoffscreen.so\n"
         "leak:libdbus-1.so\n"
         "leak:QScreen::QScreen\n"
         "leak:effectStateAlloc\n"
         "leak:Damaged\n";
}

extern "C" __attribute__((weak, used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// A program that ends without a leak says nothing: the list of suppressions
// used is not printed (tests check that successful runs print nothing).
extern "C" __attribute__((weak, used)) const char* __lsan_default_options() { return "print_suppressions=0"; }
