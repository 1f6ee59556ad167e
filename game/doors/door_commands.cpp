// The door module's small script commands: the caption flag between the saved bonus flags and
// an event flag, the delay in time or frames, the wait while a comparison holds, and the change
// of a character's room and scene bank.
#include <cstdint>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

constexpr uint32_t kCaptionBit = 2;  // OMAKE_FLAG bit 1
constexpr int32_t kTypeBank = 0, kTypeGlobal = 1, kTypeNumber = 2;

// The value type of a text, or `fallback` for a first character outside the table.
int32_t value_type(Ctx* ctx, GuestAddr text, int32_t fallback) {
  ctx->set_v0(static_cast<uint32_t>(fallback));
  call_game_args(ctx, tkXcmd_GetValueType, text);
  return ctx->s32(kV0);
}

// DIVU as the console does it: a zero divisor gives all ones.
uint32_t divu(uint32_t a, uint32_t b) { return b == 0 ? 0xFFFFFFFFu : a / b; }

// The texts of a command, a text past the count reading as an empty one.
struct Texts {
  const XcmdArgs& args;
  GuestAddr empty;
  GuestAddr at(uint32_t i) const { return static_cast<int32_t>(i) < args.count() ? args.text(i) : empty; }
};

}  // namespace

// tkXcmd_GetValueType(text) -> 0 ('0' 't' 'T'), 1 ('1' 'g' 'G') or 2 ('2' 'n' 'N') by its first
// character. Any other character gives no result of its own: v0 keeps what the caller left in
// it, and each caller sets that to what the type falls back to.
void tkXcmd_GetValueType(Ctx* ctx) {
  switch (mem_read8(ctx->a0())) {
    case '0': case 't': case 'T': ctx->set_v0(kTypeBank); break;
    case '1': case 'g': case 'G': ctx->set_v0(kTypeGlobal); break;
    case '2': case 'n': case 'N': ctx->set_v0(kTypeNumber); break;
    default: break;
  }
}

// tkXcmd_CaptionFlag(flag, scope type[, direction]) -> 1: the caption bit of OMAKE_FLAG loaded
// into the event flag or stored from it
void tkXcmd_CaptionFlag(Ctx* ctx) {
  const XcmdArgs args(ctx);
  bool store = false;
  if (args.count() == 3) {
    const uint8_t c = mem_read8(args.text(2));
    if (c == 's' || c == 'S' || c == '1') store = true;
    else if (c != 'g' && c != 'G' && c != '0') {
      ctx->set_v0(1);
      return;
    }
  } else if (args.count() != 2) {
    ctx->set_v0(1);
    return;
  }
  const int32_t flag = args.number(0);
  const int32_t scope = value_type(ctx, args.text(1), flag);  // an unknown type: the flag number
  if (store) {
    call_game_args(ctx, ssTrigCheckEvent, flag, scope, args.bank());
    const uint32_t word = OMAKE_FLAG.get();
    OMAKE_FLAG = ctx->v0() != 0 ? word | kCaptionBit : word & ~kCaptionBit;
  } else {
    call_game_args(ctx, (OMAKE_FLAG.get() & kCaptionBit) != 0 ? ssTrigRegisterEvent : ssTrigRemoveEvent, flag, scope,
                   args.bank());
  }
  ctx->set_v0(1);
}

// wideXcmd_Delay(value, type, unit) -> 1 once the delay (unit '0': ticks x 1000 / speed; else
// frames) has run out on the running command list's wait cell
void wideXcmd_Delay(Ctx* ctx) {
  const XcmdArgs args(ctx);
  GuestStackFrame frame(ctx, 16);
  mem_write8(frame.at(8), 0);
  const Texts texts{args, frame.at(8)};
  call_game_args(ctx, ssTrigGetCurActInfo, frame.at(0));
  const int32_t mode = static_cast<int32_t>(mem_read32(frame.at(0)));
  const uint32_t actor = mem_read16(frame.at(4));
  const int32_t bank = static_cast<int16_t>(mem_read16(frame.at(6)));
  // Mended: only a running actor's list has a cell, and only in the game's memory; anything
  // else ends the delay.
  const bool bank_ok = bank >= 0 && bank < static_cast<int32_t>(kBankCount);
  const GuestAddr work = bank_ok ? ActWork.get(static_cast<uint32_t>(bank)) : 0;
  const uint32_t actors = bank_ok ? mem_read16(trig_work_of(static_cast<uint32_t>(bank)) + trig_work::kNumActors) : 0;
  const GuestAddr cell = work + actor_work::kBytes * actor +
                         (mode == 1 ? actor_work::kActivate : actor_work::kDeactivate) + act_cmd_state::kWaitCell;
  if ((mode != 1 && mode != 2) || actor >= actors || !game_record_present(cell, 4)) {
    door_guard_log(DoorGuard::kDelayCell, "wideXcmd_Delay: no running actor's command list to wait in; the delay ends");
    ctx->set_v0(1);
    return;
  }
  const int32_t type = value_type(ctx, texts.at(1), kTypeGlobal);  // an unknown type: a global variable
  call_game_args(ctx, atoi, texts.at(0));
  int32_t value = ctx->s32(kV0);
  if (type != kTypeNumber) {
    call_game_args(ctx, ssTrigGetVariable, static_cast<uint32_t>(value) & 0xFFFFu, type, args.bank());
    value = ctx->s32(kV0);
  }
  if (mem_read8(texts.at(2)) == '0') {
    call_game_args(ctx, ssTrigWaitByAnimFrame, cell, divu(static_cast<uint32_t>(value) * 1000u, anim_play_slow.get()));
    return;
  }
  // The frames counted so far (a negative cell as none), plus this one, as an unsigned count.
  const int32_t held = static_cast<int32_t>(mem_read32(cell));
  const uint32_t c = static_cast<uint32_t>(held < 0 ? 0 : held) + 1u;
  if (static_cast<uint32_t>(value) < c) {
    mem_write32(cell, 0xFFFFFFFFu);
    ctx->set_v0(1);
    return;
  }
  mem_write32(cell, c);
  ctx->set_v0(0);
}

// tkXcmdS_WaitUntil_Value(texts of a value and its type, bank) -> a variable, a flag (0 or 1) or
// the number itself
void tkXcmdS_WaitUntil_Value(Ctx* ctx) {
  const GuestAddr pair = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const GuestAddr type = mem_read32(pair + 4);
  enum { kNumber, kVariable, kFlag } kind = kNumber;
  int32_t scope = 1;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint8_t c = mem_read8(type + i);
    if (c == 0) break;
    if (c == 'v' || c == 'V') kind = kVariable;
    else if (c == 'f' || c == 'F') kind = kFlag;
    else if (c == 'g' || c == 'G') scope = 1;
    else if (c == 't' || c == 'T') scope = 0;
    else if (c == 'n' || c == 'N') {
      kind = kNumber;
      break;
    }
  }
  call_game_args(ctx, atoi, mem_read32(pair));
  const int32_t value = ctx->s32(kV0);
  if (kind == kVariable) {
    call_game_args(ctx, ssTrigGetVariable, static_cast<uint32_t>(value) & 0xFFFFu, scope, bank);
  } else if (kind == kFlag) {
    call_game_args(ctx, ssTrigCheckEvent, value, scope, bank);
    ctx->set_v0(ctx->v0() != 0 ? 1 : 0);
  } else {
    ctx->set_v0(static_cast<uint32_t>(value));
  }
}

// tkXcmdS_WaitUntil(argc, argv, bank) -> 0 while "A op B" holds, else 1
void tkXcmdS_WaitUntil(Ctx* ctx) {
  const XcmdArgs args(ctx);
  GuestStackFrame frame(ctx, 32);
  const GuestAddr pairs = frame.at(0), empty = frame.at(16);
  mem_write8(empty, 0);
  const Texts texts{args, empty};
  const uint32_t order[4] = {0, 1, 3, 4};
  for (uint32_t i = 0; i < 4; ++i) mem_write32(pairs + 4 * i, texts.at(order[i]));
  call_game_args(ctx, tkXcmdS_WaitUntil_Value, pairs, args.bank());
  const int32_t a = ctx->s32(kV0);
  call_game_args(ctx, tkXcmdS_WaitUntil_Value, pairs + 8, args.bank());
  const int32_t b = ctx->s32(kV0);
  const GuestAddr op = texts.at(2);
  uint32_t bits = 0, read = 0;
  for (; read < 2; ++read) {
    const uint8_t c = mem_read8(op + read);
    if (c == 0) break;
    bits |= c == '=' ? 1u : c == '!' ? 2u : c == '<' ? 4u : c == '>' ? 8u : 0u;
  }
  bool holds;
  switch (bits) {
    case 8: holds = a > b; break;
    case 4: holds = a < b; break;
    case 9: holds = a >= b; break;
    case 5: holds = a <= b; break;
    case 3: holds = a != b; break;
    case 1: holds = a == b; break;
    default:  // no comparison formed: the number of operator characters read
      ctx->set_v0(read);
      return;
  }
  ctx->set_v0(holds ? 0 : 1);
}

// tkXcmd_WaitUntil(A, type A, operator, B, type B) -> tkXcmdS_WaitUntil
void tkXcmd_WaitUntil(Ctx* ctx) { call_game(ctx, tkXcmdS_WaitUntil); }

// tkXcmd_CharSceneChange(character[, room[, bank]]) -> 1: the character's room key and scene bank
void tkXcmd_CharSceneChange(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = static_cast<int16_t>(args.number(0));
  const int32_t count = args.count();
  if (count < 1 || count > 3) {
    ctx->set_v0(1);
    return;
  }
  // Mended: an index outside the character records writes nothing.
  if (c < 0 || c >= static_cast<int32_t>(character::kCount)) {
    door_guard_log(DoorGuard::kSceneCharacter, "tkXcmd_CharSceneChange: the character index names no record; nothing is changed");
    ctx->set_v0(1);
    return;
  }
  const GuestAddr chr = character_record(c);
  uint64_t key = 0;
  int16_t bank = -1;
  if (count >= 2) {
    call_game_args(ctx, ahGetHash, args.text(1));
    key = ctx->r64(kV0);
    mem_write64(chr + character::kRoomKey, key);
    if (count == 3) {
      bank = static_cast<int16_t>(args.number(2));
    } else {
      ctx->set_r64(kA0, key);
      call_game(ctx, tkBri_DoorDraw_GetBnkId);
      bank = static_cast<int16_t>(ctx->v0());
    }
  } else {
    mem_write64(chr + character::kRoomKey, 0);
  }
  mem_write16(chr + character::kSceneNo, static_cast<uint16_t>(bank));
  ctx->set_v0(1);
}

// tkXcmd_AiSoundPosition() -> 1; does nothing
void tkXcmd_AiSoundPosition(Ctx* ctx) { guest_return_one(ctx); }

}  // namespace gm3::game
