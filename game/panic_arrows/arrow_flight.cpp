// The per-frame update of the bow and its arrows: it checks that the arrow bank is still
// there, takes in the hits the hit pass left for the arrows last frame, runs each record's
// state (nocked, drawn, flying, stopped, put away), moves flying arrows, bends weak arrows
// away from a script's deflection zone, files the arrows' attack requests and tells the scene
// scripts what happened through global variables 51, 53 and 3.
#include <algorithm>

#include "game/attack_hits/attack_hits.h"
#include "game/animation/animation.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::Vec;

// Game data: the direction whose closeness to an arrow's flight wakes the axe boss, and the
// sound banks of the bow (A) and of a stop in the axe battle (B).
constexpr GuestAddr kFlightReference = 0x019385C0;
constexpr GuestAddr kBowSounds = 0x01934030;
constexpr GuestAddr kBattleSounds = 0x01934038;
constexpr int32_t kSeNocked = 5;
constexpr int32_t kSeStopInBattle = 8;

// Player motions the bow answers to.
constexpr int16_t kMotionRelease = 55, kMotionDraw = 87, kMotionDrawnRelease = 93;
constexpr int16_t kMotionsKeepNocked[] = {53, 54, 86, 88};

constexpr uint32_t kVarStateEntry = 51, kVarArrowInfo = 53, kVarBowLevel = 3;
constexpr uint32_t kVarBattle = 29;         // which fight is on: picks the attack numbers
constexpr uint32_t kVarAxeWoken = 83;
constexpr int32_t kBattleAxe = 3;
constexpr uint32_t kEventArrowStopped = 101;

constexpr uint32_t kFirstTarget = 1, kNoTarget = 35;
constexpr uint32_t kCharNotTargeted = 1u << 28;
constexpr float kStickBack = 80.0f;       // a struck arrow stands this far before the plane
constexpr float kTicksPerField = 5.0f;
constexpr uint16_t kStopFrames = 25;
constexpr uint32_t kRequestOfBank = 1;    // attack by a bank's scene attack object

// The walks over the arrow bank's hit lists, whose counts are the bank data's, take from the
// frame's work share (bench/object_list_walks_bench.cpp, the caches emptied first, the attack
// objects scattered over 16 MiB, on a loaded machine), rounded up:
// - a hit result taken in: its attack object's part read (BM_ArrowHitResults/0: 44-54 ns a
//   result with no arrows), and each arrow looked at for it (BM_ArrowHitResults/255, no arrow
//   matching: 2.3-2.5 ns a result and arrow, 2.2 ns an arrow beside the result's own);
// - an entry of the attack-volume list looked at for a flying arrow, its attack object's part
//   read (BM_ArrowAttackRequests/0: 28-35 ns an entry, none the arrow's), and one that is the
//   arrow's its requests filed besides (BM_ArrowAttackRequests/1: 72-80 ns an entry, each the
//   arrow's in the fight of two requests).
constexpr uint64_t kHitResultUnits = 60;
constexpr uint64_t kHitArrowUnits = 3;
constexpr uint64_t kAttackVolumeUnits = 40;
constexpr uint64_t kAttackRequestUnits = 48;

// Power gained while a kind-0 arrow is held drawn: ticks needed at levels 0..4.
constexpr int32_t kChargeTicks[] = {150, 150, 300, 300, 300};
// Launch factors (speed, damage) of a kind-0 arrow by level 0..5; above 5 both stay.
struct Factors {
  uint16_t speed, damage;
};
constexpr Factors kLevelFactors[] = {{10, 10}, {12, 15}, {15, 30}, {20, 45}, {25, 60}, {30, 90}};

// One call of the update: what every step shares.
struct Pass {
  Ctx* ctx;
  uint32_t bank;
  GuestAddr parts;  // the arrow bank's model-part table
  int16_t motion;   // the player's, read once at the start
  uint32_t target;  // attack target slot, kNoTarget for none
  uint32_t entry_word = 0, info_word = 0;

  // The record's arrow or aim-point part, 0 when the table holds no such part.
  GuestAddr part(GuestAddr record, uint32_t field) const { return arrow_part(parts, record, field); }
};

// Record i's 4-bit field of a signal word.
void signal(uint32_t& word, uint32_t i, uint32_t value) { word |= (value & 0xFu) << (4 * (i % 8)); }

void enter_state(GuestAddr r, uint8_t state) {
  mem_write8(r + arrow::kState, state);
  mem_write32(r + arrow::kStateTicks, 0);
  mem_write16(r + arrow::kStateFrames, 0);
}

void bow_sound(Pass& p, GuestFn fn, int32_t se, uint32_t i) { call_game_args(p.ctx, fn, kBowSounds, se, i + 1); }

void aim_along_bow(Pass& p, GuestAddr r) { call_game_args(p.ctx, asAdjustArrowDirection, r, 1); }

void write_xyz(GuestAddr at, const Vec& v) {
  mem_write_f32(at + 0, v.x);
  mem_write_f32(at + 4, v.y);
  mem_write_f32(at + 8, v.z);
}

// ---- Attack target, hit results, attack requests ------------------------------------

// The first drawn character from slot 1 up that attacks may reach; kNoTarget when none.
uint32_t choose_target() {
  for (uint32_t slot = kFirstTarget; slot < character::kCount; ++slot) {
    const uint32_t flags = mem_read32(character::record(slot) + character::kCharFlags);
    if ((flags & character::kDrawn) != 0 && (flags & kCharNotTargeted) == 0) return slot;
  }
  return kNoTarget;
}

// The arrow bank's hit data, 0 when it has none.
GuestAddr arrow_hit_data(uint32_t bank) {
  const GuestAddr header = All_table_TBL.get(bank);
  return header == 0 ? 0 : mem_read32(header + bank_table::kHitData);
}

int16_t attack_object_part(GuestAddr object) {
  return static_cast<int16_t>(mem_read16(object + atk_hit_data::kPart));
}

// A character struck: the arrow stands in the character's plane (through its position, across
// the flight), 80 units back along the flight, with the level's hit sound.
// Without an arrow part there is nothing to stand there; the sound still plays.
void stick_in_character(Pass& p, GuestAddr r, uint32_t i, int32_t slot) {
  if (const GuestAddr part = p.part(r, arrow::kArrowPart); part != 0) {
    util::Frame frame(p.ctx, 16);
    call_game_args(p.ctx, asGetCrossPointInPlaneWithLine, frame.at(0), r + arrow::kPrevPos, part + model_part::kOffset,
                   r + arrow::kDir, character::record(static_cast<uint32_t>(slot)) + character::kPos);
    const Vec x = util::load_vec(frame.at(0));
    const Vec dir = util::load_vec(r + arrow::kDir);
    write_xyz(part + model_part::kOffset, util::sub_xyz(x, util::scale_xyz(dir, kStickBack)));
    mem_write8(part + model_part::kBuildFlags, 3);
  }
  const int32_t struck_se = arrow_sounds::struck(mem_read8(r + arrow::kLevel));
  if (struck_se != 0) bow_sound(p, SSPlaySE, struck_se, i);
}

// Every hit result of the arrow bank stops every record whose arrow made it. Each result takes
// its cost and that of the arrows it is held against first: once the share is spent the
// results after it are not taken in.
void take_in_hits(Pass& p, uint32_t count) {
  const GuestAddr hits = arrow_hit_data(p.bank);
  if (hits == 0) return;
  const GuestAddr results = mem_read32(hits + hit_data::kSceneHitInfoTable0);
  if (results == 0) return;
  const uint32_t n = hit_list_walk(results, atk_hit_info::kBytes, static_cast<int32_t>(mem_read32(hits + hit_data::kSceneHitInfoCount0)));
  const uint64_t result_units = kHitResultUnits + kHitArrowUnits * count;
  for (uint32_t j = 0; j < n; ++j) {
    if (!work_take(result_units, "asArrowOperate")) return;
    const GuestAddr e = results + atk_hit_info::kBytes * j;
    const int16_t id = attack_object_part(mem_read32(e + atk_hit_info::kVolume));
    for (uint32_t i = 0; i < count; ++i) {
      const GuestAddr r = arrow_record(i);
      if (static_cast<int16_t>(mem_read16(r + arrow::kArrowId)) != id) continue;
      mem_write8(r + arrow::kState, arrow::kStateStopped);
      mem_write16(r + arrow::kStateFrames, 1);
      const uint8_t what = mem_read8(e + atk_hit_info::kFromScene);
      if (what == 1) {
        mem_write32(r + arrow::kHitKind, arrow::kHitScenery);
      } else if (what == 0) {
        const int32_t slot = static_cast<int16_t>(mem_read16(e + atk_hit_info::kTarget));
        mem_write32(r + arrow::kHitKind, arrow::kHitCharacter);
        if (character::valid(slot)) {
          stick_in_character(p, r, i, slot);
        } else {
          static GroupLogOnce logged{g_arrow_reports};
          log_once(logged, "asArrowOperate: a hit names character %d, outside the table; the arrow only stops", slot);
        }
      }
    }
  }
}

// The attack requests of a flying record: one set per attack object of its arrow, by the
// fight that variable 29 names. Each entry looked at takes its cost first: once the share is
// spent the entries after it file nothing.
void request_attacks(Pass& p, GuestAddr r) {
  const GuestAddr hits = arrow_hit_data(p.bank);
  if (hits == 0) return;
  const GuestAddr objects = mem_read32(hits + hit_data::kSceneAttackVolumes);
  if (objects == 0) return;
  const int16_t id = static_cast<int16_t>(mem_read16(r + arrow::kArrowId));
  const uint32_t n = hit_list_walk(objects, 4, static_cast<int32_t>(mem_read32(hits + hit_data::kSceneAttackCount)));
  for (uint32_t k = 0; k < n; ++k) {
    if (!work_take(kAttackVolumeUnits, "asArrowOperate")) return;
    if (attack_object_part(mem_read32(objects + 4 * k)) != id) continue;
    if (!work_take(kAttackRequestUnits, "asArrowOperate")) return;
    auto request = [&](int32_t attack, int32_t flags, int32_t scenery) {
      call_game_args(p.ctx, ssHitAddAttackRequest, k, p.bank, kRequestOfBank, attack, p.target, flags, 0, scenery);
    };
    switch (global_variable(p.ctx, kVarBattle)) {
      case 1: request(2, 0, -1); break;
      case 2: request(3, 0, -1); break;
      case 3: request(4, 1, 18); break;
      case 4:
        request(5, 0, -1);
        request(6, 0, -1);
        break;
      case 5: request(32, 0, -1); break;
      default: break;
    }
  }
}

// ---- The states -------------------------------------------------------------------------

void nocked(Pass& p, GuestAddr r, uint32_t i) {
  aim_along_bow(p, r);
  const uint16_t frames = mem_read16(r + arrow::kStateFrames);
  if (frames == 0) {
    mem_write32(r + arrow::kStateTicks, 0);
    signal(p.entry_word, i, arrow::kStateNocked);
  }
  if (frames == 1) bow_sound(p, SSPlaySE, kSeNocked, i);

  if (p.motion == kMotionRelease) {
    enter_state(r, arrow::kStateFlying);
    bow_sound(p, SSStopSE, kSeNocked, i);
    return;
  }
  if (std::find(std::begin(kMotionsKeepNocked), std::end(kMotionsKeepNocked), p.motion) != std::end(kMotionsKeepNocked))
    return;
  if (p.motion == kMotionDraw) {
    static constexpr uint8_t kDrawLevel[] = {0, 2, 5};  // by kind 0..2; kind 3 stays nocked
    const uint8_t kind = mem_read8(r + arrow::kKind);
    if (kind < 3) {
      mem_write8(r + arrow::kLevel, kDrawLevel[kind]);
      enter_state(r, arrow::kStateDrawn);
    }
    return;
  }
  enter_state(r, arrow::kStatePutAway);
  bow_sound(p, SSStopSE, kSeNocked, i);
}

void drawn(Pass& p, GuestAddr r, uint32_t i) {
  aim_along_bow(p, r);
  const uint8_t kind = mem_read8(r + arrow::kKind);
  const uint8_t level = mem_read8(r + arrow::kLevel);
  if (mem_read16(r + arrow::kStateFrames) == 1 && kind < 3) {
    signal(p.entry_word, i, arrow::kStateDrawn);
    signal(p.info_word, i, kind == 2 ? 10 : kind == 1 ? 9 : level);
  }
  if (p.motion == kMotionDraw) {
    if (kind == 0 && level < 5 && static_cast<int32_t>(mem_read32(r + arrow::kStateTicks)) >= kChargeTicks[level]) {
      mem_write8(r + arrow::kLevel, static_cast<uint8_t>(level + 1));
      mem_write32(r + arrow::kStateTicks, 0);
      mem_write16(r + arrow::kStateFrames, 0);
    }
    return;
  }
  enter_state(r, p.motion == kMotionDrawnRelease ? arrow::kStateFlying : arrow::kStatePutAway);
  bow_sound(p, SSStopSE, kSeNocked, i);
}

// The launch: the kind's factors, the arrow-info signal and the launch sound.
void launch(Pass& p, GuestAddr r, uint32_t i) {
  mem_write32(r + arrow::kHitKind, arrow::kHitNone);
  signal(p.entry_word, i, arrow::kStateFlying);
  const uint8_t kind = mem_read8(r + arrow::kKind);
  const uint8_t level = mem_read8(r + arrow::kLevel);
  Factors f{1, 1};
  int32_t used_kind = -1;
  switch (kind) {
    case 3: f = {40, 10}; signal(p.info_word, i, level); break;
    case 2: f = {30, 90}; signal(p.info_word, i, 10); used_kind = 2; break;
    case 1: f = {22, 180}; signal(p.info_word, i, 9); used_kind = 1; break;
    case 0:
      if (level < 6) f = kLevelFactors[level];
      signal(p.info_word, i, level);
      break;
    default: break;
  }
  mem_write16(r + arrow::kSpeed, static_cast<uint16_t>(mem_read16(r + arrow::kSpeed) * f.speed));
  mem_write16(r + arrow::kDamage, static_cast<uint16_t>(mem_read16(r + arrow::kDamage) * f.damage));
  if (used_kind >= 0) call_game_args(p.ctx, asUseArrow, used_kind);
  const int32_t launch_se = arrow_sounds::launch(level);
  if (launch_se != 0) bow_sound(p, SSPlaySE, launch_se, i);
}

// A weak arrow (kind 0 at level 0 or 1) that crossed into the zone's circle this frame (on
// the ground plane, around the source part out to the destination part) is sent back the way
// it came at twice the speed, from where it started the frame.
void deflect(Pass& p, GuestAddr r) {
  const GuestAddr src = pSrcMPstock, dst = pDstMPstock;
  if (src == 0 || dst == 0) return;
  if (mem_read8(r + arrow::kKind) != 0 || mem_read8(r + arrow::kLevel) > 1) return;

  util::Frame frame(p.ctx, 64);
  const GuestAddr centre = frame.at(0), edge = frame.at(16), now = frame.at(32), before = frame.at(48);
  auto flat = [](Vec v) {
    v.y = 0.0f;
    return v;
  };
  const Vec src_pos = util::load_vec(src + model_part::kWorldPos);
  const Vec prev = util::load_vec(r + arrow::kPrevPos);
  util::store_vec(centre, flat(src_pos));
  util::store_vec(edge, flat(util::load_vec(dst + model_part::kWorldPos)));
  util::store_vec(now, flat(util::load_vec(r + arrow::kPos)));
  util::store_vec(before, flat(prev));
  auto distance = [&](GuestAddr to) {
    call_game_args(p.ctx, asVectorDistance2, centre, to);
    return p.ctx->f(0);
  };
  const float radius = distance(edge);
  const float d1 = distance(now);
  const float d0 = distance(before);
  if (!(d1 < radius && radius <= d0)) return;

  Vec dir = arrow_unit_towards(src_pos, prev);
  dir.w = mem_read_f32(r + arrow::kDir + 12);
  util::store_vec(r + arrow::kDir, dir);
  const float doubled = util::fmul(static_cast<float>(mem_read16(r + arrow::kSpeed)), 2.0f);
  mem_write16(r + arrow::kSpeed, static_cast<uint16_t>(static_cast<int32_t>(doubled)));
  util::copy_quad(r + arrow::kPos, r + arrow::kPrevPos);
  Vec aim = util::add_xyz(prev, util::scale_xyz(dir, kAimDistance));
  aim.w = 1.0f;
  if (const GuestAddr aim_part = p.part(r, arrow::kAimPart); aim_part != 0) {
    util::store_vec(aim_part + model_part::kWorldPos, aim);
    util::store_vec(aim_part + model_part::kOffset, aim);
  }
}

void flying(Pass& p, GuestAddr r, uint32_t i) {
  if (mem_read16(r + arrow::kStateFrames) == 1) launch(p, r, i);

  // An arrow shot close enough along the reference direction wakes the axe boss once.
  if (util::inner_product(p.ctx, kFlightReference, r + arrow::kDir) >= 0.5f && global_variable(p.ctx, kVarAxeWoken) == 0) {
    set_global_variable(p.ctx, kVarAxeWoken, 1);
    if (global_variable(p.ctx, kVarBattle) == kBattleAxe) call_game(p.ctx, ssAI_AxeThrowReset);
  }

  // Without an aim-point part the arrow has no aim to pass and flies on.
  const GuestAddr aim_part = p.part(r, arrow::kAimPart);
  const Vec target = aim_part != 0 ? util::load_vec(aim_part + model_part::kWorldPos) : Vec{};
  const int32_t ticks = std::max<int32_t>(gGlobalNextTicksInterval, 0);
  const float length = util::fdiv(util::fmul(static_cast<float>(mem_read16(r + arrow::kSpeed)), static_cast<float>(ticks)),
                                  kTicksPerField);
  const Vec dir = util::load_vec(r + arrow::kDir);
  Vec pos = util::load_vec(r + arrow::kPos);
  const float before = util::square_sum(util::sub_xyz(target, pos));
  const Vec moved = util::add_xyz(pos, util::scale_xyz(dir, length));
  write_xyz(r + arrow::kPos, moved);
  pos = util::load_vec(r + arrow::kPos);
  const float after = util::square_sum(util::sub_xyz(target, pos));

  if (const GuestAddr part = p.part(r, arrow::kArrowPart); part != 0) {
    mem_write8(part + model_part::kBuildFlags, 3);
    util::copy_quad(part + model_part::kOffset, r + arrow::kPos);
  }
  if (aim_part != 0 && after > before) {  // past its aim point
    enter_state(r, arrow::kStateStopped);
    mem_write32(r + arrow::kHitKind, arrow::kHitScenery);
  }
  deflect(p, r);
  if (mem_read8(r + arrow::kState) != arrow::kStateStopped && p.target != kNoTarget) request_attacks(p, r);
}

void stopped(Pass& p, GuestAddr r, uint32_t i) {
  if (mem_read16(r + arrow::kStateFrames) == 1) {
    const uint8_t kind = mem_read8(r + arrow::kKind);
    signal(p.entry_word, i, arrow::kStateStopped);
    signal(p.info_word, i, kind == 2 ? 10 : kind == 1 ? 9 : mem_read8(r + arrow::kLevel));
    const int32_t hit = static_cast<int32_t>(mem_read32(r + arrow::kHitKind));
    if (hit != arrow::kHitNone) {
      if (hit == arrow::kHitScenery && kind != 3) {
        set_global_event(p.ctx, kEventArrowStopped, true);
        if (global_variable(p.ctx, kVarBattle) == kBattleAxe)
          call_game_args(p.ctx, SSPlaySE, kBattleSounds, kSeStopInBattle, i + 1);
      }
      mem_write32(r + arrow::kHitKind, arrow::kHitNone);
    }
  }
  if (mem_read16(r + arrow::kStateFrames) >= kStopFrames) enter_state(r, arrow::kStatePutAway);
}

void put_away(Pass& p, GuestAddr r, uint32_t i) {
  if (mem_read16(r + arrow::kStateFrames) == 1) {
    if (const GuestAddr part = p.part(r, arrow::kArrowPart); part != 0) {
      mem_write_f32(part + model_part::kOffset + 4, kHiddenY);
      mem_write8(part + model_part::kBuildFlags, 3);
    }
    signal(p.entry_word, i, arrow::kStatePutAway);
  }
  enter_state(r, arrow::kStateReady);
}

// The arrow bank is gone when it is neither drawn nor loaded, or another bank took its rows.
bool arrow_bank_gone(Ctx* ctx, uint32_t bank) {
  const GuestAddr row = bank_info_row(static_cast<int32_t>(bank));
  if (static_cast<int32_t>(mem_read32(row + kBankDrawn)) != 1 && static_cast<int32_t>(mem_read32(row + kBankState)) != 1)
    return true;
  call_game_args(ctx, strcmp, row + kBankName, kArrowInfo + arrow_info::kBankName);
  return ctx->v0() != 0;
}

}  // namespace

void asArrowOperate(Ctx* ctx) {
  if (mem_read8(kArrowInfo + arrow_info::kInUse) == 0) return;
  const uint32_t bank = mem_read8(kArrowInfo + arrow_info::kBank);
  if (bank >= kBankCount) {
    static GroupLogOnce logged{g_arrow_reports};
    log_once(logged, "asArrowOperate: arrow bank %d is outside the bank table; the arrows are released",
             static_cast<int32_t>(bank));
    call_game(ctx, asDestroyArrowInfo);
    return;
  }
  if (arrow_bank_gone(ctx, bank)) {
    call_game(ctx, asDestroyArrowInfo);
    return;
  }
  Pass p{ctx, bank, pModelPartsHeader.get(bank),
         static_cast<int16_t>(mem_read16(character::record(0) + character::kCurrentMotion)), choose_target()};
  if (p.parts == 0) {
    static GroupLogOnce logged{g_arrow_reports};
    log_once(logged, "asArrowOperate: arrow bank %d has no model-part table; the arrows wait", static_cast<int32_t>(bank));
    return;
  }
  uint32_t count = mem_read8(kArrowInfo + arrow_info::kCount);
  if (!arrow_records_present(count)) {
    static GroupLogOnce logged{g_arrow_reports};
    log_once(logged, "asArrowOperate: the %u arrow records are not in the game's memory; no arrow is run", count);
    count = 0;
  }
  take_in_hits(p, count);

  // bound: a byte count (the bow record's u8 arrow count)
  for (uint32_t i = 0; i < count; ++i) {
    const GuestAddr r = arrow_record(i);
    util::copy_quad(r + arrow::kPrevPos, r + arrow::kPos);
    switch (mem_read8(r + arrow::kState)) {
      case arrow::kStateNocked: nocked(p, r, i); break;
      case arrow::kStateDrawn: drawn(p, r, i); break;
      case arrow::kStateFlying: flying(p, r, i); break;
      case arrow::kStateStopped: stopped(p, r, i); break;
      case arrow::kStatePutAway: put_away(p, r, i); break;
      default: break;
    }
    mem_write32(r + arrow::kStateTicks, mem_read32(r + arrow::kStateTicks) + static_cast<uint32_t>(gGlobalNextTicksInterval.get()));
    const uint32_t frames = mem_read16(r + arrow::kStateFrames) + 1u;
    mem_write16(r + arrow::kStateFrames, static_cast<uint16_t>(frames >= 0xFFFFu ? arrow::kFramesHeld : frames));
  }

  set_global_variable(ctx, kVarStateEntry, p.entry_word);
  set_global_variable(ctx, kVarArrowInfo, p.info_word);
  call_game(ctx, asGetTheArrowLevel);
  const int32_t level = ctx->v0_s32();
  set_global_variable(ctx, kVarBowLevel, static_cast<uint32_t>(level < 0 ? 0 : level));
}

}  // namespace gm3::game
