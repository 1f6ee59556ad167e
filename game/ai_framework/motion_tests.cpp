// Motion-state tests: what a character's first motion track is playing, asked by the brains
// every frame. Motion numbers are per character, so most tests pick the character's set of
// motions first; the door tests and part of the post-attack test switch through jump tables
// of the game's data.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

// The motions of one action for the characters lo..hi.
struct MotionSet {
  int8_t lo, hi;
  std::initializer_list<int16_t> motions;
};
using SetTable = std::initializer_list<MotionSet>;

const SetTable kForward = {
    {2, 2, {5, 49, 78, 80, 114}}, {3, 3, {2, 5, 8, 12}}, {4, 4, {2, 5, 8, 12}},
    {5, 5, {2, 8, 12, 77}},       {6, 6, {2, 5, 8, 12}},
};
const SetTable kHaiHai = {{0, 0, {16, 17, 49, 50, 182, 192}}};
const SetTable kReturn = {{2, 2, {61}}, {3, 3, {39}}, {4, 4, {41}}, {5, 5, {39}}, {6, 6, {39}}, {29, 31, {15}}};
const SetTable kDamage = {
    {2, 2, {41, 42, 43, 44, 45, 46, 47, 67, 112, 113}},
    {3, 3, {51, 53, 54, 67, 68}},
    {4, 4, {56, 58, 59, 74, 81, 82}},
    {5, 5, {52, 55, 56, 70, 71}},
    {6, 6, {51, 53, 54}},
    {29, 31, {9}},
    {32, 32, {20, 21, 22, 23, 24}},
};
const SetTable kWait = {{2, 4, {0}}, {5, 5, {0, 81}}, {6, 6, {0}}, {29, 31, {0, 1}}};
const SetTable kFarAttack = {{4, 4, {43, 47}}};
const SetTable kAttack = {
    {2, 2, {2, 29, 39, 64, 92, 97}},      {3, 3, {30, 37, 40, 43, 46, 49, 50}},
    {4, 4, {39, 43, 44, 47, 48, 51, 54}}, {5, 5, {37, 41, 44, 47, 50}},
    {6, 6, {38, 40, 43, 46, 49}},         {29, 31, {7, 12}},
};
const SetTable kPreAttack = {
    {2, 2, {20, 21}}, {3, 3, {41, 44, 47}}, {4, 4, {45, 49, 52}},
    {5, 5, {42, 45, 48}}, {6, 6, {65, 66, 67}}, {29, 31, {6}},
};
const SetTable kFind = {{2, 2, {60, 62, 76}}, {3, 3, {37, 38}}, {4, 4, {39, 40}}, {5, 6, {37, 38}}, {29, 31, {14}}};
const SetTable kRotation = {
    {2, 2, {10, 11}}, {3, 3, {19, 20}}, {4, 4, {64, 65}}, {5, 5, {60, 61}},
    {6, 6, {19, 20}}, {29, 31, {16, 17}}, {32, 32, {4, 5}},
};
const SetTable kAction = {
    {2, 2, {22, 58, 59}}, {3, 3, {35, 36}}, {4, 4, {35, 38}}, {5, 5, {33, 36}}, {6, 6, {35, 36}}, {29, 31, {12, 13}},
};
// The post-attack sets of the characters that have no jump table.
const SetTable kPostAttackPlain = {{6, 6, {42, 45, 48, 65, 66, 67}}, {29, 31, {8, 10}}};

int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + kSlotNo)); }
int32_t motion_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + kCurrentMotion)); }

// The set of character n, or null: then the motion is not read.
const MotionSet* set_of(const SetTable& table, int32_t n) {
  for (const MotionSet& s : table) {
    if (n >= s.lo && n <= s.hi) return &s;
  }
  return nullptr;
}

bool member(const MotionSet& s, int32_t m) {
  for (int16_t x : s.motions) {
    if (x == m) return true;
  }
  return false;
}

void plain_test(Ctx* ctx, const SetTable& table) {
  const GuestAddr c = ctx->a0();
  const MotionSet* s = set_of(table, number_of(c));
  ctx->set_v0(s != nullptr && member(*s, motion_of(c)) ? 1 : 0);
}

// The motion class byte of the entry of the motion playing now.
uint32_t motion_kind(GuestAddr c) {
  const GuestAddr table = mem_read32(c + kMotionInfo);
  return mem_read8(mortion_info::entry(table, motion_of(c)) + mortion_info::kSubKind);
}

// The case of a switch that a jump-table entry names: the index of the case offset in
// `cases`, or -1 when the entry names none of them.
int32_t case_named(uint32_t entry, GuestAddr fn, std::span<const uint32_t> cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    if (entry == fn + cases[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

// An entry that names none of the cases runs the code it names, as the game's jump does (one in
// the game's memory where no code starts answers 0, said once); an entry outside the game's
// memory (0, the kernel's, or the thread-return address that would end the calling thread) is a
// damaged table: the test answers 0, logged once.
LogOnce g_damaged_entry_said;
void run_table_entry(Ctx* ctx, uint32_t entry, const char* who) {
  if (game_record_present(entry)) {
    call_guest_from_data(ctx, entry, who);
    return;
  }
  if (g_damaged_entry_said.first())
    log_printf("%s: a jump-table entry %08X outside the game's code answers 0", who, entry);
  ctx->set_v0(0);
}

constexpr int16_t kPushMotions[] = {60, 17, 32, 32, 30, 32};
constexpr int16_t kPullMotions[] = {63, 18, 33, 33, 31, 33};

void door_test(Ctx* ctx, const DataSymbol& table, GuestAddr fn, const int16_t (&motions)[6], const char* who) {
  const GuestAddr c = ctx->a0();
  const uint32_t n = mem_read8(c + kSlotNo);
  if (n >= kDoorCharacters) {
    ctx->set_v0(0);
    return;
  }
  const uint32_t e = mem_read32(table.addr() + 4 * n);
  const int32_t k = case_named(e, fn, kDoorCases);
  if (k < 0) return run_table_entry(ctx, e, who);
  ctx->set_v0(k < 6 && motion_of(c) == motions[k] ? 1 : 0);
}

// Post-attack for the characters 2 to 5: four cases answer 1, one answers 0.
constexpr uint32_t kPostAttackCases[] = {136, 188, 240, 292, 436};
constexpr int32_t kPostAttackNoCase = 4;
struct PostAttackRange {
  int32_t base;
  uint32_t count;
  const DataSymbol* table;
};

}  // namespace

// ssAI_IsForwardPlaying(c): walking forwards
void ssAI_IsForwardPlaying(Ctx* ctx) { plain_test(ctx, kForward); }
// ssAI_IsHaiHaiPlaying(c): the player crawling
void ssAI_IsHaiHaiPlaying(Ctx* ctx) { plain_test(ctx, kHaiHai); }
// ssAI_IsReturnPlaying(c): the return motion
void ssAI_IsReturnPlaying(Ctx* ctx) { plain_test(ctx, kReturn); }
// ssAI_IsDamagePlaying(c): taking damage
void ssAI_IsDamagePlaying(Ctx* ctx) { plain_test(ctx, kDamage); }
// ssAI_IsWaitPlaying(c): waiting
void ssAI_IsWaitPlaying(Ctx* ctx) { plain_test(ctx, kWait); }
// ssAI_IsFarAttackPlaying(c): character 4's far attacks
void ssAI_IsFarAttackPlaying(Ctx* ctx) { plain_test(ctx, kFarAttack); }
// ssAI_IsAttackPlaying(c): attacking
void ssAI_IsAttackPlaying(Ctx* ctx) { plain_test(ctx, kAttack); }
// ssAI_IsPreAttackPlaying(c): winding up an attack
void ssAI_IsPreAttackPlaying(Ctx* ctx) { plain_test(ctx, kPreAttack); }
// ssAI_IsFindPlaying(c): the motion of finding the target
void ssAI_IsFindPlaying(Ctx* ctx) { plain_test(ctx, kFind); }
// ssAI_IsRotationPlaying(c): a turning motion
void ssAI_IsRotationPlaying(Ctx* ctx) { plain_test(ctx, kRotation); }
// ssAI_IsActionPlaying(c): an action motion
void ssAI_IsActionPlaying(Ctx* ctx) { plain_test(ctx, kAction); }

// ssAI_IsPostAttackPlaying(c): recovering from an attack; the bosses 2 to 5 by their tables
void ssAI_IsPostAttackPlaying(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t n = number_of(c);
  PostAttackRange r{};
  switch (n) {
    case 2: r = {88, 7, &jt_post_attack2}; break;
    case 3: r = {41, 8, &jt_post_attack3}; break;
    case 4: r = {45, 9, &jt_post_attack4}; break;
    case 5: r = {42, 8, &jt_post_attack5}; break;
    default: return plain_test(ctx, kPostAttackPlain);
  }
  const uint32_t i = static_cast<uint32_t>(motion_of(c) - r.base);
  if (i >= r.count) {
    ctx->set_v0(0);
    return;
  }
  const uint32_t e = mem_read32(r.table->addr() + 4 * i);
  const int32_t k = case_named(e, kPostAttackAddr, kPostAttackCases);
  if (k < 0) return run_table_entry(ctx, e, "ssAI_IsPostAttackPlaying");
  ctx->set_v0(k == kPostAttackNoCase ? 0 : 1);
}

// ssAI_IsBendPlaying(c): the motion playing now is a crouching one
void ssAI_IsBendPlaying(Ctx* ctx) { ctx->set_v0(motion_kind(ctx->a0()) == mortion_info::kSubKindCrouch ? 1 : 0); }
// ssAI_IsDownPlaying(c): the motion playing now is a knocked-down one
void ssAI_IsDownPlaying(Ctx* ctx) { ctx->set_v0(motion_kind(ctx->a0()) == mortion_info::kSubKindDown ? 1 : 0); }

// ssAI_IsDoorPushOpenPlaying(c): pushing a door open, by the case @2416 names for c
void ssAI_IsDoorPushOpenPlaying(Ctx* ctx) { door_test(ctx, jt_door_push, kDoorPushOpenAddr, kPushMotions, "ssAI_IsDoorPushOpenPlaying"); }
// ssAI_IsDoorPullOpenPlaying(c): pulling a door open, by the case @2395 names for c
void ssAI_IsDoorPullOpenPlaying(Ctx* ctx) { door_test(ctx, jt_door_pull, kDoorPullOpenAddr, kPullMotions, "ssAI_IsDoorPullOpenPlaying"); }

// ssAI_IsDoorOpenPlaying(c): either door motion; the pull test only when the push test says 0
void ssAI_IsDoorOpenPlaying(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  call_game(ctx, ssAI_IsDoorPushOpenPlaying);
  if (ctx->v0() != 0) {
    ctx->set_v0(1);
    return;
  }
  ctx->set_a0(c);
  call_game(ctx, ssAI_IsDoorPullOpenPlaying);
  ctx->set_v0(ctx->v0() != 0 ? 1 : 0);
}

// ssAI_IsMortionFramePassed(c, motion, frame): the animation behind the motion, playing
// forwards, passed the frame in its last advance (the frame it started from excluded)
void ssAI_IsMortionFramePassed(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t m = ctx->s32(kA1);
  const uint32_t f = ctx->a2();
  const GuestAddr table = mem_read32(c + kMotionInfo);
  const uint64_t key = mem_read64(mortion_info::entry(table, m) + mortion_info::kBehavior);
  ctx->set_a0(static_cast<uint32_t>(number_of(c)));
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindBehaviorByCharacter);
  const GuestAddr b = ctx->v0();
  if (b == 0) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr r = mem_read32(b + behavior::kBindings + behavior::kTracks);
  if (r == 0) {  // guard: a behaviour without an animation has passed no frame
    ctx->set_v0(0);
    return;
  }
  const uint32_t w = mem_read32(r + anim_track::kFrameHistory);
  const uint32_t now = w & 0xFFFFu, from = w >> 16;
  if ((mem_read8(r + anim_track::kMode) & 1u) != 0) {
    ctx->set_v0(0);
    return;
  }
  bool passed;
  if (from == now) passed = f == now;
  else if (from < now) passed = from < f && f <= now;
  else passed = f > from || f <= now;
  ctx->set_v0(passed ? 1 : 0);
}

}  // namespace gm3::game
