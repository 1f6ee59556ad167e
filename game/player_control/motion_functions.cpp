// asCharacterMortionFunctionOperation: what the motion function fields of a character's current
// track-0 motion do each frame: the foot bits, the movement-collision switch, the untouchable
// bit (by posture and by window), the attack requests of the attack window and the motion
// event flags. For the player the player's motion rules follow (motion_rules.cpp).
#include <cstdint>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/monster_brains/moth.h"
#include "game/player_control/motion_functions.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace player {
namespace {


constexpr const char* kWho = "asCharacterMortionFunctionOperation";

// Both are bits of the kCharFlags word. The kind switch sets or clears kNoCollision, which
// otherwise lasts from call to call; kUntouchable is dropped in every call and has to be set anew.
constexpr uint32_t kNoCollision = 1u << 27;
constexpr uint32_t kUntouchable = 1u << 28;
constexpr int8_t kPostureFeet = 15;
constexpr uint8_t kFeetBits = 3;
constexpr int8_t kFuncAttack = 10, kFuncUntouchable = 4;
constexpr int8_t kEventKindFlag = 4;
constexpr int16_t kMotionWaterAttack = 81;
constexpr int16_t kMotionWindowFirst = 53, kMotionWindowLast = 56;
constexpr int32_t kVariableWindow = 83;


// The characters that own a motion event flag, and their flags.
struct EventOwner {
  int8_t chr;
  int32_t event;
};
// Slots 1 to 6 map to events 86 to 91 and slots 29 to 33 to events 92 to 96. A slot without a row,
// such as 7 or the player's 0, touches none of them here.
constexpr EventOwner kEventOwners[] = {{1, 86},  {2, 87},  {3, 88},  {4, 89},  {5, 90},  {6, 91},
                                       {29, 92}, {30, 93}, {31, 94}, {32, 95}, {33, 96}};

void set_flag(GuestAddr c, uint32_t bit, bool on) {
  const uint32_t w = mem_read32(c + chr::kCharFlags);
  mem_write32(c + chr::kCharFlags, on ? w | bit : w & ~bit);
}

// Fields without an entry keep the zeros of the initialiser, so each early value below has to
// steer the switches by itself.
MotionFunctions read_fields(GuestAddr c) {
  MotionFunctions f{};
  f.m = cur_motion(c, 0);
  f.p = static_cast<int16_t>(mem_read16(track_s16(c, chr::kPrevMotion, 0)));
  f.frame = static_cast<int32_t>(mem_read32(track_s32(c, chr::kPlayPos, 0)));
  const GuestAddr e = f.m == kNoMotion ? 0 : checked_motion_entry(kWho, c, f.m);
  if (e == 0) {
    // With no motion or no table entry, posture -1 selects posture word 0, kind 3 selects kind
    // word 4, and function kind -1 matches neither window. Event kind -1 makes an owner's flag be
    // removed.
    f.posture = f.sub_kind = f.func_kind = f.event_kind = -1;
    f.kind = 3;
    return f;
  }
  auto s8 = [e](uint32_t field) { return static_cast<int8_t>(mem_read8(e + field)); };
  f.posture = s8(mi::kPosture);
  f.sub_kind = s8(mi::kSubKind);
  f.kind = s8(mi::kKind);
  f.func_kind = s8(mi::kFuncKind);
  f.event_kind = s8(mi::kEventKind);
  f.func_start = static_cast<int32_t>(mem_read32(e + mi::kFuncStart));
  f.func_end = static_cast<int32_t>(mem_read32(e + mi::kFuncEnd));
  f.attack_bits = mem_read32(e + mi::kAttackBits);
  f.attack_value = static_cast<int16_t>(mem_read16(e + mi::kAttackValue));
  return f;
}

// Word i of a game switch table (the caller has bounds-tested i).
GuestAddr switch_word(GuestAddr table, int32_t i) { return mem_read32(table + 4 * static_cast<uint32_t>(i)); }

void camera_stock() {
  const GuestAddr cam = Cam.addr(cam_record::kSceneCamera);
  iCamChangeFlag = 0;
  iCameraBank_Stock = static_cast<int16_t>(mem_read16(cam + cam_record::kBank));
  iCameraID_Stock = static_cast<int16_t>(mem_read16(cam + cam_record::kCameraNo));
}

void kind_switch(Ctx* ctx, GuestAddr c, const MotionFunctions& f) {
  // The cast lets one comparison reject both ends: kind -1 gives index 0 and is valid, kind -2
  // wraps to 0xFFFFFFFF and kind 19 gives 20, and both of those return with the collision bit as
  // it was.
  if (static_cast<uint32_t>(f.kind + 1) >= kKindWords) return;
  const GuestAddr word = switch_word(kKindTable, f.kind + 1);
  if (word == kKindSetNoCollision) {
    set_flag(c, kNoCollision, true);
  } else if (word == kKindCameraStock) {
    camera_stock();
    set_flag(c, kNoCollision, false);
  } else if (word == kKindClearNoCollision) {
    set_flag(c, kNoCollision, false);
  } else {
    // The table is game data, so a word other than the three known actions is passed on as a guest
    // call instead of being ignored.
    call_guest_from_data(ctx, word, "asCharacterMortionFunctionOperation");
  }
}

void posture_switch(Ctx* ctx, GuestAddr c, const MotionFunctions& f) {
  // Same bounds test as in kind_switch, here for 27 words: posture 25 is the last one with a word,
  // and posture 26 does nothing.
  if (static_cast<uint32_t>(f.posture + 1) >= kPostureWords) return;
  const GuestAddr word = switch_word(kPostureTable, f.posture + 1);
  if (word == kPostureUntouchable) {
    set_flag(c, kUntouchable, true);
  } else if (word != kPostureNothing) {
    call_guest_from_data(ctx, word, "asCharacterMortionFunctionOperation");
  }
}

// Copies part n's world position to its second position, for the attack test's first frame.
void copy_attack_part(int32_t bank, int32_t n, uint32_t attack) {
  const GuestAddr table = valid_bank(bank) ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  // A table outside the game's memory has no parts, as a missing one.
  if (!model_parts::header_present(table) || n < 0 ||
      n >= static_cast<int32_t>(mem_read16(table + model_parts::kPartCount))) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("%s: attack %u of bank %d names part %d, outside the bank's parts; no positions copied", kWho,
                 attack, bank, n);
    }
    return;
  }
  const GuestAddr part = model_parts::record(table, static_cast<uint32_t>(n));
  if (!game_record_present(part, model_parts::kRecordBytes)) return;  // a stray part table: nothing copied
  mh::copy_quad(part + model_part::kPrevWorldPos, part + model_part::kWorldPos);
}

void attack_window(Ctx* ctx, GuestAddr c, int32_t n, const MotionFunctions& f) {
  if (n == 0 && f.m == kMotionWaterAttack && MagicWaterCount.get() == 0) return;
  // A landed attack queues nothing more while this word is non-zero, even inside the window.
  if (mem_read32(c + chr::kAttackLanded) != 0) return;
  if (f.func_start > f.frame || f.frame > f.func_end) return;
  // The subtraction is done unsigned, so a play position near the lowest integer wraps instead of
  // overflowing a signed value.
  const int32_t prev = static_cast<int32_t>(static_cast<uint32_t>(f.frame) -
                                            static_cast<uint32_t>(gGlobalNextTicksInterval.get()));
  // True when the previous play position lay outside the window. With a window of 10 to 20 and an
  // interval of 5, position 10 came from 5 and is first, while 15 came from 10 and is not. On that
  // first frame the old part position may be stale, so it is levelled with the current one.
  const bool first = f.func_start > prev || f.func_end < prev;
  const int32_t bank = static_cast<int16_t>(mem_read16(c + chr::kShapeBank));
  const int32_t room = static_cast<int16_t>(mem_read16(c + chr::kSceneNo));
  for (uint32_t b = 0; b < 32; ++b) {
    // The bit's position is the attack number: bits 0x80000001 request attacks 0 and 31.
    if ((f.attack_bits & (1u << b)) == 0) continue;
    call_game_args(ctx, ssHitAddAttackRequest, n, b, 0, f.attack_value, -1, 1, f.m, room);
    if (first) {
      call_game_args(ctx, ssHit_GetMaxIDFromAtkID, bank, b);
      // The part number is the return value of the call just above, so no other guest call may
      // come between the two. It may be -1 or past the table, which copy_attack_part tests.
      copy_attack_part(bank, ctx->v0_s32(), b);
    }
    const uint8_t moth_bank = mem_read8(kMothInfo + moth_info::kBank);
    // The same attack is queued once more with the moth's bank in place of the character's room.
    if (moth_bank != 0) call_game_args(ctx, ssHitAddAttackRequest, n, b, 0, f.attack_value, -1, 1, f.m, moth_bank);
  }
}

void untouchable_window(Ctx* ctx, GuestAddr c, int32_t n, const MotionFunctions& f) {
  if (f.func_start > f.frame || f.frame > f.func_end) return;
  if (n == 0 && f.m >= kMotionWindowFirst && f.m <= kMotionWindowLast) {
    call_game_args(ctx, ssTrigGetVariable, kVariableWindow, 1, 0);
    const int32_t v = ctx->v0_s32();
    // In motions 53 to 56 the player is untouchable only while the variable is 0, 1 or 2.
    // Returning leaves the bit as the posture switch left it.
    if (v < 0 || v > 2) return;
  }
  set_flag(c, kUntouchable, true);
}

}  // namespace
}  // namespace player

using namespace player;

void asCharacterMortionFunctionOperation(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes) || mem_read32(c + chr::kMotionInfo) == 0) return;
  // Taken once, before any guest call, so the switches, windows and player's rules all judge the
  // same motion and frame even if a call changes the record.
  const MotionFunctions f = read_fields(c);
  const int32_t n = static_cast<int8_t>(mem_read8(c + chr::kSlotNo));

  mem_write8(c + chr::kFootBits, f.posture == kPostureFeet ? mem_read8(c + chr::kFootBits) | kFeetBits : 0);
  kind_switch(ctx, c, f);
  // This has to come before the posture switch and the window, since either may set the bit again
  // for this frame and neither clears it.
  set_flag(c, kUntouchable, false);
  if (n == 0) posture_switch(ctx, c, f);
  if (f.func_kind == kFuncAttack) attack_window(ctx, c, n, f);
  if (f.func_kind == kFuncUntouchable) untouchable_window(ctx, c, n, f);
  for (const EventOwner& owner : kEventOwners) {
    if (owner.chr != n) continue;
    // The flag is written in every call, so it also drops on the first call whose motion has
    // another event kind.
    call_game_args(ctx, f.event_kind == kEventKindFlag ? ssTrigRegisterEvent : ssTrigRemoveEvent, owner.event, 1, 0);
  }
  if (n == 0) player_motion_rules(ctx, c, f);
}

}  // namespace gm3::game
