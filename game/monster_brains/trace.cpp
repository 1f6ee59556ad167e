// Trace mode of the type-1 brain: the chase. The monster follows its target through the
// poles of its scene and from scene to scene through the scene links; while its scene is not
// drawn it is hidden, its way to the player's scene is planned once and it is brought in when
// the travel time has run out.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
using ai::Vec;

// Stamps the start from the same kRunTicks counter that unseen() later subtracts from, so the two
// fields belong together: a new time beside an old start would be measured from the previous way.
void set_travel(GuestAddr b, float length) {
  mem_write32(b + kTraceTravelTime, static_cast<uint32_t>(travel_ticks(length, mem_read_f32(b + kTraceSpeed))));
  mem_write32(b + kTraceTravelStart, mem_read32(b + kRunTicks));
}
void mark_step(GuestAddr b) { mem_write32(b + kStepTime, mem_read32(b + kRunTicks)); }

// The mode is written before a way is known, so on -1 the brain already stands in trace mode;
// reenter() ends it on that answer. With t 0 the stored target fields stay, and the way is planned
// to the place where the target was last noted.
int32_t set_trace_mode(Ctx* ctx, GuestAddr c, GuestAddr t) {
  const GuestAddr b = brain_record(c);
  if (b == 0) return -1;
  const int32_t bank = s16_at(c + character::kSceneNo);
  const int32_t group = s16_at(c + character::kGroupNo);
  mem_write8(b + kMode, kModeTrace);
  // A target that is refused changes no field; the way is then still planned, to the target noted
  // earlier.
  if (t != 0) {
    // A target in another scene is taken only when a link of its scene leads back here.
    const bool taken = mem_read64(t + character::kRoomKey) == mem_read64(c + character::kRoomKey) ||
                       ask(ctx, ssAI_IsNextScene, s16_at(t + character::kSceneNo), room_word(c)) != 0;
    if (taken) {
      mem_write16(b + kTargetGroup, mem_read16(t + character::kGroupNo));
      mem_write8(b + kTargetBank, mem_read8(t + character::kSceneNo));
      mem_write32(b + kTargetRoomHash, room_word(t));
      uint8_t pos[16];
      mem_read128(t + character::kPos, pos);
      mem_write128(b + kTargetPos, pos);
      mark_step(b);
    }
  }
  const int32_t target_group = s16_at(b + kTargetGroup);
  float length;
  if (same_room(c, mem_read32(b + kTargetRoomHash))) {
    mem_write16(b + kScnlinkPole, 0xFFFF);
    // A monster without a group (-1), or already in the target's group, needs no route over group
    // links: the route is reset and sub-state 3 heads straight for the goal.
    if (group == -1 || group == target_group) {
      call_game_args(ctx, ssAI_GRS_InitParam, bank);
      mem_write16(b + kGlinkPole, 0xFFFF);
      mem_write8(b + kSubState, 3);
      return 0;
    }
    if (!route_to(ctx, c, b, bank, group, b + kTargetPos, target_group, &length)) return -1;
    mem_write8(b + kSubState, 0);
    return 0;
  }
  // With the target in another scene, the goal for now is the pole of the link that leads there.
  // The answer is stored before it is tested, so a failure leaves -1 in the field, on which
  // visible() ends the brain.
  const int32_t link = ask(ctx, ssAI_GetScnLinkPoleID, b + kTargetPos, mem_read32(b + kTargetRoomHash), bank);
  mem_write16(b + kScnlinkPole, static_cast<uint16_t>(link));
  if (link == -1) return -1;
  ai::Frame frame(ctx, 16);
  const GuestAddr p = frame.at(0);
  call_game_args(ctx, ssAI_GetPolePos, p, link, bank);
  const int32_t link_group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, link, bank));
  if (group == -1 || group == link_group) {
    // The direct way takes the straight distance to the link pole as its length; the routed way
    // below takes the length route_to gives.
    length = ai::length3(ai::sub4(ai::load_vec(p), ai::load_vec(c + character::kPos)));
    call_game_args(ctx, ssAI_GRS_InitParam, bank);
    mem_write16(b + kGlinkPole, 0xFFFF);
    set_travel(b, length);
    mem_write8(b + kSubState, 3);
    return 0;
  }
  if (!route_to(ctx, c, b, bank, group, p, link_group, &length)) return -1;
  set_travel(b, length);
  mem_write8(b + kSubState, 0);
  return 0;
}

// Re-entry into trace mode; false when it failed and the brain has ended.
bool reenter(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr target) {
  call_game_args(ctx, ssAI_SetTraceMode, c, target);
  if (ctx->v0_s32() != -1) return true;
  end_brain(ctx, c, b);
  return false;
}

// Works out this frame's goal, shows and places the monster if needed, then lets the sub-state
// choose the point to steer to. Sub-state 3 walks straight to the goal, 0 and 1 work through the
// group links of the route, and 2 passes a scene link. Paths that return early skip steer().
void visible(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  ai::Frame frame(ctx, 32);
  const GuestAddr goal_at = frame.at(0);
  int32_t goal_group;
  if (mem_read32(b + kRoomHash) == mem_read32(b + kTargetRoomHash)) {
    ai::store_vec(goal_at, ai::load_vec(b + kTargetPos));
    goal_group = s16_at(b + kTargetGroup);
  } else {
    const int32_t link = s16_at(b + kScnlinkPole);
    if (link == -1) return end_brain(ctx, c, b);
    goal_group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, link, bank));
    call_game_args(ctx, ssAI_GetPolePos, goal_at, link, bank);
  }
  const Vec goal = ai::load_vec(goal_at);
  if (plays(ctx, ssAI_IsWaitPlaying, c)) {
    request(ctx, c, motion_field(b, kTraceMotion));
    play_rate(ctx, c, motion_field(b, kTraceMotion), mem_read8(b + kTracePlayRate));
  }
  // Runs on the first drawn frame after hiding. The placing must come before the switch, because
  // reenter() plans from the new group and can change the sub-state read there.
  if (s8_at(b + kShown) == 0) {
    call_game_args(ctx, ssAI_MonsterDraw, c, 1);
    mem_write8(b + kShown, 1);
    if (s16_at(b + kPoleGroup) == -1) {
      // Not placed: on a random pole of the scene, then trace mode afresh.
      const int32_t pole = ask(ctx, ssAI_GetNextTargPoleRandom, bank, -1, -1);
      if (pole == -1) return end_brain(ctx, c, b);
      const GuestAddr at = frame.at(16);
      call_game_args(ctx, ssAI_GetPolePos, at, pole, bank);
      const int32_t pole_group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, pole, bank));
      if (ask(ctx, ssAI_SetMonsterPos, c, at, pole_group, 0, 0, 0) == -1) return end_brain(ctx, c, b);
      if (!reenter(ctx, c, b, 0)) return;
    }
  }
  Vec heading_to;
  switch (mem_read8(b + kSubState)) {
    case 3:
      if (mem_read32(b + kRoomHash) != mem_read32(b + kTargetRoomHash) && ask(ctx, ssAI_IsGetToScnEndPole, c) != 0) {
        // At the scene-link pole: the link is taken; no facing step this frame.
        if (!take_scene_link(ctx, b, s16_at(b + kScnlinkPole))) return end_brain(ctx, c, b);
        mark_step(b);
        mem_write8(b + kSubState, 2);
        return;
      }
      // When the monster's group is no longer the goal's, a straight walk does not fit and the way
      // is planned again; reenter() runs only on that mismatch.
      if (s16_at(b + kPoleGroup) != goal_group && !reenter(ctx, c, b, 0)) return;
      heading_to = goal;
      break;
    case 2:
      // Both must hold: the monster's scene is now the one behind the link, and it has reached the
      // point past the door. The door is then forgotten (0xFF) and a way is planned from the new
      // scene.
      if (mem_read32(b + kNextRoomHash) == mem_read32(b + kRoomHash) && ask(ctx, ssAI_IsGetToScnNextPoint, c) != 0) {
        mem_write8(b + kDoorNo, 0xFF);
        if (!reenter(ctx, c, b, 0)) return;
      }
      if (!pass_open_door(ctx, c, b, motion_field(b, kTraceMotion))) return;
      heading_to = ai::load_vec(b + kLinkExitPoint);
      break;
    case 1: {
      const int32_t pair = s16_at(b + kPairGlinkPole);
      const int32_t group = s16_at(b + kPoleGroup);
      // Until the monster's group is that of the pair pole, nothing is popped from the route and
      // it keeps walking to kNextPoint.
      if (group == static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, pair, bank))) {
        const int32_t there = ask(ctx, ssAI_IsGetToGLinkPole, c, pair, bank);
        if (there == -1) return end_brain(ctx, c, b);
        if (there != 0) {
          // Each arrival takes one group off the route. An empty route (-1) is right only in the
          // goal's group, where the straight walk begins; anywhere else the brain ends.
          const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
          if (next_group == -1) {
            if (group != goal_group) return end_brain(ctx, c, b);
            mem_write16(b + kGlinkPole, 0xFFFF);
            mark_step(b);
            mem_write8(b + kSubState, 3);
          } else {
            const int32_t link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
            mem_write16(b + kGlinkPole, static_cast<uint16_t>(link));
            // No link joins the two groups, so the route no longer holds. The player is passed
            // here, not 0, so that the target fields are refreshed if the player can be taken as
            // target.
            if (link == -1) {
              reenter(ctx, c, b, player());
              return;  // no facing step this frame
            }
            if (ask(ctx, ssAI_SetNextGLinkPolePoint, link, bank, c, goal_at) == -1) return end_brain(ctx, c, b);
            mark_step(b);
            mem_write8(b + kSubState, 0);
          }
        }
      }
      heading_to = ai::load_vec(b + kNextPoint);
      break;
    }
    case 0: {
      // -1 ends the brain and 1 restarts the step time; with any other answer the walk to
      // kNextPoint goes on.
      const int32_t crossed = cross_group_link(ctx, c, b, bank, goal_at);
      if (crossed == -1) return end_brain(ctx, c, b);
      if (crossed == 1) mark_step(b);
      heading_to = ai::load_vec(b + kNextPoint);
      break;
    }
    default:
      return;  // no direction in any other sub-state: no facing step
  }
  steer(ctx, c, b, heading_to, false);
}

void unseen(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if (rest_unseen(ctx, c, b)) {
    // A way is planned only while the target is noted in the player's scene; otherwise the old
    // travel time and sub-state stay.
    if (mem_read32(b + kTargetRoomHash) == mem_read32(b + kPlayerRoomHash)) {
      float length;
      bool direct;
      if (!plan_unseen_way(ctx, c, b, &length, &direct)) return end_brain(ctx, c, b);
      mark_step(b);
      mem_write8(b + kSubState, direct ? 3 : 0);
      set_travel(b, length);
    }
  }
  if (mem_read8(b + kSubState) == 2) {
    // At a door.
    if (!bank_drawn(c, mem_read8(b + kNextSceneBank))) {
      // The scene behind the door is not drawn either, so no door is waited for and the chase is
      // planned again.
      reenter(ctx, c, b, 0);
      return;
    }
    const DoorMotion door = door_motion(ctx, c, b);
    // While the door has a motion, its frame decides: at 0 or less the monster waits, and after
    // that the brain ends unless its own scene's bank is in state 1.
    if (door.motion != -1) {
      if (test_door_at_frame(ctx, c, b, door) <= 0) return;
      if (bank_state(c, scene_bank(b)) != 1) end_brain(ctx, c, b);
      return;
    }
    const int32_t closed = ask(ctx, ssAI_IsDoorClose, s8_at(b + kDoorNo));
    if (closed == -1) return end_brain(ctx, c, b);
    // Once the door is closed the travel time becomes 0, so the elapsed test below no longer holds
    // the monster back on a later frame, unless a new way is planned first.
    if (closed != 0) {
      mem_write8(b + kDoorNo, 0xFF);
      mem_write32(b + kTraceTravelTime, 0);
      mark_step(b);
      mem_write8(b + kSubState, 0);
    }
    return;
  }
  // Subtracting unsigned keeps the span right when the counter wraps: start 0xFFFFFFF0 and now
  // 0x10 give 32 ticks.
  const int32_t elapsed = static_cast<int32_t>(mem_read32(b + kRunTicks) - mem_read32(b + kTraceTravelStart));
  if (elapsed < s32_at(b + kTraceTravelTime)) return;
  if (mem_read32(b + kTargetRoomHash) != mem_read32(b + kPlayerRoomHash)) return;
  if (!let_in(ctx, c, b, motion_field(b, kTraceMotion))) return;
  play_rate(ctx, c, motion_field(b, kTraceMotion), mem_read8(b + kTracePlayRate));
}

}  // namespace

// ssAI_SetTraceMode(monster, target or 0): 0 when a way was set up, -1 when none was found.
void ssAI_SetTraceMode(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(set_trace_mode(ctx, ctx->a0(), ctx->a1()))); }

// ssBrain_Trace1(monster): the trace brain's frame.
void ssBrain_Trace1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0 || player() == 0) return;  // no brain, or no player to trace: the brain waits
  // The choice is made anew each frame and both sides share kSubState, so a way planned while
  // hidden is carried on when the scene is drawn.
  if (bank_drawn(c, scene_bank(b))) {
    visible(ctx, c, b);
  } else {
    unseen(ctx, c, b);
  }
}

}  // namespace gm3::game
