// Case conversion of names in place, the copy loops of the animation code, and the GS
// register packers of the shadow pass.
#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
// Rewrites the bytes from `from` to `to` by adding `delta`, up to the terminating 0 (or the
// end of guest memory). The bytes take their cost from the frame's work share a run at a time;
// a text the share ends is changed as far as its runs were given.
void change_case(GuestAddr p, uint8_t from, uint8_t to, int delta, const char* routine) {
  if (!game_record_present(p, 1)) return;  // no string: nothing to change
  libc::walk_text(p, routine, [&](GuestAddr at, uint8_t b) {
    if (b >= from && b <= to) mem_write8(at, static_cast<uint8_t>(b + delta));
  });
}

// Whether `count` units of `unit` bytes from dst lie wholly in the game's memory: a copy to a
// null or small destination, or one that would run past the end of memory, copies nothing.
bool destination_present(GuestAddr dst, uint32_t count, uint32_t unit) {
  return game_record_present(dst, unit, count);
}

void copy_quad(GuestAddr dst, GuestAddr src) {
  uint8_t q[16];
  mem_read128(src & ~15u, q);
  mem_write128(dst & ~15u, q);
}
}  // namespace

// a0 = string: A-Z become a-z.
void LowerCase(Ctx* ctx) { change_case(ctx->a0(), 'A', 'Z', 0x20, "LowerCase"); }
// The movie player's copy of the same body.
void AA_ToSmall(Ctx* ctx) { change_case(ctx->a0(), 'A', 'Z', 0x20, "AA_ToSmall"); }
// a0 = string: a-z become A-Z.
void UpperCase(Ctx* ctx) { change_case(ctx->a0(), 'a', 'z', -0x20, "UpperCase"); }

// The units of a quadword of asMemCopy128c and of asMemCopy128c_nw (its marker read first):
// 2.6 and 3.8 ns over half of the memory after 00100000 copied to the other half, the caches
// emptied first, on a loaded machine (bench/caller_counts_bench.cpp BM_AnimQuadwordCopy),
// rounded up with room. Their counts are the caller's (up to the whole of memory): a copy takes
// its cost before it runs, and one the share cannot give copies nothing.
constexpr uint64_t kQuadwordUnits = 4;
constexpr uint64_t kMarkedQuadwordUnits = 5;
// The same for a quadword whose source a wrong pointer puts off plain memory (the hardware's
// registers and windows, unmapped space), read through the slow paths a word at a time: a slow
// quadword's units, and for the marked copy 20.1-21.7 ns a quadword on the same shape (unmapped
// space alone 17.6-18.6, the VU windows 14.2-14.9), rounded up with half again for room.
constexpr uint64_t kSlowQuadwordUnits = libc::kSlowQuadwordUnits;
constexpr uint64_t kSlowMarkedQuadwordUnits = 32;

// a0 = destination, a1 = source, a2 = quadwords.
void asMemCopy128c(Ctx* ctx) {
  GuestAddr dst = ctx->a0(), src = ctx->a1();
  if (!destination_present(dst & ~15u, ctx->a2(), 16)) return;
  if (!work_take(ctx->a2(), kQuadwordUnits, "asMemCopy128c")) return;
  // (and what the quadwords read through the slow paths cost past that)
  const uint64_t slow = libc::records_off_fast_paths(src & ~15u, 16, ctx->a2());
  if (!work_take(slow, kSlowQuadwordUnits - kQuadwordUnits, "asMemCopy128c")) return;
  for (uint32_t n = ctx->a2(); n != 0; --n, dst += 16, src += 16) copy_quad(dst, src);
}

// As asMemCopy128c; a quadword whose w (the float at +12) equals the marker f12 is left out.
void asMemCopy128c_nw(Ctx* ctx) {
  GuestAddr dst = ctx->a0(), src = ctx->a1();
  const float marker = ctx->f(12);
  if (!destination_present(dst & ~15u, ctx->a2(), 16)) return;
  if (!work_take(ctx->a2(), kMarkedQuadwordUnits, "asMemCopy128c_nw")) return;
  // (and what the quadwords read through the slow paths cost past that)
  const uint64_t slow = libc::records_off_fast_paths(src & ~15u, 16, ctx->a2());
  if (!work_take(slow, kSlowMarkedQuadwordUnits - kMarkedQuadwordUnits, "asMemCopy128c_nw")) return;
  for (uint32_t n = ctx->a2(); n != 0; --n, dst += 16, src += 16) {
    if (mem_read_f32((src & ~15u) + 12) == marker) continue;
    copy_quad(dst, src);
  }
}

// ns a halfword of asMemCopy16c on the optimised build, measured over a copy of the whole of
// guest memory (bench/copy_walks_bench.cpp), and the halfwords each take covers.
constexpr uint64_t kHalfwordUnits = 2;
constexpr uint32_t kHalfwordsATake = 4096;

// a0 = destination, a1 = source, a2 = halfwords. The count comes from the caller's data: the
// copy takes its cost from the frame's share a run of halfwords at a time and, once the share
// is spent, ends where it stands (what is copied stays copied). A run whose source is not all in
// plain memory (a pointer the data got wrong, into the hardware's windows and registers or
// unmapped space) reads each halfword through the slow paths, at a slow access's units.
void asMemCopy16c(Ctx* ctx) {
  GuestAddr dst = ctx->a0(), src = ctx->a1();
  if (!destination_present(dst, ctx->a2(), 2)) return;
  for (uint32_t n = ctx->a2(); n != 0;) {
    const uint32_t run = n < kHalfwordsATake ? n : kHalfwordsATake;
    const uint64_t a_halfword = guest_fast_span(src, 2 * run) != nullptr ? kHalfwordUnits : libc::kSlowByteUnits;
    if (!work_take(run, a_halfword, "asMemCopy16c")) return;
    // bound: a fixed table's size (a run's kHalfwordsATake halfwords, taken for above)
    for (uint32_t k = 0; k < run; ++k, dst += 2, src += 2) mem_write16(dst, mem_read16(src));
    n -= run;
  }
}

// a0 = u, a1 = v: the GS UV register.
void asDR_UV(Ctx* ctx) { ctx->set_v0_64((ctx->a0() & 0xFFFFu) | ((ctx->a1() & 0xFFFFu) << 16)); }

// a0 = x, a1 = y (whole pixels), a2 = z: the GS XYZ2/XYZ3 register, x and y in 12.4 fixed
// point around the offset 2048.
void asDR_XYZ3(Ctx* ctx) {
  const uint32_t x = ((ctx->a0() + 2048u) * 16u) & 0xFFFFu;
  const uint32_t y = ((ctx->a1() + 2048u) * 16u) & 0xFFFFu;
  ctx->set_v0_64(x | (y << 16) | (static_cast<uint64_t>(ctx->a2()) << 32));
}
void asDR_XYZ2(Ctx* ctx) { asDR_XYZ3(ctx); }

// a0-a3 = r, g, b, a; t0 = the bits of Q: the GS RGBAQ register.
void asDR_RGBAQ(Ctx* ctx) {
  const uint32_t rgba = (ctx->a0() & 0xFFu) | ((ctx->a1() & 0xFFu) << 8) | ((ctx->a2() & 0xFFu) << 16) |
                        ((ctx->a3() & 0xFFu) << 24);
  ctx->set_v0_64(rgba | (static_cast<uint64_t>(ctx->t0()) << 32));
}

}  // namespace gm3::game
