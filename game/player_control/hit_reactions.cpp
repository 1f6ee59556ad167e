// asCheckCharacterHited: the player's reactions to the hits of the latest hit processing. Runs
// the two invincibility counters, the events that suspend reactions and the scripted reactions
// of the boss fights, then walks the player's hit-by list: the first character attack that it
// recognises ends the walk with a damage, hit or flinch reaction and sounds; scene attacks,
// recognised by their bank's scene code, each react and let the walk go on.
#include <algorithm>
#include <cstdint>

#include "game/animation/animation.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/arrows.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/hit_data.h"
#include "game/player_control/posture.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace player {
namespace {

constexpr const char* kWho = "asCheckCharacterHited";
// Units of the hit-by walk: an entry read and matched against the tables, and a scene attack's
// reaction (its motion choice, sounds and scene variable) on top. Set well above the step's
// reads until a benchmark with the reaction's real callees measures them; valid lists hold a
// few entries a frame, far inside the share either way.
constexpr uint64_t kHitByEntryUnits = 60;
constexpr uint64_t kSceneReactionUnits = 2000;

constexpr int32_t kEventBossFight = 154;
constexpr int32_t kEventBossMuteki = 149;
constexpr int32_t kEventForceStandup = 176;
constexpr int32_t kEventsNoReaction[] = {111, 136, 138, 77, 4, 176, 599};
constexpr int32_t kEventScripted = 70;
constexpr int32_t kEventScriptedDone = 80;
constexpr int32_t kEventStopAtFirst = 144;
constexpr int32_t kEventLockedQuiet = 73;
constexpr int32_t kVariableScripted = 29;
constexpr int32_t kVariableMashing = 82;
constexpr int32_t kVariableSceneAttack = 5;
constexpr int32_t kMutekiCut = 450;
constexpr int16_t kMotionPanicStart = 137;
constexpr int16_t kMotionMashing = 232;
constexpr int8_t kPostureLocked = 23;
constexpr uint32_t kUntouchable = 1u << 28;
constexpr uint32_t kWallHolderBoss = 6, kWallHolderMonster = 2;
constexpr uint32_t kFlinchRecord = 32, kSceneMarkRecord = 4;

// The attackers' sound-effect banks (their names are game data).
constexpr GuestAddr kBankAttacker2 = 0x01937500, kBankAttacker4 = 0x01937510, kBankAttacker5 = 0x01937518,
                    kBankAttacker6 = 0x01937520;
// The reaction sound: effect 6 + (random % 3) of sound slot 4.
constexpr int32_t kReactionSlot = 4, kReactionEffect = 6, kReactionVariants = 3, kReactionRequest = 10;

enum class Chooser : uint8_t { kHiting, kDamaging, kHirumi };
enum class Need : uint8_t { kNone, kDamage, kFlinch };
enum class When154 : uint8_t { kAny, kClear, kSet };

// The two permissions the player's motion grants for the whole walk.
struct Permissions {
  bool flinch, damage;
  bool allow(Need need) const { return need == Need::kNone || (need == Need::kDamage ? damage : flinch); }
};

struct CharacterRow {
  int16_t attacker;
  int16_t motions[5];  // -1 pads
  When154 when;
  Need need;
  Chooser chooser;
  int8_t mode;
  GuestAddr sound_bank;  // 0 = no attacker sound
  int8_t effect;
  bool reaction_sound;
};
constexpr int16_t _ = -1;
constexpr When154 kAny = When154::kAny;
constexpr Need kNone = Need::kNone, kDamage = Need::kDamage, kFlinch = Need::kFlinch;
constexpr Chooser kHit = Chooser::kHiting, kDmg = Chooser::kDamaging;
// In the order they are tested: attackers 32, 6, 5, 4, 3, 2.
constexpr CharacterRow kCharacterRows[] = {
    {32, {30, _, _, _, _}, kAny, kNone, kDmg, 1, 0, 0, true},
    {32, {29, _, _, _, _}, kAny, kDamage, kDmg, 1, 0, 0, true},
    {32, {8, _, _, _, _}, kAny, kFlinch, kDmg, 1, 0, 0, true},
    {6, {46, _, _, _, _}, kAny, kNone, kDmg, 1, kBankAttacker6, 6, true},
    {6, {50, 49, 40, _, _}, kAny, kDamage, kDmg, 1, kBankAttacker6, 6, true},
    {6, {32, _, _, _, _}, kAny, kDamage, kHit, 1, 0, 0, false},
    {6, {43, _, _, _, _}, kAny, kFlinch, kHit, 0, kBankAttacker6, 6, true},
    {5, {47, _, _, _, _}, kAny, kNone, kDmg, 1, kBankAttacker5, 6, true},
    {5, {51, 50, 41, _, _}, kAny, kDamage, kDmg, 1, kBankAttacker5, 6, true},
    {5, {30, _, _, _, _}, kAny, kDamage, kHit, 1, 0, 0, false},
    {5, {44, _, _, _, _}, kAny, kFlinch, kHit, 0, kBankAttacker5, 6, true},
    {4, {51, _, _, _, _}, kAny, kNone, kDmg, 1, 0, 0, true},
    {4, {68, 55, 54, 44, _}, kAny, kDamage, kDmg, 1, kBankAttacker4, 6, true},
    {4, {32, _, _, _, _}, kAny, kDamage, kHit, 1, 0, 0, false},
    {4, {69, 48, _, _, _}, kAny, kFlinch, kHit, 0, kBankAttacker4, 6, true},
    {3, {46, _, _, _, _}, kAny, kNone, kDmg, 1, 0, 0, true},
    {3, {49, 40, _, _, _}, kAny, kDamage, kDmg, 1, 0, 0, true},
    {3, {32, _, _, _, _}, kAny, kDamage, kHit, 1, 0, 0, true},
    {3, {5, 59, 58, 30, 50}, kAny, kFlinch, kHit, 0, 0, 0, true},
    {3, {43, _, _, _, _}, When154::kClear, kFlinch, kHit, 0, 0, 0, true},
    {3, {43, _, _, _, _}, When154::kSet, kDamage, kDmg, 1, 0, 0, true},
    {2, {92, _, _, _, _}, kAny, kNone, kDmg, 1, kBankAttacker2, 2, true},
    {2, {64, 97, 72, 29, _}, kAny, kDamage, kDmg, 1, kBankAttacker2, 2, true},
    {2, {17, _, _, _, _}, kAny, kDamage, kHit, 1, kBankAttacker2, 2, true},
    {2, {39, _, _, _, _}, kAny, kFlinch, kHit, 0, kBankAttacker2, 2, true},
};

// The first four characters of a bank's name as one little-endian word.
constexpr uint32_t scene_code(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
struct SceneRow {
  uint32_t code;
  int16_t first, last;  // attack numbers
  Need need;
  bool marks_record4;
  Chooser chooser;  // Hiting and Damaging in mode 0
  GuestAddr sound_bank;
};
// In the order they are tested. Every row plays the reaction sound; Hirumi takes record 32's
// position instead of the attacking part's.
constexpr SceneRow kSceneRows[] = {
    {scene_code("E_93"), 0, 0, kFlinch, false, kDmg, 0},
    {scene_code("E_14"), 0, 0, kNone, true, kDmg, kBankAttacker4},
    {scene_code("E_14"), 2, 2, kNone, true, kDmg, kBankAttacker4},
    {scene_code("E_14"), 1, 1, kFlinch, true, kHit, kBankAttacker4},
    {scene_code("E_95"), 0, 17, kDamage, false, kDmg, kBankAttacker5},
    {scene_code("MGTN"), 18, 37, kNone, false, kDmg, kBankAttacker5},
    {scene_code("E_97"), 0, 4, kFlinch, false, Chooser::kHirumi, 0},
};

int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
bool panic_running() { return (mem_read8(kPanicInfoData + panic_info::kFlag) & panic_info::kPanicking) != 0; }
void register_event(Ctx* ctx, int32_t n) { call_game_args(ctx, ssTrigRegisterEvent, n, 1, 0); }
void remove_event(Ctx* ctx, int32_t n) { call_game_args(ctx, ssTrigRemoveEvent, n, 1, 0); }
int32_t variable(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, 0);
  return ctx->v0_s32();
}
void mark_landed(uint32_t attacker) { mem_write32(character::record(attacker) + chr::kAttackLanded, 1); }

// Logs one line per kind of bad hit-list data.
void log_bad_entry(uint32_t kind_bit, const char* what, int32_t value) {
  static uint32_t logged = 0;
  if ((logged & kind_bit) != 0) return;
  logged |= kind_bit;
  log_printf("%s: a hit-by entry names %s %d; the entry is skipped", kWho, what, value);
}

void choose(Ctx* ctx, Chooser chooser, GuestAddr point, int32_t mode) {
  switch (chooser) {
    case Chooser::kHiting: call_game_args(ctx, asChangeMaribelMortionByHiting, point, mode); break;
    case Chooser::kDamaging: call_game_args(ctx, asChangeMaribelMortionByDamaging, point, mode); break;
    case Chooser::kHirumi: call_game_args(ctx, asChangeMaribelMortionByHirumi, point); break;
  }
}

void sounds(Ctx* ctx, GuestAddr bank, int32_t effect, bool reaction) {
  if (bank != 0) call_game_args(ctx, SSPlaySE, bank, effect, 1);
  if (!reaction) return;
  call_game(ctx, SdRnd);
  const int32_t r = ctx->v0_s32() % kReactionVariants;
  call_game_args(ctx, SdReqPlaySE, kReactionSlot, kReactionEffect + r, kReactionRequest);
}

const CharacterRow* character_row(Ctx* ctx, int32_t attacker, int32_t motion) {
  for (const CharacterRow& row : kCharacterRows) {
    if (row.attacker != attacker || std::find(std::begin(row.motions), std::end(row.motions), motion) == std::end(row.motions)) {
      continue;
    }
    if (row.when != When154::kAny && global_event(ctx, kEventBossFight) != (row.when == When154::kSet)) continue;
    return &row;
  }
  return nullptr;
}

// A character's attack; true when it ends the walk.
bool character_attack(Ctx* ctx, GuestAddr e, const Permissions& may) {
  const int32_t attacker = s16_at(e + hit_by_entry::kAttacker);
  const int32_t motion = s16_at(e + hit_by_entry::kAttackMotion);
  if (!character::valid(attacker)) {
    log_bad_entry(1, "attacker", attacker);
    return false;
  }
  const GuestAddr volume = mem_read32(e + hit_by_entry::kVolume);
  if (!mh::in_guest(volume, attack_volume::kBytes)) {
    log_bad_entry(2, "a volume outside guest memory for attacker", attacker);
    return false;
  }
  const int8_t volume_class = static_cast<int8_t>(mem_read8(volume + attack_volume::kClass));
  int8_t wanted = 0;
  if (attacker == 32) {
    wanted = 3;
  } else if (attacker >= 2 && attacker <= 6) {
    wanted = global_event(ctx, kEventBossFight) || panic_running() ? 3 : 4;
  } else {
    return false;
  }
  if (volume_class != wanted) return false;
  if (global_event(ctx, kEventStopAtFirst)) {
    if (global_event(ctx, kEventLockedQuiet)) mark_landed(static_cast<uint32_t>(attacker));
    return true;
  }
  const CharacterRow* row = character_row(ctx, attacker, motion);
  if (row == nullptr || !may.allow(row->need)) return false;
  mark_landed(static_cast<uint32_t>(attacker));
  choose(ctx, row->chooser, character::record(static_cast<uint32_t>(attacker)) + chr::kPos, row->mode);
  sounds(ctx, row->sound_bank, row->effect, row->reaction_sound);
  return true;
}

// An attack of a scene part; the walk goes on whatever it does, save when the share is spent
// (false).
bool scene_attack(Ctx* ctx, GuestAddr e, const Permissions& may) {
  const uint32_t bank = mem_read8(e + hit_by_entry::kSceneBank);
  const int32_t part = s16_at(e + hit_by_entry::kAttacker);
  const int32_t number = s16_at(e + hit_by_entry::kAttackMotion);
  if (bank >= kBankCount) {
    log_bad_entry(4, "scene bank", static_cast<int32_t>(bank));
    return true;
  }
  const uint32_t code = mem_read32(bank_info::row(bank) + bank_info::kName);
  const SceneRow* row = nullptr;
  for (const SceneRow& r : kSceneRows) {
    if (r.code == code && number >= r.first && number <= r.last) {
      row = &r;
      break;
    }
  }
  if (row == nullptr || !may.allow(row->need)) return true;
  if (!work_take(kSceneReactionUnits, kWho)) return false;
  GuestAddr point = character::record(kFlinchRecord) + chr::kPos;
  if (row->chooser != Chooser::kHirumi) {
    // A table or part outside the game's memory is no part, as one past the table's count.
    const GuestAddr p = model_parts::counted_record(pModelPartsHeader.get(bank), part);
    if (p == 0) {
      log_bad_entry(8, "a scene part outside its bank's table:", part);
      return true;
    }
    point = p + model_part::kWorldPos;
  }
  if (row->marks_record4) mark_landed(kSceneMarkRecord);
  choose(ctx, row->chooser, point, 0);
  call_game_args(ctx, ssTrigSetVariable, kVariableSceneAttack, number, 1, 0);
  sounds(ctx, row->sound_bank, 6, true);
  return true;
}

void walk(Ctx* ctx, GuestAddr player) {
  const int32_t bank = checked_bank(kWho, player);
  if (bank < 0) return;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  const GuestAddr hits = data == 0 ? 0 : mem_read32(data + bank_table::kHitData);
  if (hits == 0) return;
  const int32_t count = static_cast<int32_t>(mem_read32(hits + hit_by_list::kCount));
  if (count <= 0) return;
  const GuestAddr list = mem_read32(hits + hit_by_list::kEntries);
  const int8_t sub_kind = current_motion_byte(kWho, player, mi::kSubKind);
  const Permissions may{sub_kind != 1 && sub_kind != 3, sub_kind != 3};
  const uint32_t n = hit_list_walk(list, hit_by_entry::kBytes, count);
  for (uint32_t i = 0; i < n; ++i) {
    // The list's count comes from the bank data: each entry takes its cost from the frame's
    // share, and once it is spent the walk ends where it stands.
    if (!work_take(kHitByEntryUnits, kWho)) return;
    const GuestAddr e = list + hit_by_entry::kBytes * i;
    if (!mh::in_guest(e, hit_by_entry::kBytes)) {
      log_printf("%s: hit-by entry %u at %08X lies outside guest memory; the walk stops", kWho, i, e);
      return;
    }
    if (mem_read8(e + hit_by_entry::kSceneAttack) == 0) {
      if (character_attack(ctx, e, may)) return;
    } else {
      if (!scene_attack(ctx, e, may)) return;
    }
  }
}

// A counter cut to 450 and run down by the frame's ticks: its new value.
int32_t run_down(const GuestGlobal<int32_t>& counter) {
  const int32_t cut = std::min(counter.get(), kMutekiCut);
  counter = static_cast<int32_t>(static_cast<uint32_t>(cut) - static_cast<uint32_t>(gGlobalNextTicksInterval.get()));
  return counter.get();
}

// Event 154 clear: true when hits are processed this frame.
bool after_panic_counter(Ctx* ctx, GuestAddr player) {
  vsBossMuteki = 0;
  remove_event(ctx, kEventBossMuteki);
  if (run_down(AfterPanicStartMuteki) >= 0) return false;
  AfterPanicStartMuteki = 0;
  for (int32_t n : kEventsNoReaction) {
    if (global_event(ctx, n)) return false;
  }
  if (cur_motion(player, 0) == kMotionPanicStart) return false;
  return (mem_read32(player + chr::kCharFlags) & kUntouchable) == 0;
}

// Event 154 set: the boss counter and the scripted reactions; true when hits are processed.
bool boss_counter(Ctx* ctx, GuestAddr player) {
  if (global_event(ctx, kEventForceStandup)) return false;
  AfterPanicStartMuteki = 0;
  if (current_motion_byte(kWho, player, mi::kPosture) == kPostureLocked) {
    remove_event(ctx, kEventBossMuteki);
  } else if (run_down(vsBossMuteki) < 0) {
    vsBossMuteki = 0;
    remove_event(ctx, kEventBossMuteki);
  } else {
    register_event(ctx, kEventBossMuteki);
  }
  const int32_t v = variable(ctx, kVariableScripted);
  const int8_t sub_kind = current_motion_byte(kWho, player, mi::kSubKind);
  auto wall_hit = [&](uint32_t record) {
    call_game_args(ctx, asChangeMaribelMortionByHiting, character::record(record) + chr::kLastWallPos, 0);
    register_event(ctx, kEventScriptedDone);
  };
  if (v == 5) {
    if (global_event(ctx, kEventScripted)) {
      const int32_t mashing = variable(ctx, kVariableMashing);
      if ((mashing == 4 || mashing == 14) && cur_motion(player, 0) != kMotionMashing) {
        request_motion(ctx, kChange, kMotionMashing);
      }
    }
  } else if (v == 4) {
    if (global_event(ctx, kEventScripted)) {
      remove_event(ctx, kEventScripted);
      if (sub_kind != 3) {
        wall_hit(kWallHolderBoss);
        return false;
      }
    }
  } else if (v == 1) {
    if (global_event(ctx, kEventScripted)) {
      remove_event(ctx, kEventScripted);
      if (sub_kind != 1 && sub_kind != 3) {
        wall_hit(kWallHolderMonster);
        return false;
      }
    }
  }
  return !global_event(ctx, kEventBossMuteki);
}

}  // namespace
}  // namespace player

using namespace player;

void asCheckCharacterHited(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  if (!character::valid(n)) return;
  const GuestAddr r = character::record(static_cast<uint32_t>(n));
  if (s16_at(r + chr::kShapeBank) == -1) return;
  call_game_args(ctx, ssAI_IsDoorOpenPlaying, r);
  if (ctx->v0() != 0) return;
  const bool boss_fight = global_event(ctx, kEventBossFight);
  if (n != 0) return;
  if (!(boss_fight ? boss_counter(ctx, r) : after_panic_counter(ctx, r))) return;
  walk(ctx, r);
}

}  // namespace gm3::game
