// Loading the game executable (an ELF file or a raw memory image) into guest RAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"

namespace gm3 {

constexpr uint32_t kRawImageBase = 0x01810000;
constexpr uint32_t kRawImageMaxBytes = 0x2000000 - kRawImageBase;  // 8,323,072

struct LoadedExecutable {
  bool ok = false;
  bool elf = false;
  uint64_t loaded_bytes = 0;
  // The ELF's function and data symbols (empty for a raw image or an ELF without them).
  std::vector<GuestSymbol> symbols;
  std::vector<std::string> symbol_names;  // backs symbols[i].name
};

// Reads the file and copies its loadable bytes into guest RAM; logs what it did and why
// it failed. Guest memory must be set up first.
LoadedExecutable load_game_executable(const std::string& path);

// The function and data symbols of an ELF image held in memory (no guest memory touched).
void read_elf_symbols(const std::vector<uint8_t>& file, LoadedExecutable* out);

}  // namespace gm3
