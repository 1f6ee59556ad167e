#include "runtime/core/executable.h"

#include <cstdio>
#include <cstring>
#include <set>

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
  auto section = [&](uint64_t i) { return shoff + i * shentsize; };
  for (uint64_t i = 0; i < shnum && entries_left > 0; ++i) {
    const uint64_t sh = section(i);
    if (sh + 40 > size) break;  // the section table runs past the end: keep what was read
    if (u32_at(file, sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint64_t sym_off = u32_at(file, sh + 16);
    const uint64_t sym_size = u32_at(file, sh + 20);
    const uint64_t link = u32_at(file, sh + 24);
    uint64_t entsize = u32_at(file, sh + 36);
    if (entsize < 16) entsize = 16;
    if (link >= shnum || section(link) + 40 > size) continue;
    const uint64_t str_off = u32_at(file, section(link) + 16);
    const uint64_t str_size = u32_at(file, section(link) + 20);
    if (str_off > size || str_size > size - str_off) continue;
    if (!tables_read.insert(sym_off).second) continue;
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
      if (len == 0 || len == str_size - name) continue;  // empty or unterminated
      out->symbol_names.emplace_back(text, len);
      out->symbols.push_back({value, sym_bytes, type == 2 ? 1u : 0u, nullptr});
    }
  }
  for (size_t i = 0; i < out->symbols.size(); ++i) out->symbols[i].name = out->symbol_names[i].c_str();
}

LoadedExecutable load_game_executable(const std::string& path) {
  LoadedExecutable result;
  std::vector<uint8_t> file;
  if (!read_whole_file(path, &file)) return result;
  const uint64_t size = file.size();
  if (size == 0) {
    log_printf("%s: empty file", path.c_str());
    return result;
  }

  if (size >= 52 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
    result.elf = true;
    const uint64_t phoff = u32_at(file, 28);
    const uint64_t phentsize = u16_at(file, 42);
    const uint64_t phnum = u16_at(file, 44);
    uint64_t total = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint64_t ph = phoff + i * phentsize;
      if (ph + kProgramHeaderRead > size) break;
      const uint32_t type = u32_at(file, ph + 0);
      const uint64_t offset = u32_at(file, ph + 4);
      const uint32_t vaddr = u32_at(file, ph + 8);
      const uint64_t filesz = u32_at(file, ph + 16);
      const uint64_t memsz = u32_at(file, ph + 20);
      if (type != kPtLoad || filesz == 0) continue;
      const uint64_t dest = vaddr & 0x1FFFFFFu;
      // A segment must lie in the file, and both its file bytes and its memory size in RAM.
      if (offset + filesz > size || dest + memsz > kGuestRamBytes || dest + filesz > kGuestRamBytes) {
        log_printf("%s: bad program segment", path.c_str());
        return result;
      }
      std::memcpy(guest_ram_ptr(static_cast<uint32_t>(dest)), file.data() + offset, filesz);
      total += filesz;
    }
    log_printf("loaded %u bytes from the game executable %s", static_cast<unsigned>(total), path.c_str());
    result.loaded_bytes = total;
    result.ok = total != 0;
    if (result.ok) read_elf_symbols(file, &result);
    return result;
  }

  if (size > kRawImageMaxBytes) {
    log_printf("%s: raw image of %llu bytes does not fit in guest memory (at most %u bytes at %08X)", path.c_str(),
               static_cast<unsigned long long>(size), kRawImageMaxBytes, kRawImageBase);
    return result;
  }
  std::memcpy(guest_ram_ptr(kRawImageBase), file.data(), size);
  log_printf("loaded %zu bytes at %08X", static_cast<size_t>(size), kRawImageBase);
  result.loaded_bytes = size;
  result.ok = true;
  return result;
}

}  // namespace gm3
