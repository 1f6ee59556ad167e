/*
 * Reads an ELF file whole, copies its loadable segments into IOP RAM and collects its symbol table
 * into a name-to-address map. The segments go in first, then the symbols. A file that is too short
 * or lacks the ELF magic returns early with ok false, RAM untouched and no symbols; ok tells of
 * that check alone.
 */
#include "tests/support/iop_program.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/iop/iop.h"

namespace gm3::test {
namespace {

// A field that runs past the end of the file reads as 0 instead of touching memory outside the
// string.
uint32_t u32_at(const std::string& f, size_t off) {
  uint32_t v = 0;
  if (off + 4 <= f.size()) std::memcpy(&v, f.data() + off, 4);
  return v;
}
uint16_t u16_at(const std::string& f, size_t off) {
  uint16_t v = 0;
  if (off + 2 <= f.size()) std::memcpy(&v, f.data() + off, 2);
  return v;
}

}  // namespace

std::string read_binary_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

IopProgram load_iop_program(const std::string& path) {
  IopProgram p;
  const std::string f = read_binary_file(path);
  if (f.size() < 52 || f.compare(0, 4, "\x7F" "ELF") != 0) return p;
  const uint32_t phoff = u32_at(f, 28), shoff = u32_at(f, 32);
  const uint16_t phentsize = u16_at(f, 42), phnum = u16_at(f, 44);
  const uint16_t shentsize = u16_at(f, 46), shnum = u16_at(f, 48);
  for (uint32_t k = 0; k < phnum; ++k) {
    const size_t ph = phoff + size_t{k} * phentsize;
    // Type 1 is PT_LOAD, the segments that take up memory.
    if (u32_at(f, ph) != 1) continue;
    const uint32_t offset = u32_at(f, ph + 4), vaddr = u32_at(f, ph + 8);
    const uint32_t filesz = u32_at(f, ph + 16), memsz = u32_at(f, ph + 20);
    for (uint32_t i = 0; i < memsz; ++i) {
      const size_t at = size_t{offset} + i;
      // Bytes past filesz are the zeroed data (.bss): with filesz 0x100 and memsz 0x180, the last
      // 0x80 bytes are written as 0.
      iop_write_u8(vaddr + i, i < filesz && at < f.size() ? static_cast<uint8_t>(f[at]) : 0);
    }
  }
  for (uint32_t k = 0; k < shnum; ++k) {
    const size_t sh = shoff + size_t{k} * shentsize;
    if (u32_at(f, sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint32_t sym_off = u32_at(f, sh + 16), sym_size = u32_at(f, sh + 20);
    // The word at 24 is the index of the linked string table's section header, whose word at 16 is
    // the table's file offset.
    const uint32_t strtab = u32_at(f, shoff + size_t{u32_at(f, sh + 24)} * shentsize + 16);
    for (uint32_t s = sym_off; s + 16 <= sym_off + sym_size && s + 16 <= f.size(); s += 16) {
      const uint32_t name = u32_at(f, s);
      if (name == 0 || strtab + name >= f.size()) continue;
      // A repeated name keeps the address of its last entry.
      p.symbols[std::string(f.c_str() + strtab + name)] = u32_at(f, s + 4);
    }
  }
  p.ok = true;
  return p;
}

}  // namespace gm3::test
