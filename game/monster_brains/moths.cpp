// The moths' shared record: its clearing at the start of a game, the end of a flock with the
// release of its records, and the hook that hears when the player's control stops or resumes.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/monster_brains/moth.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace moth_info;

constexpr GuestAddr kReloadSeBankName = 0x019386B0;  // the sound-effect bank loaded after a flock
constexpr uint32_t kReloadSeBankNameBytes = 6;       // terminator included
constexpr uint32_t kEventMothsHold = 71;

uint8_t info8(uint32_t field) { return mem_read8(kMothInfo + field); }
void set_info8(uint32_t field, uint8_t v) { mem_write8(kMothInfo + field, v); }
int16_t slot() { return static_cast<int16_t>(mem_read16(kMothInfo + kClatteringSlot)); }

// The moths a loop may visit: `count`, but never a record outside the game's memory (an array
// in the kernel's memory has none, one that runs past the end of RAM those before the end).
uint32_t moths_in_ram(GuestAddr moths) {
  const uint32_t count = info8(kCount);
  static LogOnce said;
  const uint32_t room = static_cast<uint32_t>(game_records_present(moths, moth_data::kBytes, count));
  if (count <= room) return count;
  if (said.first()) log_printf("moths: %u records at %08X leave the game's memory; %u visited\n", count, moths, room);
  return room;
}

bool bank_drawn() {
  const int32_t row = info8(kBank);
  if (row >= kBankInfoRowCount) return false;
  return static_cast<int32_t>(mem_read32(bank_info_row(row) + kBankDrawn)) > 0;
}

void free_clattering_slot(Ctx* ctx) {
  if (slot() == -1) return;
  call_game_args(ctx, ControllerClatteringFree, static_cast<int32_t>(slot()));
}

// hhXcmd_LoadSE(1, {text}, 0) with the text and its one-word argument list in this frame.
void load_reload_bank(Ctx* ctx) {
  util::Frame frame(ctx, 32);
  const GuestAddr text = frame.at(0), list = frame.at(16);
  for (uint32_t k = 0; k < kReloadSeBankNameBytes; ++k) mem_write8(text + k, mem_read8(kReloadSeBankName + k));
  mem_write32(list, text);
  call_game_args(ctx, hhXcmd_LoadSE, 1, list, 0);
}

}  // namespace

void asInitMothInfo(Ctx* ctx) {
  (void)ctx;
  mem_write32(kMothInfo + kMoths, 0);
  set_info8(kActive, 0);
  set_info8(kBank, 0);
  set_info8(kCount, 0);
  for (uint32_t k = 0; k < kRemovedKinds; ++k) mem_write32(kMothInfo + kRemovedTicks + 4 * k, 0xFFFFFFFFu);
  mem_write32(kMothInfo + kPaused, 0);
}

// a0 = 1 to load the sound-effect bank the scene uses without the moths.
void asDestroyMothInfo(Ctx* ctx) {
  const uint32_t reload = ctx->a0();
  if (info8(kActive) == 0) return;
  const GuestAddr moths = mem_read32(kMothInfo + kMoths);
  if (moths != 0) {
    // bound: a byte count (the moth info's u8 moth count)
    for (uint32_t i = 0, n = moths_in_ram(moths); i < n && i < info8(kCount); ++i)
      call_game_args(ctx, _QelFree, kHeapJunc, moth_record(moths, i) + moth_data::kRoute);
    call_game_args(ctx, _QelFree, kHeapJunc, kMothInfo + kMoths);
  }
  free_clattering_slot(ctx);
  call_game_args(ctx, ssTrigRemoveEvent, kEventMothsHold, 1, 0);
  mem_write16(kMothInfo + kClatteringSlot, 0xFFFF);
  set_info8(kActive, 0);
  set_info8(kBank, 0);
  set_info8(kCount, 0);
  mem_write32(kMothInfo + kPaused, 0);

  const int16_t kind = static_cast<int16_t>(mem_read16(kMothInfo + kSceneKind));
  if (kind < 0 || kind >= static_cast<int16_t>(kRemovedKinds)) {
    // Only two kinds have a stamp; another index would write past the record.
    log_printf("moths: scene kind %d has no removal stamp\n", kind);
  } else {
    const GuestAddr stamp = kMothInfo + kRemovedTicks + 4 * static_cast<uint32_t>(kind);
    if (mem_read32(stamp) == 0) mem_write32(stamp, static_cast<uint32_t>(gTotalTicks.get()));
  }
  if (reload != 0) load_reload_bank(ctx);
}

// a0 = 1 when the player's control stops, 0 when it resumes.
void asMothPause(Ctx* ctx) {
  const uint32_t flag = ctx->a0();
  if (info8(kActive) == 0 || !bank_drawn()) return;
  mem_write32(kMothInfo + kPaused, flag);
  const GuestAddr player = character::record(0) + character::kPos;
  if (flag != 0) {
    util::copy_quad(kMariPos, player);
    return;
  }
  ctx->set_a0(kMariPos);
  ctx->set_a1(player);
  call_game(ctx, asVectorDistance2);
  if (ctx->f(0) <= 1.0f) return;
  // The player moved while control was stopped: holding moths let go.
  const GuestAddr moths = mem_read32(kMothInfo + kMoths);
  // bound: a byte count (the moth info's u8 moth count)
  for (uint32_t i = 0, n = moths_in_ram(moths); i < n && i < info8(kCount); ++i) {
    const GuestAddr m = moth_record(moths, i);
    if (mem_read8(m + moth_data::kState) != moth_data::kHolding) continue;
    mem_write8(m + moth_data::kNextState, 3);
    mem_write16(m + moth_data::kTimer, 0);
    mem_write8(m + moth_data::kPhase, 2);
  }
  if (slot() != -1) {
    free_clattering_slot(ctx);
    mem_write16(kMothInfo + kClatteringSlot, 0xFFFF);
  }
}

}  // namespace gm3::game
