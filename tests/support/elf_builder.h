// Builds little-endian 32-bit ELF executables for the loader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3::test {

struct ElfSegment {
  uint32_t type = 1;  // PT_LOAD
  uint32_t vaddr = 0;
  std::vector<uint8_t> bytes;
  uint32_t memsz = 0;  // 0: the size of bytes
  // Overrides for broken files: the file offset and size written in the header.
  int64_t offset_override = -1;
  int64_t filesz_override = -1;
};

struct ElfSymbolSpec {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  bool function = true;
};

// The file bytes: header, program headers, segment data and, when symbols are given,
// a symbol table with its string table and section headers.
std::string build_elf(const std::vector<ElfSegment>& segments, const std::vector<ElfSymbolSpec>& symbols = {});

// Damaged files made from a build_elf file with symbols.
// The header claims `shnum` sections, so the section table runs past the end of the file.
std::string claim_section_count(std::string elf, uint16_t shnum);
// The section table gets `times` more sections naming the symbol table, copy k with the
// table's offset moved by k * `offset_step` bytes (0: all name the same table).
std::string name_symbol_table_again(const std::string& elf, uint32_t times, uint32_t offset_step = 0);

}  // namespace gm3::test
