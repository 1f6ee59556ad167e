// The A/V clock: a video and an audio sample, each a 90 kHz time stamp with the cycle count
// when it was taken. A clock's time now is its time stamp advanced by the cycles since; the
// skew is audio minus video. The display holds a picture while the video runs well ahead.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint64_t kTicksPerCycleBits = 0x3F34000000000000ull;  // 90,000 / 294,912,000 = 1.25 / 4096
constexpr int32_t kHoldSkew = -5999;  // a hold needs every sample below this

uint32_t cycles_now(Ctx* ctx) {
  call_game(ctx, AA_cpuCycles);
  return ctx->v0();
}

// The clock's time now, through the compiler run-time's conversions as the game makes them.
int64_t clock_now(Ctx* ctx, GuestAddr sample) {
  const uint32_t c = cycles_now(ctx);
  const int32_t d = static_cast<int32_t>(c - mem_read32(sample + clock_sample::kCycles));
  ctx->set_f(12, static_cast<float>(d));
  call_game(ctx, fptodp);
  ctx->set_r64(kA0, ctx->r64(kV0));
  ctx->set_r64(kA1, kTicksPerCycleBits);
  call_game(ctx, dpmul);
  ctx->set_r64(kA0, ctx->r64(kV0));
  call_game(ctx, __fixdfdi);
  return static_cast<int64_t>(mem_read64(sample + clock_sample::kPts)) + static_cast<int64_t>(ctx->r64(kV0));
}

void clock_in(Ctx* ctx, GuestAddr sample) {
  const int64_t pts = static_cast<int64_t>(ctx->r64(kA0));
  if (pts < 0) return;
  mem_write64(sample + clock_sample::kPts, static_cast<uint64_t>(pts));
  mem_write32(sample + clock_sample::kCycles, cycles_now(ctx));
}

}  // namespace

void AA_cpuCycles(Ctx* ctx) { ctx->set_v0(cop0_read(ctx, 9)); }

// a0 = the time stamp (64 bits) of the picture whose first field is being shown.
void AA_syncClockInVideo(Ctx* ctx) { clock_in(ctx, kLastVideo); }

// a0 = the time stamp (64 bits) of the sound at the IOP's play position.
void AA_syncClockInAudio(Ctx* ctx) { clock_in(ctx, kLastAudio); }

// v0 = audio time minus video time, 90 kHz ticks (low 32 bits).
void AA_syncGetSkew(Ctx* ctx) {
  const int64_t audio = clock_now(ctx, kLastAudio);
  const int64_t video = clock_now(ctx, kLastVideo);
  ctx->set_v0(static_cast<uint32_t>(static_cast<uint64_t>(audio - video)));
}

// v0 = 1 when the last six skew samples all have the sound at least 6,000 ticks behind.
void shouldDelay(Ctx* ctx) {
  using namespace vo_buf;
  call_game(ctx, AA_syncGetSkew);
  const int32_t skew = static_cast<int32_t>(ctx->v0());
  const int32_t index = static_cast<int32_t>(mem_read32(kVoBuf + kSkewIndex));
  // The index runs 0-5; a damaged one still lands inside the history.
  const uint32_t slot = static_cast<uint32_t>((index % 6 + 6) % 6);
  mem_write32(kVoBuf + kSkewHistory + 4 * slot, static_cast<uint32_t>(skew));
  mem_write32(kVoBuf + kSkewIndex, static_cast<uint32_t>(guest_rem(index + 1, static_cast<int32_t>(kSkewSamples))));
  for (uint32_t k = 0; k < kSkewSamples; ++k) {
    if (static_cast<int32_t>(mem_read32(kVoBuf + kSkewHistory + 4 * k)) >= kHoldSkew) {
      ctx->set_v0(0);
      return;
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
