// The guest address space: 32 MB main RAM with its mirrors, the 16 KB scratchpad,
// and the hardware registers behind the slow paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "runtime/core/ctx.h"

namespace gm3 {

constexpr uint32_t kGuestRamBytes = 0x2000000;
constexpr uint32_t kScratchpadBase = 0x70000000;
constexpr uint32_t kScratchpadBytes = 0x4000;
// Segments (address >> 28) whose low 32 MB are main RAM: 0x0, 0x2, 0x3, 0x8, 0x9 and 0xA.
// Segment 0xB is not: 0xA0000000-0xBFFFFFFF is the uncached window onto physical addresses
// 0-0x1FFFFFFF, where RAM is only its first 32 MB (0xA0000000-0xA1FFFFFF), so 0xB0000000 on
// is the hardware at physical 0x10000000 on (the EE's registers, the VU memories, the GS's
// registers), which the slow paths reach there.
constexpr uint32_t kRamSegmentMask = 0x70D;
// Both buffers end in spare bytes, so that an access that starts on the last byte
// of RAM or the scratchpad stays inside them.
constexpr uint32_t kGuestBufferSlack = 16;

namespace memory_detail {
extern uint8_t g_ram[kGuestRamBytes + kGuestBufferSlack];
extern uint8_t g_scratchpad[kScratchpadBytes + kGuestBufferSlack];
}  // namespace memory_detail

// Sets up the address space: zeroed RAM and scratchpad, cleared register images,
// CSR at its start value, VU state reset.
void guest_memory_init();

// The fast path: a host pointer for RAM and the scratchpad, null for everything else.
inline uint8_t* guest_fast_ptr(uint32_t addr) {
  const uint32_t segment = addr >> 28;
  const uint32_t offset = addr & 0x0FFFFFFFu;
  if (((kRamSegmentMask >> segment) & 1u) && offset < kGuestRamBytes) return memory_detail::g_ram + offset;
  const uint32_t spr = addr - kScratchpadBase;
  if (spr < kScratchpadBytes) return memory_detail::g_scratchpad + spr;
  return nullptr;
}

// A host pointer for the n bytes from addr when all of them lie in main RAM (without passing
// its end) or in the scratchpad; null otherwise. Readers fill guest memory through it directly.
inline uint8_t* guest_fast_span(uint32_t addr, size_t n) {
  const uint32_t segment = addr >> 28;
  const uint32_t offset = addr & 0x0FFFFFFFu;
  if (((kRamSegmentMask >> segment) & 1u) && offset < kGuestRamBytes && n <= kGuestRamBytes - offset)
    return memory_detail::g_ram + offset;
  const uint32_t spr = addr - kScratchpadBase;
  if (spr < kScratchpadBytes && n <= kScratchpadBytes - spr) return memory_detail::g_scratchpad + spr;
  return nullptr;
}

// The kernel's memory: main RAM below the game's load address, which the game never writes.
constexpr uint32_t kGameMemoryBase = 0x00100000;

// Whether a record of `bytes` bytes that the game follows can lie at addr: wholly in main RAM
// above the kernel's memory (through any of RAM's segments) or in the scratchpad. A null
// pointer, a small count taken for a pointer and one past the end of RAM are no record.
// The rule it serves: game data is hostile until checked, so a pointer taken from it is
// checked here before the game's code follows it (reads, writes or walks it), and one that
// names no record takes the function's "no such record" path. An array of records is checked
// by the form below, which takes the record size and the count apart.
constexpr bool game_record_present(uint32_t addr, uint64_t bytes = 4) {
  const uint32_t segment = addr >> 28;
  const uint32_t offset = addr & 0x0FFFFFFFu;
  if ((kRamSegmentMask >> segment) & 1u)
    return offset >= kGameMemoryBase && offset < kGuestRamBytes && bytes <= kGuestRamBytes - offset;
  const uint32_t spr = addr - kScratchpadBase;
  return spr < kScratchpadBytes && bytes <= kScratchpadBytes - spr;
}

namespace memory_detail {
// The bytes from addr to the end of the region of game memory it lies in (RAM or the
// scratchpad), for an addr that game_record_present(addr, 0) accepts.
constexpr uint64_t game_room(uint32_t addr) {
  return ((kRamSegmentMask >> (addr >> 28)) & 1u) ? kGuestRamBytes - (addr & 0x0FFFFFFFu)
                                                   : kScratchpadBytes - (addr - kScratchpadBase);
}
}  // namespace memory_detail

// Whether `count` records of `record_bytes` bytes each, back to back from addr, lie wholly in
// game memory as game_record_present has it; no records (count 0) where addr lies in it. The
// test divides where a caller would multiply, so that no count, however wide, wraps the size
// of its records into a small one that passes.
constexpr bool game_record_present(uint32_t addr, uint64_t record_bytes, uint64_t count) {
  if (!game_record_present(addr, 0)) return false;
  return count == 0 || record_bytes <= memory_detail::game_room(addr) / count;
}

// How many of the n records of `bytes` bytes (not 0) from addr on lie wholly in game memory as
// game_record_present has it: an array's records up to where the array leaves game memory.
constexpr uint64_t game_records_present(uint32_t addr, uint64_t bytes, uint64_t n) {
  if (!game_record_present(addr, bytes)) return 0;
  const uint64_t room = memory_detail::game_room(addr);
  return room / bytes < n ? room / bytes : n;
}

// Host pointer into main RAM at (addr & 0x1FFFFFF), unchecked beyond the mask.
inline uint8_t* guest_ram_ptr(uint32_t addr) { return memory_detail::g_ram + (addr & (kGuestRamBytes - 1)); }

// The slow paths: hardware registers, VU memory windows, unmapped space.
uint8_t mmio_read8(uint32_t addr);
uint16_t mmio_read16(uint32_t addr);
uint32_t mmio_read32(uint32_t addr);
uint64_t mmio_read64(uint32_t addr);
void mmio_read128(uint32_t addr, uint8_t out[16]);
void mmio_write8(uint32_t addr, uint8_t value);
void mmio_write16(uint32_t addr, uint16_t value);
void mmio_write32(uint32_t addr, uint32_t value);
void mmio_write64(uint32_t addr, uint64_t value);
void mmio_write128(uint32_t addr, const uint8_t in[16]);

// Guest accesses made through the accessors below, counted only in a measuring build
// configured with GM3_COUNT_GUEST_ACCESSES; the product counts nothing.
#ifdef GM3_COUNT_GUEST_ACCESSES
inline constexpr bool kCountGuestAccesses = true;
#else
inline constexpr bool kCountGuestAccesses = false;
#endif
namespace memory_detail {
inline uint64_t g_guest_accesses = 0;
inline void count_access() {
  if constexpr (kCountGuestAccesses) ++g_guest_accesses;
}
// The measuring build can tell a tool each guest read and write (its address and size) as it
// is made: a sweep that hunts for the states that lead a call deeper learns what the call
// looked at, and which of it the call wrote first. Null (the rule) costs one predicted branch
// an access; the product has no hook.
inline void (*g_access_note)(uint32_t addr, uint32_t bytes, bool write) = nullptr;
inline void count_access_at(uint32_t a, uint32_t bytes, bool write) {
  if constexpr (kCountGuestAccesses) {
    ++g_guest_accesses;
    if (g_access_note != nullptr) [[unlikely]]
      g_access_note(a, bytes, write);
  } else {
    (void)a;
    (void)bytes;
    (void)write;
  }
}
}  // namespace memory_detail
// The measuring build counts apart the guest accesses that go through the slow paths above (a
// hardware register, a VU memory window, unmapped space), once for each access an accessor
// below makes there, so that a judge can see a walk whose steps cost a slow path's time while
// it takes at a RAM step's rate; the product counts nothing.
// Of those, the register reads that read the host's clock (a timer's count, the GS's CSR, whose
// read passes a vertical blank that is due) are counted once more apart: each costs a clock
// read besides the slow path's own work.
namespace memory_detail {
inline uint64_t g_slow_accesses = 0;
inline uint64_t g_clock_register_reads = 0;
inline void count_slow_access() {
  if constexpr (kCountGuestAccesses) ++g_slow_accesses;
}
inline void count_clock_register_read() {
  if constexpr (kCountGuestAccesses) ++g_clock_register_reads;
}
}  // namespace memory_detail
inline uint64_t guest_slow_access_count() { return memory_detail::g_slow_accesses; }
inline uint64_t guest_clock_register_read_count() { return memory_detail::g_clock_register_reads; }
// Sets the access hook of the measuring build (null: none); elsewhere it is never called.
inline void guest_accesses_note_to(void (*note)(uint32_t addr, uint32_t bytes, bool write)) {
  memory_detail::g_access_note = note;
}
inline uint64_t guest_access_count() { return memory_detail::g_guest_accesses; }
// The measuring build counts a block that goes through host memory at once (a copy, fill, store
// or scan of RAM or the scratchpad through guest_fast_ptr or guest_fast_span) as one access for
// each 8 bytes it reads or writes, so that the judges see it as they see a walk of single
// accesses; the product counts nothing.
inline void count_host_bytes(uint64_t bytes) {
  if constexpr (kCountGuestAccesses) memory_detail::g_guest_accesses += (bytes + 7) / 8;
  else (void)bytes;
}

// The GS's local memory, counted alike in the measuring build: each pixel, texel or CLUT entry
// whose place the GS works out (gs_word_index and its kin) is an access, on whichever host
// thread makes it (the guest's, the rasteriser's workers). Each thread counts in a slot of its
// own, a cache line apart, stored without a locked add: the thread's own count is one plain
// load and store, and the sum of all slots is read where a judge needs it.
#ifdef GM3_COUNT_GUEST_ACCESSES
namespace memory_detail {
struct alignas(64) LocalAccessSlot {
  std::atomic<uint64_t> n{0};
};
// A thread's slot goes to a later thread once it ends; threads past the last slot but one at
// once share the last (a count there may miss an access where two store at once).
inline constexpr uint32_t kLocalAccessSlots = 64;
extern LocalAccessSlot g_local_access_slots[kLocalAccessSlots];
inline thread_local LocalAccessSlot* t_local_access_slot = nullptr;
// The calling thread's slot, claimed at its first access (runtime/graphics/gs_memory.cpp).
[[gnu::noinline]] LocalAccessSlot* claim_local_access_slot();
inline void count_local_access() {
  LocalAccessSlot* s = t_local_access_slot;
  if (s == nullptr) [[unlikely]] s = claim_local_access_slot();
  s->n.store(s->n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
}  // namespace memory_detail
// The GS local-memory accesses of every thread since start-up, and of the calling thread.
uint64_t gs_local_access_count();
inline uint64_t gs_local_access_count_here() {
  const memory_detail::LocalAccessSlot* s = memory_detail::t_local_access_slot;
  return s == nullptr ? 0 : s->n.load(std::memory_order_relaxed);
}
#else
namespace memory_detail {
inline void count_local_access() {}
}  // namespace memory_detail
inline uint64_t gs_local_access_count() { return 0; }
inline uint64_t gs_local_access_count_here() { return 0; }
#endif

// Guest memory accessors: the fast path inlined, the slow path as fallback.
// No alignment is enforced; 128-bit callers pass the address with the low four bits clear.
inline uint8_t mem_read8(uint32_t a) {
  memory_detail::count_access_at(a, 1, false);
  if (const uint8_t* p = guest_fast_ptr(a)) return *p;
  memory_detail::count_slow_access();
  return mmio_read8(a);
}
inline uint16_t mem_read16(uint32_t a) {
  memory_detail::count_access_at(a, 2, false);
  if (const uint8_t* p = guest_fast_ptr(a)) { uint16_t v; std::memcpy(&v, p, 2); return v; }
  memory_detail::count_slow_access();
  return mmio_read16(a);
}
inline uint32_t mem_read32(uint32_t a) {
  memory_detail::count_access_at(a, 4, false);
  if (const uint8_t* p = guest_fast_ptr(a)) { uint32_t v; std::memcpy(&v, p, 4); return v; }
  memory_detail::count_slow_access();
  return mmio_read32(a);
}
inline uint64_t mem_read64(uint32_t a) {
  memory_detail::count_access_at(a, 8, false);
  if (const uint8_t* p = guest_fast_ptr(a)) { uint64_t v; std::memcpy(&v, p, 8); return v; }
  memory_detail::count_slow_access();
  return mmio_read64(a);
}
inline void mem_read128(uint32_t a, uint8_t out[16]) {
  memory_detail::count_access_at(a, 16, false);
  if (const uint8_t* p = guest_fast_ptr(a)) { std::memcpy(out, p, 16); return; }
  memory_detail::count_slow_access();
  mmio_read128(a, out);
}
inline void mem_write8(uint32_t a, uint8_t v) {
  memory_detail::count_access_at(a, 1, true);
  if (uint8_t* p = guest_fast_ptr(a)) { *p = v; return; }
  memory_detail::count_slow_access();
  mmio_write8(a, v);
}
inline void mem_write16(uint32_t a, uint16_t v) {
  memory_detail::count_access_at(a, 2, true);
  if (uint8_t* p = guest_fast_ptr(a)) { std::memcpy(p, &v, 2); return; }
  memory_detail::count_slow_access();
  mmio_write16(a, v);
}
inline void mem_write32(uint32_t a, uint32_t v) {
  memory_detail::count_access_at(a, 4, true);
  if (uint8_t* p = guest_fast_ptr(a)) { std::memcpy(p, &v, 4); return; }
  memory_detail::count_slow_access();
  mmio_write32(a, v);
}
inline void mem_write64(uint32_t a, uint64_t v) {
  memory_detail::count_access_at(a, 8, true);
  if (uint8_t* p = guest_fast_ptr(a)) { std::memcpy(p, &v, 8); return; }
  memory_detail::count_slow_access();
  mmio_write64(a, v);
}
inline void mem_write128(uint32_t a, const uint8_t in[16]) {
  memory_detail::count_access_at(a, 16, true);
  if (uint8_t* p = guest_fast_ptr(a)) { std::memcpy(p, in, 16); return; }
  memory_detail::count_slow_access();
  mmio_write128(a, in);
}
inline float mem_read_f32(uint32_t a) { return bits_float(mem_read32(a)); }
inline void mem_write_f32(uint32_t a, float v) { mem_write32(a, float_bits(v)); }

// Word i of a list of record addresses ended by a 0 word (the game's object lists, emitter
// lists and the like), 0 where the list ends: at its 0 word, or where it leaves game memory (a
// list that starts outside it has no words). A walk that takes i = 0, 1, 2, ... until the first
// 0 thus reads each word once and ends within guest memory's worth of words.
inline uint32_t list_word(uint32_t list, uint32_t i) {
  const uint32_t at = list + 4u * i;
  return game_record_present(at, 4) ? mem_read32(at) : 0;
}

// Copies between guest memory and host buffers, byte by byte through the paths above
// where a range leaves RAM or the scratchpad.
void guest_read_bytes(uint32_t addr, void* out, size_t n);
void guest_write_bytes(uint32_t addr, const void* in, size_t n);

// GS privileged registers (0x12000000-0x12001FFF) without side effects.
uint64_t gs_priv_read64(uint32_t addr);
void gs_priv_write64(uint32_t addr, uint64_t value);
// Sets a CSR status bit and raises INTC line 0 unless IMR masks it.
void gs_raise_interrupt(int bit);
// The vsync tick's frame end: CSR VSINT set and FIELD toggled, then the graphics frame end.
void gs_vsync_frame_end();
// What the last display step showed, for work that pays for frame ends: its pixels (a field's
// rows only) and whether no read circuit was on (the picture filled with black).
struct DisplayedPixels {
  uint64_t pixels;
  bool off;
};
DisplayedPixels gs_displayed_pixels();

// The interrupt controller's two words, shared with interrupt delivery.
uint32_t& intc_stat();
uint32_t& intc_mask();
// A word of the EE register image (0x10000000-0x1000FFFF), low two address bits ignored.
uint32_t& ee_register(uint32_t addr);

// Coprocessor accesses that need the runtime.
uint32_t cop0_read(Ctx* ctx, int reg);
void cop0_write(Ctx* ctx, int reg, uint32_t value);
uint32_t vu0_cfc2(Ctx* ctx, int reg);
void vu0_ctc2(Ctx* ctx, int reg, uint32_t value);
void vu0_call_micro(Ctx* ctx, uint32_t byte_addr);
// While one is open, the micro programs that vu0_call_micro starts share one transfer's bound
// of VU work, as the programs of one DMA or VIF transfer do; scopes nest.
class Vu0MicroWork {
 public:
  Vu0MicroWork();
  ~Vu0MicroWork();
  Vu0MicroWork(const Vu0MicroWork&) = delete;
  Vu0MicroWork& operator=(const Vu0MicroWork&) = delete;
};

// Tests: a stand-in for the IPU behind the register slow path. It sees every 32-bit write to an
// EE register (0x10000000-0x1000FFFF) before the register image takes it, and every quadword
// written to the IPU input FIFO; it may answer 32-bit reads of the IPU registers
// (0x10002000-0x1000203F) and D_ENABLER (true with *value), or leave them to the image (false).
class IpuTestHook {
 public:
  virtual ~IpuTestHook() = default;
  virtual bool read32(uint32_t addr, uint32_t* value) = 0;
  virtual void write32(uint32_t addr, uint32_t value) = 0;
  virtual void write_fifo(const uint8_t in[16]) = 0;
};
// Installs the hook; null restores the plain register image.
void memory_set_ipu_hook_for_tests(IpuTestHook* hook);

// Tests: the unmapped-access counter (it never resets in a run).
uint32_t unmapped_access_count();
void reset_unmapped_count_for_tests();

// Register addresses used across the runtime.
namespace reg {
constexpr uint32_t kT0Count = 0x10000000, kT0Mode = 0x10000010;
constexpr uint32_t kIpuCtrl = 0x10002010, kIpuBp = 0x10002020;
constexpr uint32_t kGifStat = 0x10003020;
constexpr uint32_t kVif0Stat = 0x10003800, kVif1Stat = 0x10003C00, kVif1Mark = 0x10003C30;
constexpr uint32_t kVif0Fifo = 0x10004000, kVif1Fifo = 0x10005000, kGifFifo = 0x10006000, kIpuInFifo = 0x10007010;
constexpr uint32_t kDStat = 0x1000E010;
constexpr uint32_t kIntcStat = 0x1000F000, kIntcMask = 0x1000F010;
constexpr uint32_t kDEnableR = 0x1000F520, kDEnableW = 0x1000F590;
constexpr uint32_t kGsCsr = 0x12001000, kGsImr = 0x12001010;
constexpr uint32_t kCsrStart = 0x551B0008, kCsrAfterReset = 0x551B0000;
}  // namespace reg

}  // namespace gm3
