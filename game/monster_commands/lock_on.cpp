// The lock-on: the nearest drawn monster of the AI slots, or a model part scripts registered
// as a target, within reach of a character; the character turns to face it and a global
// variable receives the monster's number (-1 for a part, or when nothing is in reach).
#include <bit>
#include <cstdint>

#include "game/ai_framework/ai_data.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

// Besides what is noted here, the event lets bit 28 candidates through; the locking character
// itself is still refused for that bit.
constexpr uint32_t kEventWideLock = 154;  // global: no distance limit, character 6 left out
// Starting squared distance, 10000 units squared. Candidates must be strictly nearer than this, so
// it also caps the wide lock: 9999 units is taken, 10000 is not.
constexpr float kNothingYet = 100000000.0f;
constexpr float kReachSquared = 250000.0f;  // 500 units
constexpr int32_t kLeftOutWide = 6;
constexpr uint32_t kNotLockable = 1u << 28;
constexpr uint32_t kAiSlots = 9;

}  // namespace

namespace monster_commands {
// Masking to 16 bits wraps negative headings into one turn, and the subtraction reverses the
// sense. A quarter turn gives 16384 and so 49152, minus a quarter turn gives 49152 and so 16384,
// and heading 0 gives 65536 rather than 0.
int32_t facing_from_radians(double radians) {
  const int32_t a = ps2_double_to_int(radians * 65536.0 / 6.283185307179586);
  return 65536 - (a & 0xFFFF);
}
GuestAddr character_from_script(const char* command, int32_t n, LogOnce& logged) {
  if (character::valid(n)) return character::record(static_cast<uint32_t>(n));
  if (logged.first()) {
    log_printf("%s: character %d is outside the character table; left alone", command, n);
  }
  return 0;
}
// The direction must lie in guest memory because the called routine takes its address. Its double
// result is read as the raw 64 bits of the return register.
int32_t facing_of(Ctx* ctx, GuestAddr direction) {
  call_game_args(ctx, ssRadianByO, direction, 1);
  return facing_from_radians(std::bit_cast<double>(ctx->r64(kV0)));
}
}  // namespace monster_commands

// [0] locking character L, [1] global variable (low 16 bits) for the monster chosen.
void ssXcmd_LockToTargChara(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t l = args.number(0);
  const uint32_t variable = static_cast<uint32_t>(args.number(1)) & 0xFFFFu;
  // Each path out of the command ends here, so the variable is written even on failure and the
  // command finishes in one call.
  auto answer = [&](int32_t chosen) {
    call_game_args(ctx, ssTrigSetVariable, variable, chosen, 1, args.bank());
    ctx->set_v0(1);
  };
  if (!character::valid(l)) {
    static LogOnce logged;
    log_once(logged, "ssXcmd_LockToTargChara: character %d is outside the character table; no target", l);
    return answer(-1);
  }
  const GuestAddr locker = character::record(static_cast<uint32_t>(l));
  const uint32_t flags = mem_read32(locker + character::kCharFlags);
  // A refused locker keeps its old facing. The wide event does not lift this test.
  if ((flags & character::kDrawn) == 0 || (flags & kNotLockable) != 0) return answer(-1);

  const util::Vec p = util::load_vec(locker + character::kPos);
  const bool wide = global_event(ctx, kEventWideLock) != 0;
  util::Frame frame(ctx, 32);
  const GuestAddr v_at = frame.at(0), best_at = frame.at(16);
  float best = kNothingYet;
  int32_t chosen = -1;
  // Compares squared lengths over x, y and z. The strict comparison keeps the earlier candidate on
  // a tie, and the winning offset is copied because the next candidate overwrites the working
  // vector.
  auto consider = [&](const util::Vec& where, int32_t who) {
    util::store_vec(v_at, util::sub_xyz(where, p));
    const float d = util::inner_product(ctx, v_at, v_at);
    if (!(d < best)) return;
    best = d;
    chosen = who;
    util::copy_quad(best_at, v_at);
  };

  for (uint32_t s = 0; s < kAiSlots; ++s) {
    // Read as signed, so a slot holding 0xFFFF becomes -1 and fails the table check below.
    const int32_t c = static_cast<int16_t>(mem_read16(ssAtkCharaList2.addr() + 2 * s));
    if (wide && c == kLeftOutWide) continue;
    if (!character::valid(c)) {
      static LogOnce logged;
      log_once(logged, "ssXcmd_LockToTargChara: AI slot names character %d, outside the table; skipped", c);
      continue;
    }
    const GuestAddr chr = character::record(static_cast<uint32_t>(c));
    const uint32_t f = mem_read32(chr + character::kCharFlags);
    if ((f & kNotLockable) != 0 && !wide) continue;
    if ((f & character::kDrawn) == 0) continue;
    consider(util::load_vec(chr + character::kPos), c);
  }
  // Parts come after the monsters, so a part at the same distance as a monster loses to it.
  for (uint32_t e = 0; e < monster_commands::kTargetStackEntries; ++e) {
    const GuestAddr entry = monster_commands::kAttackTargetStack + 4 * e;
    const uint32_t bank = mem_read16(entry);
    const uint32_t part = mem_read16(entry + 2);
    if (bank == 0) continue;
    if (bank >= kBankCount) {
      static LogOnce logged;
      log_once(logged, "ssXcmd_LockToTargChara: a lock-on target names bank %d, outside the bank table; skipped",
               static_cast<int32_t>(bank));
      continue;
    }
    if (mem_read32(bank_info_row(static_cast<int32_t>(bank)) + kBankDrawn) == 0) continue;
    // A table or part outside the game's memory is no target, as a missing table.
    const GuestAddr mp = model_parts::record_present(pModelPartsHeader.get(bank), part);
    if (mp == 0) continue;
    if ((mem_read32(mp + model_part::kFlags) & model_part::kOffBit) != 0) continue;
    consider(util::load_vec(mp + model_part::kWorldPos), -1);
  }

  // The reach is tested once, on the nearest candidate, and is inclusive: an offset of (300, 0,
  // 400) gives exactly 250000 and passes. With no candidate, the starting value fails either test.
  const bool accepted = wide ? best != kNothingYet : best <= kReachSquared;
  if (!accepted) return answer(-1);
  // A part also turns the locker, although the variable then gets -1, the same as for no target.
  mem_write32(locker + character::kFacing, static_cast<uint32_t>(monster_commands::facing_of(ctx, best_at)));
  answer(chosen);
}

}  // namespace gm3::game
