// Behaviours: finding one by name in a bank or among a character's banks, the play-state
// queries of its first track, and the count-down of the cross-fade ticks.
#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {
constexpr int32_t kBankLoaded = 1;

GuestAddr first_track(GuestAddr record) { return mem_read32(behavior::binding(record, 0) + behavior::kTracks); }
}  // namespace

// a0 = the bank's data, a1 = 64-bit name key: the first record with that key, or 0. The list
// has no count: it runs to its 0 word, or to where it leaves the game's memory (each entry
// once); an entry naming no record of the game's memory has no key to match. Each entry read
// takes its cost from the frame's work share, since a damaged list may fill memory and be
// looked up for every character and motion of a frame: once the share is spent the look-up
// ends there and finds nothing, as for a key the bank does not hold.
void asFindBehavior(Ctx* ctx) {
  const uint64_t key = ctx->r64(kA1);
  const GuestAddr list = ctx->a0() + behavior::kBankBehaviorList;
  for (uint32_t i = 0; work_take(anim_exec::kFindEntryUnits, "asFindBehavior"); ++i) {
    const GuestAddr record = list_word(list, i);
    if (record == 0) break;
    if (!game_record_present(record, behavior::kNameKey + 8)) continue;  // guard: no behaviour record there
    if (mem_read64(record + behavior::kNameKey) == key) {
      ctx->set_v0(record);
      return;
    }
  }
  ctx->set_v0(0);
}

// a0 = character number, a1 = 64-bit name key: searched in the character's loaded
// behaviour banks in slot order.
void asFindBehaviorByCharacter(Ctx* ctx) {
  const uint32_t chr = ctx->a0();
  const uint64_t key = ctx->r64(kA1);
  if (chr >= character::kCount) {
    log_printf("asFindBehaviorByCharacter: no character %d", static_cast<int32_t>(chr));
    ctx->set_v0(0);
    return;
  }
  for (uint32_t slot = 0; slot < character::kBhvBankSlots; ++slot) {
    const int32_t bank = static_cast<int16_t>(mem_read16(character::record(chr) + character::kBhvBank + 2 * slot));
    if (bank < 0) continue;
    if (bank >= kBankInfoRowCount) {
      log_printf("asFindBehaviorByCharacter: character %u names bank %d; slot skipped", chr, bank);
      continue;
    }
    const GuestAddr row = bank_info_row(bank);
    if (static_cast<int32_t>(mem_read32(row + kBankState)) != kBankLoaded) continue;
    ctx->set_a0(mem_read32(row + kBankData));
    ctx->set_r64(kA1, key);
    call_game(ctx, game::asFindBehavior);
    if (ctx->v0() != 0) return;
  }
  ctx->set_v0(0);
}

void asGetBehaviorPlayableTicks(Ctx* ctx) { ctx->set_v0(mem_read32(first_track(ctx->a0()) + anim_track::kStop)); }
void asGetBehaviorPlayingTicks(Ctx* ctx) { ctx->set_v0(mem_read32(first_track(ctx->a0()) + anim_track::kPosition)); }

// a0 = model-part table header, a1 = ticks: R = max(R - a1, 0), the difference wrapping.
void asDecInterpolateTicks(Ctx* ctx) {
  const GuestAddr r = ctx->a0() + anim_header::kBlendRemaining;
  if (!game_record_present(ctx->a0(), anim_header::kBlendRemaining + 4)) return;
  const int32_t left = static_cast<int32_t>(mem_read32(r) - ctx->a1());
  mem_write32(r, static_cast<uint32_t>(left < 0 ? 0 : left));
}

}  // namespace gm3::game
