/*
 * Turns a program file on disk into a LoadedExecutable, accepting either an ELF file or a raw
 * image. Both public entry points run the same checks in read_program and differ only in whether
 * bytes reach guest RAM and the load is logged. Failures come back as fault phrases such as "is
 * empty", worded to follow a file name. Symbols are read last, once an ELF file has passed, and a
 * damaged symbol table never turns a good load into a failure.
 */
#include "runtime/core/executable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3 {
namespace {

bool read_whole_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Little-endian fields at a byte offset; the caller has checked the bounds.
uint32_t u32_at(const std::vector<uint8_t>& b, uint64_t off) {
  uint32_t v;
  // memcpy because a field may sit at any alignment in the file.
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
uint16_t u16_at(const std::vector<uint8_t>& b, uint64_t off) {
  uint16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kProgramHeaderRead = 32;

}  // namespace

void read_elf_symbols(const std::vector<uint8_t>& file, LoadedExecutable* out) {
  const uint64_t size = file.size();
  // 52 bytes is the 32-bit ELF header, so the three header reads below stay in bounds.
  if (size < 52) return;
  const uint64_t shoff = u32_at(file, 32);
  const uint64_t shentsize = u16_at(file, 46);
  const uint64_t shnum = u16_at(file, 48);
  if (shentsize < 40) return;
  // A symbol entry takes 16 bytes of the file, so no honest file holds more than size / 16
  // of them: that bounds the entries looked at over all tables. A symbol table named by
  // several sections is read only once.
  uint64_t entries_left = size / 16;
  std::set<uint64_t> tables_read;
  // 64-bit arithmetic: a 32-bit offset plus the product of two 16-bit values cannot wrap, so the
  // bounds tests on the result hold.
  auto section = [&](uint64_t i) { return shoff + i * shentsize; };
  for (uint64_t i = 0; i < shnum && entries_left > 0; ++i) {
    const uint64_t sh = section(i);
    if (sh + 40 > size) break;  // the section table runs past the end: keep what was read
    if (u32_at(file, sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint64_t sym_off = u32_at(file, sh + 16);
    const uint64_t sym_size = u32_at(file, sh + 20);
    const uint64_t link = u32_at(file, sh + 24);
    uint64_t entsize = u32_at(file, sh + 36);
    // A zero or tiny entry size would make the loop reread the same bytes; larger strides are
    // kept.
    if (entsize < 16) entsize = 16;
    if (link >= shnum || section(link) + 40 > size) continue;
    const uint64_t str_off = u32_at(file, section(link) + 16);
    const uint64_t str_size = u32_at(file, section(link) + 20);
    if (str_off > size || str_size > size - str_off) continue;
    // Marked as read only after the string table passes, so a section with a bad link does not
    // block a later one naming the same symbols.
    if (!tables_read.insert(sym_off).second) continue;
    // Only whole entries are read: with sym_size 40 and entsize 16, those at 0 and 16 qualify, but
    // one at 32 would need 48 bytes.
    for (uint64_t s = sym_off; s + 16 <= sym_off + sym_size && s + 16 <= size && entries_left > 0;
         s += entsize) {
      --entries_left;
      const uint32_t name = u32_at(file, s);
      const uint32_t value = u32_at(file, s + 4);
      const uint32_t sym_bytes = u32_at(file, s + 8);
      const uint8_t type = file[s + 12] & 0xF;
      if (type != 1 && type != 2) continue;  // STT_OBJECT, STT_FUNC
      if (name >= str_size) continue;
      const char* text = reinterpret_cast<const char*>(file.data() + str_off + name);
      const size_t len = strnlen(text, str_size - name);
      // With str_size 10 and name 7, three bytes remain; a len of 3 means no terminator was found
      // among them.
      if (len == 0 || len == str_size - name) continue;  // empty or unterminated
      out->symbol_names.emplace_back(text, len);
      // Pushed in step with symbol_names, so equal indexes match; the null name is filled in
      // below.
      out->symbols.push_back({value, sym_bytes, type == 2 ? 1u : 0u, nullptr});
    }
  }
  // Pointers are taken only after the last append, since growing symbol_names may move its
  // strings. They stay valid only while those strings are neither changed nor destroyed.
  for (size_t i = 0; i < out->symbols.size(); ++i) out->symbols[i].name = out->symbol_names[i].c_str();
}

namespace {

std::string hex8(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v));
  return text;
}

// Reads and checks the file; copies its bytes into guest RAM and logs the load only when
// `load` is set.
LoadedExecutable read_program(const std::string& path, bool load) {
  LoadedExecutable result;
  std::error_code error;
  // Tested before opening, because some platforms let fopen open a folder, which would then look
  // like an empty file.
  if (std::filesystem::is_directory(path, error)) {
    result.found = true;
    result.fault = "is a folder, not a file";
    return result;
  }
  // Lets a missing file (found false, no fault text) be told apart from one that exists but cannot
  // be opened.
  result.found = std::filesystem::exists(path, error);
  std::vector<uint8_t> file;
  if (!read_whole_file(path, &file)) {
    if (result.found) result.fault = "cannot be read";
    return result;
  }
  result.found = true;
  const uint64_t size = file.size();
  if (size == 0) {
    result.fault = "is empty";
    return result;
  }

  if (size >= 52 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
    result.elf = true;
    const uint64_t phoff = u32_at(file, 28);
    const uint64_t phentsize = u16_at(file, 42);
    const uint64_t phnum = u16_at(file, 44);
    uint64_t total = 0;
    bool headers_cut = false;
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint64_t ph = phoff + i * phentsize;
      if (ph + kProgramHeaderRead > size) {
        // This becomes a fault only if no segment bytes were accepted before the cut.
        headers_cut = true;
        break;
      }
      const uint32_t type = u32_at(file, ph + 0);
      const uint64_t offset = u32_at(file, ph + 4);
      const uint32_t vaddr = u32_at(file, ph + 8);
      const uint64_t filesz = u32_at(file, ph + 16);
      const uint64_t memsz = u32_at(file, ph + 20);
      if (type != kPtLoad || filesz == 0) continue;
      // Keeps the low 25 bits, an offset within 32 MB: 0x80010000 becomes 0x00010000.
      const uint64_t dest = vaddr & 0x1FFFFFFu;
      // A segment must lie in the file, and both its file bytes and its memory size in RAM.
      if (offset + filesz > size) {
        result.fault = "is cut: a program segment of " + std::to_string(filesz) + " bytes at file offset " +
                       std::to_string(offset) + " runs past the file's end (" + std::to_string(size) + " bytes)";
        return result;
      }
      // Both sizes are tested because filesz may exceed memsz, and filesz is what gets copied. A
      // segment at 0x01FFF000 with memsz 0x2000 would end at 0x02001000 and is refused.
      if (dest + memsz > kGuestRamBytes || dest + filesz > kGuestRamBytes) {
        result.fault = "has a bad program segment: " + std::to_string(std::max(memsz, filesz)) + " bytes at " +
                       hex8(dest) + " run past the end of the 32 MB of guest memory";
        return result;
      }
      if (load) std::memcpy(guest_ram_ptr(static_cast<uint32_t>(dest)), file.data() + offset, filesz);
      total += filesz;
    }
    if (load) log_printf("loaded %u bytes from the game executable %s", static_cast<unsigned>(total), path.c_str());
    result.loaded_bytes = total;
    result.ok = total != 0;
    if (!result.ok) {
      result.fault = headers_cut ? "is cut: its program headers run past the file's end"
                                 : "has no program segment to load";
      return result;
    }
    read_elf_symbols(file, &result);
    return result;
  }

  // Without an ELF header the whole file is one block for kRawImageBase, so this limit is what
  // bounds the copy below.
  if (size > kRawImageMaxBytes) {
    result.fault = "is a raw image of " + std::to_string(size) + " bytes, too large for guest memory (at most " +
                   std::to_string(kRawImageMaxBytes) + " bytes at " + hex8(kRawImageBase) + ")";
    return result;
  }
  if (load) {
    std::memcpy(guest_ram_ptr(kRawImageBase), file.data(), size);
    log_printf("loaded %zu bytes at %08X", static_cast<size_t>(size), kRawImageBase);
  }
  result.loaded_bytes = size;
  result.ok = true;
  return result;
}

}  // namespace

LoadedExecutable load_game_executable(const std::string& path) { return read_program(path, true); }
// Gives the same verdict, sizes and symbols as a load, without touching guest RAM.
LoadedExecutable examine_game_executable(const std::string& path) { return read_program(path, false); }

}  // namespace gm3
