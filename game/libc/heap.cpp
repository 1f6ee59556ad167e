// memalign and free over the guest heap that sbrk grows. The blocks are kept here, outside
// guest memory, so that nothing the game writes can break the heap's own records.
#include <cstdint>
#include <iterator>
#include <map>

#include "game/functions.h"
#include "game/libc/libc.h"
#include "runtime/core/log.h"

namespace gm3::libc {
namespace {

constexpr uint64_t kMinAlign = 16;
constexpr uint64_t kLargestRequest = 0x7FFFFFF0;  // sbrk takes a signed 32-bit increment
constexpr uint32_t kSbrkFailed = 0xFFFFFFFFu;

struct Heap {
  std::map<uint32_t, uint32_t> used;  // start -> size of every block handed out
  std::map<uint32_t, uint32_t> idle;  // start -> size of the free ranges, never adjacent
};

Heap& heap() {
  static Heap h;
  return h;
}

uint64_t align_up(uint64_t v, uint64_t align) { return (v + align - 1) & ~(align - 1); }

// Adds [start, start + size) to the free ranges, merged with its neighbours.
void add_idle(uint32_t start, uint32_t size) {
  auto& idle = heap().idle;
  auto next = idle.lower_bound(start);
  if (next != idle.begin()) {
    auto prev = std::prev(next);
    if (uint64_t{prev->first} + prev->second == start) {
      start = prev->first;
      size += prev->second;
      idle.erase(prev);
    }
  }
  if (next != idle.end() && uint64_t{start} + size == next->first) {
    size += next->second;
    idle.erase(next);
  }
  idle[start] = size;
}

// The first free range that holds size bytes at the alignment, carved out; 0 when none.
uint32_t take_first_fit(uint64_t size, uint64_t align) {
  auto& idle = heap().idle;
  for (auto it = idle.begin(); it != idle.end(); ++it) {
    const uint64_t begin = it->first, end = begin + it->second;
    const uint64_t start = align_up(begin, align);
    if (start + size > end) continue;
    idle.erase(it);
    if (start > begin) add_idle(static_cast<uint32_t>(begin), static_cast<uint32_t>(start - begin));
    if (start + size < end) add_idle(static_cast<uint32_t>(start + size), static_cast<uint32_t>(end - start - size));
    heap().used[static_cast<uint32_t>(start)] = static_cast<uint32_t>(size);
    return static_cast<uint32_t>(start);
  }
  return 0;
}

uint32_t call_sbrk(Ctx* ctx, int32_t increment) {
  ctx->set_a0(static_cast<uint32_t>(increment));
  call_game(ctx, game::sbrk);
  return ctx->v0();
}

// Grows the heap by enough for a block of size at the alignment; false when sbrk refuses.
bool grow(Ctx* ctx, uint64_t size, uint64_t align) {
  const uint32_t brk = call_sbrk(ctx, 0);
  if (brk == kSbrkFailed) return false;
  uint64_t base = brk;
  auto& idle = heap().idle;
  if (!idle.empty()) {
    const auto last = std::prev(idle.end());
    if (uint64_t{last->first} + last->second == brk) base = last->first;
  }
  const uint64_t need = align_up(base, align) + size - brk;
  if (need > kLargestRequest) return false;
  const uint32_t old = call_sbrk(ctx, static_cast<int32_t>(need));
  if (old == kSbrkFailed) return false;
  if (uint64_t{old} + need > 0x100000000ull) return false;
  add_idle(old, static_cast<uint32_t>(need));
  return true;
}

}  // namespace

void heap_reset() { heap() = Heap{}; }

}  // namespace gm3::libc

namespace gm3::game {

// a0 = alignment (rounded up to a power of two, at least 16), a1 = size; v0 = the block's
// guest address, 0 when the heap cannot grow by enough.
void memalign(Ctx* ctx) {
  uint64_t align = ctx->a0() < libc::kMinAlign ? libc::kMinAlign : ctx->a0();
  align = uint64_t{1} << (64 - __builtin_clzll(align - 1));
  const uint64_t size = libc::align_up(ctx->a1() == 0 ? 1 : ctx->a1(), libc::kMinAlign);
  const uint64_t ra = ctx->r64(kRa);
  uint32_t block = 0;
  if (align <= 0x80000000u && size <= libc::kLargestRequest) {
    block = libc::take_first_fit(size, align);
    if (block == 0 && libc::grow(ctx, size, align)) block = libc::take_first_fit(size, align);
  }
  ctx->set_r64(kRa, ra);
  ctx->set_v0(block);
}

// a0 = a block from memalign, or 0 (nothing happens). Any other address is logged and
// left alone, so that a block freed twice or a stray pointer cannot corrupt the heap.
void free(Ctx* ctx) {
  const uint32_t block = ctx->a0();
  if (block == 0) return;
  auto& used = libc::heap().used;
  const auto it = used.find(block);
  if (it == used.end()) {
    log_printf("free: %08X is not a block that memalign handed out; ignored", block);
    return;
  }
  const uint32_t size = it->second;
  used.erase(it);
  libc::add_idle(block, size);
}

}  // namespace gm3::game
