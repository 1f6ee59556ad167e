/*
 * The path comes from the Windows module name.
 */
#include <windows.h>

#include "runtime/program/program_path.h"

namespace gm3 {

std::string program_path() {
  char buf[1025];
  const DWORD n = GetModuleFileNameA(nullptr, buf, 1024);
  // A result of 1024 means the path was cut short, so it counts as unknown.
  if (n == 0 || n >= 1024) return {};
  return std::string(buf, n);
}

}  // namespace gm3
