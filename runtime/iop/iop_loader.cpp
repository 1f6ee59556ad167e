// The IRX module loader: reads one of the game's sound modules from the disc's IOP folder,
// checks the file, places and relocates it in IOP RAM, binds its imports and runs its start
// function on a fresh thread.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/log.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"

namespace gm3 {
namespace {

// The file type numbers compared with these come straight from the program and section headers;
// headers with other types are skipped without a message.
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtIopModule = 0x70000080u;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kImportTableMagic = 0x41E00000u;
constexpr uint32_t kStubReturn = 0x03E00008u;  // jr ra
constexpr uint32_t kStartStackBytes = 0x4000;
constexpr uint32_t kArgBlockBytes = 0x400;
constexpr uint32_t kArgTextOffset = 64;
constexpr int kMaxArgs = 15;
constexpr uint64_t kStartStepCycles = 36864;
constexpr uint64_t kStartBudgetCycles = 184320000;

// The six modules the game's sound runs on; the last one a path names is the one loaded.
const char* const kModuleNames[] = {"LIBSD.IRX",   "SDRDRV.IRX",  "MODHSYN.IRX",
                                    "MODMIDI.IRX", "MODMSIN.IRX", "SNDDRV.IRX"};

// Lives until iop_reset_loader. The set of reported relocation types is shared by the modules, so
// a type logged for one is not logged again for the next.
struct LoaderState {
  std::vector<std::string> loaded;
  std::set<uint32_t> reported_relocation_types;
};

LoaderState& loader() {
  static LoaderState s;
  return s;
}

struct Segment {
  uint32_t offset = 0, filesz = 0, memsz = 0;
};

struct RelSection {
  uint32_t offset, size;
};

// What the checked file tells the loader.
struct Irx {
  Segment segment;
  // Both count from the start of the image. They stay 0 when the file has no module header, and
  // the start function is then the image's first word.
  uint32_t entry_offset = 0, gp_offset = 0;
  std::vector<RelSection> relocations;
};

// Holds a reference, so the byte vector must outlive the view. The readers check no bounds: a
// caller must have covered the range with holds() first. They copy with memcpy because offsets
// from the file need not be aligned.
class FileView {
 public:
  explicit FileView(const std::vector<uint8_t>& b) : b_(b) {}
  // The 64-bit sum keeps a huge 32-bit offset from wrapping: 0xFFFFFFF0 + 64 stays above the file
  // size, where 32-bit arithmetic would give 48 and pass.
  bool holds(uint64_t offset, uint64_t length) const { return offset + length <= b_.size(); }
  uint32_t u32(uint64_t o) const {
    uint32_t v;
    std::memcpy(&v, b_.data() + o, 4);
    return v;
  }
  uint16_t u16(uint64_t o) const {
    uint16_t v;
    std::memcpy(&v, b_.data() + o, 2);
    return v;
  }
  uint8_t u8(uint64_t o) const { return b_[o]; }

 private:
  const std::vector<uint8_t>& b_;
};

// Checks everything the load will read or write before anything is allocated: false with
// the message logged.
bool check_irx(const std::string& name, const std::vector<uint8_t>& bytes, Irx* out) {
  const FileView f(bytes);
  // The size test comes first so that memcmp and the header reads below, the last of which ends at
  // byte 50, stay inside the file.
  if (bytes.size() < 52 || std::memcmp(bytes.data(), "\x7F" "ELF", 4) != 0) {
    log_printf("IOP: %s is not an ELF file", name.c_str());
    return false;
  }
  const uint32_t phoff = f.u32(28), shoff = f.u32(32);
  const uint16_t phentsize = f.u16(42), phnum = f.u16(44), shentsize = f.u16(46), shnum = f.u16(48);
  if (phnum == 0) {
    log_printf("IOP: %s has no loadable segment", name.c_str());
    return false;
  }
  // A header entry may be larger than needed, but must reach byte 24, the end of the last field
  // read from it (memsz at +20).
  if (phentsize < 24 || !f.holds(phoff, uint64_t{phnum} * phentsize)) {
    log_printf("IOP: %s: program headers outside the file", name.c_str());
    return false;
  }
  bool have_module_header = false;
  for (uint32_t k = 0; k < phnum; ++k) {
    const uint64_t ph = phoff + uint64_t{k} * phentsize;
    const uint32_t type = f.u32(ph);
    if (type == kPtLoad) {
      // A later loadable header replaces an earlier one; the checks after the loop apply to the
      // one that remains.
      out->segment = Segment{f.u32(ph + 4), f.u32(ph + 16), f.u32(ph + 20)};
    } else if (type == kPtIopModule) {
      const uint32_t at = f.u32(ph + 4);
      if (!f.holds(at, 12)) {
        log_printf("IOP: %s: module header outside the file", name.c_str());
        return false;
      }
      out->entry_offset = f.u32(uint64_t{at} + 4);
      out->gp_offset = f.u32(uint64_t{at} + 8);
      have_module_header = true;
    }
  }
  const Segment& s = out->segment;
  if (s.memsz == 0) {
    log_printf("IOP: %s has no loadable segment", name.c_str());
    return false;
  }
  // load() copies only this many bytes from the file, so a filesz above memsz is no reason to
  // refuse.
  const uint32_t copied = s.filesz < s.memsz ? s.filesz : s.memsz;
  if (s.memsz > kIopRamSize - kIopHeapStart || !f.holds(s.offset, copied)) {
    log_printf("IOP: %s: segment outside the file or larger than IOP memory", name.c_str());
    return false;
  }
  if (have_module_header && out->entry_offset >= s.memsz) {
    log_printf("IOP: %s: start function outside the image", name.c_str());
    return false;
  }
  if (shnum != 0 && (shentsize < 24 || !f.holds(shoff, uint64_t{shnum} * shentsize))) {
    log_printf("IOP: %s: section headers outside the file", name.c_str());
    return false;
  }
  for (uint32_t k = 0; k < shnum; ++k) {
    const uint64_t sh = shoff + uint64_t{k} * shentsize;
    if (f.u32(sh + 4) != kShtRel) continue;
    const RelSection rel{f.u32(sh + 16), f.u32(sh + 20)};
    if (!f.holds(rel.offset, rel.size)) {
      log_printf("IOP: %s: relocation table outside the file", name.c_str());
      return false;
    }
    // relocate() walks the entries with the same loop condition, so every place it patches has
    // been checked here. A trailing piece shorter than 8 bytes is ignored in both.
    for (uint64_t e = 0; e + 8 <= rel.size; e += 8) {
      if (uint64_t{f.u32(rel.offset + e)} + 4 > s.memsz) {
        log_printf("IOP: %s: relocation outside the image", name.c_str());
        return false;
      }
    }
    out->relocations.push_back(rel);
  }
  return true;
}

uint32_t low16(uint32_t w) { return w & 0xFFFF; }
uint32_t with_low16(uint32_t w, uint32_t v) { return (w & 0xFFFF0000u) | (v & 0xFFFF); }

// Entries are read from the file, but the words are patched in IOP RAM, so the segment must
// already be copied there. Each word holds its own addend, counted from an image base of 0, which
// is why running this twice on one image would add the base twice.
void relocate(const std::string& name, const std::vector<uint8_t>& bytes, const Irx& irx, uint32_t base) {
  const FileView f(bytes);
  for (const RelSection& rel : irx.relocations) {
    // Starts empty for each section, so a high half with no low half after it in the same section
    // stays unpatched.
    std::vector<uint32_t> open_high;
    for (uint64_t e = 0; e + 8 <= rel.size; e += 8) {
      const uint32_t place = base + f.u32(rel.offset + e);
      const uint32_t type = f.u8(rel.offset + e + 4);
      const uint32_t word = iop_read_u32(place);
      switch (type) {
        case 2: iop_write_u32(place, word + base); break;
        // The jump field counts words, so base / 4 is added: field 9 with base 0x20100 becomes
        // 0x8049, address 0x20124. The mask keeps the sum out of the opcode bits.
        case 4: iop_write_u32(place, (word & 0xFC000000u) | ((word + base / 4) & 0x03FFFFFFu)); break;
        case 5: open_high.push_back(place); break;
        case 6: {
          const uint32_t low = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(low16(word))));
          // The CPU sign-extends the low half, so adding 0x8000 rounds the high half up when the
          // new low half will be negative. With low 0x7F00 and base 0x20100 the sum is 0x30000,
          // carry 3: high 0x1234 becomes 0x1237 and low becomes 0x8000, together 0x12368000.
          const uint32_t carry = (low + base + 0x8000u) >> 16;
          for (uint32_t high : open_high) {
            const uint32_t h = iop_read_u32(high);
            iop_write_u32(high, with_low16(h, low16(h) + carry));
          }
          // Several high halves may share one low half. Clearing the list keeps a further low half
          // from adding a carry to them again.
          open_high.clear();
          iop_write_u32(place, with_low16(word, low16(word) + base));
          break;
        }
        case 7: break;  // gp-relative: the module moves together with its gp
        default:
          if (loader().reported_relocation_types.insert(type).second) {
            log_printf("IOP: %s: relocation type %u not handled", name.c_str(), type);
          }
          break;
      }
    }
  }
}

// Encodes a MIPS syscall instruction: 12 is the function field in the low six bits, and
// multiplying by 64 puts the code, which identifies the export, above it.
uint32_t syscall_word(uint32_t export_id) { return (kIopHleCodeBase + export_id) * 64 + 12; }

void bind_imports(uint32_t base, uint32_t memsz) {
  // The bound keeps the whole 20-byte table header, with the library name at bytes 12 to 19,
  // inside the image.
  for (uint32_t off = 0; off + 20 < memsz; off += 4) {
    if (iop_read_u32(base + off) != kImportTableMagic) continue;
    std::string library;
    for (uint32_t k = 0; k < 8; ++k) {
      const char c = static_cast<char>(iop_read_u8(base + off + 12 + k));
      if (c != 0) library.push_back(c);
    }
    for (uint32_t stub = off + 20; uint64_t{stub} + 8 <= memsz; stub += 8) {
      const uint32_t w0 = iop_read_u32(base + stub), w1 = iop_read_u32(base + stub + 4);
      // A stub is jr ra with the import number in its delay slot: 0x24000018 means number 24. The
      // first pair of another form ends the table.
      if (w0 != kStubReturn || (w1 >> 16) != 0x2400) break;
      const int32_t index = static_cast<int32_t>(w1 & 0xFFFF);
      uint32_t bound;
      // A library registered in IOP memory is preferred to the emulator's own exports. Its
      // function pointers follow a 20-byte header, one word per number.
      if (const uint32_t table = iop_registered_library(library)) {
        const uint32_t function = iop_read_u32(table + 20 + static_cast<uint32_t>(index) * 4);
        // A plain j leaves ra as the module's call set it, so the function returns straight to the
        // caller. A function at 0x30000 gives 0x0800C000.
        bound = 0x08000000u | ((function / 4) & 0x03FFFFFFu);
      } else {
        int32_t id = iop_find_export(library, index);
        if (id < 0) {
          const std::string name = library + "#" + std::to_string(index);
          id = static_cast<int32_t>(register_iop_export(library, index, name, iop_return_zero_handler()));
          log_printf("IOP: import %s #%d is not implemented (returns 0)", library.c_str(), index);
        }
        bound = syscall_word(static_cast<uint32_t>(id));
      }
      iop_write_u32(base + stub, bound);
      // The old import number sits in the delay slot of the new jump, so it becomes a nop.
      iop_write_u32(base + stub + 4, 0);
    }
  }
}

// Writes argv (at most 15 texts) into the block; the number passed.
uint32_t write_arguments(uint32_t block, const std::vector<std::string>& args) {
  // The 64 bytes before the texts hold 15 pointers and the closing null.
  uint32_t text = block + kArgTextOffset;
  const uint32_t end = block + kArgBlockBytes;
  uint32_t passed = 0;
  for (const std::string& a : args) {
    // After a cut text the next position equals end. Stopping there also keeps the room
    // calculation below from going under zero.
    if (passed == kMaxArgs || text >= end) break;
    // A text that does not fit is cut so that its terminator is the block's last byte.
    const uint32_t room = end - text - 1;
    const uint32_t n = a.size() < room ? static_cast<uint32_t>(a.size()) : room;
    iop_write_u32(block + 4 * passed, text);
    for (uint32_t k = 0; k < n; ++k) iop_write_u8(text + k, static_cast<uint8_t>(a[k]));
    iop_write_u8(text + n, 0);
    text += n + 1;
    ++passed;
  }
  iop_write_u32(block + 4 * passed, 0);
  return passed;
}

uint32_t run_start_function(const std::string& name, uint32_t base, const Irx& irx,
                            const std::vector<std::string>& args) {
  // Slot 0 stands for no free slot. The module then stays loaded, and load() still reports
  // success.
  const int32_t id = iop_take_thread_slot();
  if (id == 0) {
    log_printf("IOP: %s start function not run: the thread table is full", name.c_str());
    return kIopNoFreeRecord;
  }
  IopThread& t = g_iop.threads[id];
  t = IopThread{};
  t.in_use = 1;
  t.status = kIopDormant;
  t.entry = base + irx.entry_offset;
  t.gp = base + irx.gp_offset;
  t.stack_size = kStartStackBytes;
  t.priority = t.initial_priority = 8;
  t.stack_base = iop_alloc_sys_memory(kStartStackBytes, kIopAllocHighest, 0);

  const uint32_t block = iop_alloc_sys_memory(kArgBlockBytes, kIopAllocHighest, 0);
  // Without a block the function still runs, with argc 0 and a null argv.
  const uint32_t argc = block != 0 ? write_arguments(block, args) : 0;

  t.regs = IopRegs{};
  t.regs.gpr[kIopA0] = argc;
  t.regs.gpr[kIopA1] = block;
  t.regs.gpr[kIopGp] = t.gp;
  // Space is left above the stack pointer because a MIPS function may store its register arguments
  // in its caller's frame.
  t.regs.gpr[kIopSp] = t.stack_base + kStartStackBytes - 48;
  t.regs.gpr[kIopRa] = kIopReturnThread;
  t.regs.pc = t.entry;
  t.regs.next_pc = t.entry + 4;
  t.wakeup_count = 0;
  iop_make_ready(id, 0);

  const uint64_t start = g_iop.cycle;
  // The budget is 5000 steps of 36864 cycles. It is tested between steps, so the total can pass it
  // by part of a step.
  while (t.status != kIopDormant && g_iop.cycle - start < kStartBudgetCycles) {
    if (!iop_run_until(g_iop.cycle + kStartStepCycles)) break;  // the work share is spent
  }
  // Read before the slot is given back. If the function did not finish, this is just what the
  // register holds at that moment.
  const uint32_t result = t.regs.gpr[kIopV0];
  if (t.status != kIopDormant) log_printf("IOP: %s start function did not finish", name.c_str());
  iop_release_thread_slot(id);
  iop_free(t.stack_base);
  iop_free(block);
  return result;
}

bool load(const std::string& name, const std::string& arg_bytes) {
  const std::string disc_path = "\\IOP\\" + name;
  uint32_t lsn = 0, size = 0;
  if (!disc_find_file(disc_path, &lsn, &size)) {
    log_printf("IOP: %s not found on the disc", disc_path.c_str());
    return false;
  }
  // Rounds up: one byte more than a sector takes two sectors. The sum is 64-bit so that a size
  // near the 32-bit limit does not wrap.
  const uint32_t sectors = static_cast<uint32_t>((uint64_t{size} + kDiscSectorBytes - 1) / kDiscSectorBytes);
  std::vector<uint8_t> bytes(size_t{sectors} * kDiscSectorBytes, 0);
  if (sectors != 0 && !disc_read_sectors(lsn, sectors, bytes.data())) return false;
  // Drops the padding of the last sector, so the checks measure against the file's real end. An
  // empty file ends up with no bytes and is refused as not ELF.
  bytes.resize(size);

  Irx irx;
  if (!check_irx(name, bytes, &irx)) return false;
  const Segment& s = irx.segment;
  const uint32_t base = iop_alloc(s.memsz + 64);
  if (base == 0) {
    log_printf("IOP: no memory for %s", name.c_str());
    return false;
  }
  // Memory past the file's part of the segment is cleared explicitly, which gives the module
  // zeroed uninitialised data.
  for (uint32_t i = 0; i < s.memsz; ++i) {
    iop_write_u8(base + i, i < s.filesz ? bytes[size_t{s.offset} + i] : 0);
  }
  relocate(name, bytes, irx, base);
  bind_imports(base, s.memsz);
  log_printf("IOP: %s loaded at %06X (%u bytes)", name.c_str(), base, s.memsz);
  // Recorded before the start function runs and whatever it returns; a module loaded twice is
  // listed twice.
  loader().loaded.push_back(name);

  std::vector<std::string> args{name};
  size_t from = 0;
  // Empty pieces are skipped: the five bytes a, NUL, NUL, b, NUL give just "a" and "b". The last
  // piece needs no NUL.
  while (from <= arg_bytes.size()) {
    size_t cut = arg_bytes.find('\0', from);
    if (cut == std::string::npos) cut = arg_bytes.size();
    if (cut > from) args.push_back(arg_bytes.substr(from, cut - from));
    from = cut + 1;
  }
  const uint32_t result = run_start_function(name, base, irx, args);
  log_printf("IOP: %s started (result %d)", name.c_str(), static_cast<int32_t>(result));
  return true;
}

}  // namespace

// The arguments carry their length because they contain NULs; a null args counts as empty. The
// path must not be null.
bool iop_load_module(const char* path, const char* args, size_t args_length) {
  if (!g_iop_run.enabled) return false;
  std::string upper(path);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* name = nullptr;
  // The loop does not stop at a match, so "last" means last in the table, not in the path.
  for (const char* candidate : kModuleNames)
    if (upper.find(candidate) != std::string::npos) name = candidate;
  if (!name) return false;

  // Restored rather than cleared, so a load made while the flag was already set does not end the
  // outer busy state.
  const bool was_busy = g_iop_run.busy;
  g_iop_run.busy = true;
  IopWorkShare share;
  const bool ok = load(name, std::string(args ? args : "", args ? args_length : 0));
  g_iop_run.busy = was_busy;
  return ok;
}

// The reference is to the live list, which later loads and a reset change.
const std::vector<std::string>& iop_loaded_modules() { return loader().loaded; }

// Forgets the names and reported types only; module images in IOP RAM are not touched.
void iop_reset_loader() { loader() = LoaderState{}; }

}  // namespace gm3
