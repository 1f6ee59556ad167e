// Loads a little-endian MIPS ELF program made by the cross-compiler into IOP RAM at its
// link addresses and names its symbols.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace gm3::test {

struct IopProgram {
  bool ok = false;
  std::map<std::string, uint32_t> symbols;
};

IopProgram load_iop_program(const std::string& path);
// The whole file, or empty.
std::string read_binary_file(const std::string& path);

}  // namespace gm3::test
