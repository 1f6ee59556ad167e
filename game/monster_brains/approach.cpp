// Approach mode of the type-1 brain: the monster knows where the player is and walks there
// along the poles of the scenes, through group links and doors; while its scene is not drawn
// it travels unseen for a time budget and is then let into the player's scene.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
using ai::Vec;

// Distance below which the near play rate is used; at exactly 800 the far rate applies.
constexpr float kNearPlayer = 800.0f;

// The target's group, bank and room word.
void take_target(GuestAddr b, GuestAddr t) {
  mem_write16(b + kPlayerGroup, mem_read16(t + character::kGroupNo));
  mem_write8(b + kPlayerBank, mem_read8(t + character::kSceneNo));
  mem_write32(b + kPlayerRoomHash, room_word(t));
}

// Plans the way to a target and picks the sub-state that seen() and unseen() act on: 0 go to a
// group link, 1 cross it, 2 pass a door or scene link, 3 head straight for the goal. Returns -1
// when no way was found.
int32_t set_approach_mode(Ctx* ctx, GuestAddr c, int32_t target) {
  const GuestAddr b = brain_record(c);
  if (b == 0 || !target_valid(target, TargetSetter::kApproach, "ssAI_SetApproachMode")) return -1;
  const GuestAddr t = character_record(target);
  const int32_t bank = s16_at(c + character::kSceneNo);
  // Written before any planning, so a -1 from further down leaves the brain already in approach
  // mode; replan() ends the brain in that case.
  mem_write8(b + kMode, kModeApproach);
  if (mem_read32(b + kRoomHash) == 0) {
    // In no room: in from the scene-link pole paired with the shadow pole of door_no.
    if (s8_at(b + kShown) != 0) {
      call_game_args(ctx, ssAI_MonsterDraw, c, 0);
      mem_write8(b + kShown, 0);
    }
    // A budget of 0 ticks has run out as soon as it is tested, so unseen() would try to let the
    // monster in without delay.
    mem_write32(b + kTravelTime, 0);
    mem_write32(b + kTravelStart, mem_read32(b + kRunTicks));
    take_target(b, t);
    const int32_t shadow = ask(ctx, ssAI_GetShadowPolID, s8_at(b + kDoorNo), bank);
    // The field holds the shadow pole for a moment and is then overwritten with its paired link
    // pole. If either lookup fails, it is left at 0xFFFF, which reads back as -1, no pole.
    mem_write16(b + kScnlinkPole, static_cast<uint16_t>(shadow));
    if (shadow == -1) return -1;
    const int32_t link = ask(ctx, ssAI_GetPairScnLinkPoleID, shadow, bank);
    mem_write16(b + kScnlinkPole, static_cast<uint16_t>(link));
    if (link == -1) return -1;
    mem_write16(b + kGlinkPole, 0xFFFF);
    return ask(ctx, ssAI_LetMonsterInFromShadow, c, mem_read8(c + character::kSceneNo), mem_read8(b + kPlayerBank),
               s8_at(b + kDoorNo), motion_field(b, kApproachMotion)) == -1
               ? -1
               : 0;
  }
  take_target(b, t);
  const int32_t group = s16_at(c + character::kGroupNo);
  float length;
  if (same_room_unsigned(c, mem_read32(b + kPlayerRoomHash))) {
    mem_write16(b + kScnlinkPole, 0xFFFF);
    // Same room and same group: no links are needed, so the stored route is cleared and the
    // monster can head straight for the target.
    if (group == s16_at(b + kPlayerGroup)) {
      call_game_args(ctx, ssAI_GRS_InitParam, bank);
      mem_write16(b + kGlinkPole, 0xFFFF);
      mem_write8(b + kSubState, 3);
      return 0;
    }
    if (!route_to(ctx, c, b, bank, group, t + character::kPos, s16_at(b + kPlayerGroup), &length)) return -1;
    mem_write8(b + kSubState, 0);
    return 0;
  }
  // Another room: towards the scene-link pole that leads to the target's room.
  const int32_t link = ask(ctx, ssAI_GetScnLinkPoleID, t + character::kPos, mem_read32(b + kPlayerRoomHash), bank);
  mem_write16(b + kScnlinkPole, static_cast<uint16_t>(link));
  if (link == -1) return -1;
  // Guest stack space for the pole position, because the called function writes its result through
  // a guest address.
  ai::Frame frame(ctx, 16);
  const GuestAddr p = frame.at(0);
  call_game_args(ctx, ssAI_GetPolePos, p, link, bank);
  // Cut to a signed halfword so that it compares equal with the group fields, which are read the
  // same way: 0xFFFF becomes -1.
  const int32_t link_group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, link, bank));
  uint8_t sub_state;
  if (group == link_group) {
    length = ai::length3(ai::sub4(ai::load_vec(p), ai::load_vec(c + character::kPos)));
    call_game_args(ctx, ssAI_GRS_InitParam, bank);
    mem_write16(b + kGlinkPole, 0xFFFF);
    sub_state = 3;
  } else {
    if (!route_to(ctx, c, b, bank, group, p, link_group, &length)) return -1;
    sub_state = 0;
  }
  // The way is turned into ticks at the brain's travel speed. While the scene is not drawn, this
  // budget replaces actual walking.
  mem_write32(b + kTravelTime, static_cast<uint32_t>(travel_ticks(length, mem_read_f32(b + kTravelSpeed))));
  mem_write32(b + kTravelStart, mem_read32(b + kRunTicks));
  // Stored last, so when route_to fails this function has not yet put a new sub-state in place.
  mem_write8(b + kSubState, sub_state);
  return 0;
}

// Plans again towards the player; false when that failed and the brain has ended.
bool replan(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // Goes through the public setter, so its answer has to be read from v0 before another call
  // replaces it.
  call_game_args(ctx, ssAI_SetApproachMode, c, static_cast<int16_t>(Player_BankID.get()));
  if (ctx->v0_s32() != -1) return true;
  end_brain(ctx, c, b);
  return false;
}

// A door test that ends the brain on -1; the answer, or -1 once the brain has ended.
int32_t door_test(Ctx* ctx, GuestAddr c, GuestAddr b, GuestFn test) {
  // On -1 the brain has already been ended here, so the caller must return without touching it
  // further.
  const int32_t r = ask(ctx, test, s8_at(b + kDoorNo));
  if (r == -1) end_brain(ctx, c, b);
  return r;
}

// A frame while the monster's scene is not drawn: it either deals with a door or waits until the
// travel budget is spent and is then let in.
void unseen(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if (rest_unseen(ctx, c, b)) {
    // The first unseen frame: the way to the player's scene is planned once.
    float length;
    bool direct;
    if (!plan_unseen_way(ctx, c, b, &length, &direct)) return end_brain(ctx, c, b);
    mem_write32(b + kTravelTime, static_cast<uint32_t>(travel_ticks(length, mem_read_f32(b + kTravelSpeed))));
    mem_write32(b + kTravelStart, mem_read32(b + kRunTicks));
  }
  if (mem_read8(b + kSubState) == 2) {
    // At a door.
    const DoorMotion door = door_motion(ctx, c, b);
    // A door that has a motion is tested at a frame of that motion; an answer of 0 or less means
    // nothing more to do this frame.
    if (door.motion != -1) {
      if (test_door_at_frame(ctx, c, b, door) <= 0) return;
      if (bank_state(c, scene_bank(b)) != 1) end_brain(ctx, c, b);
      return;
    }
    const int32_t closed = door_test(ctx, c, b, ssAI_IsDoorClose);
    if (closed == -1) return;
    // With the budget at 0 and the sub-state no longer 2, the next unseen frame skips the door
    // branch and goes on to let the monster in, unless the way is planned anew.
    if (closed != 0) {  // closed: the door is given up
      mem_write8(b + kDoorNo, 0xFF);
      mem_write32(b + kTravelTime, 0);
      mem_write8(b + kSubState, 0);
    }
    return;
  }
  // Subtracting unsigned and then reading the result as signed keeps the count right when the tick
  // counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ticks.
  const int32_t elapsed = static_cast<int32_t>(mem_read32(b + kRunTicks) - mem_read32(b + kTravelStart));
  if (elapsed < s32_at(b + kTravelTime)) return;
  let_in(ctx, c, b, motion_field(b, kApproachMotion));
}

// A frame while the scene is drawn: chooses the goal point and group, advances the sub-state, and
// turns the monster towards the point that the sub-state asks for.
void seen(Ctx* ctx, GuestAddr c, GuestAddr b, const Vec& player_pos) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  // The frame's target point X and target group TG.
  ai::Frame frame(ctx, 16);
  const GuestAddr x_at = frame.at(0);
  Vec x;
  int32_t tg;
  const bool same_room = mem_read32(b + kRoomHash) == mem_read32(b + kPlayerRoomHash);
  if (same_room) {
    x = player_pos;
    tg = s16_at(b + kPlayerGroup);
  } else {
    // Without a scene-link pole the way can be planned again from sub-states 0 and 3. In the
    // middle of a link or door the brain ends instead. The pole is read again below because the
    // new plan may have set it.
    if (s16_at(b + kScnlinkPole) == -1) {
      const uint32_t sub = mem_read8(b + kSubState);
      if (sub != 0 && sub != 3) return end_brain(ctx, c, b);
      if (!replan(ctx, c, b)) return;
    }
    const int32_t link = s16_at(b + kScnlinkPole);
    tg = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, link, bank));
    call_game_args(ctx, ssAI_GetPolePos, x_at, link, bank);
    x = ai::load_vec(x_at);
  }
  // The group-link functions take the goal by guest address. In the same-room case nothing has
  // written that space yet.
  ai::store_vec(x_at, x);
  if (plays(ctx, ssAI_IsWaitPlaying, c)) request(ctx, c, motion_field(b, kApproachMotion));
  if (s8_at(b + kShown) == 0) {
    call_game_args(ctx, ssAI_MonsterDraw, c, 1);
    mem_write8(b + kShown, 1);
  }
  const int32_t group = s16_at(b + kPoleGroup);
  Vec heading_to;
  switch (mem_read8(b + kSubState)) {
    case 3: {
      // Sub-state 3 relies on the monster being in the goal's group; if it has strayed into
      // another, the straight way no longer holds.
      if (group != tg) return end_brain(ctx, c, b);
      if (s16_at(b + kGlinkPole) != -1) {
        call_game_args(ctx, ssAI_GRS_InitParam, bank);
        mem_write16(b + kGlinkPole, 0xFFFF);
      }
      if (!same_room && ask(ctx, ssAI_IsGetToScnEndPole, c) != 0) {
        // At the scene-link pole: take the link.
        if (!take_scene_link(ctx, b, s16_at(b + kScnlinkPole))) return end_brain(ctx, c, b);
        mem_write8(b + kSubState, 2);
      }
      heading_to = x;
      break;
    }
    case 2: {
      // Both the room and the point beyond the door must be reached. The switch has already read
      // the sub-state, so the one chosen by this replan takes effect next frame.
      if (mem_read32(b + kRoomHash) == mem_read32(b + kNextRoomHash) && ask(ctx, ssAI_IsGetToScnNextPoint, c) != 0) {
        mem_write8(b + kDoorNo, 0xFF);
        if (!replan(ctx, c, b)) return;
      }
      if (!pass_open_door(ctx, c, b, motion_field(b, kApproachMotion))) return;
      heading_to = ai::load_vec(b + kLinkExitPoint);
      break;
    }
    case 1: {
      // The pole on the far side of the group link. Nothing advances until the monster's own group
      // is that pole's group and the pole itself is reached.
      const int32_t pair = s16_at(b + kPairGlinkPole);
      if (group == static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, pair, bank))) {
        const int32_t there = ask(ctx, ssAI_IsGetToGLinkPole, c, pair, bank);
        if (there == -1) return end_brain(ctx, c, b);
        if (there != 0) {
          if (group == tg) {
            mem_write8(b + kSubState, 3);
            call_game_args(ctx, ssAI_GRS_InitParam, bank);
            mem_write16(b + kGlinkPole, 0xFFFF);
          } else {
            // Takes the next group from the stored route. If the route is empty before the goal's
            // group is reached, sub-state 0 without a link pole makes the next frame plan again.
            const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
            if (next_group == -1) {
              mem_write16(b + kGlinkPole, 0xFFFF);
              mem_write8(b + kSubState, 0);
            } else {
              const int32_t link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
              mem_write16(b + kGlinkPole, static_cast<uint16_t>(link));
              if (link == -1) {
                // The result is not needed: whether planned anew or ended, this frame stops here.
                replan(ctx, c, b);
                return;  // no turning this frame
              }
              if (ask(ctx, ssAI_SetNextGLinkPolePoint, link, bank, c, x_at) == -1) return end_brain(ctx, c, b);
              mem_write8(b + kSubState, 0);
            }
          }
        }
      }
      heading_to = ai::load_vec(b + kNextPoint);
      break;
    }
    case 0: {
      // Sub-state 0 means that a link still has to be crossed, so already being in the goal's
      // group contradicts the plan and ends the brain.
      if (group == tg) return end_brain(ctx, c, b);
      if (s16_at(b + kGlinkPole) == -1 && !replan(ctx, c, b)) return;
      if (cross_group_link(ctx, c, b, bank, x_at) == -1) return end_brain(ctx, c, b);
      heading_to = ai::load_vec(b + kNextPoint);
      break;
    }
    default:
      heading_to = player_pos;
      break;
  }
  // Reached by the paths that still have a heading; those that ended the brain or wait at a door
  // have returned.
  steer(ctx, c, b, heading_to, false);
}

}  // namespace

// ssAI_SetApproachMode(monster, target number): 0 planned, -1 no way to the target.
void ssAI_SetApproachMode(Ctx* ctx) {
  // The target number is a signed halfword, so 0xFFFF arrives as -1 and the upper bits of the
  // register are ignored.
  ctx->set_v0(static_cast<uint32_t>(set_approach_mode(ctx, ctx->a0(), static_cast<int16_t>(ctx->a1()))));
}

// ssBrain_Approach1(monster): the approach brain's frame.
void ssBrain_Approach1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  const GuestAddr p = player();
  if (b == 0 || p == 0) return;  // no brain, or no player to approach: the brain waits
  const Vec player_pos = ai::load_vec(p + character::kPos);
  const float dist = ai::length3(ai::sub4(player_pos, ai::load_vec(c + character::kPos)));
  // Set before the drawn test, so the rate follows the distance in unseen frames too.
  play_rate(ctx, c, motion_field(b, kApproachMotion),
            dist < kNearPlayer ? mem_read8(b + kNearPlayRate) : mem_read8(b + kFarPlayRate));
  if (!bank_drawn(c, scene_bank(b))) {
    unseen(ctx, c, b);
  } else {
    seen(ctx, c, b, player_pos);
  }
}

}  // namespace gm3::game
