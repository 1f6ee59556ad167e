// The area number of the current scene, and a character's two markers on a map: the point of
// the map where the character stands in its room, and its heading as the map shows it.
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/item_boss_commands/inspection.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using util::fadd;
using util::fdiv;
using util::fmul;
using util::Vec;

// Area numbers by the first two characters of the scene bank's name.
struct Area {
  char first, second;
  int32_t value;
};
constexpr Area kAreas[] = {{'0', 'A', 0}, {'1', 'A', 1}, {'1', 'C', 2}, {'5', 'A', 3}};
constexpr uint32_t kGlobalVariables = 256;

// The map's data: the names of every room's origin and direction parts, and the map's
// reference direction.
constexpr GuestAddr kOriginName = 0x01936C88, kDirectionName = 0x01936C90;
constexpr GuestAddr kMapReference = 0x0193A960;
constexpr uint32_t kLocalMatrix = 640, kInitialMatrix = 128;

bool bank_ok(int32_t b) { return b >= 0 && b < static_cast<int32_t>(kBankCount); }

void scene_id(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_SetSceneID";
  const XcmdArgs args(ctx);
  const uint32_t index = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  const int32_t scene = idCurrentScene;
  if (!bank_ok(scene)) {
    log_printf("%s: no current scene bank (%d), nothing stored", kName, scene);
    return;
  }
  const GuestAddr name = bank_info_row(scene) + kBankName;
  const char first = static_cast<char>(mem_read8(name)), second = static_cast<char>(mem_read8(name + 1));
  for (const Area& a : kAreas) {
    if (a.first != first || a.second != second) continue;
    if (index >= kGlobalVariables) {
      log_printf("%s: no global variable %u, nothing stored", kName, index);
      return;
    }
    call_game_args(ctx, ssTrigSetVariable, index, a.value, 1, args.bank());
    return;
  }
}

// The index of the part named by the text at `name` in `table`, -1 when it has none.
int32_t find_part(Ctx* ctx, GuestAddr table, GuestAddr name) {
  call_game_args(ctx, ahGetHash, name);
  const uint64_t key = ctx->r64(kV0);
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelPartsID);
  return ctx->v0_s32();
}

Vec flat(Vec v) {
  v.y = 0.0f;
  return v;
}

void map_data(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_SetMapData";
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0), m = args.number(1), k = args.number(2);
  const int32_t b = args.bank();
  const GuestAddr marker_m = script_part(kName, b, m), marker_k = script_part(kName, b, k);
  if (!character::valid(c)) log_printf("%s: no character %d, nothing done", kName, c);
  if (marker_m == 0 || marker_k == 0 || !character::valid(c)) return;
  mem_write8(marker_m + model_part::kBuildFlags, 1);
  mem_write8(marker_k + model_part::kBuildFlags, 1);

  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  const int32_t room = static_cast<int16_t>(mem_read16(chr + character::kSceneNo));
  const GuestAddr room_parts = bank_ok(room) ? pModelPartsHeader.get(static_cast<uint32_t>(room)) : 0;
  const GuestAddr map_parts = pModelPartsHeader.get(static_cast<uint32_t>(b));
  if (room_parts == 0) {
    log_printf("%s: character %d stands in no room with parts (%d), no placement", kName, c, room);
    return;
  }
  const int32_t x = find_part(ctx, room_parts, kOriginName);
  const int32_t y = find_part(ctx, room_parts, kDirectionName);
  util::Frame f(ctx, 176);
  const GuestAddr code = f.at(0), axis = f.at(16), place = f.at(32), rotation = f.at(48), trans = f.at(112);
  for (uint32_t i = 0; i < 8; ++i) mem_write8(code + i, 0);
  const GuestAddr room_name = bank_info_row(room) + kBankName;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t ch = mem_read8(room_name + i);
    if (ch == 0) break;
    mem_write8(code + i, ch);
  }
  const int32_t p = find_part(ctx, map_parts, code);
  if (x < 0 || y < 0 || p < 0) {
    log_printf("%s: room %d or the map lacks a reference part (%d, %d, %d), no placement", kName, room, x, y, p);
    return;
  }
  // A cached index the table's file gave can name a record outside the game's memory: none.
  const GuestAddr x_part = model_parts::record_present(room_parts, static_cast<uint32_t>(x));
  const GuestAddr y_part = model_parts::record_present(room_parts, static_cast<uint32_t>(y));
  const GuestAddr p_part = model_parts::record_present(map_parts, static_cast<uint32_t>(p));
  if (x_part == 0 || y_part == 0 || p_part == 0) {
    log_printf("%s: a reference part of room %d or the map lies outside the game's memory, no placement", kName, room);
    return;
  }
  const GuestAddr x_pos = x_part + model_part::kWorldPos;
  const GuestAddr y_pos = y_part + model_part::kWorldPos;
  const GuestAddr p_pos = p_part + model_part::kWorldPos;

  const Vec d = flat(util::sub_xyz(util::load_vec(chr + character::kPos), util::load_vec(x_pos)));
  const Vec v0 = flat(util::sub_xyz(util::load_vec(y_pos), util::load_vec(x_pos)));
  const float len = ps2_sqrt(util::square_sum(v0));
  const Vec v = {fdiv(v0.x, len), fdiv(v0.y, len), fdiv(v0.z, len), v0.w};
  const Vec ref = util::load_vec(kMapReference);
  util::store_vec(axis, util::cross(ref, v));
  const float cosine = fadd(fadd(fmul(ref.x, v.x), fmul(ref.y, v.y)), fmul(ref.z, v.z));
  const int32_t angle = util::arc_cos(ctx, cosine);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, rotation, axis, static_cast<uint32_t>(angle) & 0xFFFFu);

  const float scale = args.amount(3);
  if (scale == 0.0f) {
    log_printf("%s: a map scale of 0, no placement", kName);
    return;
  }
  const Vec base = util::load_vec(p_pos);
  const Vec at = util::add_xyz(base, util::scale_xyz(d, fdiv(1.0f, scale)));
  util::store_vec(place, at);

  const GuestAddr local_m = marker_m + kLocalMatrix;
  util::copy_quads(local_m, marker_m + kInitialMatrix, 4);
  util::matrix_call(ctx, gaSetRotMatrixY, trans, mem_read32(chr + character::kFacing));
  util::mul_matrix_ga_order(ctx, local_m, trans, local_m);
  call_game_args(ctx, tiGetTransRotMatrix, trans, p_pos, rotation);
  util::mul_matrix_ga_order(ctx, local_m, trans, local_m);
  call_game_args(ctx, gaCopyVectorXYZ, marker_m + boss_commands::kPartTranslation, place);

  util::copy_quads(marker_k + kLocalMatrix, marker_k + kInitialMatrix, 4);
  call_game_args(ctx, gaCopyVectorXYZ, marker_k + boss_commands::kPartTranslation, place);
  call_game_args(ctx, BuildMatrixTree, 0, 2, 0);
}
}  // namespace

// tiXcmd_SetSceneID(variable) -> 1: the global variable = the current scene's area number
void tiXcmd_SetSceneID(Ctx* ctx) {
  scene_id(ctx);
  ctx->set_v0(1);
}

// tiXcmd_SetMapData(character, direction marker, position marker, scale) -> 1: both markers at
// the character's place on the map, the direction marker turned to its heading
void tiXcmd_SetMapData(Ctx* ctx) {
  map_data(ctx);
  ctx->set_v0(1);
}

}  // namespace gm3::game
