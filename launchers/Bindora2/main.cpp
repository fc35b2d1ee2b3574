/*
 * Starts the launcher and returns bindoraMain's result as exit status.
 */
#include "Bindora2.h"

int main(int argc, char* argv[]) { return bindoraMain(argc, argv); }
