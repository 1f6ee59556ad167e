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
  bool found = false;  // the path names a file (readable or not) or a folder
  bool ok = false;
  bool elf = false;
  uint64_t loaded_bytes = 0;
  // What is wrong with the file when it is not loaded, said as the rest of a sentence that
  // begins with its path ("is a folder, not a file", "is empty", ...); empty when it loaded.
  std::string fault;
  // The ELF's function and data symbols (empty for a raw image or an ELF without them).
  std::vector<GuestSymbol> symbols;
  std::vector<std::string> symbol_names;  // backs symbols[i].name
};

// Reads the file and copies its loadable bytes into guest RAM; logs what it loaded (a file it
// does not load is told by `fault`, for the caller to say). Guest memory must be set up first.
LoadedExecutable load_game_executable(const std::string& path);
// The same reading and checks, and the symbols, without touching guest memory or the log.
LoadedExecutable examine_game_executable(const std::string& path);

// The function and data symbols of an ELF image held in memory (no guest memory touched).
void read_elf_symbols(const std::vector<uint8_t>& file, LoadedExecutable* out);

}  // namespace gm3
