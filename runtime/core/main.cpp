/*
 * Passes the command line to host_main, whose return value becomes the process's exit status.
 */
#include "runtime/core/startup.h"

int main(int argc, char** argv) { return gm3::host_main(argc, argv); }
