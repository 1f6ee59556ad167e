/*
 * Serves the guest accesses that the fast path in the header turns down. Each address is first
 * mapped out of the uncached segment, then tried against the EE registers, the GS privileged words
 * and the VU windows, and what is left is counted as unmapped. Except where a region handles a
 * width itself, narrower and wider accesses are built from the 32-bit pair, so register side
 * effects sit mostly there. The register images and interrupt words are shared file state, and
 * guest_memory_init has to run first, since it gives CSR its start value. The rest connects that
 * state to DMA, VIF, GIF, VU and vsync work.
 */
#include "runtime/core/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/dma.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"

namespace gm3 {

namespace memory_detail {
// A 16-byte access that starts on the last RAM byte, offset 0x1FFFFFF, runs 15 bytes past the end,
// which the 16 spare bytes absorb.
alignas(64) uint8_t g_ram[kGuestRamBytes + kGuestBufferSlack];
alignas(64) uint8_t g_scratchpad[kScratchpadBytes + kGuestBufferSlack];
}  // namespace memory_detail

namespace {

constexpr uint32_t kEeRegBase = 0x10000000;
constexpr uint32_t kEeRegBytes = 0x10000;
constexpr uint32_t kGsPrivBase = 0x12000000;
constexpr uint32_t kGsPrivBytes = 0x2000;
constexpr uint32_t kUnmappedReportLimit = 50;

uint32_t g_ee_regs[kEeRegBytes / 4];
uint64_t g_gs_priv[kGsPrivBytes / 8];
// Kept outside g_ee_regs: ee_register() on the INTC addresses reaches an unrelated image word, so
// other code must use intc_stat() and intc_mask().
uint32_t g_intc_stat = 0;
uint32_t g_intc_mask = 0;
uint32_t g_unmapped_reports = 0;

// 0xA0000000-0xBFFFFFFF (the uncached segment) loses its top three bits; nothing else changes.
inline uint32_t map_address(uint32_t addr) { return (addr >> 29) == 5 ? addr & 0x1FFFFFFFu : addr; }

// One unsigned compare tests both ends: an address below the base wraps to a huge value, as
// 0x0FFFFFFC gives 0xFFFFFFFC, which is not below 0x10000.
inline bool is_ee_register(uint32_t a) { return a - kEeRegBase < kEeRegBytes; }
inline bool is_gs_priv(uint32_t a) { return a - kGsPrivBase < kGsPrivBytes; }
// The mask drops the base and the low three bits, so every address yields an index of at most
// 1023, inside the array. Both halves of a register share one entry: 0x12001000 and 0x12001004
// give 512.
inline uint64_t& gs_priv_word(uint32_t a) { return g_gs_priv[(a & 0x1FF8) >> 3]; }
// A byte offset to compare with a masked address, not an index into g_gs_priv; gs_priv_word does
// the shift.
constexpr uint32_t kCsrIndex = 0x1000;

// A VU memory window: the host bytes at the address's offset, with the window's size.
struct VuWindow {
  uint8_t* base = nullptr;
  uint32_t mask = 0;
};
// VU0's memories are 4 KB and VU1's 16 KB, hence two switches with different page masks. A null
// base means no window: 0x11001000 matches neither switch, as VU0's window is not repeated.
VuWindow vu_window(uint32_t a) {
  switch (a & ~0xFFFu) {
    case 0x11000000: return {vu_micro_memory(0), 0xFFF};
    case 0x11004000: return {vu_data_memory(0), 0xFFF};
    default: break;
  }
  switch (a & ~0x3FFFu) {
    case 0x11008000: return {vu_micro_memory(1), 0x3FFF};
    case 0x1100C000: return {vu_data_memory(1), 0x3FFF};
    default: break;
  }
  return {};
}
// The window's bytes for an access of `bytes` (a power of two), aligned to that size so
// that it stays inside the window.
inline uint8_t* vu_bytes(const VuWindow& w, uint32_t a, uint32_t bytes) {
  // A 4-byte access at 0x11000FFE becomes offset 0xFFC and touches 0xFFC to 0xFFF, so it never
  // runs off the end.
  return w.base + ((a & w.mask) & ~(bytes - 1));
}

// Logging stops at the limit but counting goes on, so the count can exceed the number of logged
// lines.
void report_unmapped(const char* what, uint32_t mapped) {
  if (g_unmapped_reports < kUnmappedReportLimit) log_printf("unmapped %s at %08X", what, mapped);
  ++g_unmapped_reports;
}

int dma_channel_of_chcr(uint32_t a) {
  switch (a) {
    case 0x10008000: return 0;  // VIF0
    case 0x10009000: return 1;  // VIF1
    case 0x1000A000: return 2;  // GIF
    case 0x1000B000: return 3;  // fromIPU
    case 0x1000B400: return 4;  // toIPU
    case 0x1000C000: return 5;  // SIF0
    case 0x1000C400: return 6;  // SIF1
    case 0x1000C800: return 7;  // SIF2
    case 0x1000D000: return 8;  // fromSPR
    case 0x1000D400: return 9;  // toSPR
    default: return -1;
  }
}

// Counts per millisecond for the timer clock selections (CLKS): the bus clock, bus/16,
// bus/256 and the horizontal blank.
constexpr uint64_t kTimerRates[4] = {147456, 9216, 576, 15734};

// Derives the count from host time, with no stored counter to advance. Multiplying before dividing
// keeps the part below a millisecond. At rate 0, 1000 us gives 147456 counts, which wraps in 16
// bits to 16384.
uint32_t timer_count(int timer) {
  memory_detail::count_clock_register_read();
  const uint32_t mode = ee_register(0x10000010 + 0x800u * timer);
  return static_cast<uint32_t>((host_time_us() * kTimerRates[mode & 3]) / 1000) & 0xFFFF;
}

// Bit 9 is a reset and replaces the whole register. Otherwise a 1 in the low five bits clears that
// status bit and all other bits stay: writing 8 to 0x551B0008 leaves 0x551B0000.
void csr_write(uint64_t v) {
  uint64_t& csr = gs_priv_word(kCsrIndex);
  if (v & (1u << 9)) csr = reg::kCsrAfterReset;
  else csr &= ~(v & 0x1F);
}

void gs_priv_write_half(uint32_t a, uint32_t value) {
  uint64_t& word = gs_priv_word(a);
  if ((a & 0x1FF8) == kCsrIndex && !(a & 4)) {
    csr_write((word & 0xFFFFFFFF00000000ull) | value);
    return;
  }
  // Any other half, including the upper word of CSR, which carries none of its control bits.
  if (a & 4) word = (word & 0xFFFFFFFFull) | (static_cast<uint64_t>(value) << 32);
  else word = (word & 0xFFFFFFFF00000000ull) | value;
}

}  // namespace

namespace {
// GM3_DUMPVU writes both micro memories at the first VCALLMS after the address space is set up.
bool g_vu0_first_call = true;
}  // namespace

// The register images are zeroed before CSR gets its start value, or the memset would wipe it. The
// IPU hook and the unmapped count are left as they were.
void guest_memory_init() {
  g_vu0_first_call = true;
  std::memset(memory_detail::g_ram, 0, sizeof memory_detail::g_ram);
  std::memset(memory_detail::g_scratchpad, 0, sizeof memory_detail::g_scratchpad);
  std::memset(g_ee_regs, 0, sizeof g_ee_regs);
  std::memset(g_gs_priv, 0, sizeof g_gs_priv);
  g_intc_stat = 0;
  g_intc_mask = 0;
  gs_priv_word(kCsrIndex) = reg::kCsrStart;
  vu_state_init();
  work_share_open();  // a fresh machine: start-up has a share of its own
}

uint32_t& intc_stat() { return g_intc_stat; }
uint32_t& intc_mask() { return g_intc_mask; }

// Plain storage with no side effects and no hook. The mask keeps any address in range: 0x1000F012
// gives offset 0xF010, word 0x3C04.
uint32_t& ee_register(uint32_t addr) {
  return g_ee_regs[((addr - kEeRegBase) & (kEeRegBytes - 4)) >> 2];
}

namespace {
// Borrowed, never deleted here: the installer must keep the hook alive until it sets another or
// null.
IpuTestHook* g_ipu_hook = nullptr;
}  // namespace

void memory_set_ipu_hook_for_tests(IpuTestHook* hook) { g_ipu_hook = hook; }

uint32_t mmio_read32(uint32_t addr) {
  const uint32_t a = map_address(addr);
  if (is_ee_register(a)) {
    if (g_ipu_hook && ((a >= 0x10002000 && a < 0x10002040) || a == reg::kDEnableR)) [[unlikely]] {
      uint32_t value = 0;
      // A false answer falls through to the ordinary read below.
      if (g_ipu_hook->read32(a, &value)) return value;
    }
    switch (a) {
      case 0x10000000: return timer_count(0);
      case 0x10000800: return timer_count(1);
      case 0x10001000: return timer_count(2);
      case 0x10001800: return timer_count(3);
      // These read as 0 whatever a write has left in the register image.
      case reg::kIpuCtrl:
      case reg::kIpuBp:
      case reg::kGifStat:
      case reg::kVif0Stat:
      case reg::kVif1Stat:
      case reg::kDEnableR: return 0;
      case reg::kIntcStat: return g_intc_stat;
      case reg::kIntcMask: return g_intc_mask;
      default: break;
    }
    // The switch has already answered the two VIF STAT addresses, which also lie in these ranges;
    // moving the range tests above it would change what they read.
    if (a >= 0x10003C00 && a <= 0x10003FFF) return vif_read_register(1, a - 0x10003C00);
    if (a >= 0x10003800 && a <= 0x10003BFF) return vif_read_register(0, a - 0x10003800);
    return ee_register(a);
  }
  if (is_gs_priv(a)) {
    if ((a & 0x1FF8) == kCsrIndex) {
      memory_detail::count_clock_register_read();
      // Has to come before the word is fetched, so that a vertical blank that is due shows in the
      // value returned. The mask matches either half of CSR.
      vsync_tick();
    }
    const uint64_t word = gs_priv_word(a);
    return static_cast<uint32_t>((a & 4) ? word >> 32 : word);
  }
  if (VuWindow w = vu_window(a); w.base) {
    uint32_t v;
    std::memcpy(&v, vu_bytes(w, a, 4), 4);
    return v;
  }
  // Reads as 0 without adding to the unmapped count.
  if (a >= 0x1F800000 && a <= 0x1F80FFFF) return 0;
  report_unmapped("read32", a);
  return 0;
}

void mmio_write32(uint32_t addr, uint32_t value) {
  const uint32_t a = map_address(addr);
  if (is_ee_register(a)) {
    if (g_ipu_hook) [[unlikely]] g_ipu_hook->write32(a, value);
    switch (a) {
      case reg::kDStat: {
        uint32_t& d_stat = ee_register(a);
        // The low half is cleared by writing 1s and the high half is toggled by them. With
        // 0x00010003 stored, writing 0x00010001 leaves 0x00000002.
        d_stat = ((d_stat & 0xFFFF) & ~(value & 0xFFFF)) | ((d_stat ^ value) & 0xFFFF0000u);
        return;
      }
      case reg::kIntcStat: g_intc_stat &= ~value; return;
      // Toggles instead of storing: writing the same bit twice puts the mask back as it was.
      case reg::kIntcMask: g_intc_mask ^= value; return;
      case reg::kDEnableW: return;
      case reg::kVif1Mark: vif_state(1).mark = value; return;  // what VIF1_MARK reads back
      default: break;
    }
    // Stored before the channel starts, because dma_channel_start receives just the channel number
    // and the new CHCR value is found nowhere but in the image.
    ee_register(a) = value;
    const int channel = dma_channel_of_chcr(a & ~3u);
    // Bit 8 of CHCR is the start bit; a write without it merely updates the register.
    if (channel >= 0 && (value & 0x100)) dma_channel_start(channel);
    return;
  }
  if (is_gs_priv(a)) {
    gs_priv_write_half(a, value);
    return;
  }
  if (VuWindow w = vu_window(a); w.base) {
    std::memcpy(vu_bytes(w, a, 4), &value, 4);
    return;
  }
  report_unmapped("write32", a);
}

uint16_t mmio_read16(uint32_t addr) {
  // Picks the half from the aligned word, so an odd address reads the halfword below it. The word
  // read brings its side effects along, such as the vsync tick for CSR.
  return static_cast<uint16_t>(mmio_read32(addr & ~3u) >> (16 * ((addr >> 1) & 1)));
}

uint8_t mmio_read8(uint32_t addr) { return static_cast<uint8_t>(mmio_read32(addr & ~3u) >> (8 * (addr & 3))); }

void mmio_write16(uint32_t addr, uint16_t value) {
  const uint32_t shift = 16 * ((addr >> 1) & 1);
  uint32_t word = mmio_read32(addr & ~3u);
  word = (word & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(value) << shift);
  mmio_write32(addr & ~3u, word);
}

void mmio_write8(uint32_t addr, uint8_t value) {
  const uint32_t shift = 8 * (addr & 3);
  uint32_t word = mmio_read32(addr & ~3u);
  word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
  mmio_write32(addr & ~3u, word);
}

uint64_t mmio_read64(uint32_t addr) {
  const uint32_t a = map_address(addr);
  if (is_gs_priv(a)) {
    // CSR is taken whole here, so a doubleword read ticks once, where two word reads would tick
    // twice.
    if ((a & 0x1FF8) == kCsrIndex) {
      memory_detail::count_clock_register_read();
      vsync_tick();
    }
    return gs_priv_word(a);
  }
  if (VuWindow w = vu_window(a); w.base) {
    uint64_t v;
    std::memcpy(&v, vu_bytes(w, a, 8), 8);
    return v;
  }
  // The unmapped address is passed on, since mmio_read32 maps it itself. The low word is read
  // first.
  const uint64_t lo = mmio_read32(addr);
  const uint64_t hi = mmio_read32(addr + 4);
  return lo | (hi << 32);
}

void mmio_write64(uint32_t addr, uint64_t value) {
  const uint32_t a = map_address(addr);
  if (is_gs_priv(a)) {
    if ((a & 0x1FF8) == kCsrIndex) csr_write(value);
    else gs_priv_word(a) = value;
    return;
  }
  if (VuWindow w = vu_window(a); w.base) {
    std::memcpy(vu_bytes(w, a, 8), &value, 8);
    return;
  }
  // Two separate register writes, low word first, each with its own side effects.
  mmio_write32(addr, static_cast<uint32_t>(value));
  mmio_write32(addr + 4, static_cast<uint32_t>(value >> 32));
}

void mmio_read128(uint32_t addr, uint8_t out[16]) {
  const uint32_t a = map_address(addr);
  if (VuWindow w = vu_window(a); w.base) {
    std::memcpy(out, vu_bytes(w, a, 16), 16);
    return;
  }
  // Elsewhere a quadword is two doubleword reads, and each of those of the registers and of
  // unmapped space two word reads: the measuring build counts each read past the one its
  // accessor counted, so that a walk of quadwords there is judged by the reads it makes.
  for (uint32_t k = is_gs_priv(a) ? 1 : 3; k != 0; --k) memory_detail::count_slow_access();
  const uint64_t lo = mmio_read64(addr);
  const uint64_t hi = mmio_read64(addr + 8);
  std::memcpy(out, &lo, 8);
  std::memcpy(out + 8, &hi, 8);
}

void mmio_write128(uint32_t addr, const uint8_t in[16]) {
  const uint32_t a = map_address(addr);
  // The FIFOs consume the quadword at once and nothing reaches the register image, so they must be
  // caught before the split into doublewords below.
  switch (a) {
    case reg::kVif0Fifo:
    case reg::kVif1Fifo: {
      uint32_t words[4];
      std::memcpy(words, in, 16);
      vif_dma_transfer(a == reg::kVif0Fifo ? 0 : 1, words, 1);
      return;
    }
    case reg::kGifFifo: gif_path_transfer(3, in, 1); return;
    case reg::kIpuInFifo:
      if (g_ipu_hook) [[unlikely]] g_ipu_hook->write_fifo(in);
      // Without a hook the quadword is dropped.
      return;
    default: break;
  }
  if (VuWindow w = vu_window(a); w.base) {
    std::memcpy(vu_bytes(w, a, 16), in, 16);
    return;
  }
  uint64_t lo, hi;
  std::memcpy(&lo, in, 8);
  std::memcpy(&hi, in + 8, 8);
  mmio_write64(addr, lo);
  mmio_write64(addr + 8, hi);
}

namespace {
// For an address on the fast path: the bytes left before RAM (or the scratchpad) ends.
size_t fast_bytes_left(uint32_t addr) {
  // Valid just for addresses guest_fast_ptr accepts, for which the result is at least 1, so the
  // copy loops always advance. For example, 0x21FFFFF0 has 16 bytes left.
  if (addr - kScratchpadBase < kScratchpadBytes) return kScratchpadBytes - (addr - kScratchpadBase);
  return kGuestRamBytes - (addr & 0x0FFFFFFF);
}
}  // namespace

void guest_read_bytes(uint32_t addr, void* out, size_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  while (n > 0) {
    const uint8_t* p = guest_fast_ptr(addr);
    if (!p) {
      *dst++ = mem_read8(addr++);
      --n;
      continue;
    }
    // Stops the block at the region's end. Reading 32 bytes from 0x01FFFFF0 copies 16 at once; the
    // other 16, from 0x02000000, take the slow path one by one and read as 0.
    const size_t chunk = std::min(n, fast_bytes_left(addr));
    std::memcpy(dst, p, chunk);
    dst += chunk;
    addr += static_cast<uint32_t>(chunk);
    n -= chunk;
  }
}

void guest_write_bytes(uint32_t addr, const void* in, size_t n) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  while (n > 0) {
    // Looked up again on every pass, because the address may have left RAM or the scratchpad, or
    // entered it, since the last one.
    uint8_t* p = guest_fast_ptr(addr);
    if (!p) {
      mem_write8(addr++, *src++);
      --n;
      continue;
    }
    const size_t chunk = std::min(n, fast_bytes_left(addr));
    std::memcpy(p, src, chunk);
    src += chunk;
    addr += static_cast<uint32_t>(chunk);
    n -= chunk;
  }
}

uint64_t gs_priv_read64(uint32_t addr) { return gs_priv_word(addr); }
// Stores the value as given, so on CSR it neither clears status bits nor resets, unlike a guest
// write.
void gs_priv_write64(uint32_t addr, uint64_t value) { gs_priv_word(addr) = value; }

void gs_raise_interrupt(int bit) {
  gs_priv_word(kCsrIndex) |= 1ull << bit;
  // IMR holds the mask for status bit n at bit n + 8: for bit 3 that is 0x800. The status bit is
  // set even when the interrupt is masked, and stays until a CSR write clears it.
  if (!(gs_priv_word(reg::kGsImr) & (1ull << (bit + 8)))) intc_raise(0);
}

void gs_vsync_frame_end() {
  uint64_t& csr = gs_priv_word(kCsrIndex);
  // Clearing bit 3 before the XOR makes the XOR always set it, while bit 13 flips: 0x551B0008
  // becomes 0x551B2008, and the next frame gives 0x551B0008 again.
  csr = (csr & ~8ull) ^ 0x2008ull;
  vsync_frame_end();
}

DisplayedPixels gs_displayed_pixels() {
  const DisplayDesc& d = display_desc();
  // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
  // counts. A 640 by 448 picture gives 286720 pixels, or 143360 when shown as a field.
  uint64_t pixels = static_cast<uint64_t>(std::max(d.width, 0)) * static_cast<uint64_t>(std::max(d.height, 0));
  if (d.field != 0) pixels /= 2;
  return {pixels, d.off != 0};
}

uint32_t cop0_read(Ctx* ctx, int reg) {
  switch (reg) {
    case 15: return 0x2E20;                                         // PRId
    // The cast keeps the low 32 bits, so the count wraps about every 14.6 seconds.
    case 9: return static_cast<uint32_t>(host_time_us() * 294);     // Count at 294 MHz
    default: return ctx->cop0[reg & 31];
  }
}

void cop0_write(Ctx* ctx, int reg, uint32_t value) { ctx->cop0[reg & 31] = value; }

uint32_t vu0_cfc2(Ctx* ctx, int reg) {
  reg &= 31;
  switch (reg) {
    case kVuR: return ctx->r;
    case kVuI: return float_bits(ctx->i);
    case kVuQ: return float_bits(ctx->q);
    case kVuVpuStat: return 0;
    default: break;
  }
  // Registers 0 to 15 are the 16-bit integer registers, so their upper half reads as 0.
  if (reg < 16) return ctx->vi[reg] & 0xFFFF;
  return ctx->vi[reg];
}

void vu0_ctc2(Ctx* ctx, int reg, uint32_t value) {
  reg &= 31;
  switch (reg) {
    // Writes to register 0 are discarded.
    case 0: return;
    case kVuR: ctx->r = value; return;
    case kVuI: ctx->i = bits_float(value); return;
    case kVuQ: ctx->q = bits_float(value); return;
    // Writing this register starts a VU1 program. The value counts 8-byte instructions, so 0x10
    // starts at byte 0x80.
    case kVuCmsar1:
      ctx->vi[reg] = value;
      vu_run_micro_at(1, (value & 0xFFFF) * 8);
      return;
    default: break;
  }
  ctx->vi[reg] = reg < 16 ? (value & 0xFFFF) : value;
}

namespace {
void write_file(const char* name, const uint8_t* data, size_t n) {
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
}
}  // namespace

void vu0_call_micro(Ctx* ctx, uint32_t byte_addr) {
  if (g_vu0_first_call) {
    // Cleared whether or not the dump is wanted, so the environment is looked up once per
    // guest_memory_init.
    g_vu0_first_call = false;
    if (std::getenv("GM3_DUMPVU")) {
      write_file("vu0_micro.bin", vu_micro_memory(0), kVu0MemBytes);
      write_file("vu1_micro.bin", vu_micro_memory(1), kVu1MemBytes);
    }
  }
  // Must precede the run, which is given the unit and address but no context.
  vu0_bind_registers(ctx);
  vu_run_micro_at(0, byte_addr);
}

// Tying enter and leave to the object's lifetime keeps them paired on every way out of the
// caller's block.
Vu0MicroWork::Vu0MicroWork() { vu_work_scope_enter(); }
Vu0MicroWork::~Vu0MicroWork() { vu_work_scope_leave(); }

uint32_t unmapped_access_count() { return g_unmapped_reports; }
// Also lets report_unmapped log again, up to its limit.
void reset_unmapped_count_for_tests() { g_unmapped_reports = 0; }

}  // namespace gm3
