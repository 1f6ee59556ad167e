/*
 * Grows an ELF file in one string, taking each part's offset from the string's length just before
 * the part is appended, then writes the header fields at fixed byte positions. build_elf makes the
 * whole file; the other two functions take such a file and return a changed one, relying on the
 * same positions.
 */
#include "tests/support/elf_builder.h"

#include <cstring>

namespace gm3::test {
namespace {

// Copies in host byte order, so the output is little-endian on a little-endian host; the string
// must already cover the bytes written.
void put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }
void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

}  // namespace

std::string build_elf(const std::vector<ElfSegment>& segments, const std::vector<ElfSymbolSpec>& symbols) {
  constexpr size_t kHeader = 52, kPh = 32, kSh = 40, kSym = 16;
  std::string out(kHeader + kPh * segments.size(), '\0');
  const char ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(&out[0], ident, sizeof ident);
  put16(out, 16, 2);    // ET_EXEC
  put16(out, 18, 8);    // EM_MIPS
  put32(out, 20, 1);
  put32(out, 24, 0x01810008);
  put32(out, 28, kHeader);
  put16(out, 40, kHeader);
  put16(out, 42, kPh);
  put16(out, 44, static_cast<uint16_t>(segments.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const ElfSegment& seg = segments[i];
    const size_t data_at = out.size();
    out.append(reinterpret_cast<const char*>(seg.bytes.data()), seg.bytes.size());
    const size_t ph = kHeader + i * kPh;
    put32(out, ph + 0, seg.type);
    // An override changes just the header field: the data still lies at data_at in full. Zero
    // counts as an override, negative means none.
    put32(out, ph + 4, seg.offset_override >= 0 ? static_cast<uint32_t>(seg.offset_override) : static_cast<uint32_t>(data_at));
    put32(out, ph + 8, seg.vaddr);
    put32(out, ph + 12, seg.vaddr);
    put32(out, ph + 16, seg.filesz_override >= 0 ? static_cast<uint32_t>(seg.filesz_override) : static_cast<uint32_t>(seg.bytes.size()));
    put32(out, ph + 20, seg.memsz ? seg.memsz : static_cast<uint32_t>(seg.bytes.size()));
  }
  if (symbols.empty()) return out;

  // Offset 0 is the empty name of the null symbol, so real names start at 1: symbols a and bc get
  // 1 and 3.
  std::string strtab(1, '\0');
  std::string symtab(kSym, '\0');  // the null symbol
  for (const ElfSymbolSpec& sym : symbols) {
    std::string entry(kSym, '\0');
    put32(entry, 0, static_cast<uint32_t>(strtab.size()));
    put32(entry, 4, sym.value);
    put32(entry, 8, sym.size);
    entry[12] = static_cast<char>(0x10 | (sym.function ? 2 : 1));  // STB_GLOBAL
    // Section index 0 would mark the symbol as undefined.
    put16(entry, 14, 1);
    symtab += entry;
    strtab += sym.name;
    strtab.push_back('\0');
  }
  const size_t symtab_at = out.size();
  out += symtab;
  const size_t strtab_at = out.size();
  out += strtab;
  while (out.size() % 4) out.push_back('\0');
  // One 8-byte segment and one symbol named main put the symbols at 92, the names at 124 and,
  // after padding from 130, this table at 132.
  const size_t shoff = out.size();
  out.append(3 * kSh, '\0');  // null, .symtab, .strtab
  const size_t sym_sh = shoff + kSh, str_sh = shoff + 2 * kSh;
  put32(out, sym_sh + 4, 2);  // SHT_SYMTAB
  put32(out, sym_sh + 16, static_cast<uint32_t>(symtab_at));
  put32(out, sym_sh + 20, static_cast<uint32_t>(symtab.size()));
  put32(out, sym_sh + 24, 2);
  put32(out, sym_sh + 36, kSym);
  put32(out, str_sh + 4, 3);  // SHT_STRTAB
  put32(out, str_sh + 16, static_cast<uint32_t>(strtab_at));
  put32(out, str_sh + 20, static_cast<uint32_t>(strtab.size()));
  put32(out, 32, static_cast<uint32_t>(shoff));
  put16(out, 46, kSh);
  put16(out, 48, 3);
  return out;
}

std::string claim_section_count(std::string elf, uint16_t shnum) {
  put16(elf, 48, shnum);
  return elf;
}

std::string name_symbol_table_again(const std::string& elf, uint32_t times, uint32_t offset_step) {
  constexpr size_t kSh = 40;
  uint32_t shoff;
  std::memcpy(&shoff, &elf[32], 4);
  const std::string table = elf.substr(shoff, 3 * kSh);
  const std::string symtab = table.substr(kSh, kSh);
  std::string out = elf.substr(0, shoff) + table;
  uint32_t sym_off;
  std::memcpy(&sym_off, &symtab[16], 4);
  // The three original headers stay in front, so the link to section 2 in each copy still finds
  // the names. With sym_off 92 and a step of 16, copy 2 points at 124.
  for (uint32_t k = 1; k <= times; ++k) {
    std::string copy = symtab;
    put32(copy, 16, sym_off + k * offset_step);
    out += copy;
  }
  put16(out, 48, static_cast<uint16_t>(3 + times));
  return out;
}

}  // namespace gm3::test
