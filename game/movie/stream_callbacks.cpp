// The demultiplexer's stream callbacks: each packet copied once out of the read ring into the
// video input ring or the movie audio ring, both of which may be split at their ends.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kErrFormat = 0x019353F8;
constexpr GuestAddr kMsgTsTableFull = 0x01935520;

constexpr GuestAddr uncached(GuestAddr a) { return (a & 0x0FFFFFFFu) | 0x20000000u; }

void copy(Ctx* ctx, GuestAddr to, GuestAddr from, int32_t bytes) {
  call_game_args(ctx, memcpy, to, from, bytes);
}


}  // namespace

// a0 = D1, a1 = L1, a2 = D2, a3 = L2, t0 = P1, t1 = S1, t2 = P2, t3 = S2: the source P1 then P2
// copied to the start of the destination D1 then D2. v0 = S1 + S2, 0 (nothing copied) when
// the destination is too small.
void copy2area(Ctx* ctx) {
  const GuestAddr d1 = ctx->a0(), d2 = ctx->a2(), p1 = ctx->t0(), p2 = ctx->t2();
  const int32_t l1 = static_cast<int32_t>(ctx->a1()), l2 = static_cast<int32_t>(ctx->a3());
  const int32_t s1 = static_cast<int32_t>(ctx->t1()), s2 = static_cast<int32_t>(ctx->t3());
  if (l1 + l2 < s1 + s2) {
    ctx->set_v0(0);
    return;
  }
  if (l1 <= s1) {
    copy(ctx, d1, p1, l1);
    copy(ctx, d2, p1 + static_cast<uint32_t>(l1), s1 - l1);
    copy(ctx, d2 + static_cast<uint32_t>(s1 - l1), p2, s2);
  } else if (s2 >= l1 - s1) {
    copy(ctx, d1, p1, s1);
    copy(ctx, d1 + static_cast<uint32_t>(s1), p2, l1 - s1);
    copy(ctx, d2, p2 + static_cast<uint32_t>(l1 - s1), s2 - (l1 - s1));
  } else {
    copy(ctx, d1, p1, s1);
    copy(ctx, d1 + static_cast<uint32_t>(s1), p2, s2);
  }
  ctx->set_v0(static_cast<uint32_t>(s1 + s2));
}

void AA_cpy2area(Ctx* ctx) { copy2area(ctx); }

// a0 = decoder record, a1 = stream callback record, a2 = the read ring. v0 = 1 when copied.
void AA_videoCallback(Ctx* ctx) {
  const GuestAddr cb = ctx->a1(), rb = ctx->a2();
  const GuestAddr base = mem_read32(rb + read_buf::kData);
  const GuestAddr end = base + mem_read32(rb + read_buf::kSize);
  const GuestAddr p = mem_read32(cb + 8);
  const uint32_t n = mem_read32(cb + 12);
  const uint32_t first = end - p < n ? end - p : n;
  GuestFrame frame(ctx, 32);
  const GuestAddr areas = frame.sp();
  call_game_args(ctx, AA_videoDecBeginPut, kVideoDec, areas, areas + 4, areas + 8, areas + 12);
  const GuestAddr q1 = mem_read32(areas), q2 = mem_read32(areas + 8);
  call_game_args(ctx, copy2area, uncached(q1), mem_read32(areas + 4), uncached(q2), mem_read32(areas + 12), p, first,
                 base, n - first);
  const int32_t copied = static_cast<int32_t>(ctx->v0());
  if (copied > 0) {
    ctx->set_a0(kVideoDec);
    ctx->set_r64(kA1, mem_read64(cb + 16));
    ctx->set_r64(kA2, mem_read64(cb + 24));
    ctx->set_a3(q1);
    ctx->set_r32(kT0, static_cast<uint32_t>(copied));
    call_game(ctx, AA_videoDecPutTs);
    if (ctx->v0() == 0) call_game_args(ctx, printf, kErrFormat, kMsgTsTableFull);
  }
  call_game_args(ctx, AA_videoDecEndPut, kVideoDec, copied);
  frame.close();
  ctx->set_v0(copied > 0 ? 1 : 0);
}

// The same for the PCM stream: its first 4 bytes skipped, plain addresses, the audio ring.
void AA_pcmCallback(Ctx* ctx) {
  const GuestAddr cb = ctx->a1(), rb = ctx->a2();
  const GuestAddr base = mem_read32(rb + read_buf::kData);
  const uint32_t size = mem_read32(rb + read_buf::kSize);
  const GuestAddr end = base + size;
  GuestAddr p = mem_read32(cb + 8) + 4;
  if (p >= end) p -= size;
  const int32_t n = static_cast<int32_t>(mem_read32(cb + 12)) - 4;
  if (n < 0) {
    // A packet shorter than its 4 skipped bytes: nothing to copy (and no length to wrap round).
    ctx->set_v0(0);
    return;
  }
  int32_t first = static_cast<int32_t>(end - p);
  if (first > n) first = n;
  GuestFrame frame(ctx, 32);
  const GuestAddr areas = frame.sp();
  call_game_args(ctx, AA_audioDecBeginPut, kAudioDec, areas, areas + 4, areas + 8, areas + 12);
  call_game_args(ctx, copy2area, mem_read32(areas), mem_read32(areas + 4), mem_read32(areas + 8),
                 mem_read32(areas + 12), p, first, base, n - first);
  const int32_t copied = static_cast<int32_t>(ctx->v0());
  ctx->set_a0(kAudioDec);
  ctx->set_a1(static_cast<uint32_t>(copied));
  ctx->set_r64(kA2, mem_read64(cb + 16));
  call_game(ctx, AA_audioDecEndPut);
  frame.close();
  ctx->set_v0(copied > 0 ? 1 : 0);
}

}  // namespace gm3::game
