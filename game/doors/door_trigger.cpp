// The door trigger command: the character set-up form, the reset of the door data, and the
// door actor dispatch that finds the scene head and the door record of a door action and hands
// the action to its set-up routine or procedure.
#include <cstdint>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

LogOnceSet g_said;

constexpr float kPercent = 100.0f;

// atoff(text) x 100 in single precision, truncated to an integer: the monsters' signed
// conversion, or the unsigned one of the player's speeds.
int32_t percent_signed(float f) { return ps2_float_to_int(ps2_clamp(f * kPercent)); }
uint32_t percent_unsigned(float f) { return ps2_float_to_uint(ps2_clamp(f * kPercent)); }

uint32_t room_key_of_bank_row(Ctx* ctx, uint32_t bank) {
  call_game_args(ctx, GetRoomName_file, bank_info::row(bank) + bank_info::kName);
  return ctx->v0();
}

int16_t head_bank(GuestAddr head) { return static_cast<int16_t>(mem_read16(head + door_head::kBank)); }

void free_head(GuestAddr head) {
  mem_write32(head + door_head::kRoomKey, 0);
  mem_write16(head + door_head::kBank, 0xFFFF);
  mem_write8(head + door_head::kFirst, kDoorNone);
  mem_write8(head + door_head::kLast, kDoorNone);
  mem_write8(head + door_head::kCount, 0);
}

// A record index taken from a chain or the free chain; false (logged) past the pool.
bool record_index_ok(uint32_t r) {
  if (r < door_record::kRecords) return true;
  door_guard_log(DoorGuard::kBadIndex, "door data: a chain names a record past the pool of 32; the walk stops");
  return false;
}

// Gives every record of the head's chain back to the front of the free chain.
void reclaim_head(GuestAddr head) {
  const GuestAddr top = DTrgPraDorTop.addr();
  // bound: a fixed table's size (the pool of 32 door records)
  for (uint32_t steps = 0;; ++steps) {
    const uint32_t r = mem_read8(head + door_head::kFirst);
    if (r == kDoorNone) break;
    if (steps >= door_record::kRecords) {
      door_guard_log(DoorGuard::kLongChain, "door data: a scene chain longer than 32 records; the walk stops");
      break;
    }
    if (!record_index_ok(r)) break;
    const GuestAddr rec = door_record_at(r);
    mem_write16(rec + door_record::kFlags, 0);
    mem_write8(rec + door_record::kDoor, kDoorNone);
    mem_write8(head + door_head::kFirst, mem_read8(rec + door_record::kNext));
    mem_write8(rec + door_record::kNext, mem_read8(top));
    mem_write8(head + door_head::kCount, static_cast<uint8_t>(mem_read8(head + door_head::kCount) - 1u));
    mem_write8(top, static_cast<uint8_t>(r));
  }
  free_head(head);
}

}  // namespace

GuestAddr door_head_at(uint32_t i) { return DTrgHed.addr() + door_head::kBytes * i; }
GuestAddr door_record_at(uint32_t i) { return DTrgPraDor.addr() + door_record::kBytes * i; }

// Each message is known by its text (the guard's label only names the call).
void door_guard_log(DoorGuard, const char* text) {
  g_said.say("", text);
}
void door_guards_reset_for_tests() { g_said.reset(); }

// tkXcmd_DoorTrigger(door number or 99, actor code or selector, ...) -> the action's result
void tkXcmd_DoorTrigger(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int16_t first = static_cast<int16_t>(args.number(0));
  ctx->set_a0(static_cast<uint32_t>(args.count()));
  ctx->set_a1(args.argv());
  ctx->set_a2(static_cast<uint32_t>(args.bank()));
  call_game(ctx, first == 99 ? tkXDTrg_CharacterInit : tkXDTrg_ActorProc);
}

// tkXDTrg_CharacterInit(argc, argv) -> 1: the player's (selector 0) or a monster kind's (1-6)
// door parameters
void tkXDTrg_CharacterInit(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int16_t c = static_cast<int16_t>(args.number(1));
  if (c == 0) {
    const GuestAddr mbl = DTrgPraMbl.addr();
    mem_write16(mbl + door_mbl::kFrames, static_cast<uint16_t>(args.number(2)));
    mem_write16(mbl + door_mbl::kSpeed, static_cast<uint16_t>(percent_unsigned(args.amount(3))));
    mem_write16(mbl + door_mbl::kFramesSide, static_cast<uint16_t>(args.number(4)));
    mem_write16(mbl + door_mbl::kSpeedSide, static_cast<uint16_t>(percent_unsigned(args.amount(5))));
  } else if (c >= 1 && c <= static_cast<int16_t>(kMonsterKinds)) {
    const GuestAddr pair = DTrgPraMon.addr() + 4u * static_cast<uint32_t>(c - 1);
    mem_write16(pair, static_cast<uint16_t>(percent_signed(args.amount(2))));
    mem_write16(pair + 2, static_cast<uint16_t>(percent_signed(args.amount(3))));
  } else {
    door_guard_log(DoorGuard::kSelector, "tkXDTrg_CharacterInit: a kind selector outside 0-6 is ignored");
  }
  ctx->set_v0(1);
}

// tkXcmd_DoorTrigger_Init(): every head free, every record on the free chain in order
void tkXcmd_DoorTrigger_Init(Ctx*) {
  for (uint32_t i = 0; i < door_head::kHeads; ++i) free_head(door_head_at(i));
  for (uint32_t i = 0; i < door_record::kRecords; ++i) {
    const GuestAddr rec = door_record_at(i);
    mem_write16(rec + door_record::kFlags, 0);
    mem_write8(rec + door_record::kNext, i + 1 < door_record::kRecords ? static_cast<uint8_t>(i + 1) : kDoorNone);
  }
  mem_write8(DTrgPraDorTop.addr(), 0);
}

// tkXDTrg_ActorCodeAnalyzeMonster(code) -> 0 Opn, 1 Clo, 2 OpnOut, -1 none (characters 6 and 9)
void tkXDTrg_ActorCodeAnalyzeMonster(Ctx* ctx) {
  const GuestAddr code = ctx->a0();
  const uint8_t c6 = mem_read8(code + 6), c9 = mem_read8(code + 9);
  int32_t action = -1;
  if (c6 == 'O' && c9 == 0) action = 0;
  else if (c6 == 'O' && c9 == 'O') action = 2;
  else if (c6 == 'C') action = 1;
  ctx->set_v0(static_cast<uint32_t>(action));
}

// tkXDTrg_ActorCodeAnalyze(code) -> -1..21
void tkXDTrg_ActorCodeAnalyze(Ctx* ctx) {
  const GuestAddr code = ctx->a0();
  const auto at = [code](uint32_t i) { return mem_read8(code + i); };
  const auto monster = [ctx, code](int32_t base) {
    call_game_args(ctx, tkXDTrg_ActorCodeAnalyzeMonster, code);
    return base + ctx->s32(kV0);
  };
  int32_t r = -1;
  switch (at(3)) {
    case 'I': r = at(6) == 'M' ? 1 : 0; break;
    case 'M':
      if (at(4) == 'b') {
        const uint8_t c7 = at(7);
        r = c7 == 'p' ? 2 : c7 == 'l' ? 3 : c7 == 'a' ? 4 : -1;
      } else if (at(4) == 'g') {
        const uint8_t c5 = at(5);
        r = c5 == 'W' ? monster(19) : c5 == 'M' ? monster(16) : -1;
      }
      break;
    case 'H': r = at(4) == 'i' ? 5 : -1; break;
    case 'S': r = at(4) == 'h' ? 6 : at(4) == 'd' ? monster(10) : -1; break;
    case 'B': r = monster(7); break;
    case 'A': r = at(4) == 'x' ? monster(13) : -1; break;
    default: break;
  }
  ctx->set_v0(static_cast<uint32_t>(static_cast<int16_t>(r)));
}

// tkXDTrg_ActorGetSceneHead(bank) -> the head of the bank's scene, made (reclaiming the heads of
// scenes that are gone) when it has none; 0 when no head is left
void tkXDTrg_ActorGetSceneHead(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const uint32_t key = room_key_of_bank_row(ctx, static_cast<uint32_t>(bank));
  GuestAddr free = 0;
  for (uint32_t i = 0; i < door_head::kHeads; ++i) {
    const GuestAddr head = door_head_at(i);
    if (head_bank(head) == bank && mem_read32(head + door_head::kRoomKey) == key) {
      ctx->set_v0(head);
      return;
    }
    if (free == 0 && head_bank(head) == -1) free = head;
  }
  for (uint32_t i = 0; i < door_head::kHeads; ++i) {
    const GuestAddr head = door_head_at(i);
    const int16_t b = head_bank(head);
    if (b == -1) continue;
    const uint32_t row = static_cast<uint32_t>(b);
    if (b >= 0 && row < kBankCount && mem_read32(bank_info::row(row) + bank_info::kState) == 1 &&
        room_key_of_bank_row(ctx, row) == mem_read32(head + door_head::kRoomKey))
      continue;
    reclaim_head(head);
    if (free == 0) free = head;  // no head was free before the pass: the first one it freed
  }
  if (free == 0) {
    door_guard_log(DoorGuard::kNoHead, "tkXDTrg_ActorGetSceneHead: all 8 door scene heads are in use; the door action is dropped");
    ctx->set_v0(0);
    return;
  }
  mem_write32(free + door_head::kRoomKey, key);
  mem_write16(free + door_head::kBank, static_cast<uint16_t>(bank));
  mem_write8(free + door_head::kFirst, kDoorNone);
  mem_write8(free + door_head::kLast, kDoorNone);
  mem_write8(free + door_head::kCount, 0);
  ctx->set_v0(free);
}

// tkXDTrg_ActorGetDoorPara(door number, head) -> the door's record, taken from the free chain and
// appended to the head's chain when the scene has none for it; 0 when the pool is used up
void tkXDTrg_ActorGetDoorPara(Ctx* ctx) {
  const int32_t n = static_cast<int16_t>(ctx->a0());
  const GuestAddr head = ctx->a1();
  if (!game_record_present(head, door_head::kBytes)) return ctx->set_v0(0);  // no scene head: no record
  uint32_t r = mem_read8(head + door_head::kFirst);
  // bound: a fixed table's size (the pool of 32 door records)
  for (uint32_t steps = 0; r != kDoorNone; ++steps) {
    if (steps >= door_record::kRecords) {
      door_guard_log(DoorGuard::kLongChain, "door data: a scene chain longer than 32 records; the walk stops");
      break;
    }
    if (!record_index_ok(r)) break;
    const GuestAddr rec = door_record_at(r);
    if (mem_read8(rec + door_record::kDoor) == n) {
      ctx->set_v0(rec);
      return;
    }
    r = mem_read8(rec + door_record::kNext);
  }
  const GuestAddr top = DTrgPraDorTop.addr();
  r = mem_read8(top);
  if (r >= door_record::kRecords) {
    door_guard_log(DoorGuard::kNoRecord, "tkXDTrg_ActorGetDoorPara: the 32 door records are all in use; the door action is dropped");
    ctx->set_v0(0);
    return;
  }
  const GuestAddr rec = door_record_at(r);
  mem_write8(top, mem_read8(rec + door_record::kNext));
  mem_write16(rec + door_record::kFlags, 0);
  mem_write8(rec + door_record::kDoor, static_cast<uint8_t>(n));
  mem_write8(rec + door_record::kNext, kDoorNone);
  const uint32_t last = mem_read8(head + door_head::kLast);
  if (mem_read8(head + door_head::kFirst) == kDoorNone) mem_write8(head + door_head::kFirst, static_cast<uint8_t>(r));
  else if (record_index_ok(last)) mem_write8(door_record_at(last) + door_record::kNext, static_cast<uint8_t>(r));
  mem_write8(head + door_head::kLast, static_cast<uint8_t>(r));
  mem_write8(head + door_head::kCount, static_cast<uint8_t>(mem_read8(head + door_head::kCount) + 1u));
  ctx->set_v0(rec);
}

// tkXDTrg_ActorProc(argc, argv, bank) -> 0 to run again next frame, else done
void tkXDTrg_ActorProc(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int16_t n = static_cast<int16_t>(args.number(0));
  call_game_args(ctx, tkXDTrg_ActorGetSceneHead, args.bank());
  const GuestAddr head = ctx->v0();
  if (head == 0) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, tkXDTrg_ActorGetDoorPara, n, head);
  const GuestAddr rec = ctx->v0();
  if (rec == 0) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, tkXDTrg_ActorCodeAnalyze, args.text(1));
  const uint16_t code = static_cast<uint16_t>(ctx->v0());
  const auto setup = [&](GuestFn fn) {
    call_game_args(ctx, fn, args.count(), args.argv(), args.bank(), rec);
  };
  const auto proc = [&](GuestFn fn) { call_game_args(ctx, fn, args.bank(), rec); };
  switch (code) {
    case 0: setup(static_cast<uint32_t>(args.count()) >= 15 ? tkXDTrg_ActorProc_Ini : tkXDTrg_ActorProc_Ini_New); break;
    case 1: setup(tkXDTrg_ActorProc_IniMon); break;
    case 2: proc(tkXDTrg_ActorProc_MblOpn); break;
    case 3: proc(tkXDTrg_ActorProc_MblClo); break;
    case 4: proc(tkXDTrg_ActorProc_MblCam); break;
    case 5: proc(tkXDTrg_ActorProc_HitPtl); break;
    case 6: proc(tkXDTrg_ActorProc_Sht); break;
    case 7: proc(tkXDTrg_ActorProc_BruOpn); break;
    case 8: proc(tkXDTrg_ActorProc_BruClo); break;
    case 9: proc(tkXDTrg_ActorProc_BruOpnOut); break;
    case 10: proc(tkXDTrg_ActorProc_SdnOpn); break;
    case 11: proc(tkXDTrg_ActorProc_SdnClo); break;
    case 12: proc(tkXDTrg_ActorProc_SdnOpnOut); break;
    case 13: proc(tkXDTrg_ActorProc_AxeOpn); break;
    case 14: proc(tkXDTrg_ActorProc_AxeClo); break;
    case 15: proc(tkXDTrg_ActorProc_AxeOpnOut); break;
    case 16: proc(tkXDTrg_ActorProc_MgMOpn); break;
    case 17: proc(tkXDTrg_ActorProc_MgMClo); break;
    case 18: proc(tkXDTrg_ActorProc_MgMOpnOut); break;
    case 19: proc(tkXDTrg_ActorProc_MgWOpn); break;
    case 20: proc(tkXDTrg_ActorProc_MgWClo); break;
    case 21: proc(tkXDTrg_ActorProc_MgWOpnOut); break;
    default: ctx->set_v0(1); break;  // -1 and anything past the table: done at once
  }
}

// tk_GetBranchNo() -> the story branch from global variable 29's low byte; 1 for 0 or less
void tk_GetBranchNo(Ctx* ctx) {
  call_game_args(ctx, ssTrigGetVariable, 29, 1, -1);
  const int8_t b = static_cast<int8_t>(ctx->v0());
  ctx->set_v0(b <= 0 ? 1u : static_cast<uint32_t>(b));
}

// A scene record's key read: 1.4 ns a record over the 16-bit count's largest table, the caches
// emptied first, on a loaded machine (bench/object_list_walks_bench.cpp BM_SceneRecordSearch),
// rounded up.
constexpr uint64_t kSceneRecordUnits = 2;

// tkScn_GetId(room key) -> the room's index in the current branch's scene records, -1 when absent
void tkScn_GetId(Ctx* ctx) {
  const uint32_t key = ctx->a0();
  call_game(ctx, tk_GetBranchNo);
  const int32_t b = ctx->s32(kV0);
  if (b > scene_table::kLastBranch) {
    door_guard_log(DoorGuard::kBranch, "tkScn_GetId: a story branch above 5 has no scene table; the room is not found");
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr entry = ScnTbl.addr() + scene_table::kEntryBytes * static_cast<uint32_t>(b);
  const GuestAddr records = mem_read32(entry + scene_table::kRecords);
  // The walk ends where the records leave the game's memory. Its records take their cost from
  // the frame's work share before it starts; a search the share cannot give finds no room.
  const uint32_t count = static_cast<uint32_t>(
      game_records_present(records, scene_record::kBytes, mem_read16(entry + scene_table::kCount)));
  if (!work_take(count, kSceneRecordUnits, "tkScn_GetId")) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (mem_read32(records + scene_record::kBytes * i + scene_record::kRoomKey) == key) {
      ctx->set_v0(i);
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

}  // namespace gm3::game
