// The thrown axe's hit test, once a frame over the hit lists the last hit pass left: an
// arrow of the player may deflect it, the thrower's state may end the throw, the axe may have
// reached the thrower, or it met a part of the scene, which stops it, lets it pass or
// rebounds it. One outcome code goes into the calling bank's result variable.
#include <algorithm>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/axe.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace axe_detail {
void release_rebound_slots(Ctx* ctx);
}

namespace {

// BankHitData fields and the hit-list entries read here.
constexpr uint32_t kAttackObjects = 672;   // u32: table of scene attack objects
constexpr uint32_t kAtkHitCount = 688, kAtkHits = 692;
constexpr uint32_t kScnDmgHitCount = 696, kScnDmgHits = 700;
constexpr uint32_t kDmgHitCount = 36, kDmgHits = 40;
constexpr uint32_t kHitEntryBytes = 32, kDmgHitBytes = 12;
// AtkHitInfo
constexpr uint32_t kAtkAttacker = 16, kAtkStruck = 24, kAtkBank = 28, kAtkOnScene = 30;
// ScnDmgHitInfo
constexpr uint32_t kScnStruck = 16, kScnAttackIndex = 20, kScnKind = 24, kScnBank = 26;
// DmgHitInfo
constexpr uint32_t kDmgKind = 10, kDmgBank = 11;
// Scene attack and damage objects.
constexpr uint32_t kAttackObjectPart = 218;  // s16
constexpr uint32_t kDamageNormal = 144;      // FVector
constexpr uint32_t kDamageObjectPart = 408;  // s16
constexpr uint32_t kDamageMaterial = 411;    // s8

bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

void log_bad_bank(const char* what, int32_t bank) {
  static LogOnce logged;
  if (!logged.first()) return;
  log_printf("ssXcmd_AXE_CheckHitAndCompDir: %s names bank %d, outside the bank table; skipped", what, bank);
}

using monster_commands::HitList;
using monster_commands::hit_list;
GuestAddr hit_data(int32_t bank) { return monster_commands::bank_hit_data(bank); }

int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

constexpr const char* kWho = "ssXcmd_AXE_CheckHitAndCompDir";

struct HitTest {
  Ctx* ctx;
  int32_t bank;
  uint32_t var;
  // The hit lists are as long as their counts say: each entry a test looks at takes its units
  // from the frame's work share, and once it is spent the command ends where it stands, no
  // outcome set this frame.
  bool cut = false;
  bool take() { return monster_commands::take_hit_word(kWho) || !(cut = true); }

  void set_result(int32_t value) { call_game_args(ctx, ssTrigSetVariable, var, value, 0, bank); }
  void stop() { mem_write_f32(kAxeInfo + axe::kSpeed, 0.0f); }
  bool global_event(int32_t e) {
    call_game_args(ctx, ssTrigCheckEvent, e, 1, 0);
    return ctx->v0() != 0;
  }

  // Test 1: true when an arrow of level 2 or more deflected the axe.
  bool arrow_deflection(GuestAddr hits, int32_t part_b) {
    const HitList list = hit_list(hits, kScnDmgHitCount, kScnDmgHits, kHitEntryBytes);
    for (uint32_t i = 0; i < list.count; ++i) {
      if (!take()) return false;
      const GuestAddr e = list.first + kHitEntryBytes * i;
      if (mem_read8(e + kScnKind) != 1) continue;
      if (s16_at(mem_read32(e + kScnStruck) + kDamageObjectPart) != part_b) continue;
      const int32_t attack_bank = mem_read16(e + kScnBank);
      if (!valid_bank(attack_bank)) {
        log_bad_bank("an arrow hit", attack_bank);
        return false;
      }
      const GuestAddr objects = mem_read32(hit_data(attack_bank) + kAttackObjects);
      const GuestAddr object = mem_read32(objects + 4 * static_cast<uint32_t>(s16_at(e + kScnAttackIndex)));
      call_game_args(ctx, asArrowInformation, s16_at(object + kAttackObjectPart));
      const GuestAddr arrow_rec = ctx->v0();
      if (arrow_rec == 0 || mem_read8(arrow_rec + arrow::kLevel) < 2) return false;
      util::copy_quad(kAxeInfo + axe::kDir, arrow_rec + arrow::kDir);
      mem_write32(kAxeInfo + axe::kTicks, 0);
      mem_write_f32(kAxeInfo + axe::kSpeed, static_cast<float>(mem_read16(arrow_rec + arrow::kSpeed)));
      mem_write_f32(kAxeInfo + axe::kGravity, 0.0f);
      axe_detail::release_rebound_slots(ctx);
      set_result(2);
      return true;
    }
    return false;
  }

  // Test 2: true when the thrower's state decided.
  bool thrower_state() {
    const GuestAddr t = character::record(axe::kThrowerSlot);
    const int32_t w = static_cast<int32_t>(mem_read32(t + character::kAttackLanded));
    if (global_event(axe::kEventThrowRelease)) {
      if (w != 1) return false;
      stop();
      set_result(3);
      return true;
    }
    const GuestAddr brain = mem_read32(t + character::kBrain);
    // A brain pointer that names no record of the game's memory is the game's missing brain.
    if (!game_record_present(brain, axe::kBrainChosenAttack + 1) ||
        static_cast<int8_t>(mem_read8(brain + axe::kBrainChosenAttack)) == -1 || w != 1)
      return false;
    mem_write8(brain + axe::kBrainChosenAttack, 0xFF);
    if (global_event(axe::kEventPanicRunning)) {
      stop();
      set_result(3);
    } else {
      set_result(4);
    }
    return true;
  }

  // Test 3: true when the thrower's bank was hit by an attack of the calling bank.
  bool reached_thrower() {
    const int32_t thrower_bank = s16_at(character::record(axe::kThrowerSlot) + character::kShapeBank);
    if (!valid_bank(thrower_bank)) {
      log_bad_bank("the thrower", thrower_bank);
      return false;
    }
    const HitList list = hit_list(hit_data(thrower_bank), kDmgHitCount, kDmgHits, kDmgHitBytes);
    for (uint32_t i = 0; i < list.count; ++i) {
      if (!take()) return false;
      const GuestAddr e = list.first + kDmgHitBytes * i;
      if (mem_read8(e + kDmgKind) == 1 && mem_read8(e + kDmgBank) == static_cast<uint32_t>(bank)) {
        set_result(3);
        return true;
      }
    }
    return false;
  }

  // Test 4: the axe's own attacks against the scene.
  void scene_contact(GuestAddr hits, int32_t part_a, uint32_t var_raw, float restitution) {
    const HitList list = hit_list(hits, kAtkHitCount, kAtkHits, kHitEntryBytes);
    GuestAddr e = 0;
    for (uint32_t i = 0; i < list.count && e == 0; ++i) {
      if (!take()) return;
      const GuestAddr c = list.first + kHitEntryBytes * i;
      if (s16_at(mem_read32(c + kAtkAttacker) + kAttackObjectPart) == part_a) e = c;
    }
    if (e == 0) {
      set_result(-1);
      return;
    }
    if (mem_read8(e + kAtkOnScene) != 1) return;
    const GuestAddr o = mem_read32(e + kAtkStruck);
    const uint32_t material = mem_read8(o + kDamageMaterial);
    if (material >= axe::kMaterialCodes) return;
    switch (axe::material_outcome(mem_read32(axe::kMaterialTable + 4 * material))) {
      case axe::MaterialOutcome::kNothing: return;
      case axe::MaterialOutcome::kStop:
        stop();
        set_result(0);
        return;
      case axe::MaterialOutcome::kRebound: break;
    }
    call_game_args(ctx, ssTrigCheckVariable, var_raw, -1, 0, 1, bank);
    if (ctx->v0() == 0) return;
    const int32_t part_bank = s16_at(e + kAtkBank);
    if (!valid_bank(part_bank)) {
      log_bad_bank("a rebound part", part_bank);
      return;
    }
    ctx->set_a0(kAxeInfo + axe::kDir);
    ctx->set_a1(o + kDamageNormal);
    ctx->set_a2(kAxeInfo + axe::kDir);
    ctx->set_f(12, util::fadd(1.0f, restitution));
    call_game(ctx, ssGetReflectVector3);
    const float length = ctx->f(0);
    mem_write_f32(kAxeInfo + axe::kSpeed, util::fmul(mem_read_f32(kAxeInfo + axe::kSpeed), length));

    uint32_t slot = 0;
    // bound: a fixed table's size (the 4 hit-object slots of the axe record)
    while (slot < axe::kHitObjSlots && mem_read32(axe::hit_slot(slot) + axe::kHitBank) != 0) ++slot;
    const bool recorded = slot < axe::kHitObjSlots;
    if (recorded) {
      const GuestAddr s = axe::hit_slot(slot);
      const int32_t part = s16_at(o + kDamageObjectPart);
      mem_write32(s + axe::kHitBank, static_cast<uint32_t>(part_bank));
      mem_write32(s + axe::kHitObjNo, static_cast<uint32_t>(part));
      call_game_args(ctx, ssTrigSetEnable, part & 0xFFFF, 0, 0, part_bank);
      if (slot > 0) {
        const GuestAddr prev = axe::hit_slot(slot - 1);
        call_game_args(ctx, ssTrigSetEnable, mem_read32(prev + axe::kHitObjNo) & 0xFFFF, 1, 0,
                       mem_read32(prev + axe::kHitBank));
      }
    }
    set_result(1);
    if (!recorded) {
      stop();
      set_result(0);
    }
  }
};

}  // namespace

// [0] part A of the axe's attack objects, [1] part B of its damage objects, [2] result
// variable of the calling bank, [3] restitution: v0 = 1.
void ssXcmd_AXE_CheckHitAndCompDir(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = ctx->s32(kA2);
  const int32_t part_a = args.number(0) & 0xFFFF;
  const int32_t part_b = args.number(1) & 0xFFFF;
  const uint32_t var = static_cast<uint32_t>(args.number(2));
  const float restitution = args.amount(3);
  HitTest test{ctx, bank, var};
  const GuestAddr hits = valid_bank(bank) ? hit_data(bank) : 0;
  if (!test.arrow_deflection(hits, part_b) && !test.cut && !test.thrower_state() && !test.reached_thrower() &&
      !test.cut)
    test.scene_contact(hits, part_a, var, restitution);
  ctx->set_v0(1);
}

}  // namespace gm3::game
