// What the sound driver's client code shares inside this folder: the command codes, the
// polling sites, guest entries of the functions passed by address, and the nine-argument
// RPC call.
#pragma once

#include <cstdint>

#include "game/file_loading/file_loading.h"  // invoke, StackLocals
#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"  // GuestEntry
#include "game/sound/sound_data.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// The faults the sound code says once each, in one group; for tests,
// reset_sound_reports_for_tests() lets all of them be said again.
extern LogOnceGroup g_sound_reports;
void reset_sound_reports_for_tests();

// Command codes: the high 16 bits of a command word.
constexpr uint32_t code_of(uint32_t command) { return command & 0xFFFF0000u; }
namespace sd_cmd {
constexpr uint32_t kSoundOff = 0x010000, kSoundOn = 0x020000, kExchange = 0x040000, kQueryKeyOn = 0x060000,
                   kInit07 = 0x070000, kInit08 = 0x080000, kRegisterBank = 0x0A0000, kUnregisterBank = 0x0B0000,
                   kWaveToSpu2 = 0x110000, kDataToSpu2 = 0x120000, kEffect = 0x150000, kStereoMono = 0x160000,
                   kMasterVolumeSE = 0x240000, kInit25 = 0x250000, kPlaySE = 0x260000, kRecords = 0x270000,
                   kStopSE = 0x290000, kStreamSetUp = 0x2A0000, kStreamStart = 0x2B0000, kStream2C = 0x2C0000,
                   kStreamStop = 0x2D0000, kStreamVolume = 0x310000, kSoundOff2 = 0x320000;
}  // namespace sd_cmd

// The pcs that the sound code's polling loops hand to spin_point: sites of ours, outside the
// game's code, one per loop.
constexpr uint32_t kSpinSiteRpcBusy = 0x0FF17000;
constexpr uint32_t kSpinSiteRpcRetry = 0x0FF17010;
constexpr uint32_t kSpinSiteComEnd = 0x0FF17020;
constexpr uint32_t kSpinSiteQueueSync = 0x0FF17030;
constexpr uint32_t kSpinSiteDmaQueue = 0x0FF17040;
constexpr uint32_t kSpinSiteDmaWait = 0x0FF17050;
// Waits while the SIF transfer `id` is queued or runs (`stat`: sceSifDmaStat or its handler
// form); a transfer that never ends is waited for until the frame's share is spent, and the wait
// ends there as if it had.
void wait_sif_dma(Ctx* ctx, GuestFn stat, uint32_t id, const char* routine);

// The guest entry of a sound function passed by address (0 when the table has none).
template <GuestFn Fn>
uint32_t sound_entry() {
  static GuestEntry entry(Fn);
  return entry.get();
}

// sceSifCallRpc with its nine arguments: the end parameter in the first word of the stack.
inline int32_t sif_call_rpc(Ctx* ctx, uint32_t client, uint32_t fno, uint32_t mode, uint32_t send,
                            uint32_t send_size, uint32_t recv, uint32_t recv_size, uint32_t end_fn,
                            uint32_t end_param) {
  StackLocals stack(ctx, 16);
  mem_write32(stack.at(0), end_param);
  return invoke_s32(ctx, sceSifCallRpc, {client, fno, mode, send, send_size, recv, recv_size, end_fn});
}

// Queues one driver command (VtCall_IOPSndDriver_FIFO).
inline void queue_command(Ctx* ctx, uint32_t command, uint32_t args, uint32_t reply = 0) {
  invoke(ctx, VtCall_IOPSndDriver_FIFO, {command, args, reply});
}
inline void wait_sema(Ctx* ctx, int32_t sid) { invoke(ctx, WaitSema, {static_cast<uint32_t>(sid)}); }
inline void signal_sema(Ctx* ctx, int32_t sid) { invoke(ctx, SignalSema, {static_cast<uint32_t>(sid)}); }

// The uncached address of gEEStat, through the runtime's polling entry.
inline GuestAddr ee_stat_address(Ctx* ctx) { return invoke(ctx, VtGetEEIOPStatus); }

// The driver's polls of the I/O processor's answer (a status bit, a stream that still plays):
// the game's own count of polls at most, and each poll takes its cost from the frame's work
// share, so that an answer that never comes is waited for no longer than the share pays for.
// A poll of the stream status costs 87 ns of processor time, the polling entry's own work and
// the read (bench/room_sounds_bench.cpp BM_SoundStatusPoll, 999,999 polls of a bit never set;
// the entry also lets some 2 us of the clock pass for the I/O processor to answer, no work).
constexpr int kStatusPolls = 999999;
constexpr uint64_t kStatusPollUnits = 100;
// Polls `answered` until it holds: whether it did, and the polls made (at most kStatusPolls;
// fewer once the share is spent).
struct StatusPolls {
  bool answered;
  int polls;
};
template <typename Answered>
StatusPolls poll_status(const char* routine, Answered answered) {
  int polls = 0;
  while (polls < kStatusPolls && work_take(kStatusPollUnits, routine)) {
    ++polls;
    if (answered()) return {true, polls};
  }
  return {false, polls};
}
// Polls the stream status until the driver says the stream set-up is done.
inline void wait_stream_set_up(Ctx* ctx, const char* routine) {
  poll_status(routine, [ctx] {
    return (mem_read32(ee_stat_address(ctx) + ee_stat::kStreamStatus) & ee_stat::kStreamSetUpDone) != 0;
  });
}

}  // namespace gm3::game

namespace gm3::game {

// A block of `size` bytes at `source` in EE memory (main RAM, its aliases or the scratchpad)
// and at `dest` in the I/O processor's memory.
inline bool ee_to_iop_range_ok(uint32_t source, uint32_t dest, uint32_t size) {
  const uint32_t iop = dest & 0x1FFFFFFFu;
  return guest_fast_span(source, size) != nullptr && iop <= kIopMemoryBytes && size <= kIopMemoryBytes - iop;
}

// Copies the text at `from` (at most `limit` characters) to `to` with its NUL; returns the
// number of characters copied and whether the text was longer.
inline uint32_t copy_text(GuestAddr to, GuestAddr from, uint32_t limit, bool* cut = nullptr) {
  uint32_t n = 0;
  for (; n < limit; ++n) {
    const uint8_t c = mem_read8(from + n);
    if (c == 0) break;
    mem_write8(to + n, c);
  }
  mem_write8(to + n, 0);
  if (cut) *cut = n == limit && mem_read8(from + n) != 0;
  return n;
}

inline void zero_guest_bytes(GuestAddr at, uint32_t n) {
  for (uint32_t k = 0; k < n; k += 4) mem_write32(at + k, 0);
}

// The effect type core 1 is given for a type of 0-9: the game's ten-entry choice keeps it or
// makes it 3. Read from SdSetEffectDontSave's code at start-up; not read, types go unchanged
// (said once).
uint32_t core1_effect_type(uint32_t type);
bool derive_core1_effect_types();
void reset_core1_effect_types();

}  // namespace gm3::game
