// The posture handlers of the pulled, crawling, locked, panic, hiding, catwalk, stairway and
// bow postures, the postures whose handlers only decide, and the bow, water and catwalk checks
// that several handlers share.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/posture.h"
#include "game/collision/collision.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace player {
namespace {

namespace ho = hit_object;

// Wall direction as a 16-bit angle, 0 to 65535 for a full turn. hiding_decision writes it and
// hiding_keys reads it, so it must survive between the two calls.
inline constexpr GuestGlobal<int32_t> iRad_Behind{0x019449A8};
inline constexpr GuestGlobal<int32_t> iRadSet{0x019449AC};
// iBeforeTime and iNowTime bound the span of time covered by the latest step of
// asCatWalkEventOperation.
inline constexpr GuestGlobal<uint16_t> iNowTime{0x01944984};
inline constexpr GuestGlobal<uint16_t> iBeforeTime{0x01944988};
// iFeetMaxID follows the part under the character's feet, while iDisableMaxID holds the part
// switched off when a fall begins. They are kept apart because landing changes the first before
// the second is used.
inline constexpr GuestGlobal<int16_t> iFeetMaxID{0x019449B0};
inline constexpr GuestGlobal<int16_t> iDisableMaxID{0x019449B4};
// Height at which the current fall began; the landing branch subtracts the present height from it.
inline constexpr GuestGlobal<float> fFallStart{0x019449B8};
constexpr GuestAddr kCatWalkEventTime = 0x0193BAD8;  // 7 u16
constexpr GuestAddr kCatWalkFallSEName = 0x019374D0;
constexpr GuestAddr kYumiNumberFormat = 0x019374D8;
constexpr uint32_t kBossChainPoints = 256;
constexpr float kTwoPi = 6.28318548f;
constexpr uint32_t kPartEnableWord = 16;

int16_t motion0(GuestAddr c) { return cur_motion(c, 0); }
void req(Ctx* ctx, int32_t motion) { request_motion(ctx, kChange, motion); }
int32_t variable(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, 0);
  return ctx->v0_s32();
}
bool panicking() { return (mem_read8(kPanicInfoData + panic_info::kFlag) & panic_info::kPanicking) != 0; }

// Mode 0 of the mashing test with its four set-up values: its state.
int32_t mash(Ctx* ctx, int32_t limit, int32_t idle, int32_t spare, int32_t goal) {
  call_game_args(ctx, asRapidLeverChangeOperate, 0, limit, idle, spare, goal);
  return ctx->v0_s32();
}

// The hiding postures, which differ only in their motions and in the sense of action 23.
struct Hiding {
  // Motions in which the decision handler measures the wall direction anew.
  int16_t direction[3];
  // Motions that make the decision handler return 0. Only the first quiet_count entries count.
  int16_t quiet[6];
  uint32_t quiet_count;
  // The state of action 23 that keeps the posture: true means held, false means not held.
  bool keep_when_held;
  // leave is requested when the posture is given up; the others are chosen by the angle between
  // the character's facing and the wall.
  int16_t leave, base, positive, negative, facing;
};
constexpr Hiding kSitBehind{{156, 36, 37}, {156, 36, 37, 223, 224, 225}, 6, true, 225, 157, 159, 158, 223};
// The count of 4 keeps the two padding zeros out of the search; otherwise motion 0 would pass as
// quiet.
constexpr Hiding kBehind{{150, 31, 33}, {150, 31, 33, 222, 0, 0}, 4, false, 224, 151, 153, 152, 222};
constexpr uint32_t kActionHide = 23;

// Refreshes the wall angle when the current motion is one of the direction motions, then answers 0
// for a quiet motion and 1 for the rest. In other motions the earlier angle stays in force for
// hiding_keys.
void hiding_decision(Ctx* ctx, const Hiding& h) {
  const GuestAddr c = ctx->a0();
  const int16_t m = motion0(c);
  for (int16_t d : h.direction) {
    if (d != m) continue;
    call_game_args(ctx, asRadianByO, c + chr::kLastWallVec, 1);
    // Converts radians to 65536 units a turn and flips the sign. A quarter turn of 1.5708 gives
    // about -16384, which the mask below wraps to 49152.
    const float turns = ps2_div(mh::fmul(ctx->f(0), -65536.0f), kTwoPi);
    iRad_Behind = static_cast<int32_t>(static_cast<uint32_t>(ps2_float_to_int(turns)) & 0xFFFF);
    iRadSet = static_cast<int16_t>(mem_read16(c + chr::kLastWallPart));
    break;
  }
  bool quiet = false;
  for (uint32_t i = 0; i < h.quiet_count; ++i) quiet = quiet || h.quiet[i] == m;
  ctx->set_v0(quiet ? 0 : 1);
}

void hiding_keys(Ctx* ctx, const Hiding& h) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) return;  // no character to turn
  const PadInput in{ctx->a1()};
  bool keep = true;
  // Event 135 keeps the posture whatever the button does. Otherwise kSitBehind stays while action
  // 23 is held and kBehind stays while it is not.
  if (!global_event(ctx, 135)) keep = in.held(kActionHide) == h.keep_when_held;
  switch (in.move_state()) {
    case 0:
      req(ctx, keep ? h.base : h.leave);
      break;
    case 1:
      if (!keep) {
        req(ctx, h.leave);
        break;
      }
      call_game_args(ctx, asISubRotate16, mem_read32(c + chr::kFacing), iRad_Behind.get());
      {
        const int32_t d = ctx->v0_s32();
        // The bands are uneven at their edges: 16 to 32751 is positive, -16 to 15 is the facing
        // case, -32751 to -17 is negative, and anything nearer a half turn uses base.
        if (d >= 32752 || d <= -32752) req(ctx, h.base);
        else if (d >= 16) req(ctx, h.positive);
        else if (d >= -16) req(ctx, global_event(ctx, 102) ? h.base : h.facing);
        else req(ctx, h.negative);
      }
      break;
    default:
      break;
  }
  // Facing is snapped to the wall for every move state, even one that requests nothing. It has to
  // follow the subtraction above, which would otherwise compare the wall angle with itself.
  mem_write32(c + chr::kFacing, static_cast<uint32_t>(iRad_Behind.get()));
}

// Sets or clears bit 0 of the enable word of part `part` of the character's room bank.
void set_part_disabled(GuestAddr c, int32_t part, bool disabled) {
  const int32_t bank = static_cast<int16_t>(mem_read16(c + chr::kSceneNo));
  // Both indices are signed here and become unsigned below, so negative values must be turned away
  // first.
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount) || part < 0) {
    log_printf("asPIA0_KEY_TBL_CATWALK: part %d of bank %d has no record", part, bank);
    return;
  }
  const GuestAddr p = model_parts::record(pModelPartsHeader.get(static_cast<uint32_t>(bank)), static_cast<uint32_t>(part));
  if (!game_record_present(p, model_parts::kRecordBytes)) {
    log_printf("asPIA0_KEY_TBL_CATWALK: part %d of bank %d lies outside the game's memory", part, bank);
    return;
  }
  // Read, change and write back, so that the other bits of the word survive.
  const uint32_t w = mem_read32(p + kPartEnableWord);
  mem_write32(p + kPartEnableWord, disabled ? (w | 1) : (w & ~1u));
}

// The stairway's and the walks' turning motions by the floor facing dot.
int32_t stair_turn(float f, bool walk) {
  constexpr float kLimit = 0.300000012f;
  if (f > kLimit) return walk ? 23 : 22;
  if (f < -kLimit) return walk ? 20 : 19;
  return walk ? 18 : 32;
}

}  // namespace
}  // namespace player

using namespace player;

// ---- Postures whose handlers only decide -------------------------------------------------

void asPIA0_KEY_TBL_WATER(Ctx* ctx) { ctx->set_v0(0); }
void asPIA0_KEY_TBL_DOOR(Ctx* ctx) { ctx->set_v0(0); }
void asPIA0_KEY_TBL_GOUP1M(Ctx* ctx) { ctx->set_v0(0); }
void asPIA0_KEY_TBL_JUMPDOWN(Ctx* ctx) { ctx->set_v0(0); }
// These let the pass go on with the movement follow-up and leave the real choices, if the posture
// has any, to its key handler.
void asPIA0_KEY_TBL_LOCK(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_PMOVEEND(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_PSITGO(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_PSIT(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_PSTAND(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_KAIDAN(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_SITGONOUP(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_SITNOUP(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_HASHIGO(Ctx* ctx) { ctx->set_v0(1); }
void asPIA0_KEY_TBL_CATCH(Ctx* ctx) { ctx->set_v0(1); }
void asPIA1_KEY_TBL_PULLED(Ctx*) {}
void asPIA1_KEY_TBL_WATER(Ctx*) {}
void asPIA1_KEY_TBL_PMOVEEND(Ctx*) {}
void asPIA1_KEY_TBL_PSITGO(Ctx*) {}
void asPIA1_KEY_TBL_PSIT(Ctx*) {}
void asPIA1_KEY_TBL_DOOR(Ctx*) {}
void asPIA1_KEY_TBL_GOUP1M(Ctx*) {}
void asPIA1_KEY_TBL_JUMPDOWN(Ctx*) {}
void asPIA1_KEY_TBL_HASHIGO(Ctx*) {}
void asPIA1_KEY_TBL_CATCH(Ctx*) {}

// ---- Pulled, crawling, locked, panic --------------------------------------------------------

void asPIA0_KEY_TBL_PULLED(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) {  // no character to pull: the default 1
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, asChainLengthCheck, 1);
  const int32_t k = ctx->v0_s32();
  const int16_t m = motion0(c);
  if (m == 65 && k > 0) {
    const GuestAddr boss = pBossInfo.get();
    const GuestAddr points = boss == 0 ? 0 : mem_read32(boss + kBossChainPoints);
    // Without a boss record the count is 0, so the index test below fails before points is used.
    const uint32_t count = boss == 0 ? 0 : mem_read8(boss + 145);
    // k is above 0 here, so the unsigned cast keeps its value. The slot's address is tested before
    // the pointer in it is read.
    if (static_cast<uint32_t>(k) < count && mh::in_guest(points + 4 * static_cast<uint32_t>(k), 4)) {
      const mh::Vec p = mh::load_vec(mem_read32(points + 4 * static_cast<uint32_t>(k)));
      const mh::Vec pos = mh::load_vec(c + chr::kPos);
      // Mirrors the chain point through the character, so the aim lies directly away from it. With
      // the point at x 10 and the character at x 12, the aim is at x 14.
      const mh::Vec away = mh::add4(pos, mh::sub4(pos, p));
      mh::store_vec(c + chr::kAimPoint, away);
      mem_write_f32(c + chr::kAimMode, 1.0f);
      mem_write16(c + chr::kAimTurnSpeed, 109);
    }
  } else if (m == 3 && k == -1) {
    req(ctx, 8);
    // Integer 0 has the same bits as 0.0f, so this clears the float that the pulled branch sets to
    // 1.
    mem_write32(c + chr::kAimMode, 0);
  }
  ctx->set_v0(1);
}

void asPIA0_KEY_TBL_HAIHAI(Ctx* ctx) {
  PadInput{ctx->a1()}.set_turn_around(1);
  ctx->set_v0(1);
}

// The same behaviour under SITGO's name.
void asPIA0_KEY_TBL_SITGO(Ctx* ctx) { asPIA0_KEY_TBL_HAIHAI(ctx); }

void asPIA1_KEY_TBL_HAIHAI(Ctx* ctx) {
  const PadInput in{ctx->a1()};
  // Movement matters only in motion 48; the turn-around field then picks between the two motions
  // that leave it.
  if (in.move_state() == 1 && motion0(ctx->a0()) == 48) req(ctx, in.turn_around() == 0 ? 49 : 50);
}

// Each listed motion runs the mashing test with its own values, and a positive result moves on to
// the next motion named in the entry of the motion sampled at the start.
void asPIA1_KEY_TBL_LOCK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = motion0(c);
  const bool dying = static_cast<int32_t>(mem_read32(c + chr::kHp)) < 1;
  // Starting at 1 sends a motion without a case straight to its successor.
  int32_t r = 1;
  switch (m) {
    case 232:
      r = mash(ctx, 150, 10, 112, 50);
      if (dying) {
        call_game_args(ctx, asRapidLeverChangeOperate, 1, 0, 0, 0, 0);
        req(ctx, 123);
      }
      break;
    case 27: r = mash(ctx, 60, 10, 112, 10); break;
    case 215: {
      const uint32_t h = (key_mask(12) | key_mask(13) | key_mask(14) | key_mask(15)) & mem_read32(in.rec + pad_input::kHeld);
      r = mash(ctx, 60, 1, 192, 100);
      if (h != 0) {
        req(ctx, 217);
        // Holding one of the four actions already asked for 217; a zero here keeps the successor
        // motion from being requested after it.
        r = 0;
      }
      break;
    }
    case 175: r = mash(ctx, 90, 10, 112, 10); break;
    case 177: r = mash(ctx, 90, 10, 112, 15); break;
    case 167: r = mash(ctx, 90, 10, 112, 10); break;
    case 104:
      // Event 30 is looked at first and gives the short test. Without it, the long test applies
      // when event 154 is clear or the character has less than 1 hit point.
      if (global_event(ctx, 30)) r = mash(ctx, 60, 10, 112, 10);
      else if (!global_event(ctx, 154) || dying) r = mash(ctx, 30000, 1, 192, 100);
      else r = mash(ctx, 60, 10, 112, 10);
      // Written again on each pass in motion 104, whichever test was run.
      vsBossMuteki = 999999999;
      break;
    default:
      break;
  }
  if (r > 0) {
    // An entry of 0 means the motion has no usable record, and the current motion is then left to
    // run.
    const GuestAddr e = checked_motion_entry("asPIA1_KEY_TBL_LOCK", c, m);
    if (e != 0) req(ctx, static_cast<int16_t>(mem_read16(e + mi::kNextMotion)));
  }
}

void asPIA0_KEY_TBL_PRUN(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  ctx->set_v0(motion_byte("asPIA0_KEY_TBL_PRUN", c, motion0(c), mi::kEventKind) == 2 ? 2 : 1);
}

void asPIA1_KEY_TBL_PRUN(Ctx* ctx) {
  const PadInput in{ctx->a1()};
  // Other move states return before the panic operation is called, so it isn't run for them.
  if (in.move_state() != 0 && in.move_state() != 1) return;
  call_game_args(ctx, asPanicEventOperation, 3, 0);
  // The three motions requested here each have a mashing case in asPIA1_KEY_TBL_LOCK.
  switch (ctx->v0_s32()) {
    case 3: req(ctx, 177); break;
    case 2: req(ctx, 167); break;
    case 1: req(ctx, 175); break;
    default: break;
  }
}

void asPIA1_KEY_TBL_PSTAND(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const PadInput in{ctx->a1()};
  // Motion 137 ignores the stick. It gives way to 162 from play position 150 on, and only while
  // event 104 is clear.
  if (motion0(c) == 137) {
    if (!global_event(ctx, 104) && static_cast<int32_t>(mem_read32(c + chr::kPlayPos)) >= 150) req(ctx, 162);
    return;
  }
  if (in.move_state() == 1) {
    req(ctx, 164);
  } else if (in.move_state() == 0) {
    call_game_args(ctx, asPanicEventOperation, 2, 0);
    const int32_t e = ctx->v0_s32();
    // A result of 2 asks for nothing here, whereas the running posture answers it with 167.
    if (e == 3) req(ctx, 177);
    else if (e == 1) req(ctx, 175);
  }
}

void asPIA0_KEY_TBL_SITBEHIND(Ctx* ctx) { hiding_decision(ctx, kSitBehind); }
void asPIA1_KEY_TBL_SITBEHIND(Ctx* ctx) { hiding_keys(ctx, kSitBehind); }
void asPIA0_KEY_TBL_BEHIND(Ctx* ctx) { hiding_decision(ctx, kBehind); }
void asPIA1_KEY_TBL_BEHIND(Ctx* ctx) { hiding_keys(ctx, kBehind); }

// ---- Water run, bow draw, catwalk ---------------------------------------------------------

void asWater_Run_Check(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int16_t m = motion0(c);
  // The test against 81 keeps a second press from restarting the motion already under way. A
  // refusal leaves variable 52 and the counter alone, and the 0 returned lets item_gate report
  // failure.
  bool ok = variable(ctx, 7) == 6 && !panicking() && m != 81;
  if (ok) {
    call_game_args(ctx, ssTrigSetVariable, 52, 1, 1, 0);
    req(ctx, 81);
    MagicWaterCount = variable(ctx, 62);
  }
  ctx->set_v0(ok ? 1 : 0);
}

void asYumi_Run_Check(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  int32_t mode = ctx->s32(kA1);
  const int16_t m = motion0(c);
  bool ok = variable(ctx, 7) == 2 && !panicking();
  // This uses the caller's mode, so it must come before the override below. A call with mode 1 and
  // an empty first list word is refused even when variable 83 then turns the mode into 3.
  if (mode != 0 && mem_read32(kArrowList) == 0) ok = false;
  if (variable(ctx, 83) == 0) mode = 3;
  if (ok) {
    // The frame holds two text buffers of four bytes each at 0 and 4, terminators included, and
    // then the two pointers to them at 8 and 12. The call below receives the address of that
    // pointer pair.
    mh::Frame frame(ctx, 16);
    const GuestAddr first = frame.at(0), second = frame.at(4);
    call_game_args(ctx, sprintf, first, kYumiNumberFormat, 0);
    call_game_args(ctx, sprintf, second, kYumiNumberFormat, 4);
    mem_write32(frame.at(8), first);
    mem_write32(frame.at(12), second);
    call_game_args(ctx, ssXcmd_LockToTargChara, 2, frame.at(8),
                   static_cast<int32_t>(static_cast<int16_t>(mem_read16(character::record(0) + chr::kShapeBank))));
    // Mode 3 goes to 53. Otherwise a draw from motion 93 goes to 88 and from anywhere else to 86.
    req(ctx, mode == 3 ? 53 : m == 93 ? 88 : 86);
  }
  // Stored even when the draw is refused, and with the override applied. Both bow posture handlers
  // read it to choose the button they watch.
  iArrowType = mode;
  ctx->set_v0(ok ? 1 : 0);
}

// Op 0 resets the clock, op 1 advances it and op 2 asks whether an event is due, answering 1 if
// so. Ops 0 and 1 return 0.
void asCatWalkEventOperation(Ctx* ctx) {
  const int32_t op = ctx->s32(kA0);
  call_game(ctx, rndf);
  // Table entries with an index below k are passed over in op 2, so a k of 7 or more leaves just
  // the final time check.
  const uint32_t k = static_cast<uint32_t>(ps2_float_to_int(mh::fmul(ctx->f(0), 16.0f)));
  uint32_t result = 0;
  if (op == 0) {
    iNowTime = 0;
    iBeforeTime = 0;
  } else if (op == 1) {
    // The old end becomes the new start, so successive steps cover the time without gaps.
    iBeforeTime = iNowTime.get();
    iNowTime = static_cast<uint16_t>(iNowTime.get() + static_cast<uint16_t>(gGlobalNextTicksInterval.get()));
  } else if (op == 2) {
    const uint16_t before = iBeforeTime.get(), now = iNowTime.get();
    for (uint32_t i = 0; i < 7 && result == 0; ++i) {
      const uint16_t t = mem_read16(kCatWalkEventTime + 2 * i);
      // The start is excluded and the end included, so a time falls in one step only. Time 100
      // matches the step from 90 to 100 but not the one from 100 to 110.
      if (before < t && t <= now && i >= k) result = 1;
    }
    // The last entry ignores k: once the clock has reached it the answer is 1 until a reset.
    if (now >= mem_read16(kCatWalkEventTime + 12)) result = 1;
  }
  ctx->set_v0(result);
}

void asPIA0_KEY_TBL_CATWALK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  uint32_t d = 1;
  if (!game_record_present(c, chr::kBytes)) {  // no character: nothing falls, the default 1
    ctx->set_v0(d);
    return;
  }
  const GuestAddr floor = mem_read32(c + chr::kFloorContact);
  if (floor == 0) {
    // Limits the set-up to the start of the fall. Repeating it in motion 189 would move the start
    // height down with the character and play the sound again.
    if (motion0(c) != 189) {
      req(ctx, 189);
      fFallStart = mem_read_f32(c + chr::kPos + 4);
      // Remembered separately because the floor landed on overwrites iFeetMaxID before the
      // disabled part is switched back on.
      iDisableMaxID = iFeetMaxID.get();
      set_part_disabled(c, iDisableMaxID.get(), true);
      call_game_args(ctx, SSPlaySE, kCatWalkFallSEName, 63, 1);
    }
    d = 0;
  } else {
    iFeetMaxID = static_cast<int16_t>(mem_read16(floor + ho::kPartIndex));
    if (motion0(c) == 189) {
      set_part_disabled(c, iDisableMaxID.get(), false);
      const float h = mh::fsub(ps2_clamp(fFallStart.get()), ps2_clamp(mem_read_f32(c + chr::kPos + 4)));
      // A drop of 299 clears both part numbers, returns to motion 0 and leaves the result at 1. A
      // drop of 300 or more takes all hit points and returns 0.
      if (h < 300.0f) {
        iFeetMaxID = 0;
        iDisableMaxID = 0;
        req(ctx, 0);
      } else {
        mem_write32(c + chr::kHp, 0);
        req(ctx, 100);
        d = 0;
      }
    }
  }
  // The motion is read again after the branches above. Resetting the clock throughout 188 makes
  // the time to the next event count from the end of that motion.
  if (motion0(c) == 188) call_game_args(ctx, asCatWalkEventOperation, 0);
  ctx->set_v0(d);
}

void asPIA1_KEY_TBL_CATWALK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = motion0(c);
  if (m == 188) return;
  // Asked before the stick is read, so an event that is due wins over both walking and standing
  // still.
  call_game_args(ctx, asCatWalkEventOperation, 2);
  if (ctx->v0() == 1) {
    req(ctx, 188);
  } else if (in.move_state() == 1) {
    if (m == 184) req(ctx, 185);
  } else if (in.move_state() == 0) {
    // Stopping from 185 or 186 goes through 187; from any other motion it goes to 184.
    req(ctx, m == 185 || m == 186 ? 187 : 184);
  }
}

void asPIA1_KEY_TBL_KAIDAN(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const PadInput in{ctx->a1()};
  if (item_gate(ctx, c, in)) return;
  if (in.move_state() == 0) {
    req(ctx, 161);
  } else if (in.move_state() == 1) {
    const bool walk = in.held(kActionWalk);
    // With bit 0 of the floor flags clear, the plain walk or run is cross-faded in. With it set,
    // the floor facing dot chooses the motion.
    if ((mem_read8(c + chr::kFloorFlags) & 1) == 0) {
      request_motion(ctx, kCrossFade, walk ? 2 : 5);
    } else {
      req(ctx, stair_turn(ps2_clamp(mem_read_f32(c + chr::kFloorFacingDot)), walk));
    }
  }
}

void asPIA1_KEY_TBL_YUMI(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const PadInput in{ctx->a1()};
  // Arrow type 0 is tied to action A and every other type to action B, matching the modes that
  // asYumi_Run_Check stores.
  const bool bow_key = in.held(iArrowType.get() != 0 ? kActionBowB : kActionBowA);
  switch (motion0(c)) {
    case 54:
      if (!in.held(kActionBowB) && !in.held(kActionBowA)) {
        call_game(ctx, asGetTheArrowRad);
        if (ctx->f(0) >= 0.5f) req(ctx, 55);
      }
      break;
    case 93:
      // The check makes its own motion request, 88 when coming from 93 with mode 0 or 1 in force,
      // so nothing more is asked for here.
      if (in.pressed(kActionBowA)) call_game_args(ctx, asYumi_Run_Check, c, 0);
      else if (in.pressed(kActionBowB)) call_game_args(ctx, asYumi_Run_Check, c, 1);
      break;
    case 87: {
      const GuestAddr e = checked_motion_entry("asPIA1_KEY_TBL_YUMI", character::record(0), 54);
      if (variable(ctx, 83) == 0) {
        // The blend length of motion 54 is put in its table entry before the motion is requested.
        // The other branch sets it to 0 while variable 83 is nonzero.
        if (e != 0) mem_write16(e + mi::kBlendIn, 300);
        req(ctx, 54);
      } else {
        if (e != 0) mem_write16(e + mi::kBlendIn, 0);
        if (!bow_key) req(ctx, 93);
      }
      break;
    }
    case 86:
      if (!bow_key) req(ctx, 0);
      break;
    default:
      break;
  }
}

}  // namespace gm3::game
