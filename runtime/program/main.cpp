/*
 * The process entry point hands its arguments straight to host_main.
 */
#include "runtime/program/program.h"

int main(int argc, char** argv) { return gm3::host_main(argc, argv); }
