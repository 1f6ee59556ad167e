// Animation gates: whether the world moves, whether a bank's animation runs in this frame,
// and the force bits of a bank's flag word that stop it, let it run while paused or keep a
// character's model out of the mirror reflections.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

namespace {
constexpr uint32_t kPauseStillMoving = 2;  // a pause value with this bit lets the world move

bool valid_bank(int32_t bank) { return bank >= 0 && bank < kBankInfoRowCount; }
GuestAddr flags_of(int32_t bank) { return bank_info_row(bank) + kBankFlags; }
int32_t shape_bank(int32_t chr) {
  return static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(chr)) + character::kShapeBank));
}
}  // namespace

void asCheckNowMoving(Ctx* ctx) {
  const uint32_t p = pause_.get();
  if (p != 0 && (p & kPauseStillMoving) == 0) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(pause_reservation.get() == 0 ? 1 : 0);
}

// a0 = bank: the resident scene always runs; other banks follow the pause state and their
// force bits. The row's state word is not consulted.
void asCheckAnimationExecutable_Scene(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank)) {
    ctx->set_v0(0);
    return;
  }
  if (static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankKind)) == kBankKindResident) {
    ctx->set_v0(1);
    return;
  }
  call_game(ctx, game::asCheckNowMoving);
  const uint32_t flags = mem_read32(flags_of(bank));
  if (ctx->v0() != 0) ctx->set_v0((flags & kBankFlagForceAnim1) == 0 ? 1 : 0);
  else ctx->set_v0((flags & kBankFlagForceAnim2) != 0 ? 1 : 0);
}

void asCheckAnimationExecutable_Character(Ctx* ctx) {
  const int32_t chr = ctx->s32(kA0);
  if (!character::valid(chr)) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_a0(static_cast<uint32_t>(shape_bank(chr)));
  call_game(ctx, game::asCheckAnimationExecutable_Scene);
}

// a0 = bank, a1 = mode: 0 normal, 1 stopped, 2 running while paused. Each step stores the
// word, as the game does.
void asForceOperateAnimation_Scene(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const int32_t mode = ctx->s32(kA1);
  if (!valid_bank(bank) || static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankState)) != 1) return;
  const GuestAddr w = flags_of(bank);
  mem_write32(w, mem_read32(w) & ~(kBankFlagForceAnim1 | kBankFlagForceAnim2));
  if (mode == 2) mem_write32(w, mem_read32(w) | kBankFlagForceAnim2);
  else if (mode == 1) mem_write32(w, mem_read32(w) | kBankFlagForceAnim1);
  if (mode == 1) mem_write32(w, mem_read32(w) | kBankFlagForceAnim1Set);
  else if (mode == 0 || mode == 2) mem_write32(w, mem_read32(w) & ~kBankFlagForceAnim1Set);
}

void asForceOperateAnimation_Character(Ctx* ctx) {
  const int32_t chr = ctx->s32(kA0);
  if (!character::valid(chr)) return;
  ctx->set_a0(static_cast<uint32_t>(shape_bank(chr)));
  call_game(ctx, game::asForceOperateAnimation_Scene);
}

// a0 = character, a1 = non-zero to leave the reflections. The state word is not checked.
void asForceOperateMirroring_Character(Ctx* ctx) {
  const int32_t chr = ctx->s32(kA0);
  if (!character::valid(chr)) return;
  const int32_t bank = shape_bank(chr);
  if (!valid_bank(bank)) return;
  const GuestAddr w = flags_of(bank);
  mem_write32(w, mem_read32(w) & ~kBankFlagForceMirror);
  if (ctx->a1() != 0) mem_write32(w, mem_read32(w) | kBankFlagForceMirror);
}

}  // namespace gm3::game
