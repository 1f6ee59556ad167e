// Script commands that ask what the last hit pass found: where the hit record of one of the
// bank's model parts stands, which character and body part its attack struck, which
// materials it touched, whether the bank's attacks struck the player character, and the
// material under a character's feet. They only read the hit lists; the answers go into the
// calling bank's own variables and events.
#include <algorithm>
#include <cstdint>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

constexpr int8_t kPlayerBodyVolume = 3;  // the damage-volume kind the player's hits count on
// A character's damage volume: its model part and its kind.
constexpr uint32_t kVolumePart = 416;    // s16
constexpr uint32_t kVolumeKind = 418;    // s8
// An entry of the hits on the player's bank looked at: the entry, its volume and the
// attacker's character record read, measured at 40 ns an entry over volumes scattered over
// memory (bench/object_list_walks_bench.cpp BM_HitListSearches/maribel:1), rounded up.
constexpr uint64_t kPlayerHitEntryUnits = 45;

uint32_t low16(int32_t n) { return static_cast<uint32_t>(n) & 0xFFFFu; }
int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

bool bank_in_table(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

int32_t bank_kind(int32_t bank) {
  return bank_in_table(bank) ? static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankKind)) : -1;
}

GuestAddr hit_data_of(int32_t bank) { return monster_commands::bank_hit_data(bank); }

// One hit list and the size of its entries.
struct HitList {
  GuestAddr entries = 0;
  uint32_t count = 0;
  uint32_t bytes = 0;
};
HitList list_of(GuestAddr hits, uint32_t count_field, uint32_t entries_field, uint32_t bytes) {
  const monster_commands::HitList l = monster_commands::hit_list(hits, count_field, entries_field, bytes);
  return {l.first, l.count, bytes};
}

// The first list of the calling bank's attack hits by its kind (scene or character shape);
// false for other kinds.
bool attack_list(int32_t bank, int32_t kind, HitList* out) {
  const GuestAddr hits = hit_data_of(bank);
  if (kind == kBankKindScene)
    *out = list_of(hits, hit_data::kSceneHitInfoCount0, hit_data::kSceneHitInfoTable0, atk_hit_info::kBytes);
  else if (kind == kBankKindShape)
    *out = list_of(hits, hit_data::kCharHitInfoCount0, hit_data::kCharHitInfoTable0, atk_hit_info::kBytes);
  else
    return false;
  return true;
}

// The entry of an index variable's value, 0 when the index lies outside the list (the -1 of
// ssXcmd_GetAtkHitInfoID among them).
GuestAddr indexed_entry(Ctx* ctx, const XcmdArgs& args, const char* command, int32_t index_variable, const HitList& list) {
  call_game_args(ctx, ssTrigGetVariable, low16(index_variable), 0, args.bank());
  const int32_t index = ctx->v0_s32();
  if (index >= 0 && static_cast<uint32_t>(index) < list.count) return list.entries + list.bytes * static_cast<uint32_t>(index);
  static LogOnce logged;
  if (logged.first()) {
    log_printf("%s: hit index %d is outside the bank's list of %u; nothing done", command, index, list.count);
  }
  return 0;
}

// A search that the frame's work share ended: it found nothing this frame.
constexpr int32_t kSearchCut = -2;

// The position of the first entry whose object (at +16) belongs to the part, -1 when none;
// each entry looked at takes its units, and kSearchCut once the share is spent.
int32_t find_part(const HitList& list, uint32_t part_field, int32_t part) {
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!monster_commands::take_hit_word("ssXcmd_GetAtkHitInfoID")) return kSearchCut;
    const GuestAddr object = mem_read32(list.entries + list.bytes * i + atk_hit_info::kVolume);
    if (s16_at(object + part_field) == part) return static_cast<int32_t>(i);
  }
  return -1;
}

void set_local_variable(Ctx* ctx, const XcmdArgs& args, int32_t n, int32_t value) {
  call_game_args(ctx, ssTrigSetVariable, low16(n), value, 0, args.bank());
}

}  // namespace

// [0] model part (low 16 bits), [1] variable: the position of the bank's hit record made by
// (or, for a scene, received by) that part; -1 when none.
void ssXcmd_GetAtkHitInfoID(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t part = static_cast<int32_t>(low16(args.number(0)));
  const int32_t kind = bank_kind(args.bank());
  const GuestAddr hits = hit_data_of(args.bank());
  int32_t found = -1;
  if (kind == kBankKindScene) {
    found = find_part(list_of(hits, hit_data::kSceneHitInfoCount0, hit_data::kSceneHitInfoTable0, atk_hit_info::kBytes),
                      atk_hit_data::kPart, part);
    if (found == -1)
      found = find_part(list_of(hits, hit_data::kSceneHitInfoCount1, hit_data::kSceneHitInfoTable1, scn_hit_info::kBytes),
                        hit_object::kPartIndex, part);
  } else if (kind == kBankKindShape) {
    found = find_part(list_of(hits, hit_data::kCharHitInfoCount0, hit_data::kCharHitInfoTable0, atk_hit_info::kBytes),
                      atk_hit_data::kPart, part);
  }
  if (found != kSearchCut) set_local_variable(ctx, args, args.number(1), found);  // a cut search leaves it
  ctx->set_v0(1);
}

// [0] index variable, [1] variable, [2] variable: the character the indexed attack struck and,
// when it struck a body volume, that volume's model part.
void ssXcmd_CheckAtkHitChara(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t index_variable = args.number(0);
  HitList list;
  if (attack_list(args.bank(), bank_kind(args.bank()), &list)) {
    const GuestAddr e = indexed_entry(ctx, args, "ssXcmd_CheckAtkHitChara", index_variable, list);
    if (e != 0) {
      set_local_variable(ctx, args, args.number(1), s16_at(e + atk_hit_info::kTarget));
      const GuestAddr volume = mem_read32(e + atk_hit_info::kStruck);
      if (volume != 0) set_local_variable(ctx, args, args.number(2), s16_at(volume + kVolumePart));
    }
  }
  ctx->set_v0(1);
}

// [0] index variable, [1] material bit (& 31), [2] event: set when the indexed attack touched a
// polygon of that material, else cleared.
void ssXcmd_CheckAtkHitMaterial(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t index_variable = args.number(0);
  const uint32_t bit = static_cast<uint32_t>(args.number(1)) & 31u;
  HitList list;
  if (attack_list(args.bank(), bank_kind(args.bank()), &list)) {
    const GuestAddr e = indexed_entry(ctx, args, "ssXcmd_CheckAtkHitMaterial", index_variable, list);
    if (e != 0) {
      const bool touched = ((mem_read32(e + atk_hit_info::kMaterials) >> bit) & 1u) != 0;
      call_game_args(ctx, touched ? ssTrigRegisterEvent : ssTrigRemoveEvent, low16(args.number(2)), 0, args.bank());
    }
  }
  ctx->set_v0(1);
}

// [0] variable, [1] barrier interval (optional): the motion id of the first hit on the player
// character's body that the calling bank made; -1 when none, or when the barrier item wards
// it off (only with the interval given).
void ssXcmd_CheckAtkHitMARIBEL(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = args.bank();
  const int32_t player_bank = s16_at(character::record(0) + character::kShapeBank);
  const HitList list = list_of(hit_data_of(player_bank), hit_data::kCharHitInfoCount1, hit_data::kCharHitInfoTable1,
                               dmg_hit_info::kBytes);
  int32_t motion = -1;
  for (uint32_t i = 0; i < list.count; ++i) {
    // Each entry looked at takes its units (the entry, its volume and the attacker's record
    // read); the search the share ends leaves the variable as it is.
    if (!work_take(kPlayerHitEntryUnits, "ssXcmd_CheckAtkHitMARIBEL")) return ctx->set_v0(1);
    const GuestAddr e = list.entries + list.bytes * i;
    if (static_cast<int8_t>(mem_read8(mem_read32(e + dmg_hit_info::kVolume) + kVolumeKind)) != kPlayerBodyVolume) continue;
    bool ours = false;
    if (mem_read8(e + dmg_hit_info::kKind) == 0) {
      const int32_t attacker = s16_at(e + dmg_hit_info::kAttacker);
      ours = character::valid(attacker) &&
             s16_at(character::record(static_cast<uint32_t>(attacker)) + character::kShapeBank) == bank;
    } else {
      ours = mem_read8(e + dmg_hit_info::kAttack) == bank;
    }
    if (!ours) continue;
    motion = s16_at(e + dmg_hit_info::kMotion);
    if (args.count() == 2) {
      call_game_args(ctx, asKatchuKekkaiCheck, args.number(1));
      if (ctx->v0() != 0) motion = -1;
    }
    break;
  }
  set_local_variable(ctx, args, args.number(0), motion);
  ctx->set_v0(1);
}

// [0] character, [1] variable: the material of the polygon the collision pass found under the
// character, -1 when none.
void ssXcmd_GetCharFootEndMaterial(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  int32_t material = -1;
  if (character::valid(n)) {
    const GuestAddr polygon = mem_read32(character::record(static_cast<uint32_t>(n)) + character::kFloorContact);
    if (polygon != 0) material = static_cast<int8_t>(mem_read8(polygon + hit_object::kMaterial));
  } else {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("ssXcmd_GetCharFootEndMaterial: character %d is outside the character table; -1", n);
    }
  }
  set_local_variable(ctx, args, args.number(1), material);
  ctx->set_v0(1);
}

}  // namespace gm3::game
