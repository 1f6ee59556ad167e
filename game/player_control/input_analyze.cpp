// Three steps of a character's frame: the player's input pass through the posture handler
// tables, the motion adder (motions scheduled by the current motion, and the eye blinks of
// three characters) and the auto aiming.
#include <array>
#include <cstdint>

#include "game/animation/animation.h"
#include "game/collision/collision.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/posture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace player {
namespace {

namespace ho = hit_object;

// The posture handler tables (game data): decision, key and pad mover per motion kind.
constexpr GuestAddr kDecisionTable = 0x0193BAF0;  // asPIA0, 28 words by PostureCode
constexpr GuestAddr kKeyTable = 0x0193BB60;       // asPIA1, 28 words
constexpr GuestAddr kMoverTable = 0x0193BBD0;     // asPIAK, 19 words by motion kind
constexpr int32_t kPostures = 28, kMotionKinds = 19;
constexpr uint32_t kKindSwitchEntries = 20;  // the kind switch's tables, index kind + 1

constexpr int32_t kEventNoPadMove = 145;
constexpr int8_t kSubKindCrouch = 1;

LogOnce logged_posture, logged_kind, logged_case, logged_no_handler;


// What a kind-switch table word selects; kUnknown for a word that is none of the cases.
enum class Step { kClearPad, kSecondTable, kClearMove, kPadMover, kUnknown };
Step kind_case(GuestAddr word) {
  const std::array<GuestAddr, 4>& cases = kind_switch().cases;
  for (uint32_t i = 0; i < cases.size(); ++i) {
    if (cases[i] != 0 && cases[i] == word) return static_cast<Step>(i);
  }
  if (logged_case.first()) {
    log_printf("asPlayerInputAnalyze: kind switch word %08X is none of the known cases; no pad mover", word);
  }
  return Step::kUnknown;
}

// Calls the handler of table entry i (the table's words are game data). A word of 0 names no
// code (the console would jump into the kernel's memory): that step is left out, said once.
void call_handler(Ctx* ctx, GuestAddr table, int32_t i, GuestAddr c, GuestAddr rec) {
  const GuestAddr handler = mem_read32(table + 4 * static_cast<uint32_t>(i));
  if (handler == 0) {
    if (logged_no_handler.first()) {
      log_printf("asPlayerInputAnalyze: the handler table at %08X has a 0 word at entry %d; that step is left out",
                 table, i);
    }
    return;
  }
  ctx->set_a0(c);
  ctx->set_a1(rec);
  call_guest_from_data(ctx, handler, "asPlayerInputAnalyze");
}

bool posture_in_range(int32_t p) {
  if (p >= 0 && p < kPostures) return true;
  if (logged_posture.first()) {
    log_printf("asPlayerInputAnalyze: posture %d has no handler (0..%d)", p, kPostures - 1);
  }
  return false;
}

// The last wall and floor contacts, kept for the hiding handlers.
void snapshot_contacts(GuestAddr c) {
  const GuestAddr wall = mem_read32(c + chr::kWallContact);
  if (wall != 0) {
    mh::copy_quad(c + chr::kLastWallPos, c + chr::kPos);
    mem_write32(c + chr::kLastWallRotY, mem_read32(c + chr::kFacing));
    mh::copy_quad(c + chr::kLastWallVec, wall + ho::kWorldNormal);
    mem_write32(c + chr::kLastWallAttr, mem_read32(wall + ho::kFlags));
    mem_write16(c + chr::kLastWallPart, mem_read16(wall + ho::kPartIndex));
  } else {
    mem_write16(c + chr::kLastWallPart, 0xFFFF);
  }
  const GuestAddr floor = mem_read32(c + chr::kFloorContact);
  if (floor != 0) {
    mh::copy_quad(c + chr::kLastFloorVec, floor + ho::kWorldNormal);
    mem_write32(c + chr::kLastFloorAttr, mem_read32(floor + ho::kFlags));
    mem_write16(c + chr::kLastFloorPart, mem_read16(floor + ho::kPartIndex));
  } else {
    mem_write16(c + chr::kLastFloorPart, 0xFFFF);
  }
}

// ---- Motion adder data ----
inline constexpr GuestGlobal<int32_t> EyeType{0x019449BC};
inline constexpr GuestGlobal<int32_t> EyeTicks{0x019449C0};

struct EyeSet {
  int32_t chr_no;
  int16_t first, second;
};
constexpr EyeSet kEyeSets[3] = {{0, 66, 67}, {28, 259, 260}, {13, 3, 4}};

// The scheduled motion of one track: the first entry not later than the track's position.
void scheduled_motion(Ctx* ctx, GuestAddr c, GuestAddr list, uint32_t track) {
  const int32_t at = static_cast<int32_t>(mem_read32(track_s32(c, chr::kPlayPos, track)));
  // A schedule has no count: it ends at a negative frame word, or where it leaves guest memory;
  // once the frame's share is spent it ends where it stands, no motion changed.
  for (uint32_t i = 0; work_take(kScheduleEntryUnits, "asMotionAdderByNowMotion"); ++i) {
    const GuestAddr e = list + 8 * i;
    if (!mh::in_guest(e, 8)) {
      log_printf("asMotionAdderByNowMotion: schedule %08X runs out of guest memory", list);
      return;
    }
    const int32_t frame = static_cast<int32_t>(mem_read32(e));
    if (frame < 0) return;
    if (frame > at) continue;
    const int16_t motion = static_cast<int16_t>(mem_read16(e + 6));
    const int16_t playing = cur_motion(c, track);
    const int16_t last = static_cast<int16_t>(mem_read16(track_s16(c, chr::kPrevMotion, track)));
    if (motion == playing || (playing == kNoMotion && motion == last)) return;
    call_game_args(ctx, asCharacterMortionChangeRequest, 0, static_cast<int32_t>(kChange), motion);
    const GuestAddr rec = checked_motion_entry("asMotionAdderByNowMotion", c, motion);
    if (rec != 0) mem_write16(rec + mi::kBlendIn, mem_read16(e + 4));
    return;
  }
}

bool bank_named(Ctx* ctx, int32_t bank, GuestAddr name) {
  call_game_args(ctx, strcmp, bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kName, name);
  return ctx->v0() == 0;
}

}  // namespace

}  // namespace player

using namespace player;

void asPlayerInputAnalyze(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) return;  // no character record: no input to analyse
  mh::Frame frame(ctx, pad_input::kBytes);
  const GuestAddr rec = frame.at(0);
  mem_write16(rec + pad_input::kZero, 0);
  if (static_cast<int32_t>(mem_read32(c + chr::kScriptMotion)) != -1) return;
  const int32_t posture = static_cast<int8_t>(mem_read8(c + chr::kPostureCode));
  if (posture == -1) {
    call_game_args(ctx, PlayerControlUpdate2, 1);
    return;
  }
  call_game_args(ctx, PlayerControlUpdate2, 0);

  const int16_t m = cur_motion(c, 0);
  int32_t kind = -1, sub = -1;
  if (m != kNoMotion) {
    const GuestAddr e = checked_motion_entry("asPlayerInputAnalyze", c, m);
    if (e != 0) {
      kind = static_cast<int8_t>(mem_read8(e + mi::kKind));
      sub = static_cast<int8_t>(mem_read8(e + mi::kSubKind));
    }
  }
  if (kind == 0 || kind == 4 || kind == 7 || kind == 10 || kind == 13 || posture == 16 || posture == 17) {
    snapshot_contacts(c);
  }

  mem_write32(rec + pad_input::kHeld, mem_read32(kPadCntButton));
  mem_write32(rec + pad_input::kPressed, mem_read32(kPadTrgButton));
  mem_write16(rec + pad_input::kMoveState, 0);
  mem_write16(rec + pad_input::kTurnAround, 0);
  if (!posture_in_range(posture)) return;
  call_handler(ctx, kDecisionTable, posture, c, rec);
  const int32_t decision = ctx->v0_s32();
  call_game(ctx, asCharacterKeyEnable);
  if (ctx->v0() == 0 || decision == 0) return;

  if (decision == 2) {
    mem_write16(rec + pad_input::kMoveState, 0);
  } else if (decision == 1 && static_cast<uint32_t>(kind + 1) < kKindSwitchEntries) {
    Step step = kind_case(mem_read32(kind_switch().first_table + 4 * static_cast<uint32_t>(kind + 1)));
    if (step == Step::kClearPad) {
      mem_write32(rec + pad_input::kHeld, 0);
      mem_write32(rec + pad_input::kPressed, 0);
    }
    if (step == Step::kClearPad || step == Step::kSecondTable) {
      step = kind_case(mem_read32(kind_switch().second_table + 4 * static_cast<uint32_t>(kind + 1)));
      if (step != Step::kClearMove && step != Step::kPadMover) step = Step::kUnknown;
    }
    if (step == Step::kClearMove) {
      mem_write16(rec + pad_input::kMoveState, 0);
    } else if (step == Step::kPadMover) {
      const bool light = (mem_read8(character::record(0) + chr::kFloorFlags) & 1) != 0;
      if ((light && sub == kSubKindCrouch) || global_event(ctx, kEventNoPadMove)) {
        mem_write16(rec + pad_input::kMoveState, 0);
      } else if (kind >= 0 && kind < kMotionKinds) {
        call_handler(ctx, kMoverTable, kind, c, rec);
      } else if (logged_kind.first()) {
        log_printf("asPlayerInputAnalyze: motion kind %d has no pad mover", kind);
      }
    }
  }

  const int32_t now = static_cast<int8_t>(mem_read8(c + chr::kPostureCode));
  if (posture_in_range(now)) call_handler(ctx, kKeyTable, now, c, rec);
}

void asMotionAdderByNowMotion(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) return;  // no character record
  const int32_t n = static_cast<int8_t>(mem_read8(c + chr::kSlotNo));
  const int16_t m = cur_motion(c, 0);
  if (n == 0 && m >= 0 && m < kScheduledMotions) {
    const GuestAddr lists = kMotionSchedules + 8 * static_cast<uint32_t>(m);
    scheduled_motion(ctx, c, mem_read32(lists), 2);
    scheduled_motion(ctx, c, mem_read32(lists + 4), 3);
  }

  const int32_t bank = static_cast<int16_t>(mem_read16(c + chr::kShapeBank));
  if (bank < 0) return;
  if (bank >= static_cast<int32_t>(kBankCount)) {
    log_printf("asMotionAdderByNowMotion: character %d names bank %d", n, bank);
    return;
  }
  int32_t group = -1;
  for (int32_t g = 0; g < 3 && group < 0; ++g) {
    if (n != kEyeSets[g].chr_no) continue;
    if (!bank_named(ctx, bank, kEyeBankNames[g])) return;
    if (g == 0 && static_cast<int32_t>(mem_read32(c + chr::kHp)) < 1) return;
    group = g;
  }
  if (group < 0) return;
  const EyeSet& eyes = kEyeSets[group];
  if (group == 2 && (m == 1 || m == 7)) {
    call_game_args(ctx, asCharacterMortionChangeRequest, n, static_cast<int32_t>(kStop), eyes.first);
    call_game_args(ctx, asCharacterMortionChangeRequest, n, static_cast<int32_t>(kStop), eyes.second);
    return;
  }

  const uint32_t type = static_cast<uint32_t>(EyeType.get());
  if (type >= kEyeScheduleCount) {
    log_printf("asMotionAdderByNowMotion: eye schedule %d outside 0..2", EyeType.get());
    return;
  }
  const GuestAddr list = mem_read32(kEyeSchedules + 4 * type);
  const int32_t ticks = EyeTicks.get();
  int32_t end_start = 0;  // the start word the walk stopped on
  // An eye schedule has no count: it ends at a negative start word, or where it leaves guest
  // memory, or where the frame's share is spent (no blink changed).
  for (uint32_t i = 0; work_take(kScheduleEntryUnits, "asMotionAdderByNowMotion"); ++i) {
    const GuestAddr e = list + 8 * i;
    if (!mh::in_guest(e, 8)) {
      log_printf("asMotionAdderByNowMotion: eye schedule %08X runs out of guest memory", list);
      break;
    }
    const int32_t start = static_cast<int32_t>(mem_read32(e));
    if (start < 0) {
      end_start = start;
      break;
    }
    if (start <= ticks && ticks < static_cast<int16_t>(mem_read16(e + 4))) {
      const int16_t slot = static_cast<int16_t>(mem_read16(e + 6));
      if (slot != -1) {
        const int16_t motion = slot == 0 ? eyes.first : eyes.second;
        if (cur_motion(c, 4) != motion) call_game_args(ctx, asCharacterMortionChangeRequest, n, static_cast<int32_t>(kChange), motion);
      }
      break;
    }
  }
  const int32_t interval = gGlobalNextTicksInterval.get();
  if (interval > 0) EyeTicks = static_cast<int32_t>(static_cast<uint32_t>(EyeTicks.get()) + static_cast<uint32_t>(interval));
  if (end_start == -1) {
    EyeTicks = 0;
    call_game_args(ctx, tnRand, 3);
    EyeType = ctx->v0_s32();
    call_game_args(ctx, asCharacterMortionChangeRequest, n, static_cast<int32_t>(kChange), eyes.first);
  }
}

void asCharacterAutoAiming(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) return;  // no character record
  const float mode = ps2_clamp(bits_float(mem_read32(c + chr::kAimMode)));
  const bool at_point = mode == 1.0f;
  const int32_t part_no = static_cast<int32_t>(mem_read32(c + chr::kAimPartNo));
  if (part_no == 0 && !at_point) return;
  uint32_t o = 0;
  const int16_t m = cur_motion(c, 0);
  if (m != kNoMotion) {
    const GuestAddr e = checked_motion_entry("asCharacterAutoAiming", c, m);
    const int8_t kind = e == 0 ? -1 : static_cast<int8_t>(mem_read8(e + mi::kKind));
    if (kind >= 15 && kind <= 18) o = 0x8000;
  }
  GuestAddr target_at = c + chr::kAimPoint;
  if (!at_point) {
    const uint32_t bank = mem_read16(c + chr::kAimBankNo);
    if (bank >= kBankCount) {
      log_printf("asCharacterAutoAiming: bank %u outside 0..%u", bank, kBankCount - 1);
      return;
    }
    // A part its bank's table does not hold in the game's memory is no target: no aim is taken.
    const GuestAddr part = model_parts::record_present(pModelPartsHeader.get(bank), static_cast<uint32_t>(part_no));
    if (part == 0) {
      static LogOnce said;
      log_once(said, "asCharacterAutoAiming: part %d of bank %u is not in the game's memory; no aim taken", part_no,
               bank);
      return;
    }
    target_at = part + model_part::kWorldPos;
  }
  mem_write32(c + chr::kFacing, mem_read32(c + chr::kFacing) + o);
  const mh::Vec p = mh::load_vec(target_at), pos = mh::load_vec(c + chr::kPos);
  mh::Frame frame(ctx, 16);
  mh::store_vec(frame.at(0), {mh::fsub(p.x, pos.x), mh::fsub(p.y, pos.y), mh::fsub(p.z, pos.z), p.w});
  call_game_args(ctx, asRadianByO, frame.at(0), 1);
  const float turns = ps2_div(mh::fmul(ctx->f(0), 65536.0f), 6.2831855f);
  const int32_t target = -static_cast<int32_t>(static_cast<uint32_t>(ps2_float_to_int(turns)) & 0xFFFF);
  const uint32_t rot_y = mem_read32(c + chr::kFacing);
  call_game_args(ctx, asISubRotate16, target, rot_y);
  const int32_t diff = ctx->v0_s32();
  const int32_t step = wrap_mul(static_cast<int32_t>(mem_read16(c + chr::kAimTurnSpeed)), gGlobalNextTicksInterval.get());
  uint32_t turned;
  if (wrap_neg(step) < diff && diff < step) turned = static_cast<uint32_t>(target);
  else if (diff < 0) turned = rot_y - static_cast<uint32_t>(step);
  else turned = rot_y + static_cast<uint32_t>(step);
  mem_write32(c + chr::kFacing, turned - o);
}

}  // namespace gm3::game
