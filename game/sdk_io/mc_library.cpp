// The console SDK's memory-card library: its alarm delay, the routines that copy received
// data into the caller's memory, and the client accessor. The card requests themselves are
// the runtime's replacements.
#include "game/functions.h"
#include "game/sdk_io/packet_runs.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kMcRunCmdNo = 0x01909E88;
inline constexpr GuestGlobal<uint32_t> semaidRegFunc{0x01909E8C};
constexpr GuestAddr kLmcWorkArea = 0x0194A8C0;
constexpr GuestAddr kLmcCurdirUncached = 0x2194AE80;  // lmc_curdir_buffer, uncached
constexpr uint32_t kLmcCurdirBytes = 1024;
constexpr GuestAddr kLmcClientBlock = 0x0194BE80;
constexpr uint32_t kUncached = 0x20000000;

}  // namespace

void mcDelayThread(Ctx* ctx) {
  const uint32_t delay = ctx->a0() & 0xFFFF;
  call_game(ctx, GetThreadId);
  const uint32_t thread = ctx->v0();
  ctx->set_a0(delay);
  ctx->set_a1(GuestEntry::lookup(&mcHearAlarm));  // its guest address, 0 when unplaced
  ctx->set_a2(thread);
  call_game(ctx, SetAlarm);
  call_game(ctx, SleepThread);
}

void mcHearAlarm(Ctx* ctx) {
  ctx->set_a0(ctx->a2());
  call_game(ctx, iWakeupThread);
  ctx->cop0[kCop0Status] |= kStatusEIE;  // as an interrupt-level handler leaves
}

void mceGetInfoApdx(Ctx* ctx) {
  const GuestAddr q = ctx->a0() | kUncached;
  const uint32_t source[3] = {0, 4, 144};
  for (uint32_t k = 0; k < 3; ++k) {
    const GuestAddr to = mem_read32(kLmcWorkArea + 40 + 4 * k);
    if (to != 0) mem_write32(to, mem_read32(q + source[k]));
  }
}

void mceStorePwd(Ctx* ctx) {
  const GuestAddr buffer = ctx->a0();
  if (buffer == 0) return;
  ctx->set_a0(kLmcCurdirUncached);
  call_game(ctx, strlen);
  uint32_t length = ctx->v0();
  if (length >= kLmcCurdirBytes) {
    length = kLmcCurdirBytes - 1;
  } else {
    ctx->set_a0(kLmcCurdirUncached);
    call_game(ctx, strlen);
    length = ctx->v0();
  }
  ctx->set_a0(buffer);
  ctx->set_a1(kLmcCurdirUncached);
  ctx->set_a2(length);
  call_game(ctx, memcpy);
  mem_write8(buffer + length, 0);
}

void mceIntrReadFixAlign(Ctx* ctx) { copy_packet_runs(ctx->a0() | kUncached, "memory-card library"); }

void _lmcGetClientPtr(Ctx* ctx) {
  mem_write32(ctx->a0(), kLmcClientBlock);
  mem_write32(ctx->a1(), kMcRunCmdNo);
  mem_write32(kLmcClientBlock + 60, semaidRegFunc);
  ctx->set_v0(kLmcWorkArea);
}

}  // namespace gm3::game
