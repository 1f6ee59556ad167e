// Warps of characters and model parts to named target points: the reservation slots for
// rooms not loaded yet, the per-frame warp list, the two executors, and the placement of a
// scene part at a world position.
#include <algorithm>
#include <cinttypes>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/model_part.h"
#include "game/utilities/utilities.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::Frame;

GuestAddr reservation_slot(int32_t i) { return kReservationWarpCommand + static_cast<uint32_t>(i) * kWarpCommandBytes; }

int16_t read_s16(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
int32_t read_s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

// The warp code's faults, each said the first time it is met.
LogOnce g_no_character_said, g_not_grown_said, g_not_run_said, g_changed_said;

// A part of a room's table read in the search for a warp's target point.
constexpr uint64_t kWarpPartUnits = 15;

// The first loaded scene bank (first rows only; with `drawn_only` only drawn ones) whose room
// key is `key`, or -1.
int32_t find_room(Ctx* ctx, uint64_t key, bool drawn_only) {
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (int32_t b = 0; b < kBankInfoRowCount; ++b) {
    const GuestAddr row = bank_info_row(b);
    if (read_s32(row + kBankState) != 1) continue;
    bool passes = read_s32(row + kBankKind) == kBankKindScene && (!drawn_only || read_s32(row + kBankDrawn) == 1);
    if (passes) {
      ctx->set_a0(row + kBankName);
      call_game(ctx, game::GetRoomName_file);
      passes = ctx->r64(kV0) == key;
    }
    if (passes) return b;
    const int32_t rows = read_s32(row + kBankRows);
    // A damaged count steps one row; the step in 64 bits, so that a huge count ends the walk
    // instead of wrapping it backwards.
    b = static_cast<int32_t>(std::min<int64_t>(int64_t{b} + (rows > 1 ? rows : 1) - 1, kBankInfoRowCount));
  }
  return -1;
}

void append_warp(Ctx* ctx, GuestAddr command) {
  ctx->set_a0(0);
  ctx->set_a1(command);
  call_game(ctx, game::asWarpObjectBody);
}

// A destination that is no record (0: a bank without a part table, a part outside the game's
// memory) takes nothing.
void copy_part_matrices(GuestAddr to, GuestAddr from) {
  if (to == 0) return;
  for (uint32_t m : {kPartMatrix512, kPartMatrix576, kPartLocalMatrix}) util::copy_quads(to + m, from + m, 4);
}

// A character warp onto target part `target`, turned by the angle between the facing axes of
// part 0 and of the target. `room_test`: the room update is made only when the character's
// room bank is not `bank` already.
void warp_character(Ctx* ctx, int32_t who, GuestAddr target, GuestAddr part0, int32_t bank, bool room_test,
                    bool position_through_current) {
  const int32_t c = who == kWarpWhoPlayer ? Player_BankID.get() : who;
  if (!character::valid(c)) {  // a warp of no character: nothing is moved
    if (g_no_character_said.first()) log_printf("warp: character %d is outside the character table; no warp", c);
    return;
  }
  const GuestAddr chr = character_record(c);

  if (position_through_current) {
    util::copy_quad(chr + kCharPos, target + kPartWorldPos);
    util::copy_quad(chr + kCharPrevPos, chr + kCharPos);
  } else {
    util::copy_quad(chr + kCharPos, target + kPartWorldPos);
    util::copy_quad(chr + kCharPrevPos, target + kPartWorldPos);
  }
  mem_write16(chr + kCharGroupNo, mem_read16(target + kPartGroup));

  const GuestAddr a = part0 + kPartFacing, b = target + kPartFacing;
  const int32_t theta = util::arc_cos(ctx, util::inner_product(ctx, a, b));
  mem_write32(chr + kCharFacing, static_cast<uint32_t>(theta));
  const util::Vec turn = util::cross(util::load_vec(a), util::load_vec(b));
  if (!(turn.y < 0.0f))
    mem_write32(chr + kCharFacing,
                static_cast<uint32_t>(ps2_float_to_int(util::fneg(static_cast<float>(theta)))));

  const int16_t model = read_s16(chr + kCharShapeBank);
  if ((mem_read32(chr + character::kCharFlags) & kCharFlagHidden) == 0 && model >= 0) {
    ctx->set_a0(chr);
    call_game(ctx, game::as1CharacterPositioning);
    ctx->set_a0(static_cast<uint32_t>(model));
    ctx->set_a1(1);
    ctx->set_a2(1);
    call_game(ctx, game::BuildMatrixTree);
    ctx->set_a0(pModelPartsHeader.get(static_cast<uint32_t>(model)));
    ctx->set_a1(0);
    call_game(ctx, game::asCopyDoubleBufferL2V);
  }

  if (room_test) {
    ctx->set_a0(static_cast<uint32_t>(c));
    call_game(ctx, game::CharID_TO_BankID);
    if (ctx->v0_s32() == bank) return;
  }

  Frame frame(ctx, 48);
  const GuestAddr ambient = frame.at(0), name = frame.at(16);
  const GuestAddr row = bank_info_row(bank);
  if (read_s32(row + kBankKind) == kBankKindScene) {
    for (int32_t e = 0; e < kCharAmbChangeEntries; ++e) {
      const GuestAddr entry = kCharAmbChangeFlag + static_cast<uint32_t>(e) * kCharAmbChangeBytes;
      if (read_s16(entry) != c) continue;
      for (uint32_t i = 0; i < kCharAmbChangeCleared; i += 4) mem_write32(entry + i, 0);
      CharAmbChangeColor.set(static_cast<uint32_t>(e), 0);
    }
    mem_write16(ambient + 0, static_cast<uint16_t>(c));
    mem_write16(ambient + 2, static_cast<uint16_t>(bank));
    mem_write16(ambient + 4, 0);
    mem_write16(ambient + 6, 0);
    ctx->set_a0(ambient);
    call_game(ctx, game::tnChangeCharAmbientColorSet);
  }

  ctx->set_a0(name);
  ctx->set_a1(row + kBankName);
  call_game(ctx, game::strcpy);
  mem_write8(name + 4, 0);
  ctx->set_a0(name);
  call_game(ctx, game::ahGetHash);
  const uint64_t key = ctx->r64(kV0);
  mem_write64(chr + kCharPrevRoomKey, mem_read64(chr + kCharRoomKey));
  mem_write64(chr + kCharRoomKey, key);
  mem_write16(chr + kCharSceneNo, static_cast<uint16_t>(bank));

  if (c == 0) {
    idCurrentScene = bank;
    call_game(ctx, game::RoomInFlagOn);
  }
  const GuestAddr light = kCharDirectLightSet + static_cast<uint32_t>(c) * kCharDirectLightBytes;
  mem_write16(light + 0, 0);
  mem_write16(light + 2, 0);
}

void log_missing_target(uint64_t target, int32_t bank) {
  log_printf("warp: target %016" PRIX64 " is not in bank %d", target, bank);
}

}  // namespace

void reset_warp_reports_for_tests() {
  for (LogOnce* said : {&g_no_character_said, &g_not_grown_said, &g_not_run_said, &g_changed_said}) said->reset();
}

// a0 = room name (a room code, or empty for a target by index), a1 = kind, a2 = who,
// a3 = the target's 64-bit name key (by index: the index in the low 32 bits), t0 = bank.
// A loaded room's warp goes to the warp list at once; otherwise it waits in a slot, and a
// player's warp reserves active characters 11 and 12 for the same target.
void WarpObject(Ctx* ctx) {
  const GuestAddr room = ctx->a0();
  const uint32_t kind = ctx->a1(), who = ctx->a2(), bank = ctx->t0();
  const uint64_t point = ctx->r64(kA3);
  Frame frame(ctx, kWarpCommandBytes);
  const GuestAddr w = frame.at(0);
  mem_write16(w + kWarpKind, static_cast<uint16_t>(kind));
  mem_write16(w + kWarpWho, static_cast<uint16_t>(who));
  mem_write16(w + kWarpBank, static_cast<uint16_t>(bank));

  if (mem_read8(room) == 0) {
    mem_write32(w + kWarpPointIndex, static_cast<uint32_t>(point));
    mem_write32(w + kWarpRoomBank, static_cast<uint32_t>(-1));
    mem_write64(w + kWarpLookupKey, 0);
    append_warp(ctx, w);
    return;
  }

  ctx->set_a0(room);
  call_game(ctx, game::ahGetHash);
  const uint64_t key = ctx->r64(kV0);
  mem_write64(w + kWarpLookupKey, key);
  const int32_t b = find_room(ctx, key, false);

  if (b < 0) {
    mem_write32(w + kWarpPointIndex, static_cast<uint32_t>(-1));
    mem_write32(w + kWarpRoomBank, static_cast<uint32_t>(-1));
    mem_write64(w + kWarpPointKey, point);
    ctx->set_a0(w);
    call_game(ctx, game::WarpObjectUpdateSet);
    if (read_s16(w + kWarpWho) != 0) return;
    for (int32_t c : {11, 12}) {
      if ((mem_read32(character_record(c) + character::kCharFlags) & kCharFlagActive) == 0) continue;
      ctx->set_a0(room);
      ctx->set_a1(kind);
      ctx->set_a2(static_cast<uint32_t>(c));
      ctx->set_r64(kA3, point);
      ctx->set_r32(kT0, bank);
      call_game(ctx, game::WarpObject);
    }
    return;
  }

  mem_write64(w + kWarpLookupKey, 0);
  mem_write32(w + kWarpRoomBank, static_cast<uint32_t>(b));
  mem_write16(w + kWarpBank, static_cast<uint16_t>(b));
  mem_write32(w + kWarpPointIndex, static_cast<uint32_t>(-1));
  // A table outside the game's memory has no points; the walk ends where the game's memory does,
  // each part taking its read from the frame's work share (11 ns a part over 18,000 parts in a
  // row, bench/object_list_walks_bench.cpp BM_WarpPartSearch, rounded up): a search the share
  // ends finds no point (-1), as for a name the room does not hold.
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(b));
  for (int32_t i = 0; model_parts::header_present(table); ++i) {
    if (!work_take(kWarpPartUnits, "WarpObject")) break;
    const GuestAddr part = model_parts::record(table, static_cast<uint32_t>(i));
    if (part == 0) break;
    if (static_cast<int8_t>(mem_read8(part + kPartType)) == -1) break;
    if (mem_read64(part + kPartKey) == point) {
      mem_write32(w + kWarpPointIndex, static_cast<uint32_t>(i));
      break;
    }
  }
  append_warp(ctx, w);
}

// a0 = WarpCommand: reserves the first free slot for it (dropped when all are in use).
void WarpObjectUpdateSet(Ctx* ctx) {
  const GuestAddr w = ctx->a0();
  for (int32_t i = 0; i < kReservationSlots; ++i) {
    const GuestAddr slot = reservation_slot(i);
    if (read_s16(slot + kWarpState) >= 0) continue;
    mem_write16(slot + kWarpState, 1);
    for (uint32_t f : {kWarpKind, kWarpWho, kWarpBank}) mem_write16(slot + f, mem_read16(w + f));
    for (uint32_t f : {kWarpPointKey, kWarpLookupKey}) mem_write64(slot + f, mem_read64(w + f));
    mem_write32(slot + kWarpPointIndex, static_cast<uint32_t>(-1));
    mem_write32(slot + kWarpRoomBank, 0);
    return;
  }
}

// Hands every reservation whose room is now loaded and drawn to the warp list, in slot order.
void WarpObjectUpdate(Ctx* ctx) {
  for (int32_t i = 0; i < kReservationSlots; ++i) {
    const GuestAddr slot = reservation_slot(i);
    if (read_s16(slot + kWarpState) < 0) continue;
    const int32_t b = find_room(ctx, mem_read64(slot + kWarpLookupKey), true);
    if (b < 0) continue;
    mem_write32(slot + kWarpRoomBank, static_cast<uint32_t>(b));
    mem_write32(slot + kWarpPointIndex, static_cast<uint32_t>(-1));
    mem_write64(slot + kWarpLookupKey, mem_read64(slot + kWarpPointKey));
    append_warp(ctx, slot);
    for (uint32_t f = 0; f < kWarpCommandBytes; f += 4) mem_write32(slot + f, 0);
    mem_write16(slot + kWarpState, static_cast<uint16_t>(-1));
  }
}

// Frees every slot and forgets the warp list (a buffer still held is not released).
void WarpObjectUpdateInit(Ctx*) {
  for (int32_t i = 0; i < kReservationSlots; ++i) {
    const GuestAddr slot = reservation_slot(i);
    for (uint32_t f = 0; f < kWarpCommandBytes; f += 4) mem_write32(slot + f, 0);
    mem_write16(slot + kWarpState, static_cast<uint16_t>(-1));
  }
  lpWC = 0;
  iWCnum = 0;
  iWCcnt = 0;
}

// a0 = mode (low 8 bits): 0 appends the WarpCommand at a1; 1 runs the list in order and
// releases it; others do nothing. The list grows by 16 records at a time; a growth that
// gets no memory drops the request and keeps the list.
void asWarpObjectBody(Ctx* ctx) {
  const uint8_t mode = static_cast<uint8_t>(ctx->a0());
  if (mode == 0) {
    const GuestAddr command = ctx->a1();
    const int32_t count = iWCcnt;
    if (count >= iWCnum) {
      // The list grows only from a state the growth made: a count at its room and the records
      // it holds in the game's memory. Any other (a count past the room or below 0, a held list
      // that is not there) would copy records that are not the list: the request is dropped.
      const int32_t room = iWCnum;
      const bool grows = room >= 0 && count == room &&
                         (lpWC == 0 ? count == 0
                                    : game_record_present(lpWC, kWarpCommandBytes, count));
      if (!grows) {
        if (g_not_grown_said.first())
          log_printf("warp: a warp list of %d records (room for %d) at %08X is not grown, request dropped", count, room,
                     lpWC.get());
        return;
      }
      const int32_t capacity = room + kWarpListGrowth;
      ctx->set_a0(kHeapJunc);
      ctx->set_a1(static_cast<uint32_t>(capacity) * kWarpCommandBytes);
      ctx->set_a2(16);
      call_game(ctx, game::_QelAlloc);
      const GuestAddr block = ctx->v0();
      if (!game_record_present(block, kWarpCommandBytes, static_cast<uint32_t>(capacity))) {
        log_printf("warp: no memory for a warp list of %d records, request dropped", capacity);
        return;
      }
      iWCnum = capacity;
      if (lpWC == 0) {
        lpWC = block;
      } else {
        util::copy_quads(block, lpWC, static_cast<uint32_t>(count) * 2);
        ctx->set_a0(kHeapJunc);
        ctx->set_a1(lpWC.addr());
        call_game(ctx, game::_QelFree);
        lpWC = block;
      }
    }
    const GuestAddr slot = lpWC + static_cast<uint32_t>(iWCcnt) * kWarpCommandBytes;
    if (!game_record_present(slot, kWarpCommandBytes)) return;  // no warp list: the request is dropped
    util::copy_quads(slot, command, 2);
    iWCcnt = iWCcnt + 1;
    return;
  }
  if (mode != 1) return;
  // The walk goes over the records the list holds: a count past its capacity, or a list outside
  // the game's memory, runs nothing (said once) and the list is released as usual.
  const int32_t held = iWCcnt;
  const uint64_t bytes = static_cast<uint64_t>(held > 0 ? held : 0) * kWarpCommandBytes;
  const bool runs = held <= 0 || (held <= iWCnum && game_record_present(lpWC, bytes));
  if (!runs) {
    if (g_not_run_said.first())
      log_printf("warp: a warp list of %d records (room for %d) at %08X is not run", held, iWCnum.get(), lpWC.get());
  }
  // The count and the list are read again before each record, as the game's loop does; a
  // record past those the list held when the run began (a count an executor's write raised)
  // or one outside the game's memory is not run: the walk goes over each checked record once.
  // Each record takes its cost from the frame's work share first; once it is spent the rest of
  // the list is not run, and the list is released as usual.
  for (int32_t i = 0; runs && i < iWCcnt && work_take(kWarpRecordUnits, "asWarpObjectBody"); ++i) {
    const GuestAddr r = lpWC + static_cast<uint32_t>(i) * kWarpCommandBytes;
    if (i >= held || !game_record_present(r, kWarpCommandBytes)) {
      if (g_changed_said.first())
        log_printf("warp: the warp list changed while it ran (%d records, %d at first, at %08X): the rest is not run",
                   iWCcnt.get(), held, lpWC.get());
      break;
    }
    const uint64_t lookup = mem_read64(r + kWarpLookupKey);
    const int16_t kind = read_s16(r + kWarpKind), who = read_s16(r + kWarpWho), bank = read_s16(r + kWarpBank);
    if (lookup == 0) {
      ctx->set_r32(kA0, static_cast<uint32_t>(kind));
      ctx->set_r32(kA1, static_cast<uint32_t>(who));
      ctx->set_r32(kA2, mem_read32(r + kWarpPointIndex));
      ctx->set_r32(kA3, static_cast<uint32_t>(bank));
      call_game(ctx, game::ExecuteWarpObject);
    } else {
      ctx->set_r32(kA0, static_cast<uint32_t>(kind));
      ctx->set_r32(kA1, static_cast<uint32_t>(bank));
      ctx->set_r32(kA2, static_cast<uint32_t>(who));
      ctx->set_r32(kA3, mem_read32(r + kWarpRoomBank));
      ctx->set_r64(kT0, lookup);
      call_game(ctx, game::ExecuteWarpObject2);
    }
  }
  if (lpWC != 0) {
    ctx->set_a0(kHeapJunc);
    ctx->set_a1(lpWC.addr());
    call_game(ctx, game::_QelFree);
  }
  lpWC = 0;
  iWCnum = 0;
  iWCcnt = 0;
}

// a0 = kind, a1 = who, a2 = target part index, a3 = bank of the target (and of a moved part).
// An index of -1 (a target point its room does not have) skips the warp.
void ExecuteWarpObject(Ctx* ctx) {
  const int16_t kind = static_cast<int16_t>(ctx->a0()), who = static_cast<int16_t>(ctx->a1());
  const int32_t index = ctx->s32(kA2);
  const int16_t bank = static_cast<int16_t>(ctx->a3());
  if (index == -1) {
    log_missing_target(static_cast<uint64_t>(static_cast<int64_t>(index)), bank);
    return;
  }
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  const GuestAddr target = model_parts::record_present(table, static_cast<uint32_t>(index));
  // No part table or no such part in the game's memory, or no part 0 to turn from: no target.
  if (target == 0 || (kind != 0 && model_parts::record(table, 0) == 0)) {
    log_missing_target(static_cast<uint64_t>(static_cast<int64_t>(index)), bank);
    return;
  }
  if (kind == 0) {
    copy_part_matrices(model_parts::record(table, static_cast<uint32_t>(who)), target);
    return;
  }
  warp_character(ctx, who, target, model_parts::record(table, 0), bank, true, false);
}

// a0 = kind, a1 = bank of a moved part, a2 = who, a3 = the target room's bank, t0 = the
// target point's 64-bit name key. A key the room does not have skips the warp.
void ExecuteWarpObject2(Ctx* ctx) {
  const int16_t kind = static_cast<int16_t>(ctx->a0()), part_bank = static_cast<int16_t>(ctx->a1());
  const int16_t who = static_cast<int16_t>(ctx->a2());
  const int32_t room = ctx->s32(kA3);
  const uint64_t key = ctx->r64(kT0);
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(room));
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, game::asFindModelPartsID);
  const int32_t n = ctx->v0_s32();
  if (n == -1) {
    log_missing_target(key, room);
    return;
  }
  const GuestAddr target = model_parts::record_present(table, static_cast<uint32_t>(n));
  // No part table or no such part in the game's memory, or no part 0 to turn from: no target.
  if (target == 0 || (kind != 0 && model_parts::record(table, 0) == 0)) {
    log_missing_target(key, room);
    return;
  }
  if (kind == 0) {
    copy_part_matrices(model_parts::record(pModelPartsHeader.get(static_cast<uint32_t>(part_bank)), static_cast<uint32_t>(who)),
                       target);
    return;
  }
  warp_character(ctx, who, target, model_parts::record(table, 0), room, false, true);
}

// a0 = a scene's data table, a1 = part n, a2 = world position: part n's local translation
// becomes the position seen from part 0's frame (the inverse of its +384 matrix).
void asWarpSceneObject(Ctx* ctx) {
  const GuestAddr data = ctx->a0();
  const int32_t n = ctx->s32(kA1);
  const GuestAddr pos = ctx->a2();
  // No data table, part table or part in the game's memory: nothing is moved.
  const GuestAddr table = bank_table::word(data, bank_table::kModelParts);
  const GuestAddr part = model_parts::record_present(table, static_cast<uint32_t>(n));
  // No part table or no such part; or a table whose part 0 leaves the game's memory: no frame to
  // move in.
  const GuestAddr part0 = model_parts::record(table, 0);
  if (part == 0 || part0 == 0) return;
  Frame frame(ctx, kFMatrixSize);
  const GuestAddr m = frame.at(0);
  util::matrix_call(ctx, game::gaInversMatrix, m, part0 + kPartMatrix384);
  util::store_vec(part + kPartLocalTrans, util::transform(util::load_vec(pos), m));
  mem_write8(part + kPartFlags, mem_read8(part + kPartFlags) | 1u);
}

}  // namespace gm3::game
