// Door drawing: the scenes behind the open doors of the player's room are drawn and joined to
// the current scene at their doors, scenes whose doors are all shut are taken out of drawing
// (and their doors' monster procedures put back to rest), and the room's list of scenes not
// to be drawn is taken out every time. Also the bulk clearing of the door event flags.
#include <cstdint>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kJointPrefix = 0x01936F58;  // three characters and a NUL
constexpr uint32_t kNeighbours = 8;
constexpr uint8_t kEmpty = 0xFF;
constexpr uint32_t kRoomTextBytes = 8;
constexpr uint32_t kJointNameBytes = 16;
constexpr uint32_t kDoorNumbers = 99;  // doors 0 to 98

int32_t branch(Ctx* ctx) {
  call_game(ctx, tk_GetBranchNo);
  return static_cast<int8_t>(ctx->v0());
}
GuestAddr branch_entry(int32_t b) { return ScnTbl.addr() + scene_table::kEntryBytes * static_cast<uint32_t>(b); }

// How many of the branch's scene records lie in the game's memory: a scene index at or past
// this names no record.
uint32_t scenes_present(GuestAddr entry) {
  return static_cast<uint32_t>(game_records_present(mem_read32(entry + scene_table::kRecords), scene_record::kBytes,
                                                    mem_read16(entry + scene_table::kCount)));
}

// How many of a room's `count` door links from `links` on lie in the game's memory.
uint32_t links_present(GuestAddr links, uint32_t count) {
  return static_cast<uint32_t>(game_records_present(links, door_link::kBytes, count));
}

int16_t scene_id(Ctx* ctx, uint64_t key) {
  ctx->set_r64(kA0, key);
  call_game(ctx, tkScn_GetId);
  return static_cast<int16_t>(ctx->v0());
}

bool global_event(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, -1);
  return ctx->v0() == 1;
}

// Copies at most size - 1 bytes of the text and a NUL.
void copy_text(GuestAddr to, GuestAddr from, uint32_t size) {
  uint32_t i = 0;
  for (; i + 1 < size; ++i) {
    const uint8_t c = mem_read8(from + i);
    if (c == 0) break;
    mem_write8(to + i, c);
  }
  mem_write8(to + i, 0);
}

// The scene records, links and Nx2 bytes of the player's room, and the guest frame of one call.
struct Room {
  Ctx* ctx;
  GuestAddr entry = 0, records = 0, rec = 0, links = 0;
  uint32_t link_count = 0;
  uint32_t scenes = 0;            // the branch's scene records in the game's memory
  GuestAddr text = 0, joint = 0;  // the room text and the joint-part name on the guest frame
  uint8_t scene[kNeighbours] = {};
  uint8_t flag[kNeighbours] = {};

  uint32_t room_key(uint8_t s) const { return mem_read32(records + scene_record::kBytes * s + scene_record::kRoomKey); }
  uint8_t link_door(uint32_t i) const { return mem_read8(links + door_link::kBytes * i + door_link::kDoor); }
  uint8_t link_scene(uint32_t i) const { return mem_read8(links + door_link::kBytes * i + door_link::kScene); }

  // Makes the room text of scene s; true when that scene is drawn.
  bool drawn(uint8_t s) {
    ctx->set_r64(kA0, room_key(s));
    call_game(ctx, asConvertHash2String);
    copy_text(text, ctx->v0(), kRoomTextBytes);
    call_game_args(ctx, ssTrigCheckSceneDraw, mem_read32(text));
    return ctx->v0() == 1;
  }
  int16_t bank_of(uint8_t s) {
    ctx->set_r64(kA0, room_key(s));
    call_game(ctx, tkBri_DoorDraw_GetBnkId);
    return static_cast<int16_t>(ctx->v0());
  }
  // The entry holding scene s; kNeighbours when it did not fit into the list.
  uint32_t find(uint8_t s) const {
    for (uint32_t e = 0; e < kNeighbours; ++e)
      if (scene[e] == s) return e;
    return kNeighbours;
  }
  uint32_t used() const {
    uint32_t u = 0;
    while (u < kNeighbours && scene[u] != kEmpty) ++u;
    return u;
  }
  void take_out(uint8_t s) {
    if (!drawn(s)) return;
    const int16_t bank = bank_of(s);
    call_game_args(ctx, TrgSceneDraw, 0, 0, 0, text, bank);
    call_game_args(ctx, tkXDTrg_CloseCancel, bank);
  }
  // The part of the current scene named by the prefix and the room text in small letters.
  int16_t joint_part() {
    copy_text(joint, kJointPrefix, 4);
    uint32_t at = 0;
    // bound: a fixed table's size (the joint prefix's 3 letters)
    while (at < 3 && mem_read8(joint + at) != 0) ++at;
    copy_text(joint + at, text, kJointNameBytes - at);
    call_game_args(ctx, LowerCase, joint + at);
    call_game_args(ctx, ahGetHash, joint);
    const uint64_t key = ctx->r64(kV0);
    const GuestAddr data = door_bank_table(idCurrentScene.get());
    const GuestAddr parts = bank_table::word(data, bank_table::kModelParts);
    if (parts == 0) return -1;
    ctx->set_a0(parts);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    return static_cast<int16_t>(ctx->v0());
  }
};

}  // namespace

// tkBri_DoorDraw(mode) -> 1: '1' draws the scenes behind open doors, '0' takes out the scenes
// whose doors are all shut, '2' both; the room's Nx2 scenes are taken out in every mode
void tkBri_DoorDraw(Ctx* ctx) {
  const uint8_t mode = static_cast<uint8_t>(ctx->a0());
  const int32_t b = branch(ctx);
  const int16_t idx = scene_id(ctx, mem_read64(character_record(0) + character::kRoomKey));
  if (idx == -1) {
    ctx->set_v0(1);
    return;
  }
  GuestStackFrame frame(ctx, kRoomTextBytes + kJointNameBytes);
  Room room{ctx};
  room.text = frame.at(0);
  room.joint = frame.at(kRoomTextBytes);
  room.entry = branch_entry(b);
  room.records = mem_read32(room.entry + scene_table::kRecords);
  room.rec = room.records + scene_record::kBytes * static_cast<uint16_t>(idx);
  room.scenes = scenes_present(room.entry);
  // A room index past the records in the game's memory: no room to draw around.
  if (static_cast<uint16_t>(idx) >= room.scenes) {
    ctx->set_v0(1);
    return;
  }
  room.links = mem_read32(room.entry + scene_table::kLinks) + door_link::kBytes * mem_read8(room.rec + scene_record::kFirstLink);
  // The links, the neighbours they name and the Nx2 bytes are taken only where they lie in
  // the game's memory; a link to a scene of no record is left out.
  room.link_count = links_present(room.links, mem_read8(room.rec + scene_record::kLinkCount));

  if (room.link_count != 0) {
    for (uint8_t& s : room.scene) s = kEmpty;
    // bound: a byte count (the scene record's u8 link count)
    for (uint32_t i = 0; i < room.link_count; ++i) {
      const uint8_t s = room.link_scene(i);
      if (s >= room.scenes) continue;
      uint32_t e = 0;
      // bound: a fixed table's size (the room's eight neighbour slots)
      while (e < kNeighbours - 1 && room.scene[e] != kEmpty && room.scene[e] != s) ++e;
      if (room.scene[e] == kEmpty) room.scene[e] = s;
      else if (room.scene[e] != s)
        door_guard_log(DoorGuard::kNeighbours, "tkBri_DoorDraw: a room with more than eight neighbours; the ninth is left out");
    }
    if (mode == '1' || mode == '2') {
      const uint32_t used = room.used();
      // bound: a fixed table's size (the room's eight neighbour slots)
      for (uint32_t e = 0; e < used; ++e) room.flag[e] = 0;
      // bound: a byte count (the scene record's u8 link count)
      for (uint32_t i = 0; i < room.link_count; ++i) {
        const uint32_t e = room.find(room.link_scene(i));
        if (e < used && room.flag[e] == 0 && global_event(ctx, door_open_flag(room.link_door(i)))) room.flag[e] = 1;
      }
      // bound: a fixed table's size (the room's eight neighbour slots)
      for (uint32_t e = 0; e < used; ++e) {
        if (room.flag[e] != 1 || room.drawn(room.scene[e])) continue;
        const int16_t part = room.joint_part();
        const int16_t bank = room.bank_of(room.scene[e]);
        call_game_args(ctx, TrgSceneDraw, 1, idCurrentScene.get(), part, room.text, bank);
      }
    }
    if (mode == '0' || mode == '2') {
      for (uint8_t& f : room.flag) f = 1;
      // bound: a byte count (the scene record's u8 link count)
      for (uint32_t i = 0; i < room.link_count; ++i) {
        const uint32_t e = room.find(room.link_scene(i));
        if (e < kNeighbours && room.flag[e] == 1 && global_event(ctx, door_open_flag(room.link_door(i)))) room.flag[e] = 0;
      }
      // bound: a fixed table's size (the room's eight neighbour slots)
      for (uint32_t e = 0; e < kNeighbours && room.scene[e] != kEmpty; ++e)
        if (room.flag[e] == 1) room.take_out(room.scene[e]);
    }
  }
  const GuestAddr nx2 = mem_read32(room.entry + scene_table::kNx2) + mem_read8(room.rec + scene_record::kFirstNx2);
  const uint32_t nx2_count =
      static_cast<uint32_t>(game_records_present(nx2, 1, mem_read8(room.rec + scene_record::kNx2Count)));
  // bound: a byte count (the scene record's u8 Nx2 count)
  for (uint32_t j = 0; j < nx2_count; ++j) {
    const uint8_t s = mem_read8(nx2 + j);
    if (s < room.scenes) room.take_out(s);
  }
  ctx->set_v0(1);
}

// tkBri_DoorDraw_GetBnkId(room key) -> the first loaded scene bank of that room, -1 when none
void tkBri_DoorDraw_GetBnkId(Ctx* ctx) {
  const uint64_t key = ctx->r64(kA0);
  // bound: a fixed table's size (the 86 bank rows)
  for (int32_t i = 0; i < static_cast<int32_t>(kBankCount); ++i) {
    const GuestAddr row = bank_info::row(static_cast<uint32_t>(i));
    const int32_t state = static_cast<int32_t>(mem_read32(row + bank_info::kState));
    if (state == 0) continue;
    if (mem_read32(row + bank_info::kKind) == 1) {
      call_game_args(ctx, GetRoomName_file, row + bank_info::kName);
      if (ctx->r64(kV0) == key) {
        ctx->set_v0(static_cast<uint32_t>(i));
        return;
      }
    }
    const int32_t rows = static_cast<int32_t>(mem_read32(row + bank_info::kRows));
    if (rows < 1) door_guard_log(DoorGuard::kBankWalk, "tkBri_DoorDraw_GetBnkId: a bank of fewer than one row counts as one");
    else  // a count reaching past the table ends the walk at its end
      i += rows - 1 < static_cast<int32_t>(kBankCount) - i ? rows - 1 : static_cast<int32_t>(kBankCount) - i;
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// tkXDTrg_CloseCancel(bank): channels 3 to 5 of every door record of the bank's scene at rest
void tkXDTrg_CloseCancel(Ctx* ctx) {
  const int16_t bank = static_cast<int16_t>(ctx->a0());
  for (uint32_t h = 0; h < door_head::kHeads; ++h) {
    const GuestAddr head = door_head_at(h);
    if (static_cast<int16_t>(mem_read16(head + door_head::kBank)) != bank) continue;
    uint32_t r = mem_read8(head + door_head::kFirst);
    // bound: a fixed table's size (the door records, each at most once)
    for (uint32_t steps = 0; r != kDoorNone && r < door_record::kRecords && steps < door_record::kRecords; ++steps) {
      const GuestAddr rec = door_record_at(r);
      for (uint32_t k = door_channel::kMonOpen; k <= door_channel::kCommonClose; ++k) mem_write32(rec + door_record::cell(k), 0);
      for (uint32_t k = door_channel::kMonOpen; k <= door_channel::kCommonClose; ++k) mem_write16(rec + door_record::wait_count(k), 0);
      for (uint32_t k = door_channel::kMonOpen; k <= door_channel::kCommonClose; ++k) mem_write8(rec + door_record::state(k), 0);
      r = mem_read8(rec + door_record::kNext);
    }
    return;
  }
}

// tkXcmd_SceneDraw(mode text) -> 1: door drawing with the text's first character
void tkXcmd_SceneDraw(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, tkBri_DoorDraw, mem_read8(args.text(0)));
  ctx->set_v0(ctx->v0() & 0xFFu);
}

// SceneDoorFlagClear(room key): the open flags of the room's doors cleared
void SceneDoorFlagClear(Ctx* ctx) {
  const uint64_t key = ctx->r64(kA0);
  const int32_t b = branch(ctx);
  const int16_t idx = scene_id(ctx, key);
  if (idx == -1) return;
  const GuestAddr entry = branch_entry(b);
  if (static_cast<uint16_t>(idx) >= scenes_present(entry)) return;  // no record of the room: no doors
  const GuestAddr rec = mem_read32(entry + scene_table::kRecords) + scene_record::kBytes * static_cast<uint16_t>(idx);
  const GuestAddr links = mem_read32(entry + scene_table::kLinks) + door_link::kBytes * mem_read8(rec + scene_record::kFirstLink);
  // Only the links in the game's memory are cleared.
  const uint32_t m = links_present(links, mem_read8(rec + scene_record::kLinkCount));
  // bound: a byte count (the scene record's u8 link count)
  for (uint32_t i = 0; i < m; ++i)
    call_game_args(ctx, ssTrigRemoveEvent, door_open_flag(mem_read8(links + door_link::kBytes * i + door_link::kDoor)), 1, -1);
}

// tkXcmd_DoorFlagClear(event flag bytes): every door flag of doors 0-98 cleared in the array
void tkXcmd_DoorFlagClear(Ctx* ctx) {
  const GuestAddr flags = ctx->a0();
  // No flag block in the game's memory: no flags to clear.
  if (!game_record_present(flags, static_cast<uint32_t>(door_opening_flag(kDoorNumbers - 1)) / 8 + 1)) return;
  for (uint32_t n = 0; n < kDoorNumbers; ++n) {
    for (const int32_t f : {door_open_flag(n), door_full_flag(n), door_opening_flag(n)}) {
      const GuestAddr at = flags + static_cast<uint32_t>(f) / 8;
      mem_write8(at, static_cast<uint8_t>(mem_read8(at) & ~(1u << (f % 8))));
    }
  }
}

}  // namespace gm3::game
