// Ghost damage brains: run first every frame; motion 3's speed follows the player's panic, a
// ghost far from the player fades out, a ghost in an undrawn room hides, and a hit plays the hit
// motion (with a cry for brains 1 and 2) and suspends the mode brains while it plays.
#include <cstdint>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/ghost_brains/ghost_attack_steps.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr uint32_t kPanicEvent = 3;
constexpr uint8_t kRateNormal = 100, kRateFast = 200;
constexpr float kFarAway = 250.0f;
constexpr uint32_t kDrawBits = character::kInPlay | character::kDrawn;

bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

// Motion 3's play rate one step towards 200 while the player panics, towards 100 otherwise;
// the rate call only in frames in which it moved.
void follow_panic(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if ((mem_read8(b + kOptions) & kOptPanicBoost) == 0) return;
  const bool panicking = event_set(ctx, kPanicEvent);
  const uint8_t r = mem_read8(b + kRate);
  const int8_t step = static_cast<int8_t>(mem_read8(b + kRateStep));
  if (!panicking) {
    if (r < kRateNormal + 1) return;
    uint8_t next = static_cast<uint8_t>(r - step);
    if (next < kRateNormal) next = kRateNormal;
    mem_write8(b + kRate, next);
  } else {
    if (r >= kRateFast) return;
    uint8_t next = static_cast<uint8_t>(r + step);
    if (next >= kRateFast + 1) next = kRateFast;
    mem_write8(b + kRate, next);
  }
  call_game_args(ctx, asChangeCharacterMotionPlayRate, number_of(c), 3, mem_read8(b + kRate));
}

// The room's bank is drawn; a room outside the bank table counts as not drawn.
bool room_drawn(GuestAddr c) {
  const int32_t room = room_of(c);
  if (!valid_bank(room)) return false;
  return s32_at(bank_info::row(static_cast<uint32_t>(room)) + bank_info::kDrawn) != 0;
}

void fade_when_far(GuestAddr c, GuestAddr b) {
  if ((mem_read8(b + kOptions) & kOptFadeFar) == 0) return;
  const float d = player_distance(c);
  if (!(d > kFarAway) || !(f32_at(c + kOpacity) > 0.0f)) return;
  const float next = ai::fsub(f32_at(c + kOpacity), 1.0f);
  mem_write_f32(c + kOpacity, next <= 0.0f ? 0.0f : next);
}

// The hits recorded on the ghost's character bank this frame; 0 for a bank outside the table
// or a table or hit record outside guest RAM.
int32_t hits_this_frame(GuestAddr c) {
  const int32_t bank = static_cast<int16_t>(mem_read16(c + character::kShapeBank));
  if (!valid_bank(bank)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(table + bank_table::kHitData, 4) || table == 0) return 0;
  const GuestAddr hits = mem_read32(table + bank_table::kHitData);
  if (!game_record_present(hits, hit_data::kCharHitInfoCount1 + 4)) return 0;
  return s32_at(hits + hit_data::kCharHitInfoCount1);
}

void cry(Ctx* ctx, GuestAddr b) {
  call_game_args(ctx, SdStopSE, mem_read32(b + kSeHandle));
  play_sound(ctx, random(ctx, 3) < 2 ? 3 : 4);
  mem_write8(b + kMode, brain::kModeAttack);
}

enum class Kind { k1, k2, k3 };

void damage(Ctx* ctx, Kind kind) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  follow_panic(ctx, c, b);
  if (kind == Kind::k1 && !room_drawn(c)) {
    if ((mem_read32(c + character::kCharFlags) & kDrawBits) != 0) call_game_args(ctx, TrgCharacterDraw, 0, number_of(c));
    return ctx->set_v0(1);
  }
  if (kind != Kind::k3) fade_when_far(c, b);
  if (playing(ctx, ssAI_IsDamagePlaying, c)) {
    if (kind == Kind::k2) {
      mem_write_f32(b + kFadeOutStep, 1.0f);
      if (mem_read8(b + kStep) != 0) {
        const float next = ai::fsub(f32_at(c + kOpacity), f32_at(b + kFadeOutStep));
        mem_write_f32(c + kOpacity, next < 0.0f ? 0.0f : next);
      }
    }
    return ctx->set_v0(1);
  }
  if (hits_this_frame(c) == 0 || mem_read8(b + kMode) == brain::kModeReturn) return ctx->set_v0(0);

  if (s32_at(b + kMashSlot) != -1) give_up_slot(ctx, b);
  if (kind == Kind::k2) cry(ctx, b);
  request_motion(ctx, c, 9);
  follow_motion(ctx, c, 9, kind == Kind::k1 ? 3 : 1);
  if (kind == Kind::k1) cry(ctx, b);
  if (kind == Kind::k2 &&
      any_playing(ctx, c, {ssAI_IsAttackPlaying, ssAI_IsPreAttackPlaying, ssAI_IsActionPlaying, ssAI_IsPostAttackPlaying})) {
    mem_write8(b + kStep, 1);
  }
  ctx->set_v0(1);
}

}  // namespace

// tiBrain_Damage1(c) -> 1 when the frame is taken: an undrawn room hides the ghost; a hit plays
// motion 9 then 3 with a cry and puts the ghost in Attack
void tiBrain_Damage1(Ctx* ctx) { damage(ctx, Kind::k1); }
// tiBrain_Damage2(c) -> 1 when the frame is taken: a hit cries, puts the ghost in Attack and
// plays motion 9 then 1; the ghost fades while motion 9 plays after a hit mid-attack
void tiBrain_Damage2(Ctx* ctx) { damage(ctx, Kind::k2); }
// tiBrain_Damage3(c) -> 1 when the frame is taken: a hit plays motion 9 then 1, nothing more
void tiBrain_Damage3(Ctx* ctx) { damage(ctx, Kind::k3); }

}  // namespace gm3::game
