// The type-1 brain's shared steps.
#include "game/monster_brains/brain_steps.h"

#include "game/collision/collision.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/wrapping.h"

namespace gm3::game::brain1_steps {

namespace {
// These steps do the type-1 brain's movement, door, sight and attack work on guest memory: they
// ask the framework through ask and call_game_args and keep the answers in the brain record. Later
// steps depend on what earlier ones stored; cross_group_link, for example, reads the kGlinkPole
// that route_to or plan_unseen_way wrote. An answer of -1 means failure. Some steps hand it back
// for the caller to end the brain, while let_in, pass_open_door and test_door_at_frame call
// end_brain themselves, after which b must not be touched.
LogOnceSet g_said;

constexpr int32_t kShares = 16;
constexpr uint32_t kPanicKind = 7;
constexpr uint32_t kVibrationEvent = 84;
constexpr uint32_t kVibrationVariable = 71;
constexpr uint32_t kVibrationTicks = 10;
constexpr uint32_t kDoorStillClosedEvent = 50;
}  // namespace

void say_bank_outside(GuestAddr c, uint32_t bank) {
  uint32_t n = character::kCount;  // any other record is named by the count
  // The lower-bound test comes first because the subtraction is unsigned and would wrap for a
  // smaller address. Only an exact record start gets a number: kBase + 3 * kBytes gives 3, one
  // byte further gives kCount.
  if (c >= character::kBase && (c - character::kBase) % character::kBytes == 0 &&
      (c - character::kBase) / character::kBytes < character::kCount) {
    n = (c - character::kBase) / character::kBytes;
  }
  log_once(g_said, "monster brain",
           "character %u meets bank %u outside the bank table; taken as not drawn and not loaded", n, bank);
}

float scene_factor(uint32_t bank) {
  // Bank numbers come from the brain's own record; the game reads the table word of any of
  // them, so this does too (the reads go through the access helpers and cannot fault).
  const GuestAddr table = mem_read32(All_table_TBL.addr(bank));
  const GuestAddr hit = mem_read32(table + bank_table::kHitData);
  const float x = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeX));
  const float z = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeZ));
  // Cells of 300 by 300 give (600 - 600) / 800 + 1 = 1.0, and 700 by 700 give 2.0. Sums below 600
  // bring the factor under 1, down to 0.25 for zero cells.
  return ai::fadd(ai::fdiv(ai::fsub(ai::fadd(x, z), 600.0f), 800.0f), 1.0f);
}

void direction_to(GuestAddr c, const ai::Vec& goal, GuestAddr dir) {
  const ai::Vec d = ai::sub4(goal, ai::load_vec(c + character::kPos));
  // One reciprocal root scales all three axes: an offset of (3, 0, 4) has square sum 25, so r is
  // 0.2 and the direction is (0.6, 0, 0.8).
  const float r = ps2_rsqrt(1.0f, ai::square_sum(d));
  ai::store_vec(dir, {ai::fmul(d.x, r), ai::fmul(d.y, r), ai::fmul(d.z, r), d.w});
}

void steer(Ctx* ctx, GuestAddr c, GuestAddr b, const ai::Vec& goal, bool door_too) {
  // ssAI_CompCharaDir takes the direction by guest address, so it is built in a 16-byte guest
  // frame and not in a host variable.
  ai::Frame frame(ctx, 16);
  const GuestAddr dir = frame.at(0);
  direction_to(c, goal, dir);
  const bool moving = plays(ctx, ssAI_IsForwardPlaying, c) || (door_too && plays(ctx, ssAI_IsDoorOpenPlaying, c)) ||
                      plays(ctx, ssAI_IsRotationPlaying, c);
  if (moving) call_game_args(ctx, ssAI_CompCharaDir, c, dir, s32_at(b + kTurnStep), 0);
}

bool route_to(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t bank, int32_t group, GuestAddr goal, int32_t goal_group,
              float* length) {
  // The search leaves its length in f0, which has to be read before another game call can
  // overwrite it; -1.0 means no route.
  call_game_args(ctx, ssAI_GrpRouteSearch, c + character::kPos, goal, group, goal_group, bank);
  *length = ctx->f(0);
  if (*length == -1.0f) return false;
  // Only the low 16 bits count, taken as signed, so 0xFFFF is -1. That value has no branch of its
  // own here, unlike in plan_unseen_way; the link lookup decides.
  const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
  const int32_t link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
  // Stored before the test, so a failed lookup leaves 0xFFFF in the record, which s16_at reads
  // back as -1.
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(link));
  if (link == -1) return false;
  return ask(ctx, ssAI_SetNextGLinkPolePoint, link, bank, c, goal) != -1;
}

int32_t cross_group_link(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t bank, GuestAddr at) {
  const int32_t there = ask(ctx, ssAI_IsGetToGLinkPole, c, s16_at(b + kGlinkPole), bank);
  if (there == -1) return -1;
  if (there == 0) return 0;
  const int32_t pair = ask(ctx, ssAI_GetPairGrpLinkPoleID, s16_at(b + kGlinkPole), bank);
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(pair));
  mem_write16(b + kPairGlinkPole, static_cast<uint16_t>(pair));
  if (pair == -1) return -1;
  if (ask(ctx, ssAI_SetNextGLinkPolePoint, pair, bank, c, at) == -1) return -1;
  // The sub-state moves on only after the pair and its point are both set; a failure above leaves
  // it as it was, though the pole fields may already have changed.
  mem_write8(b + kSubState, 1);
  return 1;
}

bool plan_unseen_way(Ctx* ctx, GuestAddr c, GuestAddr b, float* length, bool* direct) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  const int32_t pole = static_cast<int16_t>(
      ask(ctx, ssAI_GetScnLinkPoleID, player() + character::kPos, mem_read32(b + kPlayerRoomHash), bank));
  if (pole == -1) return false;
  const int32_t goal_group = ask(ctx, ssAI_GetPoleGroupID, pole, bank);
  // The goal pole's position needs a guest address for both the route search and
  // ssAI_SetNextGLinkPolePoint, so the frame must last to the end of the function.
  ai::Frame frame(ctx, 16);
  const GuestAddr goal = frame.at(0);
  call_game_args(ctx, ssAI_GetPolePos, goal, pole, bank);
  const int32_t group = s16_at(b + kPoleGroup);
  call_game_args(ctx, ssAI_GrpRouteSearch, c + character::kPos, goal, group, goal_group, bank);
  *length = ctx->f(0);
  if (*length == -1.0f) return false;
  const int32_t next_group = static_cast<int16_t>(ask(ctx, ssAI_GRS_PopFront, bank));
  *direct = next_group == -1;
  // With no group to pass there is no link pole; the stored 0xFFFF reads back as -1, and the plan
  // still counts as a success.
  if (*direct) {
    mem_write16(b + kGlinkPole, 0xFFFF);
    return true;
  }
  const int32_t link = ask(ctx, ssAI_GetGLinkPolID, group, next_group, bank);
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(link));
  if (link == -1) return false;
  return ask(ctx, ssAI_SetNextGLinkPolePoint, link, bank, c, goal) != -1;
}

bool let_in(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t motion) {
  const uint32_t bank = scene_bank(b);
  const uint32_t player_bank = mem_read8(b + kPlayerBank);
  int32_t door;
  // With a shadow polygon, its id takes the place of the door number in kDoorNo and in the let-in
  // call.
  if (ask(ctx, ssAI_IsGetShadowPol, s8_at(b + kShadowPolId), bank) != 0) {
    door = s8_at(b + kShadowPolId);
  } else {
    // The pole is searched in the player's bank, from the monster's position, so the door number
    // must be looked up in that same bank.
    const int32_t pole = static_cast<int16_t>(
        ask(ctx, ssAI_GetScnLinkPoleID, c + character::kPos, mem_read32(b + kRoomHash), player_bank));
    if (pole == -1) {
      end_brain(ctx, c, b);
      return false;
    }
    door = static_cast<int8_t>(ask(ctx, ssAI_GetPoleDoorNo, pole, player_bank));
  }
  mem_write8(b + kDoorNo, static_cast<uint8_t>(door));
  if (ask(ctx, ssAI_LetMonsterInFromShadow, c, bank, player_bank, door, motion) == -1) {
    end_brain(ctx, c, b);
    return false;
  }
  return true;
}

uint32_t attack_entries(GuestAddr b) {
  const uint32_t n = mem_read8(b + kAttackCount);
  if (n <= kAttackSlots) return n;
  log_once(g_said, "monster brain", "an attack count above the table's 8 entries; 8 are used");
  return kAttackSlots;
}

int32_t attack_index(GuestAddr b) {
  const int32_t i = s8_at(b + brain::kAttackIndex);
  if (i < 0) return -1;
  // The limit is the entries in use, not the table's size: with a count of 3, index 3 is taken as
  // none.
  if (static_cast<uint32_t>(i) < attack_entries(b)) return i;
  log_once(g_said, "monster brain", "an attack index outside the attack table; taken as none");
  return -1;
}

int32_t weighted_pick(Ctx* ctx, GuestAddr c, GuestAddr b, uint32_t weight, bool avoid_waiting) {
  const uint32_t n = attack_entries(b);
  int32_t share = kShares;
  // bound: a fixed table's size (the 8 attack slots of the brain record)
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr e = attack_entry::entry(b, i);
    const int32_t w = mem_read8(e + weight);
    // Dividing by the share left makes each weight worth its sixteenths of the whole. Weights 4
    // and 12 give 400 / 16 = 25, then 1200 / 12 = 100. The division truncates, so a weight of 5
    // gives 31. Weights adding up to less than 16 leave a chance of no pick.
    if (ai::roll(ctx, (w * 100) / share)) {
      // The waiting test is asked only after a winning roll. A candidate passed over is not rolled
      // again; the loop goes on to the next entry.
      const bool passed_over = avoid_waiting && plays(ctx, ssAI_IsWaitPlaying, c) &&
                               static_cast<int32_t>(mem_read8(e + attack_entry::kMotion)) == motion_field(b, kEndArg);
      if (!passed_over) return static_cast<int32_t>(i);
    }
    share -= w;
    // Stopping here keeps the divisor above zero; entries after the weights have used up all 16
    // shares are not tried.
    if (share < 1) break;
  }
  return -1;
}

float distance_and_direction(GuestAddr m, GuestAddr t, GuestAddr u) {
  const ai::Vec d = ai::sub4(ai::load_vec(t + character::kPos), ai::load_vec(m + character::kPos));
  const float inv = ai::fdiv(1.0f, ai::length3(d));
  ai::store_vec(u, {ai::fmul(d.x, inv), ai::fmul(d.y, inv), ai::fmul(d.z, inv), d.w});
  // Inverting twice can round differently from the plain length that distance_to returns, so the
  // two functions are not interchangeable where exact results matter.
  return ai::fdiv(1.0f, inv);
}

float distance_to(GuestAddr m, GuestAddr t, GuestAddr u) {
  const ai::Vec d = ai::sub4(ai::load_vec(t + character::kPos), ai::load_vec(m + character::kPos));
  const float len = ai::length3(d);
  const float inv = ai::fdiv(1.0f, len);
  ai::store_vec(u, {ai::fmul(d.x, inv), ai::fmul(d.y, inv), ai::fmul(d.z, inv), d.w});
  return len;
}

bool sees(Ctx* ctx, GuestAddr m, GuestAddr t, int32_t angle, int32_t bank, float range) {
  // The range travels in float register f12, apart from the integer words, so it must be set right
  // before the call.
  ctx->set_f(12, range);
  return ask(ctx, ssAI_SerchCheck, m, t, angle, bank) != 0;
}

bool sees_player_narrowed(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr p, bool same_room) {
  constexpr int32_t kNarrowerView = 1820;
  constexpr float kShorterSight = 100.0f;
  // A view angle of 8192 narrows to 6372 and a sight range of 500 to 400. Neither is held at zero,
  // so a range below 100 turns negative.
  const int32_t angle = wrap_sub(s32_at(b + kViewAngle), kNarrowerView);
  const float range = ai::fsub(mem_read_f32(b + kSightRange), kShorterSight);
  const int32_t player_bank = s16_at(p + character::kSceneNo);
  if (same_room) return sees(ctx, c, p, angle, player_bank, range);
  // The tests stop at the first failure, so the player's bank is looked through only after the
  // look through the monster's own bank succeeded.
  return ask(ctx, ssAI_IsNextScene, player_bank, mem_read32(b + kRoomHash)) != 0 &&
         sees(ctx, c, p, angle, static_cast<int32_t>(scene_bank(b)), range) &&
         sees(ctx, c, p, angle, player_bank, range);
}

bool take_scene_link(Ctx* ctx, GuestAddr b, int32_t link) {
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  mem_write8(b + kDoorNo, static_cast<uint8_t>(ask(ctx, ssAI_GetPoleDoorNo, link, bank)));
  const int32_t far_side = ask(ctx, ssAI_GetPairScnLinkPoleID, link, bank);
  mem_write16(b + kGlinkPole, static_cast<uint16_t>(far_side));
  if (far_side == -1) return false;
  call_game_args(ctx, ssAI_GetPolePos, b + kNextPoint, far_side, bank);
  ai::store_vec(b + kLinkExitPoint, ai::load_vec(b + kNextPoint));
  // The mask turns a lookup answer of -1 into 255, the form in which the test below recognises a
  // failed bank.
  const uint32_t next_bank = static_cast<uint32_t>(ask(ctx, ssAI_GetPoleScnBnkID, far_side, bank)) & 0xFFu;
  if (next_bank == kNoBank) return false;
  // The next bank and room change only when every test has passed; the door, pole and point fields
  // may already be overwritten when false is returned.
  mem_write8(b + kNextSceneBank, static_cast<uint8_t>(next_bank));
  mem_write32(b + kNextRoomHash, static_cast<uint32_t>(ask(ctx, ssAI_GetPoleScnName, far_side, bank)));
  return true;
}

bool pass_open_door(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t walk) {
  // True means that the brain is still alive, not that the monster went through; it is also the
  // answer when no door motion plays or the door is not yet fully open.
  if (!plays(ctx, ssAI_IsDoorOpenPlaying, c)) return true;
  const int32_t full = ask(ctx, ssAI_IsDoorOpenFull, s8_at(b + kDoorNo));
  if (full == -1) {
    end_brain(ctx, c, b);
    return false;
  }
  if (full != 0) {
    request(ctx, c, motion_field(b, kDoorPassMotion));
    chain(ctx, c, motion_field(b, kDoorPassMotion), walk);
  }
  return true;
}

bool rest_unseen(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if (!plays(ctx, ssAI_IsDoorOpenPlaying, c) && !plays(ctx, ssAI_IsWaitPlaying, c)) {
    request(ctx, c, motion_field(b, kEndArg));
  }
  if (s8_at(b + kShown) == 0) return false;
  call_game_args(ctx, ssAI_MonsterDraw, c, 0);
  // Clearing kShown makes the hiding call happen once; later frames return false before it.
  mem_write8(b + kShown, 0);
  return true;
}

DoorMotion door_motion(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if (plays(ctx, ssAI_IsDoorPushOpenPlaying, c)) return {motion_field(b, kPushOpenMotion), s32_at(b + kPushOpenFrame)};
  if (plays(ctx, ssAI_IsDoorPullOpenPlaying, c)) return {motion_field(b, kPullOpenMotion), s32_at(b + kPullOpenFrame)};
  return {};
}

int32_t test_door_at_frame(Ctx* ctx, GuestAddr c, GuestAddr b, const DoorMotion& door) {
  if (ask(ctx, ssAI_IsMortionFramePassed, c, door.motion, door.frame) == 0) return 0;
  const int32_t closed = ask(ctx, ssAI_IsDoorClose, s8_at(b + kDoorNo));
  if (closed == -1) {
    // end_brain frees the record, so the -1 tells the caller to stop using b.
    end_brain(ctx, c, b);
    return -1;
  }
  if (closed != 0) ai::raise_event(ctx, kDoorStillClosedEvent);
  return 1;
}

void panic(Ctx* ctx, GuestAddr c, GuestAddr entry, float factor) {
  // A panic value of 20 with factor 1.5 sends 30.0, passed in f12 like the range in sees.
  const float amount = ai::fmul(static_cast<float>(mem_read16(entry + attack_entry::kPanicValue)), factor);
  ctx->set_f(12, amount);
  call_game_args(ctx, ssAI_PanicSet, c, kPanicKind);
}

void vibrate(Ctx* ctx) {
  // The event is reduced to 1 or 0 for the call, while the variable is passed on unchanged.
  const int32_t flag = ai::global_event(ctx, kVibrationEvent) ? 1 : 0;
  const int32_t value = ai::global_variable(ctx, kVibrationVariable);
  call_game_args(ctx, tiVibrationOn, 0, flag, value, kVibrationTicks);
}

}  // namespace gm3::game::brain1_steps
