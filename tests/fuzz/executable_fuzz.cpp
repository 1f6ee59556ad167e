// libFuzzer target: the game executable loader (ELF and raw images) and the ELF symbol
// reader over arbitrary files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (gm3::guest_memory_init(), true);
  (void)ready;
  gm3::LoadedExecutable exe = gm3::load_game_executable(gm3::fuzz::write_input("game.elf", data, size));
  // Symbols of every file, not only of the ones with loadable segments.
  gm3::LoadedExecutable symbols;
  gm3::read_elf_symbols(std::vector<uint8_t>(data, data + size), &symbols);
  if (symbols.symbols.size() > size / 16) __builtin_trap();
  return 0;
}
