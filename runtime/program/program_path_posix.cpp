/*
 * The path comes from the /proc/self/exe link.
 */
#include <unistd.h>

#include "runtime/program/program_path.h"

namespace gm3 {

std::string program_path() {
  char buf[1025];
  const ssize_t n = readlink("/proc/self/exe", buf, 1024);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so n sets the length.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace gm3
