// The R3000 interpreter and the IOP's address map: RAM, the scratchpad, the SPU2's
// register window and the SPU2's two DMA channels, plus the kernel-call trap into the
// native libraries.
#include <climits>
#include <cstring>
#include <iterator>

#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"

namespace gm3 {
namespace {

constexpr uint32_t kRamMask = kIopRamSize - 1;
constexpr uint32_t kScratchMask = kIopScratchpadSize - 1;
// Word stores from here up (low 29 bits) reach the cache control area and are dropped.
constexpr uint32_t kCacheControlStart = 0x1FFE0000u;

bool in_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
bool in_scratchpad(uint32_t a) { return (a & 0x1FFFFC00u) == 0x1F800000u; }
bool in_spu2(uint32_t a) { return (a & 0x1FFFF800u) == 0x1F900000u; }

// Accesses of 2 or 4 bytes within one memory; one that starts in the last bytes of the
// memory takes its remaining bytes from the memory's start, as the next mirror would.
template <uint32_t Mask>
uint32_t load_n(const uint8_t* mem, uint32_t offset, int n) {
  if (offset + n <= Mask + 1) {
    if (n == 4) {
      uint32_t v;
      std::memcpy(&v, mem + offset, 4);
      return v;
    }
    uint16_t v;
    std::memcpy(&v, mem + offset, 2);
    return v;
  }
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v |= uint32_t{mem[(offset + k) & Mask]} << (8 * k);
  return v;
}

template <uint32_t Mask>
void store_n(uint8_t* mem, uint32_t offset, uint32_t value, int n) {
  if (offset + n <= Mask + 1) {
    if (n == 4) {
      std::memcpy(mem + offset, &value, 4);
    } else {
      const uint16_t h = static_cast<uint16_t>(value);
      std::memcpy(mem + offset, &h, 2);
    }
    return;
  }
  for (int k = 0; k < n; ++k) mem[(offset + k) & Mask] = static_cast<uint8_t>(value >> (8 * k));
}

void report_error(const char* what, uint32_t address) {
  // Counted (saturating, not wrapping) and said for the first 20.
  if (g_iop.error_count < INT32_MAX) ++g_iop.error_count;
  if (g_iop.error_count <= 20) {
    log_printf("IOP: %s at %08X (thread %d)", what, address, g_iop.current_thread);
  }
}


uint16_t spu2_read(uint32_t a) { return iop_sound().read_register(a & 0x7FE); }
void spu2_write(uint32_t a, uint16_t v) { iop_sound().write_register(a & 0x7FE, v); }

uint8_t read8_slow(uint32_t a) {
  if (in_scratchpad(a)) return g_iop_scratchpad[a & kScratchMask];
  if (in_spu2(a)) {
    const uint16_t r = spu2_read(a);
    return static_cast<uint8_t>((a & 1) ? r >> 8 : r);
  }
  return static_cast<uint8_t>(iop_read_register(a & 0x1FFFFFFCu) >> ((a & 3) * 8));
}

uint16_t read16_slow(uint32_t a) {
  if (in_scratchpad(a)) return static_cast<uint16_t>(load_n<kScratchMask>(g_iop_scratchpad, a & kScratchMask, 2));
  if (in_spu2(a)) return spu2_read(a);
  return static_cast<uint16_t>(iop_read_register(a & 0x1FFFFFFCu) >> ((a & 2) * 8));
}

uint32_t read32_slow(uint32_t a) {
  if (in_scratchpad(a)) return load_n<kScratchMask>(g_iop_scratchpad, a & kScratchMask, 4);
  // The high half comes from the next register of the window (wrapping inside it).
  if (in_spu2(a)) return spu2_read(a) | uint32_t{spu2_read(a + 2)} << 16;
  return iop_read_register(a & 0x1FFFFFFFu);
}

void write8_slow(uint32_t a, uint8_t v) {
  if (in_scratchpad(a)) {
    g_iop_scratchpad[a & kScratchMask] = v;
  } else if (in_spu2(a)) {
    // Byte stores do not reach the SPU2.
  } else {
    const uint32_t word = a & 0x1FFFFFFCu;
    const uint32_t shift = (a & 3) * 8;
    iop_write_register(word, (iop_read_register(word) & ~(0xFFu << shift)) | uint32_t{v} << shift);
  }
}

void write16_slow(uint32_t a, uint16_t v) {
  if (in_scratchpad(a)) {
    store_n<kScratchMask>(g_iop_scratchpad, a & kScratchMask, v, 2);
  } else if (in_spu2(a)) {
    spu2_write(a, v);
  } else {
    const uint32_t word = a & 0x1FFFFFFCu;
    const uint32_t shift = (a & 2) * 8;
    iop_write_register(word, (iop_read_register(word) & ~(0xFFFFu << shift)) | uint32_t{v} << shift);
  }
}

void write32_slow(uint32_t a, uint32_t v) {
  if (in_scratchpad(a)) {
    store_n<kScratchMask>(g_iop_scratchpad, a & kScratchMask, v, 4);
  } else if (in_spu2(a)) {
    spu2_write(a, static_cast<uint16_t>(v));
    spu2_write(a + 2, static_cast<uint16_t>(v >> 16));
  } else if ((a & 0x1FFFFFFFu) < kCacheControlStart) {
    iop_write_register(a & 0x1FFFFFFFu, v);
  }
}

inline uint32_t read32(uint32_t a) {
  if (in_ram(a)) return load_n<kRamMask>(g_iop_ram, a & kRamMask, 4);
  return read32_slow(a);
}
inline void write32(uint32_t a, uint32_t v) {
  if (in_ram(a)) return store_n<kRamMask>(g_iop_ram, a & kRamMask, v, 4);
  write32_slow(a, v);
}

int channel_of_core(uint32_t core) { return core == 0 ? 0 : 1; }

void mark_dma(int channel, uint32_t address, bool start, bool ended) {
  std::deque<IopDmaMark>& marks = g_iop.dma_marks[channel];
  marks.push_back({g_iop.cycle, address, start, ended});
  while (marks.size() > kIopDmaMarks) marks.pop_front();
}

void start_spu2_dma(int channel, uint32_t chcr) {
  mark_dma(channel, g_iop.dma_madr[channel], true, false);
  uint32_t block_size = g_iop.dma_bcr[channel] & 0xFFFF;
  uint32_t block_count = g_iop.dma_bcr[channel] >> 16;
  if (block_size == 0) block_size = 1;
  if (block_count == 0) block_count = 1;
  iop_sound().dma_transfer(static_cast<uint32_t>(channel), g_iop.dma_madr[channel] & kRamMask,
                            block_size * block_count * 4, (chcr & 1) != 0);
}

uint32_t* dma_register(uint32_t address) {
  switch (address) {
    case 0x1F8010C0u: return &g_iop.dma_madr[0];
    case 0x1F8010C4u: return &g_iop.dma_bcr[0];
    case 0x1F8010C8u: return &g_iop.dma_chcr[0];
    case 0x1F8010F0u: return &g_iop.dpcr;
    case 0x1F8010F4u: return &g_iop.dicr;
    case 0x1F801500u: return &g_iop.dma_madr[1];
    case 0x1F801504u: return &g_iop.dma_bcr[1];
    case 0x1F801508u: return &g_iop.dma_chcr[1];
    case 0x1F801570u: return &g_iop.dpcr2;
    case 0x1F801574u: return &g_iop.dicr2;
    default: return nullptr;
  }
}

}  // namespace

// An address that nothing answers is said the first time it is met, for the first
// kIopUnansweredSaid addresses; the accesses of those past them are counted (iop_first_said).
uint32_t iop_read_register(uint32_t address) {
  if (const uint32_t* reg = dma_register(address)) return *reg;
  if (iop_first_said(g_iop.reported_reads, address, "IOP: reads of unhandled registers"))
    log_printf("IOP: read of unhandled register %08X", address);
  return 0;
}

void iop_write_register(uint32_t address, uint32_t value) {
  uint32_t* reg = dma_register(address);
  if (!reg) {
    if (iop_first_said(g_iop.reported_writes, address, "IOP: writes of unhandled registers"))
      log_printf("IOP: write of unhandled register %08X = %08X", address, value);
    return;
  }
  *reg = value;
  if (reg == &g_iop.dma_chcr[0] && (value & (1u << 24))) start_spu2_dma(0, value);
  if (reg == &g_iop.dma_chcr[1] && (value & (1u << 24))) start_spu2_dma(1, value);
}

void iop_dma_clear_busy(uint32_t core) { g_iop.dma_chcr[channel_of_core(core)] &= ~(1u << 24); }

void iop_dma_set_progress(uint32_t core, uint32_t address, uint32_t remaining_bytes) {
  const int c = channel_of_core(core);
  g_iop.dma_madr[c] = address;
  mark_dma(c, address, false, remaining_bytes == 0);
  uint32_t block_size = g_iop.dma_bcr[c] & 0xFFFF;
  if (block_size == 0) block_size = 1;
  const uint32_t count = (remaining_bytes / (block_size * 4)) & 0xFFFF;
  g_iop.dma_bcr[c] = (g_iop.dma_bcr[c] & 0xFFFF) | count << 16;
}

uint32_t iop_dma_address_at_host_time(uint32_t core, uint32_t reported) {
  constexpr uint32_t kAddressBits = 0xFFFFFF;
  const int c = channel_of_core(core);
  const uint64_t host = iop_host_cycle();
  const std::deque<IopDmaMark>& marks = g_iop.dma_marks[c];
  if (host >= g_iop.cycle || marks.empty()) return reported;
  // The answer is where the channel stood when the IOP gave it: where it stands now, or, when
  // the IOP ran on before the answer came back, an address it has reached since host time.
  // Either is ahead of the host: a position in IOP time mixed with the host's would move back
  // and forth between answers, and a writer keeping behind it would take a lap for free room.
  const uint32_t answer = reported & kAddressBits;
  bool ahead = answer == (g_iop.dma_madr[c] & kAddressBits);
  for (auto m = marks.rbegin(); !ahead && m != marks.rend() && m->cycle > host; ++m)
    ahead = (m->address & kAddressBits) == answer;
  if (!ahead) return reported;
  // Newest first: the last mark at or before host time. A transfer that started after it
  // stood at its start then, unless it only went on from where the one before it had run to
  // its end (a looping transfer started again at its ring's start): that one still played.
  // Past the oldest mark kept, the oldest (still no further than the IOP).
  uint32_t address = reported;
  for (auto m = marks.rbegin(); m != marks.rend(); ++m) {
    address = m->address;
    if (m->cycle <= host) break;
    if (m->start && !(std::next(m) != marks.rend() && !std::next(m)->start && std::next(m)->ended)) break;
  }
  return (reported & ~kAddressBits) | (address & kAddressBits);
}

uint32_t iop_ram_run(uint32_t a, uint8_t** at) {
  if (!in_ram(a)) {
    *at = nullptr;
    return 0;
  }
  *at = g_iop_ram + (a & kRamMask);
  return kIopRamSize - (a & kRamMask);
}

uint32_t iop_unanswered_run(uint32_t a) {
  if (in_ram(a) || in_scratchpad(a) || in_spu2(a)) return 0;
  const uint32_t p = a & 0x1FFFFFFFu;
  if (dma_register(p & ~3u) != nullptr) return 0;
  // The starts of what answers above RAM, in address order; the segment ends at 0x20000000,
  // where RAM's mirror begins again.
  static constexpr uint32_t kAnsweredStarts[] = {0x1F800000u, 0x1F8010C0u, 0x1F8010F0u, 0x1F801500u,
                                                 0x1F801570u, 0x1F900000u, 0x20000000u};
  for (const uint32_t start : kAnsweredStarts)
    if (start > p) return start - p;
  return 0;
}

uint8_t iop_read_u8(uint32_t a) { return in_ram(a) ? g_iop_ram[a & kRamMask] : read8_slow(a); }
uint16_t iop_read_u16(uint32_t a) {
  return in_ram(a) ? static_cast<uint16_t>(load_n<kRamMask>(g_iop_ram, a & kRamMask, 2)) : read16_slow(a);
}
uint32_t iop_read_u32(uint32_t a) { return read32(a); }
void iop_write_u8(uint32_t a, uint8_t v) {
  if (in_ram(a)) g_iop_ram[a & kRamMask] = v;
  else write8_slow(a, v);
}
void iop_write_u16(uint32_t a, uint16_t v) {
  if (in_ram(a)) store_n<kRamMask>(g_iop_ram, a & kRamMask, v, 2);
  else write16_slow(a, v);
}
void iop_write_u32(uint32_t a, uint32_t v) { write32(a, v); }

void iop_hle_call(IopRegs& regs, uint32_t code) {
  const uint32_t ra = regs.gpr[kIopRa];
  const uint32_t id = code - kIopHleCodeBase;
  g_iop.yield = false;
  if (id >= iop_export_count()) {
    log_printf("IOP: bad HLE id %u", id);
  } else {
    const IopExport& e = iop_export(id);
    if (g_iop.trace) {
      log_printf("IOP hle %s(%08X, %08X, %08X, %08X) ra=%08X", e.name.c_str(), regs.gpr[kIopA0], regs.gpr[kIopA1],
                 regs.gpr[kIopA2], regs.gpr[kIopA3], ra);
    }
    e.handler(regs);
  }
  regs.pc = ra;
  regs.next_pc = ra + 4;
}

namespace {

constexpr const char* kShareRoutine = "the IOP's code";
static_assert(kIopUnitsPerKernelCall % kIopUnitsPerInstruction == 0, "a kernel call costs whole instructions");

// What a run of the interpreter owes the work share, paid at each kernel call (whose handler
// may run further IOP code that pays for itself) and at the run's end.
struct SharePay {
  uint64_t allowed = work_share_left() / kIopUnitsPerInstruction;  // instructions the share can pay for
  uint64_t unpaid = 0;
  // Pays for what ran; false once the share cannot pay for one more instruction (then spent).
  bool settle() {
    const bool paid = work_take(unpaid, kIopUnitsPerInstruction, kShareRoutine);
    unpaid = 0;
    allowed = work_share_left() / kIopUnitsPerInstruction;
    if (paid && allowed > 0) return true;
    if (paid) work_take(kIopUnitsPerInstruction, kShareRoutine);  // the share is spent: said so
    return false;
  }
};

uint32_t run(IopRegs& r, uint64_t end_cycle, bool thread_mode, SharePay& pay) {
  IopMachine& m = g_iop;
  uint32_t* const gpr = r.gpr;
  for (;;) {
    if (m.cycle >= end_cycle) return 0;
    if (pay.unpaid >= pay.allowed && !pay.settle()) return 0;
    const uint32_t pc = r.pc;
    if ((pc & kIopSentinelMask) == kIopReturnNested) return pc;
    uint32_t inst;
    if (in_ram(pc)) {
      inst = load_n<kRamMask>(g_iop_ram, pc & kRamMask, 4);
    } else if (in_scratchpad(pc)) {
      inst = load_n<kScratchMask>(g_iop_scratchpad, pc & kScratchMask, 4);
    } else if (gpr[kIopRa] != pc) {
      // A jump through a word that names no IOP code (a damaged pointer): it calls nothing, and
      // the code goes on where the call returns to (the caller of a jump through a table).
      log_once(g_iop.no_code_said, "IOP: code jumps to %08X, where no IOP code is (thread %d); that call is left out", pc,
               m.current_thread);
      r.pc = gpr[kIopRa];
      r.next_pc = r.pc + 4;
      m.cycle += 2;
      ++pay.unpaid;
      continue;
    } else {
      report_error("fetch from unmapped address", pc);  // a return to nowhere: the code ends there
      return kIopReturnNested;
    }
    r.pc = r.next_pc;
    r.next_pc += 4;
    m.cycle += 2;
    ++pay.unpaid;

    const uint32_t rs = (inst >> 21) & 31, rt = (inst >> 16) & 31, rd = (inst >> 11) & 31;
    const uint32_t imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(inst)));
    const uint32_t uimm = inst & 0xFFFF;
    const uint32_t branch_target = pc + 4 + (imm << 2);
    switch (inst >> 26) {
      case 0: {  // SPECIAL
        const uint32_t sa = (inst >> 6) & 31;
        const uint32_t s = gpr[rs], t = gpr[rt];
        uint32_t result;
        switch (inst & 63) {
          case 0: result = t << sa; break;
          case 2: result = t >> sa; break;
          case 3: result = static_cast<uint32_t>(static_cast<int32_t>(t) >> sa); break;
          case 4: result = t << (s & 31); break;
          case 6: result = t >> (s & 31); break;
          case 7: result = static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31)); break;
          case 8: r.next_pc = s; continue;
          case 9:
            r.next_pc = s;
            if (rd != 0) gpr[rd] = pc + 8;
            continue;
          case 12: {
            const uint32_t code = (inst >> 6) & 0xFFFFF;
            if (code < kIopHleCodeBase) {
              report_error("syscall", pc);
              continue;
            }
            pay.unpaid += kIopUnitsPerKernelCall / kIopUnitsPerInstruction;
            iop_hle_call(r, code);
            gpr[0] = 0;
            if (thread_mode && (m.yield || m.need_reschedule)) return 0;
            if (!pay.settle()) return 0;
            continue;
          }
          case 13: report_error("break", pc); continue;
          case 16: result = r.hi; break;
          case 17: r.hi = s; continue;
          case 18: result = r.lo; break;
          case 19: r.lo = s; continue;
          case 24: {
            const int64_t p = int64_t{static_cast<int32_t>(s)} * static_cast<int32_t>(t);
            r.hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
            r.lo = static_cast<uint32_t>(p);
            continue;
          }
          case 25: {
            const uint64_t p = uint64_t{s} * t;
            r.hi = static_cast<uint32_t>(p >> 32);
            r.lo = static_cast<uint32_t>(p);
            continue;
          }
          case 26: {
            const int32_t n = static_cast<int32_t>(s), d = static_cast<int32_t>(t);
            if (d == 0) {
              r.lo = n >= 0 ? 0xFFFFFFFFu : 1u;
              r.hi = s;
            } else if (s == 0x80000000u && d == -1) {
              r.lo = 0x80000000u;
              r.hi = 0;
            } else {
              r.lo = static_cast<uint32_t>(n / d);
              r.hi = static_cast<uint32_t>(n % d);
            }
            continue;
          }
          case 27:
            if (t == 0) {
              r.lo = 0xFFFFFFFFu;
              r.hi = s;
            } else {
              r.lo = s / t;
              r.hi = s % t;
            }
            continue;
          case 32:
          case 33: result = s + t; break;
          case 34:
          case 35: result = s - t; break;
          case 36: result = s & t; break;
          case 37: result = s | t; break;
          case 38: result = s ^ t; break;
          case 39: result = ~(s | t); break;
          case 42: result = static_cast<int32_t>(s) < static_cast<int32_t>(t) ? 1 : 0; break;
          case 43: result = s < t ? 1 : 0; break;
          default: report_error("unknown SPECIAL op", pc); continue;
        }
        if (rd != 0) gpr[rd] = result;
        continue;
      }
      case 1: {  // REGIMM: BLTZ, BGEZ and their linking forms
        const int32_t s = static_cast<int32_t>(gpr[rs]);
        const bool taken = (rt & 1) ? s >= 0 : s < 0;
        if ((rt >> 1) == 8) gpr[kIopRa] = pc + 8;
        if (taken) r.next_pc = branch_target;
        break;
      }
      case 3: gpr[kIopRa] = pc + 8; [[fallthrough]];
      case 2: r.next_pc = (pc & 0xF0000000u) | ((inst & 0x03FFFFFFu) << 2); break;
      case 4:
        if (gpr[rs] == gpr[rt]) r.next_pc = branch_target;
        break;
      case 5:
        if (gpr[rs] != gpr[rt]) r.next_pc = branch_target;
        break;
      case 6:
        if (static_cast<int32_t>(gpr[rs]) <= 0) r.next_pc = branch_target;
        break;
      case 7:
        if (static_cast<int32_t>(gpr[rs]) > 0) r.next_pc = branch_target;
        break;
      case 8:
      case 9: gpr[rt] = gpr[rs] + imm; break;
      case 10: gpr[rt] = static_cast<int32_t>(gpr[rs]) < static_cast<int32_t>(imm) ? 1 : 0; break;
      case 11: gpr[rt] = gpr[rs] < imm ? 1 : 0; break;
      case 12: gpr[rt] = gpr[rs] & uimm; break;
      case 13: gpr[rt] = gpr[rs] | uimm; break;
      case 14: gpr[rt] = gpr[rs] ^ uimm; break;
      case 15: gpr[rt] = uimm << 16; break;
      case 16:  // COP0: only the interrupt-enable bit of Status
        if (rs == 4) {
          if (rd == 12) m.intr_off = (gpr[rt] & 1) == 0;
        } else if (rs == 0) {
          gpr[rt] = (rd == 12 && !m.intr_off) ? 1 : 0;
        }
        break;
      case 32:
        gpr[rt] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(iop_read_u8(gpr[rs] + imm))));
        break;
      case 33:
        gpr[rt] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(iop_read_u16(gpr[rs] + imm))));
        break;
      case 34: {  // LWL
        const uint32_t a = gpr[rs] + imm;
        const uint32_t shift = (3 - (a & 3)) * 8;
        gpr[rt] = (gpr[rt] & ((1u << shift) - 1)) | (read32(a & ~3u) << shift);
        break;
      }
      case 35: gpr[rt] = read32(gpr[rs] + imm); break;
      case 36: gpr[rt] = iop_read_u8(gpr[rs] + imm); break;
      case 37: gpr[rt] = iop_read_u16(gpr[rs] + imm); break;
      case 38: {  // LWR
        const uint32_t a = gpr[rs] + imm;
        const uint32_t shift = (a & 3) * 8;
        gpr[rt] = (gpr[rt] & ~(0xFFFFFFFFu >> shift)) | (read32(a & ~3u) >> shift);
        break;
      }
      case 40: iop_write_u8(gpr[rs] + imm, static_cast<uint8_t>(gpr[rt])); break;
      case 41: iop_write_u16(gpr[rs] + imm, static_cast<uint16_t>(gpr[rt])); break;
      case 42: {  // SWL
        const uint32_t a = gpr[rs] + imm;
        const uint32_t shift = (3 - (a & 3)) * 8;
        const uint32_t w = read32(a & ~3u);
        write32(a & ~3u, (w & ~(0xFFFFFFFFu >> shift)) | (gpr[rt] >> shift));
        break;
      }
      case 43: write32(gpr[rs] + imm, gpr[rt]); break;
      case 46: {  // SWR
        const uint32_t a = gpr[rs] + imm;
        const uint32_t shift = (a & 3) * 8;
        const uint32_t w = read32(a & ~3u);
        write32(a & ~3u, (w & ((1u << shift) - 1)) | (gpr[rt] << shift));
        break;
      }
      case 50:
      case 58: break;  // LWC2, SWC2
      default: report_error("unknown opcode", pc); break;
    }
    gpr[0] = 0;
  }
}

}  // namespace

uint32_t r3000_execute(IopRegs& r, uint64_t end_cycle, bool thread_mode) {
  SharePay pay;
  const uint32_t result = run(r, end_cycle, thread_mode, pay);
  pay.settle();
  return result;
}

}  // namespace gm3
