// Room queries: the room-entered flags, the floor variants of rooms that stand for more
// than one area, the area number of a character's room and the same-room test of the
// ghosts. A room code is the first four characters of a room key's text.
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kFloorFlag1 = 1499;
constexpr int32_t kFloorFlag2 = 1498;
constexpr uint32_t kTextBytes = 16;

// The fixed room codes of the game's data: code k at 0x01933758 + 8 k.
constexpr GuestAddr code(uint32_t k) { return kRoomCodes + 8 * k; }

// The text of a room key, copied out of the static buffer into a local buffer (at most 15
// characters and the terminator, so a text without one cannot run past the buffer).
void key_text(Ctx* ctx, uint64_t key, GuestAddr buffer) {
  ctx->set_r64(kA0, key);
  call_game(ctx, asConvertHash2String);
  const GuestAddr text = ctx->v0();
  uint32_t i = 0;
  for (; i + 1 < kTextBytes; ++i) {
    const uint8_t c = mem_read8(text + i);
    mem_write8(buffer + i, c);
    if (c == 0) return;
  }
  mem_write8(buffer + i, 0);
}

bool same_code(Ctx* ctx, GuestAddr text, GuestAddr room_code) {
  ctx->set_a0(text);
  ctx->set_a1(room_code);
  ctx->set_a2(4);
  call_game(ctx, memcmp);
  return ctx->v0() == 0;
}

void global_flag(Ctx* ctx, GuestFn fn, int32_t flag) {
  ctx->set_a0(static_cast<uint32_t>(flag));
  ctx->set_a1(1);
  ctx->set_a2(0);
  call_game(ctx, fn);
}
bool flag_set(Ctx* ctx, int32_t flag) {
  global_flag(ctx, ssTrigCheckEvent, flag);
  return ctx->v0() != 0;
}

void room_flag_clear(Ctx* ctx) {
  for (uint32_t i = 0; i < RoomIdTbl.size(); ++i) {
    const int32_t flag = RoomIdTbl.get(i);
    if (flag == -1) break;
    global_flag(ctx, ssTrigRemoveEvent, flag);
  }
}

// The floor-variant rules: a rule applies when the current room is one of `cur`; the
// previous room then picks `on_a` (one of `a`), `on_b` (one of `b`) or `otherwise`.
enum class Act : uint8_t { Nothing, Set1499, Set1498, Keep1499, ClearBoth };
struct FloorRule {
  uint8_t cur[6];
  uint8_t cur_count;
  uint8_t a[4];
  uint8_t a_count;
  Act on_a;
  uint8_t b;  // 0xFF: none
  Act on_b;
  Act otherwise;
};
// Codes by their number k (0x01933758 + 8 k).
constexpr FloorRule kFloorRules[] = {
    {{2}, 1, {4, 1}, 2, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{4}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{1}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{5}, 1, {6, 4, 1}, 3, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{6}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{7}, 1, {8}, 1, Act::Keep1499, 9, Act::Set1499, Act::ClearBoth},
    {{8}, 1, {7}, 1, Act::Keep1499, 10, Act::Set1499, Act::Nothing},
    {{9}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{10}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{11}, 1, {12}, 1, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{12}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{13}, 1, {14}, 1, Act::Set1498, 0xFF, Act::Nothing, Act::ClearBoth},
    {{14}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{15}, 1, {16}, 1, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{16}, 1, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
    {{17}, 1, {18, 19, 20, 21}, 4, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{18}, 1, {17, 22, 23, 24}, 4, Act::Set1499, 0xFF, Act::Nothing, Act::ClearBoth},
    {{19, 20, 21, 22, 23, 24}, 6, {}, 0, Act::Nothing, 0xFF, Act::Nothing, Act::ClearBoth},
};

void floor_act(Ctx* ctx, Act act) {
  switch (act) {
    case Act::Nothing: break;
    case Act::Set1499: global_flag(ctx, ssTrigRegisterEvent, kFloorFlag1); break;
    case Act::Set1498: global_flag(ctx, ssTrigRegisterEvent, kFloorFlag2); break;
    case Act::Keep1499:
      if (!flag_set(ctx, kFloorFlag1)) global_flag(ctx, ssTrigRemoveEvent, kFloorFlag2);
      break;
    case Act::ClearBoth:
      global_flag(ctx, ssTrigRemoveEvent, kFloorFlag1);
      global_flag(ctx, ssTrigRemoveEvent, kFloorFlag2);
      break;
  }
}

}  // namespace

// RoomFlagClear and BRANCH_CLEAR: one routine, two entries; every room-entered flag cleared
void RoomFlagClear(Ctx* ctx) { room_flag_clear(ctx); }
void BRANCH_CLEAR(Ctx* ctx) { room_flag_clear(ctx); }

// RoomInFlagOn: the flag of the player's room set
void RoomInFlagOn(Ctx* ctx) {
  TrigFrame frame(ctx, kTextBytes);
  const GuestAddr text = frame.at(0);
  key_text(ctx, mem_read64(record(0) + kRoomKey), text);
  for (uint32_t i = 0; i < RoomIdTbl.size(); ++i) {
    const int32_t flag = RoomIdTbl.get(i);
    if (flag == -1) break;
    if (i < RoomNameTbl.size() && same_code(ctx, text, RoomNameTbl.get(i))) {
      global_flag(ctx, ssTrigRegisterEvent, flag);
      return;
    }
  }
}

// GetAreaNumber(slot) -> the area number of the slot's room, -1 when none
void GetAreaNumber(Ctx* ctx) {
  const int32_t slot = ctx->s32(kA0);
  if (!valid(slot)) {  // guard: characters 0..34 only
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const GuestAddr c = record(static_cast<uint32_t>(slot));
  TrigFrame frame(ctx, kTextBytes);
  const GuestAddr text = frame.at(0);
  ctx->set_a0(29);
  ctx->set_a1(1);
  ctx->set_a2(0);
  call_game(ctx, ssTrigGetVariable);
  const int32_t stage = ctx->v0_s32();
  const bool in_scene = static_cast<int16_t>(mem_read16(c + kSceneNo)) != -1;
  if (stage == 3 && in_scene) {
    key_text(ctx, mem_read64(c + kRoomKey), text);
    for (uint32_t k : {0u, 1u, 2u}) {
      if (same_code(ctx, text, code(k))) {
        ctx->set_v0(52);
        return;
      }
    }
  }
  if (stage == 4 && in_scene) {
    key_text(ctx, mem_read64(c + kRoomKey), text);
    if (same_code(ctx, text, code(3))) {
      ctx->set_v0(47);
      return;
    }
  }
  if (!in_scene) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  key_text(ctx, mem_read64(c + kRoomKey), text);
  uint32_t m = 0;
  for (uint32_t i = 0; i < RoomNameID_ID_Tbl.size(); ++i) {
    const int32_t area = RoomNameID_ID_Tbl.get(i);
    if (area == -1) break;
    if (i >= RoomNameID_STR_Tbl.size() || !same_code(ctx, text, RoomNameID_STR_Tbl.get(i))) continue;
    if (flag_set(ctx, kFloorFlag1) && m != 1) {
      ++m;
      continue;
    }
    if (flag_set(ctx, kFloorFlag2) && m != 2) {
      ++m;
      continue;
    }
    ctx->set_v0(static_cast<uint32_t>(area));
    return;
  }
  ctx->set_v0(0xFFFFFFFFu);
}

// GetAreaFloor(character): the floor-variant flags after a room change
void GetAreaFloor(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (static_cast<int16_t>(mem_read16(c + kShapeBank)) < 0) return;
  TrigFrame frame(ctx, 2 * kTextBytes);
  const GuestAddr cur = frame.at(0), prev = frame.at(kTextBytes);
  key_text(ctx, mem_read64(c + kRoomKey), cur);
  key_text(ctx, mem_read64(c + kPrevRoomKey), prev);
  for (const FloorRule& rule : kFloorRules) {
    bool applies = false;
    // bound: a fixed table's size (a floor rule's own room codes)
    for (uint32_t i = 0; i < rule.cur_count && !applies; ++i) applies = same_code(ctx, cur, code(rule.cur[i]));
    if (!applies) continue;
    bool in_a = false;
    // bound: a fixed table's size (a floor rule's own room codes)
    for (uint32_t i = 0; i < rule.a_count && !in_a; ++i) in_a = same_code(ctx, prev, code(rule.a[i]));
    if (in_a) {
      floor_act(ctx, rule.on_a);
    } else if (rule.b != 0xFF && same_code(ctx, prev, code(rule.b))) {
      floor_act(ctx, rule.on_b);
    } else {
      floor_act(ctx, rule.otherwise);
    }
  }
}

// CheckSameRoomAsMonster(character) -> 1 when a monster of slots 1-6 in play, drawn and with
// a brain stands in the character's scene
void CheckSameRoomAsMonster(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const uint16_t scene = mem_read16(c + kSceneNo);
  for (uint32_t slot = 1; slot <= 6; ++slot) {
    const GuestAddr m = record(slot);
    const uint32_t flags = mem_read32(m + kCharFlags);
    if ((flags & kInPlay) != 0 && (flags & kDrawn) != 0 && mem_read32(m + kBrain) != 0 &&
        mem_read16(m + kSceneNo) == scene) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
