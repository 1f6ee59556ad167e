// The whole-scene draw passes: which banks and characters are drawn each frame, in which
// order and by which per-bank routine, with the lights, mirrors, shadow volumes and
// translucence around those calls. The per-bank routines build the packets.
#include "game/main/scene_draw.h"

#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kFirstSceneBank = 6;
constexpr int32_t kSceneCameraClass = 6;
constexpr uint32_t kShadowOrderEvent = 59;  // set: shadow volumes after the mirror pass
constexpr uint8_t kTranslucent = 0x01;
constexpr uint8_t kGhost = 0x02;
constexpr uint32_t kShownCharacter = character::kInPlay | character::kDrawn;

// AllDrawObject's frame: the texture-cache word, the mirror plane vector and plane point.
constexpr uint32_t kAllDrawFrameBytes = 64;
constexpr uint32_t kTexCacheSlot = 0;
constexpr uint32_t kPlaneVectorSlot = 16;
constexpr uint32_t kPlanePointSlot = 32;
// DrawObjectRefraction's and GlobalDrawObject's frame: the texture-cache word.
constexpr uint32_t kSmallFrameBytes = 32;

bool valid_bank(int32_t b) { return b >= 0 && b < kBankInfoRowCount; }
GuestAddr row(int32_t b) { return bank_info_row(b); }
bool row_drawn(int32_t b) { return mem_read32(row(b) + kBankDrawn) != 0; }
uint32_t row_flags(int32_t b) { return mem_read32(row(b) + kBankFlags); }
GuestAddr bank_table_of(int32_t b) { return All_table_TBL.get(static_cast<uint32_t>(b)); }

// Drawn rows whose kind word is 1, from bank 6 on; a bank of several rows is visited at its
// first row only. A count below 1 steps one row (a walk never goes backwards).
template <typename F>
void for_each_scene_bank(F&& handle) {
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (int64_t b = kFirstSceneBank; b < kBankInfoRowCount; ++b) {
    const int32_t bank = static_cast<int32_t>(b);
    if (row_drawn(bank) && mem_read32(row(bank) + kBankKind) == 1) handle(bank);
    const int32_t rows = static_cast<int32_t>(mem_read32(row(bank) + kBankRows));
    if (rows > 1) b += rows - 1;
  }
}

GuestAddr chr_record(int32_t c) { return character::record(static_cast<uint32_t>(c)); }
int32_t chr_bank(int32_t c) { return static_cast<int16_t>(mem_read16(chr_record(c) + character::kShapeBank)); }
uint8_t chr_translucence(int32_t c) { return mem_read8(chr_record(c) + character::kTranslucenceMode); }
bool chr_shown(int32_t c) {
  return (mem_read32(chr_record(c) + character::kCharFlags) & kShownCharacter) == kShownCharacter;
}
int32_t chr_room(int32_t c) { return static_cast<int16_t>(mem_read16(chr_record(c) + character::kSceneNo)); }
// A negative room (or one past the table) is a room that is not drawn.
bool room_drawn(int32_t c) {
  const int32_t room = chr_room(c);
  return valid_bank(room) && row_drawn(room);
}

// The characters of this frame's draw order, up to its -1. At most every character once:
// a buffer without its -1 ends after the 35th entry. Entries that name no character or
// whose character has no bank in the table are left out.
std::vector<int32_t> sorted_characters() {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const int32_t c = CharacterSortBuff.get(i);
    if (c == -1) break;
    if (character::valid(c) && valid_bank(chr_bank(c))) out.push_back(c);
  }
  return out;
}

// The characters that draw their particles and refraction objects, in number order.
template <typename F>
void for_each_shown_character(F&& handle) {
  for (int32_t c = 0; c < static_cast<int32_t>(character::kCount); ++c) {
    if (chr_shown(c) && chr_bank(c) >= 0 && valid_bank(chr_bank(c))) handle(c);
  }
}

// One call of a pass: its mode and its texture-cache word on the guest stack.
struct Pass {
  Ctx* ctx;
  uint32_t mode;
  GuestAddr tex;

  void reset_texture_cache() const { mem_write32(tex, 0); }
  bool dof() const { return mode == pass_mode::kDofFirstLayer || mode == pass_mode::kDofLayer; }
  bool lights() const { return mode != pass_mode::kDofLayer; }
  GuestFn model_routine() const { return dof() ? main_rtn_DOF : main_rtn; }
  GuestFn ghost_routine() const { return dof() ? main_rtn_GHOST_DOF : main_rtn_GHOST; }

  void draw_list(GuestFn routine, int32_t b, uint32_t list_field, uint32_t half, uint32_t w, uint32_t c) const {
    ALLobject.set(static_cast<uint32_t>(b), mem_read32(bank_table_of(b) + list_field));
    call_game_args(ctx, routine, b, half, w, mode, c, tex);
  }
  // Both lists of bank b.
  void model_draw(GuestFn routine, int32_t b, uint32_t w, uint32_t c) const {
    draw_list(routine, b, bank_table::kObjectList0, 0, w, c);
    draw_list(routine, b, bank_table::kObjectList1, 1, w, c);
  }
  void character_draw(GuestFn routine, int32_t c) const { model_draw(routine, chr_bank(c), 1, static_cast<uint32_t>(c)); }
  void particles(int32_t b, uint32_t w) const {
    call_game_args(ctx, main_rtn_Particle, b, w, tex);
    call_game_args(ctx, main_rtn_Particle2, b, w, 0, tex);
  }
  void scene_lights(int32_t b) const {
    if (lights()) call_game_args(ctx, SceneLightSet, b);
  }
  void character_lights(int32_t c) const {
    if (lights()) call_game_args(ctx, CharLightSet, c);
  }
};

void camera_of_class(Ctx* ctx, int32_t bank) {
  call_game_args(ctx, asCheckBankID, bank);
  call_game_args(ctx, asChangeViewMatrix_forTheBank, ctx->v0());
}

bool shadow_order_event_set(Ctx* ctx) {
  call_game_args(ctx, ssTrigCheckEvent, kShadowOrderEvent, 1, 0);
  return ctx->v0() != 0;
}

// Whether character c is reflected in the mirror of its room; asEnumMirror makes that mirror
// the active one. The tests run in this order and stop at the first that fails.
bool mirror_candidate(Ctx* ctx, int32_t c) {
  if (chr_translucence(c) != 0) return false;
  if (row_flags(chr_bank(c)) & kBankFlagForceMirror) return false;
  if (!room_drawn(c)) return false;
  const GuestAddr room_table = bank_table_of(chr_room(c));
  if (room_table == 0) return false;
  call_game_args(ctx, asEnumMirror, room_table);
  return ctx->v0() != 0;
}

void mirror_pass(const Pass& p, const std::vector<int32_t>& order, GuestAddr plane_vector, GuestAddr plane_point) {
  Ctx* ctx = p.ctx;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t c = *it;
    if (!mirror_candidate(ctx, c)) continue;
    const GuestAddr t = bank_table_of(chr_bank(c));
    call_game_args(ctx, asMirrorPlaneCalc, plane_vector, plane_point);
    call_game_args(ctx, asMakeMirrorMatrixByPlane, plane_vector, plane_point);
    call_game_args(ctx, asMirrorCulling, 0);
    call_game_args(ctx, asBuildMirrorMatrixTree, bank_table::word(t, bank_table::kModelParts));
    call_game_args(ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, t);
    p.character_lights(c);
    p.character_draw(p.model_routine(), c);
    call_game_args(ctx, asMirrorCulling, 1);
  }
}

void undo_mirror_pass(const Pass& p, const std::vector<int32_t>& order) {
  Ctx* ctx = p.ctx;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t c = *it;
    if (!mirror_candidate(ctx, c)) continue;
    const GuestAddr t = bank_table_of(chr_bank(c));
    call_game_args(ctx, asGAobjectControlPolygonDisplayRotateFlagReverse, t);
    call_game_args(ctx, asBuildMirrorMatrixTreeBack, bank_table::word(t, bank_table::kModelParts));
  }
}

void translucent_characters(const Pass& p, uint32_t entry_fbuf) {
  Ctx* ctx = p.ctx;
  for (int32_t c : sorted_characters()) {
    const uint8_t kind = chr_translucence(c);
    if (kind & kTranslucent) {
      if (!room_drawn(c)) continue;
      call_game(ctx, tiChara_Translucence_Start);
      p.character_lights(c);
      p.character_draw(p.model_routine(), c);
      ctx->set_a0(entry_fbuf);
      ctx->set_f(12, mem_read_f32(chr_record(c) + character::kTranslucenceOpacity));
      call_game(ctx, tiChara_Translucence_End);
      p.particles(chr_bank(c), 1);
    } else if (kind & kGhost) {
      if (!room_drawn(c)) continue;
      call_game(ctx, tiChara_Translucence_Start2);
      p.character_draw(p.ghost_routine(), c);
      call_game_args(ctx, tiChara_Translucence_End2, entry_fbuf, c);
      p.particles(chr_bank(c), 1);
    }
  }
}

// The refraction lists of one bank: the capture runs before the first list that is not
// empty of the whole call.
void refraction_bank(const Pass& p, bool& captured, int32_t b, uint32_t w, uint32_t c, GuestFn routine) {
  Ctx* ctx = p.ctx;
  const GuestAddr t = bank_table_of(b);
  const GuestAddr objects = mem_read32(t + bank_table::kObjectList2);
  ALLobject.set(static_cast<uint32_t>(b), objects);
  if (!captured && mem_read32(objects) != 0) {
    call_game(ctx, ExportDrawToTex);
    captured = true;
  }
  call_game_args(ctx, routine, b, 0, w, p.mode, c, p.tex);
  if (!captured && mem_read32(mem_read32(t + bank_table::kRefractionEmitters)) != 0) {
    call_game(ctx, ExportDrawToTex);
    captured = true;
  }
  call_game_args(ctx, main_rtn_Particle2, b, w, 1, p.tex);
}

}  // namespace

void AllDrawObject(Ctx* ctx) {
  const uint32_t mode = ctx->a0();
  GuestFrame frame(ctx, kAllDrawFrameBytes, {kRa});
  const Pass p{ctx, mode, frame.sp() + kTexCacheSlot};
  const GuestAddr plane_vector = frame.sp() + kPlaneVectorSlot, plane_point = frame.sp() + kPlanePointSlot;
  const uint32_t entry_fbuf = ga_draw_fbuf_address;

  p.reset_texture_cache();
  camera_of_class(ctx, kSceneCameraClass);

  // The first lists of the scene banks, each after its lights.
  for_each_scene_bank([&](int32_t b) {
    p.scene_lights(b);
    p.draw_list(p.model_routine(), b, bank_table::kObjectList0, 0, 0, 0);
  });

  // The opaque characters in draw order.
  const std::vector<int32_t> order = sorted_characters();
  for (int32_t c : order) {
    if (chr_translucence(c) != 0 || !room_drawn(c)) continue;
    p.character_lights(c);
    p.character_draw(p.model_routine(), c);
  }

  if (!shadow_order_event_set(ctx)) call_game(ctx, asDrawShadowVolumeLoop);

  // The reflections, then the mirrored characters made normal again.
  p.reset_texture_cache();
  call_game(ctx, asInitMirrorMatrix);
  mirror_pass(p, order, plane_vector, plane_point);
  p.reset_texture_cache();
  camera_of_class(ctx, kSceneCameraClass);
  undo_mirror_pass(p, order);

  if (shadow_order_event_set(ctx)) call_game(ctx, asDrawShadowVolumeLoop);

  // The second lists: the banks with bit 1 of their flags clear, then those with it set.
  p.reset_texture_cache();
  for (const bool later : {false, true}) {
    for_each_scene_bank([&](int32_t b) {
      if (((row_flags(b) & kBankFlagDrawSetup) != 0) != later) return;
      p.draw_list(p.model_routine(), b, bank_table::kObjectList1, 1, 0, 0);
    });
  }

  p.reset_texture_cache();
  for_each_scene_bank([&](int32_t b) { p.particles(b, 0); });
  for_each_shown_character([&](int32_t c) {
    if (chr_translucence(c) == 0) p.particles(chr_bank(c), 1);
  });

  p.reset_texture_cache();
  call_game(ctx, asInitMirrorMatrix);
  translucent_characters(p, entry_fbuf);

  frame.close();
}

void DrawObjectRefraction(Ctx* ctx) {
  const uint32_t mode = ctx->a0();
  GuestFrame frame(ctx, kSmallFrameBytes, {kRa});
  const Pass p{ctx, mode, frame.sp() + kTexCacheSlot};
  bool captured = false;
  p.reset_texture_cache();
  for_each_scene_bank([&](int32_t b) { refraction_bank(p, captured, b, 0, 0, p.model_routine()); });
  for_each_shown_character(
      [&](int32_t c) { refraction_bank(p, captured, chr_bank(c), 1, static_cast<uint32_t>(c), p.model_routine()); });
  frame.close();
}

void GlobalDrawObject(Ctx* ctx) {
  GuestFrame frame(ctx, kSmallFrameBytes, {kRa});
  const Pass p{ctx, pass_mode::kNormal, frame.sp() + kTexCacheSlot};
  bool captured = false;
  p.reset_texture_cache();
  Clipping_System = 0;
  // The banks with bit 1 of their flags set first, then the others; each on its own camera
  // and a cleared z-buffer.
  for (const bool set : {true, false}) {
    for (int32_t b = 0; b < kFirstSceneBank; ++b) {
      if (!row_drawn(b) || ((row_flags(b) & kBankFlagDrawSetup) != 0) != set) continue;
      camera_of_class(ctx, b);
      call_game_args(ctx, FlushCache, 0);
      call_game(ctx, ssBGT_ZBufferClear);
      call_game_args(ctx, SceneLightSet, b);
      p.model_draw(main_rtn, b, 0, 0);
      p.particles(b, 0);
      refraction_bank(p, captured, b, 0, 0, main_rtn);
    }
  }
  call_game_args(ctx, asChangeViewMatrix_forTheBank, kSceneCameraClass);
  frame.close();
}

void DrawAllObject_Normal(Ctx* ctx) {
  call_game_args(ctx, AllDrawObject, pass_mode::kNormal);
  call_game_args(ctx, DrawObjectRefraction, pass_mode::kNormal);
  call_game(ctx, tiDrawLensFlares);
  call_game(ctx, PanicFilter);
}

}  // namespace gm3::game
