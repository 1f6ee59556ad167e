// Room and map script commands: event flags and part switches from the player's room and the
// current scene, the area map in bank 4, and the score digits.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"  // StackLocals
#include "game/functions.h"
#include "game/main/game_state.h"  // progress_time, kItemData, kArrowData
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"  // idCurrentScene
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint32_t kSceneNameBuffer = 16, kRoomNameBuffer = 112;
constexpr uint32_t kComparedChars = 4;
constexpr int32_t kMapBank = 4;
constexpr uint32_t kAreaCount = 53;
constexpr GuestAddr kTextMapCameraOther = 0x01937060, kTextMapCameraZero = 0x01937070;

const DataSymbol& load_id() {
  static const DataSymbol s{"load_id"};
  return s;
}
const DataSymbol& room_file_names() {
  static const DataSymbol s{"RoomFileName_STR_Tbl"};  // 53 guest addresses of scene-file names
  return s;
}

// strcpy of the text into a frame buffer of `bytes` (a longer text is cut, logged), then
// UpperCase there.
void copy_upper(Ctx* ctx, GuestAddr buffer, GuestAddr text, uint32_t bytes, const char* command) {
  uint32_t n = 0;
  for (; n + 1 < bytes; ++n) {
    const uint8_t c = mem_read8(text + n);
    if (c == 0) break;
    mem_write8(buffer + n, c);
  }
  if (n + 1 == bytes && mem_read8(text + n) != 0)
    log_printf("%s: name longer than %u characters cut\n", command, bytes - 1);
  mem_write8(buffer + n, 0);
  call_game_args(ctx, UpperCase, buffer);
}

bool first_four_equal(GuestAddr a, GuestAddr b) {
  for (uint32_t k = 0; k < kComparedChars; ++k)
    if (mem_read8(a + k) != mem_read8(b + k)) return false;
  return true;
}

bool global_flag(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return (ctx->v0() & 0xFFu) != 0;
}

// Stops drawing bank 4 when it is drawn: its name cut after four characters.
void stop_drawing_map(Ctx* ctx) {
  const GuestAddr row = bank_info_row(kMapBank);
  if (mem_read32(row + kBankDrawn) == 0) return;
  StackLocals frame(ctx, 16);
  const GuestAddr name = frame.at(0);
  for (uint32_t k = 0; k < 16; ++k) mem_write8(name + k, k < kComparedChars ? mem_read8(row + kBankName + k) : 0);
  call_game_args(ctx, TrgGLBLSceneDraw, 0, name, kMapBank);
}

}  // namespace

// tnXcmd_StayRoom(character, room name, event, scope) -> 1: the flag set while the character
// is in the room, cleared otherwise.
void tnXcmd_StayRoom(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (!character::valid(c)) {
    log_printf("tnXcmd_StayRoom: character %d is outside the character table; nothing done\n", c);
    return ctx->set_v0(1);
  }
  StackLocals frame(ctx, 16 + kRoomNameBuffer);
  const GuestAddr room = frame.at(0), name = frame.at(16);
  ctx->set_r64(kA0, mem_read64(character::record(static_cast<uint32_t>(c)) + character::kRoomKey));
  call_game(ctx, asConvertHash2String);
  const GuestAddr text = ctx->v0();
  for (uint32_t k = 0; k < 16; ++k) {
    const uint8_t b = mem_read8(text + k);
    mem_write8(room + k, b);
    if (b == 0) break;
  }
  mem_write8(room + 15, 0);
  copy_upper(ctx, name, args.text(1), kRoomNameBuffer, "tnXcmd_StayRoom");
  const bool inside = first_four_equal(room, name);
  const int32_t event = args.number(2), scope = args.number(3);
  call_game_args(ctx, inside ? ssTrigRegisterEvent : ssTrigRemoveEvent, event, scope, args.bank());
  ctx->set_v0(1);
}

// tnXcmd_Room_IN_MARIBEL(part, scene name) -> 1: the part switched on in that scene.
void tnXcmd_Room_IN_MARIBEL(Ctx* ctx) {
  const XcmdArgs args(ctx);
  StackLocals frame(ctx, kSceneNameBuffer);
  const GuestAddr name = frame.at(0);
  copy_upper(ctx, name, args.text(1), kSceneNameBuffer, "tnXcmd_Room_IN_MARIBEL");
  const int32_t scene = idCurrentScene.get();
  if (scene < 0 || scene >= kBankInfoRowCount) return ctx->set_v0(1);
  if (!first_four_equal(name, bank_info_row(scene) + kBankName)) return ctx->set_v0(1);
  const GuestAddr p = part_of_bank("tnXcmd_Room_IN_MARIBEL", args.bank(), args.number(0));
  if (p != 0) switch_part(p, true);
  ctx->set_v0(1);
}

// tnXcmd_Room_IN_Icon(part, event) -> 1: the part switched on while the global flag is set.
void tnXcmd_Room_IN_Icon(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (global_flag(ctx, args.number(1))) {
    const GuestAddr p = part_of_bank("tnXcmd_Room_IN_Icon", args.bank(), args.number(0));
    if (p != 0) switch_part(p, true);
  }
  ctx->set_v0(1);
}

// tnXcmd_Room_IN_Check(part, event) -> 1: the part switched off while the global flag is set.
void tnXcmd_Room_IN_Check(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (global_flag(ctx, args.number(1))) {
    const GuestAddr p = part_of_bank("tnXcmd_Room_IN_Check", args.bank(), args.number(0));
    if (p != 0) switch_part(p, false);
  }
  ctx->set_v0(1);
}

// tnXcmd_Menu_MapLoad(camera choice) -> 1: the map of the player's area loaded into bank 4
// and shown.
void tnXcmd_Menu_MapLoad(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, GetAreaNumber, 0);
  const int32_t area = ctx->v0_s32();
  mem_write32(load_id().addr(), static_cast<uint32_t>(area));
  if (area < 0) return ctx->set_v0(1);
  stop_drawing_map(ctx);
  if (area >= static_cast<int32_t>(kAreaCount)) {
    log_printf("tnXcmd_Menu_MapLoad: area %d has no map scene\n", area);
    return ctx->set_v0(1);
  }
  const GuestAddr file = mem_read32(room_file_names().addr() + 4 * static_cast<uint32_t>(area));
  call_game_args(ctx, TrgGLBLSceneLoad, file, kMapBank);
  call_game_args(ctx, TrgGLBLSceneDraw, 1, file, kMapBank);
  const GuestAddr camera = args.number(0) == 0 ? kTextMapCameraZero : kTextMapCameraOther;
  call_game_args(ctx, ahGetHash, camera);
  const uint64_t key = ctx->r64(kV0);
  ctx->set_a0(kMapBank);
  ctx->set_r64(kA1, key);
  ctx->set_a2(1);
  ctx->set_a3(0);
  call_game(ctx, CamChange_Hash_S_Hash);
  ctx->set_v0(1);
}

// tnXcmd_Menu_MapOff() -> 1: bank 4 no longer drawn and ended.
void tnXcmd_Menu_MapOff(Ctx* ctx) {
  stop_drawing_map(ctx);
  call_game_args(ctx, SceneEndBank, kMapBank, 1);
  ctx->set_v0(1);
}

// tnXcmd_SetRoodersPts(ten variables, ones digit first) -> 1
void tnXcmd_SetRoodersPts(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t seconds = progress_time.get() / 30u;
  int32_t t = static_cast<int32_t>((10800u - seconds) * 10u);
  if (t < 0) t = 0;
  const uint32_t counts = mem_read32(kArrowData + 8) + mem_read8(kItemData + 25) + mem_read32(kArrowData + 4) +
                          mem_read8(kItemData + 49) + mem_read8(kItemData + 73);
  const int32_t points = static_cast<int32_t>(static_cast<uint32_t>(t) + 10000u * counts);
  int32_t rest = points;
  for (uint32_t k = 0; k < 10; ++k) {
    const int32_t digit = rest % 10;
    rest /= 10;
    call_game_args(ctx, ssTrigSetVariable, static_cast<uint32_t>(args.number(k)), digit, 0, args.bank());
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
