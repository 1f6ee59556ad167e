// Search mode of the type-1 brain: the monster roams its scene from pole to pole, now and
// then leaves it through a door or into the shadow, waits unseen and is let back into the
// player's scene; when its search frames are used up it returns.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
using ai::Vec;

// Passed in place of a pole flag when an unplaced monster is put at a random pole, where the pole
// need not be a search pole.
constexpr int32_t kAnyFlag = -1;
constexpr int32_t kSearchPole = 0x40;
constexpr int32_t kSceneLinkPole = 0x10;
constexpr uint32_t kPassagePole = 0x20;
constexpr uint32_t kDoorToOpen = 0x08;
constexpr uint32_t kPullDoor = 0x80;
constexpr uint32_t kLinkIntoShadow = 0x04;
constexpr int32_t kUnloadedHiddenTime = 2000;
constexpr int32_t kArriveRoll = 50;

int32_t monster_scene(GuestAddr c) { return s16_at(c + character::kSceneNo); }

// The player's scene bank and room word, recorded on entering the mode.
void record_player(GuestAddr b) {
  // Later choices in arrive() compare rooms with this record, not with where the player stands at
  // that moment, so it is only as fresh as the last entry into the mode.
  const GuestAddr p = player();
  if (p == 0) return;  // no player: the record stays
  mem_write8(b + kPlayerBank, mem_read8(p + character::kSceneNo));
  mem_write32(b + kPlayerRoomHash, room_word(p));
}

// A new stay in the scene of bank k's factor.
void start_stay(GuestAddr b, uint32_t bank) {
  // Both limits are counted from the one time mark written here. Scene time decides how long the
  // monster keeps picking search poles, hidden time how long it waits unseen.
  const float k = scene_factor(bank);
  mem_write32(b + kSceneTime, static_cast<uint32_t>(scaled_time(s32_at(b + kSceneTimeBase), k)));
  mem_write32(b + kHiddenTime, static_cast<uint32_t>(scaled_time(s32_at(b + kHiddenTimeBase), k)));
  mem_write32(b + kTimeMark, mem_read32(b + kRunTicks));
}

Vec pole_pos(Ctx* ctx, GuestAddr at, int32_t pole, int32_t bank) {
  // The game function writes the position into guest memory, so the caller must supply a guest
  // address, usually from a stack frame it keeps open.
  call_game_args(ctx, ssAI_GetPolePos, at, pole, bank);
  return ai::load_vec(at);
}

// Plans a walk and sets the sub-state that seen() continues from: 3 when the target lies in the
// monster's own pole group, 0 when a route over group links is needed. A nonzero keep_target uses
// the target pole already in the record and lets the running stay go on.
int32_t set_search_mode(Ctx* ctx, GuestAddr c, uint32_t keep_target) {
  const GuestAddr b = brain_record(c);
  if (b == 0) return -1;
  // The mode is written before anything can fail, so an answer of -1 still leaves it at search.
  // The callers here that go through reenter() end the brain in that case.
  mem_write8(b + kMode, kModeSearch);
  if (mem_read32(b + kRoomHash) == 0) {
    // Standing in no room: only the way in from the shadow.
    mem_write32(b + kSceneTime, 0);
    mem_write32(b + kTimeMark, mem_read32(b + kRunTicks));
    record_player(b);
    return ask(ctx, ssAI_LetMonsterInFromShadow, c, mem_read8(c + character::kSceneNo), mem_read8(b + kPlayerBank),
               s8_at(b + kDoorNo), motion_field(b, kSearchMotion)) == -1
               ? -1
               : 0;
  }
  const int32_t bank = monster_scene(c);
  if (keep_target == 0) {
    const int32_t pole = ask(ctx, ssAI_GetNextTargPoleRandom, bank, -1, kSearchPole);
    if (pole == -1) return -1;
    mem_write16(b + kTargetPole, static_cast<uint16_t>(pole));
  }
  const int32_t target = s16_at(b + kTargetPole);
  const int32_t target_group = ask(ctx, ssAI_GetPoleGroupID, target, bank);
  mem_write16(b + kTargetPoleGroup, static_cast<uint16_t>(target_group));
  mem_write8(b + kTargetPoleBank, mem_read8(c + character::kSceneNo));
  mem_write32(b + kSearchRoomHash, room_word(c));
  record_player(b);
  const int32_t group = s16_at(c + character::kGroupNo);
  // The cast makes both sides signed 16-bit values. A group stored as 0xFFFF is read as -1, and an
  // answer of 65535 also becomes -1, so the two compare equal.
  if (group == static_cast<int16_t>(target_group)) {
    // The link pole is set to the target as well, because arrive() looks up the far side of a
    // passage from the link pole.
    mem_write16(b + kGlinkPole, static_cast<uint16_t>(target));
    mem_write8(b + kSubState, 3);
  } else {
    ai::Frame frame(ctx, 16);
    const GuestAddr goal = frame.at(0);
    pole_pos(ctx, goal, target, bank);
    float length;
    if (!route_to(ctx, c, b, bank, group, goal, s16_at(b + kTargetPoleGroup), &length)) return -1;
    mem_write8(b + kSubState, 0);
  }
  // A kept target must not restart the clock: arrive() re-enters that way at each ordinary pole,
  // and a fresh start every time would keep the stay from ever running out.
  if (keep_target == 0) start_stay(b, mem_read8(b + kTargetPoleBank));
  return 0;
}

// A walking step's answer: whether the frame goes on to the steering (false once the brain
// has ended, or when the step has done the frame's work).
using Going = bool;

// Gives the walking steps a one-line way out: it ends the brain and answers false, so the caller
// skips the steering.
Going end(Ctx* ctx, GuestAddr c, GuestAddr b) {
  end_brain(ctx, c, b);
  return false;
}

// Re-entry into search mode from the brain; false when it failed and the brain has ended.
Going reenter(Ctx* ctx, GuestAddr c, GuestAddr b, uint32_t keep_target) {
  call_game_args(ctx, ssAI_SetSearchMode, c, keep_target);
  // Only -1 counts as failure. On success the sub-state and target have been replaced, so values
  // read from the record before this call are out of date.
  if (ctx->v0_s32() == -1) return end(ctx, c, b);
  return true;
}

// ---- Unseen ---------------------------------------------------------------------------------

void unseen_passage(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // Handles a monster that went out of sight in sub-state 2. If the next scene is drawn, the door
  // is played out in view of it; otherwise the passage is dropped and a hidden wait begins.
  const uint32_t next_bank = mem_read8(b + kNextSceneBank);
  const uint32_t bank = scene_bank(b);
  if (next_bank != kShadowBank && bank_drawn(c, next_bank)) {
    // Out of the door into the scene that is seen.
    const DoorMotion door = door_motion(ctx, c, b);
    const int32_t door_no = s8_at(b + kDoorNo);
    if (door.motion != -1) {
      // Nothing moves until the door test gives a positive answer, and the test is repeated each
      // frame while the door motion lasts.
      if (test_door_at_frame(ctx, c, b, door) <= 0) return;
      if (bank == kShadowBank) {
        mem_write16(c + character::kSceneNo, static_cast<uint16_t>(next_bank));
        // The old room key has to be saved before the next line overwrites it, or both keys would
        // name the new room.
        mem_write64(c + character::kPrevRoomKey, mem_read64(c + character::kRoomKey));
        mem_write64(c + character::kRoomKey, mem_read32(b + kNextRoomHash));
      } else if (bank_state(c, bank) != 1) {
        return end_brain(ctx, c, b);
      }
      return;
    }
    // With no door motion playing, the monster waits for the door to shut. Then a hidden time of 0
    // and sub-state 0 make unseen() try to let it in on its next frame.
    const int32_t closed = ask(ctx, ssAI_IsDoorClose, door_no);
    if (closed == -1) return end_brain(ctx, c, b);
    if (closed != 0) {
      mem_write8(b + kDoorNo, 0xFF);
      mem_write32(b + kHiddenTime, 0);
      mem_write8(b + kSubState, 0);
    }
    return;
  }
  // The passage ended while unseen.
  if (next_bank == kShadowBank || bank_state(c, bank) <= 0) {
    // In the shadow, or with the scene's bank not loaded, a fixed wait of 2000 ticks applies and
    // the scene time is left alone.
    mem_write32(b + kHiddenTime, kUnloadedHiddenTime);
  } else {
    const float k = scene_factor(bank);
    mem_write32(b + kSceneTime, static_cast<uint32_t>(scaled_time(s32_at(b + kSceneTimeBase), k)));
    mem_write32(b + kHiddenTime, static_cast<uint32_t>(scaled_time(s32_at(b + kHiddenTimeBase), k)));
  }
  mem_write32(b + kTimeMark, mem_read32(b + kRunTicks));
  // 0xFFFF reads back as -1, which seen() takes as not placed: the monster is then put at a random
  // pole and given a fresh search.
  mem_write16(b + kPoleGroup, 0xFFFF);
  mem_write16(c + character::kGroupNo, 0xFFFF);
  mem_write8(b + kDoorNo, 0xFF);
  mem_write8(b + kSubState, 0);
}

void unseen(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // This comes before the passage test, so a new rest restarts the wait whatever the sub-state is.
  if (rest_unseen(ctx, c, b)) {
    mem_write32(b + kHiddenTime, mem_read32(b + kSceneTime));
    mem_write32(b + kTimeMark, mem_read32(b + kRunTicks));
  }
  if (mem_read8(b + kSubState) == 2) return unseen_passage(ctx, c, b);
  // The subtraction is unsigned, so it survives a wrap of the tick counter: a mark of 0xFFFFFFF0
  // and a count of 0x10 give 32. With a mark of 500 and a hidden time of 2000, tick 2499 still
  // waits and tick 2500 lets the monster in.
  const int32_t elapsed = static_cast<int32_t>(mem_read32(b + kRunTicks) - mem_read32(b + kTimeMark));
  if (elapsed < s32_at(b + kHiddenTime)) return;
  let_in(ctx, c, b, motion_field(b, kSearchMotion));
}

// ---- Seen -----------------------------------------------------------------------------------

// Arrival at target_pole in sub-state 3. Returns false when the brain has ended.
Going arrive(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // An ordinary pole leads to a new target and a new plan; a passage pole prepares the door, the
  // far side and the next scene for sub-state 2. seen() does not steer on an arrival frame,
  // whatever the answer.
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  const int32_t target = s16_at(b + kTargetPole);
  const int32_t target_bank = mem_read8(b + kTargetPoleBank);
  if (ask(ctx, ssAI_CheckPoleFlg, target, target_bank, kPassagePole) == 0) {
    // An ordinary search pole.
    const int32_t m = ai::roll(ctx, kArriveRoll) ? motion_field(b, kArriveMotion) : motion_field(b, kArriveMotionAlt);
    request(ctx, c, m);
    // The search motion is chained behind the same motion that was just requested, so the walk
    // resumes once the arrival motion is over.
    chain(ctx, c, m, motion_field(b, kSearchMotion));
    const int32_t elapsed = static_cast<int32_t>(mem_read32(b + kRunTicks) - mem_read32(b + kTimeMark));
    int32_t next;
    // While the stay lasts, the next target is another search pole. After it, the choice depends
    // on whether the monster is in the player's recorded room.
    if (elapsed <= s32_at(b + kSceneTime)) {
      next = ask(ctx, ssAI_GetNextTargPoleRandom, bank, target, kSearchPole);
    } else if (mem_read32(b + kRoomHash) == mem_read32(b + kPlayerRoomHash)) {
      next = ask(ctx, ssAI_GetNextTargPoleRandom2, bank, target, kSceneLinkPole);
      if (next == -1) {
        // No way out was found. The stored value is -1 when read as signed, so no later arrival
        // counts as within the stay and each one looks for a link again until a new stay starts.
        mem_write32(b + kSceneTime, 0xFFFFFFFFu);
        next = ask(ctx, ssAI_GetNextTargPoleRandom, bank, -1, kSearchPole);
      } else {
        next = ask(ctx, ssAI_GetPairScnLinkPoleID, next, bank);
      }
    } else {
      next = ask(ctx, ssAI_GetScnLinkPoleID, c + character::kPos, mem_read32(b + kPlayerRoomHash), bank);
    }
    if (next == -1) return end(ctx, c, b);
    mem_write16(b + kTargetPole, static_cast<uint16_t>(next));
    // Keeps the pole just chosen and the running clock; the call works out whether that pole needs
    // a route.
    return reenter(ctx, c, b, 1);
  }
  // A passage into another scene.
  const int32_t door_no = static_cast<int8_t>(ask(ctx, ssAI_GetPoleDoorNo, target, target_bank));
  mem_write8(b + kDoorNo, static_cast<uint8_t>(door_no));
  if (ask(ctx, ssAI_CheckPoleFlg, target, target_bank, kDoorToOpen) != 0) {
    const int32_t closed = ask(ctx, ssAI_IsDoorClose, door_no);
    if (closed == -1) return end(ctx, c, b);
    if (closed != 0) {
      // The pole's flag picks the pulling or the pushing motion. Passing through and then
      // searching are chained behind it, so the three play in turn.
      const int32_t open = ask(ctx, ssAI_CheckPoleFlg, target, target_bank, kPullDoor) != 0
                               ? motion_field(b, kPullOpenMotion)
                               : motion_field(b, kPushOpenMotion);
      request(ctx, c, open);
      chain(ctx, c, open, motion_field(b, kDoorPassMotion));
      chain(ctx, c, motion_field(b, kDoorPassMotion), motion_field(b, kSearchMotion));
    }
  }
  // In sub-state 3 the link pole equals the target, so this asks for the partner of the pole just
  // reached.
  const int32_t far_side = ask(ctx, ssAI_GetPairScnLinkPoleID, s16_at(b + kGlinkPole), bank);
  if (far_side == -1) return end(ctx, c, b);
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(far_side));
  mem_write16(b + kTargetPole, static_cast<uint16_t>(far_side));
  call_game_args(ctx, ssAI_GetPolePos, b + kNextPoint, far_side, bank);
  uint8_t point[16];
  mem_read128(b + kNextPoint, point);
  // seen() steers by this copy during the passage, while the walk over group links steers by the
  // next point itself.
  mem_write128(b + kLinkExitPoint, point);
  if (ask(ctx, ssAI_CheckPoleFlg, far_side, bank, kLinkIntoShadow) == 0) {
    // The answer is masked to a byte before the comparison, so -1 arrives as 255.
    const uint32_t next_bank = static_cast<uint32_t>(ask(ctx, ssAI_GetPoleScnBnkID, far_side, bank)) & 0xFFu;
    if (next_bank == kNoBank) return end(ctx, c, b);
    mem_write8(b + kNextSceneBank, static_cast<uint8_t>(next_bank));
    mem_write32(b + kNextRoomHash, static_cast<uint32_t>(ask(ctx, ssAI_GetPoleScnName, far_side, bank)));
  } else {
    mem_write8(b + kNextSceneBank, kShadowBank);
    mem_write32(b + kNextRoomHash, kShadowRoomHash);
  }
  mem_write8(b + kSubState, 2);
  return true;
}

// Sub-state 2: through a scene link. The steering goal is link_exit_point.
Going pass_link(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // Runs each frame of the passage. While a door motion plays, the door is watched, and once it is
  // fully open the passing motion is requested.
  const DoorMotion door = door_motion(ctx, c, b);
  if (door.motion != -1) {
    const int32_t full = ask(ctx, ssAI_IsDoorOpenFull, s8_at(b + kDoorNo));
    if (full == -1) return end(ctx, c, b);
    if (full != 0) {
      request(ctx, c, motion_field(b, kDoorPassMotion));
      chain(ctx, c, motion_field(b, kDoorPassMotion), motion_field(b, kSearchMotion));
    }
    if (test_door_at_frame(ctx, c, b, door) == -1) return false;
  }
  const uint32_t next_room = mem_read32(b + kNextRoomHash);
  if (next_room == kShadowRoomHash) {
    // Only on reaching the point does the monster become part of the shadow and stop being drawn.
    // The sub-state stays 2, which unseen() hands on to unseen_passage().
    if (ask(ctx, ssAI_IsGetToNextPoint, c) != 0) {
      mem_write64(c + character::kRoomKey, kShadowRoomHash);
      mem_write16(c + character::kSceneNo, static_cast<uint16_t>(kShadowScene));
      call_game_args(ctx, ssAI_MonsterDraw, c, 0);
      mem_write8(b + kShown, 0);
      request(ctx, c, motion_field(b, kEndArg));
    }
  } else if (next_room == mem_read32(b + kRoomHash) && ask(ctx, ssAI_IsGetToNextPoint, c) != 0) {
    // Both conditions have held: the record's room has become the next room and the exit point is
    // reached. The door is forgotten and a new target and stay begin in the new scene.
    mem_write8(b + kDoorNo, 0xFF);
    if (!reenter(ctx, c, b, 0)) return false;
  }
  return true;
}

// Sub-state 1: across a group link; sub-state 0: to a group-link pole. The goal is next_point.
Going cross_link(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  const int32_t link = s16_at(b + kGlinkPole);
  const int32_t group = s16_at(b + kPoleGroup);
  // Until the monster's own group is that of the link pole, it is still on the way across, and the
  // frame only steers.
  if (static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, link, bank)) != group) return true;
  const int32_t there = ask(ctx, ssAI_IsGetToGLinkPole, c, link, bank);
  if (there == -1) return end(ctx, c, b);
  if (there == 0) return true;
  // Takes the next group off the route planned earlier, so this must run once per group entered;
  // popping again would skip a group.
  const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
  if (next_group == -1) {
    // An empty route is right only in the target's group. There the last stretch is a direct walk
    // in sub-state 3; anywhere else the brain ends.
    if (s16_at(b + kTargetPoleGroup) != group) return end(ctx, c, b);
    mem_write16(b + kGlinkPole, mem_read16(b + kTargetPole));
    mem_write8(b + kSubState, 3);
    return true;
  }
  const int32_t next_link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
  if (next_link == -1) {
    mem_write16(b + kGlinkPole, 0xFFFF);
    reenter(ctx, c, b, 0);  // a fresh plan; no steering this frame
    return false;
  }
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(next_link));
  ai::Frame frame(ctx, 16);
  pole_pos(ctx, frame.at(0), s16_at(b + kTargetPole), bank);
  if (ask(ctx, ssAI_SetNextGLinkPolePoint, next_link, bank, c, frame.at(0)) == -1) return end(ctx, c, b);
  // Back to walking towards a link pole. A route over two links therefore runs through sub-states
  // 0, 1, 0, 1 and then 3.
  mem_write8(b + kSubState, 0);
  return true;
}

Going to_link(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  const int32_t there = ask(ctx, ssAI_IsGetToGLinkPole, c, s16_at(b + kGlinkPole), bank);
  if (there == -1) return end(ctx, c, b);
  if (there == 0) return true;
  // The near pole is reached, so the goal moves to its partner on the other side, and cross_link()
  // takes over in sub-state 1.
  const int32_t pair = ask(ctx, ssAI_GetPairGrpLinkPoleID, s16_at(b + kGlinkPole), bank);
  if (pair == -1) return end(ctx, c, b);
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(pair));
  ai::Frame frame(ctx, 16);
  pole_pos(ctx, frame.at(0), s16_at(b + kTargetPole), bank);
  if (ask(ctx, ssAI_SetNextGLinkPolePoint, pair, bank, c, frame.at(0)) == -1) return end(ctx, c, b);
  mem_write8(b + kSubState, 1);
  return true;
}

void seen(Ctx* ctx, GuestAddr c, GuestAddr b) {
  // A monster that was waiting unseen may still be in its wait motion when it comes into view.
  if (plays(ctx, ssAI_IsWaitPlaying, c)) request(ctx, c, motion_field(b, kSearchMotion));
  if (s8_at(b + kShown) == 0) {
    call_game_args(ctx, ssAI_MonsterDraw, c, 1);
    mem_write8(b + kShown, 1);
    if (s16_at(b + kPoleGroup) == -1) {
      // Not placed: at a random pole of the scene, then a fresh search.
      const int32_t bank = static_cast<int32_t>(scene_bank(b));
      const int32_t pole = ask(ctx, ssAI_GetNextTargPoleRandom, bank, -1, kAnyFlag);
      if (pole == -1) return end_brain(ctx, c, b);
      ai::Frame frame(ctx, 16);
      pole_pos(ctx, frame.at(0), pole, bank);
      const int32_t group = ask(ctx, ssAI_GetPoleGroupID, pole, bank);
      // Position and group are handed over before the re-entry, because the plan made there starts
      // from the character's group number.
      call_game_args(ctx, ssAI_SetMonsterPos, c, frame.at(0), static_cast<int16_t>(group), 0, 0, 0);
      if (!reenter(ctx, c, b, 0)) return;
    }
  }
  ai::Frame frame(ctx, 16);
  const GuestAddr goal_at = frame.at(0);
  Vec goal;
  switch (mem_read8(b + kSubState)) {
    case 3: {
      const int32_t target = s16_at(b + kTargetPole);
      // The target is tested in its own recorded bank, while the steering position below is looked
      // up in the bank the brain is in now.
      if (ask(ctx, ssAI_IsGetToPole, c, target, mem_read8(b + kTargetPoleBank)) != 0) {
        arrive(ctx, c, b);
        return;
      }
      goal = pole_pos(ctx, goal_at, target, static_cast<int32_t>(scene_bank(b)));
      break;
    }
    case 2:
      // Each step may change the record or end the brain, so the goal is loaded only after it has
      // answered true.
      if (!pass_link(ctx, c, b)) return;
      goal = ai::load_vec(b + kLinkExitPoint);
      break;
    case 1:
      if (!cross_link(ctx, c, b)) return;
      goal = ai::load_vec(b + kNextPoint);
      break;
    case 0:
      if (!to_link(ctx, c, b)) return;
      goal = ai::load_vec(b + kNextPoint);
      break;
    default:
      return;  // no walking step in any other sub-state
  }
  steer(ctx, c, b, goal, true);
}

}  // namespace

// ssAI_SetSearchMode(monster, keep_target): 0, or -1 when the mode cannot be entered.
void ssAI_SetSearchMode(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(set_search_mode(ctx, ctx->a0(), ctx->a1()))); }

// ssAI_SearchToReturnMode(monster): return mode with its motion; always 0.
void ssAI_SearchToReturnMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  // Without a brain record no motion is requested and the answer is -1.
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  mem_write8(b + kMode, kModeReturn);
  request(ctx, c, motion_field(b, kReturnMotion));
  ctx->set_v0(0);
}

// ssBrain_Search1(monster): the search brain's frame.
void ssBrain_Search1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  // The count drops before it is tested, on seen and unseen frames alike. A count of 3 gives two
  // frames of search, and the third switches to return mode without a search step.
  const int32_t frames = wrap_sub(s32_at(b + kSearchFrames), 1);
  mem_write32(b + kSearchFrames, static_cast<uint32_t>(frames));
  if (frames <= 0) {
    call_game_args(ctx, ssAI_SearchToReturnMode, c);
    return;
  }
  const uint32_t bank = scene_bank(b);
  // The shadow counts as unseen without asking whether it is drawn. Sub-state and timers are
  // shared by both branches, so a walk cut off by a scene change is picked up by the other one.
  if (bank == kShadowBank || !bank_drawn(c, bank)) {
    unseen(ctx, c, b);
  } else {
    seen(ctx, c, b);
  }
}

}  // namespace gm3::game
