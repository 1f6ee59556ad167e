// The type-1 brain's shared steps.
#include "game/monster_brains/brain_steps.h"

#include <bitset>

#include "game/collision/collision.h"
#include "runtime/core/log.h"

namespace gm3::game::brain1_steps {

namespace {
std::bitset<character::kCount + 1> g_bank_said;
}  // namespace

void say_bank_outside(GuestAddr c, uint32_t bank) {
  uint32_t n = character::kCount;  // any other record shares the last flag
  if (c >= character::kBase && (c - character::kBase) % character::kBytes == 0 &&
      (c - character::kBase) / character::kBytes < character::kCount) {
    n = (c - character::kBase) / character::kBytes;
  }
  if (g_bank_said[n]) return;
  g_bank_said[n] = true;
  log_printf("monster brain: character %u has scene bank %u outside the bank table; taken as not drawn and not loaded\n",
             n, bank);
}

float scene_factor(uint32_t bank) {
  // Bank numbers come from the brain's own record; the game reads the table word of any of
  // them, so this does too (the reads go through the access helpers and cannot fault).
  const GuestAddr table = mem_read32(All_table_TBL.addr(bank));
  const GuestAddr hit = mem_read32(table + bank_table::kHitData);
  const float x = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeX));
  const float z = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeZ));
  return ai::fadd(ai::fdiv(ai::fsub(ai::fadd(x, z), 600.0f), 800.0f), 1.0f);
}

void direction_to(GuestAddr c, const ai::Vec& goal, GuestAddr dir) {
  const ai::Vec d = ai::sub4(goal, ai::load_vec(c + character::kPos));
  const float r = ps2_rsqrt(1.0f, ai::square_sum(d));
  ai::store_vec(dir, {ai::fmul(d.x, r), ai::fmul(d.y, r), ai::fmul(d.z, r), d.w});
}

void steer(Ctx* ctx, GuestAddr c, GuestAddr b, const ai::Vec& goal, bool door_too) {
  ai::Frame frame(ctx, 16);
  const GuestAddr dir = frame.at(0);
  direction_to(c, goal, dir);
  const bool moving = plays(ctx, ssAI_IsForwardPlaying, c) || (door_too && plays(ctx, ssAI_IsDoorOpenPlaying, c)) ||
                      plays(ctx, ssAI_IsRotationPlaying, c);
  if (moving) call_game_args(ctx, ssAI_CompCharaDir, c, dir, s32_at(b + kTurnStep), 0);
}

}  // namespace gm3::game::brain1_steps
