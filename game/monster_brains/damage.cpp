// The damage brain of the type-1 brain, run first every frame: it ends the brain of a monster
// fallen out of the world, keeps the record of the monster's and the player's rooms and groups
// (making the monster follow a player who changed rooms, by mode), and starts the damage
// reaction to a hit.
#include <cstdint>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;

constexpr float kWorldFloor = -29952.0f;
constexpr uint32_t kStrikeChainEvent = 214;
constexpr uint32_t kPanicEvent = 211, kHoldEvent = 209, kNoiseEvent = 210, kCrowdedEvent = 3;
constexpr uint32_t kShadowPolyId = 258;  // Character: s8 the player's shadow polygon id

// HitInfoEntry: 12 bytes of a bank's hit list.
constexpr uint32_t kHitBytes = 12;
constexpr uint32_t kHitKind = 4;      // s16: 81 starts the reaction
constexpr uint32_t kHitDetail = 8;    // s16: 0 starts the reaction
constexpr uint32_t kHitHandled = 10;  // u8: 0 not yet handled
constexpr int32_t kReactingKind = 81;

LogOnce g_walk_said;

// Each hit entry the walk reads takes its cost from the frame's work share (the list's count is
// 32 bits). Measured on the optimised build over lists of 1.4 million entries, 16 MiB, past the
// host's caches (the frame of 256 damage brains in init_damage_test: 2.6 ns), rounded up: an
// entry's record checked and its handled byte read.
constexpr uint64_t kHitEntryUnits = 4;

// The first entry of the monster's hit list not yet handled, 0 when there is none (and `cut`
// set when the frame's share ran out first). The walk is bounded by the list's 32-bit count and
// the end of the memory the list lies in; an entry outside the game's memory (the kernel's, or
// past memory's end) ends it.
GuestAddr first_open_hit(GuestAddr c, bool& cut) {
  const int32_t bank = s16_at(c + character::kShapeBank);
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (table == 0) return 0;
  const GuestAddr hit = mem_read32(table + bank_table::kHitData);
  if (hit == 0) return 0;
  const int32_t count = s32_at(hit + hit_data::kCharHitInfoCount1);
  const GuestAddr entries = mem_read32(hit + hit_data::kCharHitInfoCount1 + 4);
  if (count <= 0) return 0;
  const uint32_t n = static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < n; ++i) {
    if (!work_take(kHitEntryUnits, "the damage brain")) {
      cut = true;
      return 0;
    }
    const GuestAddr e = entries + kHitBytes * i;
    if (!game_record_present(e, kHitBytes)) {
      if (i > 0)
        ai::log_once(g_walk_said, "monster brain: a hit list runs past the end of RAM; the rest is not read\n");
      return 0;
    }
    if (mem_read8(e + kHitHandled) == 0) return e;
  }
  return 0;
}

struct Damage {
  Ctx* ctx;
  GuestAddr m, b, p;

  uint32_t room() const { return mem_read32(b + kRoomHash); }
  bool same_room_as_player() const { return room() == room_word(p); }

  bool group_update() const {
    const uint16_t g = mem_read16(m + character::kGroupNo);
    if (g == mem_read16(b + kPoleGroup)) return false;
    mem_write16(b + kPoleGroup, g);
    return true;
  }
  bool own_room_update() const {
    if (same_room(m, room())) return false;
    mem_write8(b + kSceneBank, mem_read8(m + character::kSceneNo));
    mem_write32(b + kRoomHash, room_word(m));
    return true;
  }
  bool player_moved() const { return !same_room(p, mem_read32(b + kPlayerRoomHash)); }
  void record_player() const {
    mem_write8(b + kPlayerBank, mem_read8(p + character::kSceneNo));
    mem_write32(b + kPlayerRoomHash, room_word(p));
    record_shadow();
  }
  void record_shadow() const { mem_write8(b + kShadowPolId, mem_read8(p + kShadowPolyId)); }
  bool warp_test() const { return ask(ctx, ssAI_IsWarpChara, p, m) != 0; }

  // Places the monster in the player's room as recorded before this frame, at the door or
  // shadow pole through which it comes from its own room. False on a failure.
  bool warp_in() const {
    const uint32_t bank = mem_read8(b + kPlayerBank);
    int32_t pole;
    if (s8_at(b + kShadowPolId) == -1) {
      pole = ask(ctx, ssAI_GetScnLinkPoleID, m + character::kPos, room(), bank);
    } else {
      pole = ask(ctx, ssAI_GetShadowPolID, s8_at(b + kShadowPolId), bank);
      if (pole != -1) pole = ask(ctx, ssAI_GetPairScnLinkPoleID, pole, bank);
    }
    if (pole == -1) return false;
    ai::Frame frame(ctx, 16);
    call_game_args(ctx, ssAI_GetPolePos, frame.at(0), pole, bank);
    const int32_t group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, pole, bank));
    return ask(ctx, ssAI_SetMonsterPos, m, frame.at(0), group, bank, mem_read32(b + kPlayerRoomHash), 1) != -1;
  }
  bool entry_ok(GuestFn fn, uint32_t a1) const { return ask(ctx, fn, m, a1) != -1; }
  bool approach() const {
    return entry_ok(ssAI_SetApproachMode, static_cast<uint32_t>(static_cast<int16_t>(Player_BankID.get())));
  }

  // Each returns false on a brain failure.
  bool search() const {
    group_update();
    own_room_update();
    if (!player_moved()) return true;
    if (room() == room_word(p)) {
      record_player();
      return true;
    }
    if (!warp_test()) {
      const int32_t pole =
          static_cast<int16_t>(ask(ctx, ssAI_GetScnLinkPoleID, m + character::kPos, room_word(p), scene_bank(b)));
      mem_write16(b + kTargetPole, static_cast<uint16_t>(pole));
      if (pole == -1 || !entry_ok(ssAI_SetSearchMode, 1)) return false;
    } else if (!warp_in() || !entry_ok(ssAI_SetSearchMode, 0)) {
      return false;
    }
    record_player();
    return true;
  }

  bool approach_tracking() const {
    const uint32_t sub = mem_read8(b + kSubState);
    if (group_update() && (sub == 0 || sub == 3) && !approach()) return false;
    own_room_update();
    const int32_t player_group = s16_at(p + character::kGroupNo);
    if (player_group != s16_at(b + kPlayerGroup)) {
      if (same_room(p, room())) {
        const uint32_t bank = scene_bank(b);
        const int32_t group = s16_at(b + kPoleGroup);
        const uint32_t sub_now = mem_read8(b + kSubState);
        if (group == player_group) {
          if (sub_now != 2) {
            mem_write8(b + kSubState, 3);
            call_game_args(ctx, ssAI_GRS_InitParam, bank);
            mem_write16(b + kGlinkPole, 0xFFFF);
          }
        } else if (ask(ctx, ssAI_IsNextGroup, s16_at(b + kPlayerGroup), player_group, bank) == 0) {
          mem_write16(b + kGlinkPole, 0xFFFF);
          if (sub_now != 2) mem_write8(b + kSubState, 0);
        } else {
          call_game_args(ctx, ssAI_GRS_PushRear, player_group, bank);
          if (sub_now == 3) {
            mem_write8(b + kSubState, 0);
            const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
            const int32_t link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
            mem_write16(b + kGlinkPole, static_cast<uint16_t>(link));
            if (link == -1) return false;
            if (ask(ctx, ssAI_SetNextGLinkPolePoint, link, bank, m, p + character::kPos) == -1) return false;
          }
        }
      }
      mem_write16(b + kPlayerGroup, static_cast<uint16_t>(player_group));
    }
    if (!player_moved()) return true;
    if (!same_room_as_player() && warp_test() && !warp_in()) return false;
    if (!approach()) return false;
    record_shadow();
    return true;
  }

  bool heard() const {
    if (!ai::global_event(ctx, kNoiseEvent)) return false;
    const GuestAddr info = mortion_info::entry(mem_read32(p + character::kMotionInfo),
                                               static_cast<int16_t>(mem_read16(p + character::kCurrentMotion)));
    if (s8_at(info + mortion_info::kFuncKind) != mortion_info::kFuncKindNoisy && !ai::global_event(ctx, kCrowdedEvent)) return false;
    const float d = ai::length3(ai::sub4(ai::load_vec(p + character::kPos), ai::load_vec(m + character::kPos)));
    return mem_read_f32(b + kHearingRange) > d && ask(ctx, ssAI_CheckHearingRate, m, 1) != 0;
  }

  bool trace_tracking() const {
    const uint32_t sub = mem_read8(b + kSubState);
    if (group_update() && (sub == 0 || sub == 3) && !entry_ok(ssAI_SetTraceMode, 0)) return false;
    if (own_room_update() && room() != mem_read32(b + kTargetRoomHash) && s16_at(b + kScnlinkPole) == -1 &&
        !entry_ok(ssAI_SetTraceMode, 0)) {
      return false;
    }
    if (same_room_as_player()) {
      if ((ai::global_event(ctx, kPanicEvent) || ai::global_event(ctx, kHoldEvent)) &&
          !entry_ok(ssAI_SetTraceMode, p)) {
        return false;
      }
      if (heard() && !entry_ok(ssAI_SetTraceMode, p)) return false;
    }
    if (!player_moved()) return true;
    if (same_room_as_player()) {
      if (!entry_ok(ssAI_SetTraceMode, p)) return false;
    } else if (warp_test()) {
      if (!warp_in()) return false;
      const uint32_t target_room = mem_read32(b + kTargetRoomHash);
      const bool new_target = mem_read32(b + kPlayerRoomHash) != target_room && room_word(p) != target_room;
      if (!entry_ok(ssAI_SetTraceMode, new_target ? p : 0)) return false;
    }
    record_player();
    return true;
  }

  bool attack_tracking() const {
    group_update();
    own_room_update();
    if (!player_moved()) return true;
    if (!same_room_as_player() && warp_test() && !warp_in()) return false;
    record_player();
    return true;
  }

  void hide_test() const {
    if (!bank_drawn(m, scene_bank(b)) && s8_at(b + kShown) != 0) {
      call_game_args(ctx, ssAI_MonsterDraw, m, 0);
      mem_write8(b + kShown, 0);
    }
  }
};

int32_t damage(Ctx* ctx, GuestAddr m) {
  const GuestAddr b = brain_record(m);
  if (b == 0) return 0;
  if (mem_read_f32(m + character::kPos + 4) < kWorldFloor) {
    call_game_args(ctx, ssAI_BrainEnd, m, motion_field(b, kEndArg));
    return 1;
  }
  const GuestAddr p = player();
  if (p == 0) return 0;  // no player to react to
  const Damage d{ctx, m, b, p};
  // The game takes the tracking case and the follow-up motion from jump tables in its data
  // (0x019343F0 and 0x019343D0); their cases follow the modes in this order, modes 4 and 5
  // sharing the last.
  const uint32_t mode = mem_read8(b + kMode);
  bool ok = true;
  switch (mode) {
    case kModeSearch:
      ok = d.search();
      break;
    case kModeApproach:
      ok = d.approach_tracking();
      break;
    case kModeTrace:
      ok = d.trace_tracking();
      break;
    case kModeAttack:
      ok = d.attack_tracking();
      break;
    case kModeReturn:
    case kModeHideAtk:
      d.group_update();
      d.own_room_update();
      break;
    default:
      break;
  }
  if (!ok) {
    end_brain(ctx, m, b);
    return 1;
  }
  if (plays(ctx, ssAI_IsDamagePlaying, m)) {
    d.hide_test();
    return 1;
  }
  bool cut = false;
  const GuestAddr hit = first_open_hit(m, cut);
  if (cut) return 0;  // the share is spent: the reaction is left as it stands for the next frame
  if (hit == 0) {
    if (mem_read8(b + kDamageReacting) == 1) {
      mem_write8(b + kDamageReacting, 0);
      ai::raise_event(ctx, kPanicEvent);
    }
    return 0;
  }
  int32_t follow = -1;
  switch (mode) {
    case kModeSearch:
      follow = motion_field(b, kSearchMotion);
      break;
    case kModeApproach:
      follow = motion_field(b, kApproachMotion);
      break;
    case kModeTrace:
      follow = motion_field(b, kTraceMotion);
      break;
    case kModeAttack:
      follow = motion_field(b, kAttackMotion);
      mem_write8(b + kAttackIndex, 0xFF);
      mem_write8(b + kChainPending, 0);
      ai::remove_event(ctx, kStrikeChainEvent);
      break;
    case kModeReturn:
    case kModeHideAtk:
      return 0;
    default:
      break;
  }
  if (s16_at(hit + kHitDetail) == 0 && s16_at(hit + kHitKind) == kReactingKind) {
    const int32_t reaction = motion_field(b, kDamageMotion);
    request(ctx, m, reaction);
    if (follow != -1) chain(ctx, m, reaction, follow);
    mem_write8(b + kDamageReacting, 1);
  }
  d.hide_test();
  return 1;
}

}  // namespace

// ssBrain_Damage1(monster): 1 when the mode brain must not run this frame, else 0.
void ssBrain_Damage1(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(damage(ctx, ctx->a0()))); }

}  // namespace gm3::game
