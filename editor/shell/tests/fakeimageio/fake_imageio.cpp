// Stands in for the image-file library with its load entry point only.
#include "KvImageIO.h"

int kvImageLoad(const char*, KvImageIO*, char**, int) { return 0; }
