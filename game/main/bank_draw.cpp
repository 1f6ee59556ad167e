// The per-bank object draw routine and its members: main_rtn (scenery and characters),
// main_rtn_GHOST (translucent characters) and the two depth-of-field layer members.
#include "game/main/bank_draw.h"

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_view.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/mirror.h"
#include "game/object_draw/draw_cost.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// ---- Shared steps ---------------------------------------------------------------------------

void draw_bank_view(Ctx* ctx, uint32_t bank) {
  call_game_args(ctx, asCheckBankType, bank);
  if (ctx->v0() != 0) return;
  call_game_args(ctx, asCheckBankID, bank);
  call_game_args(ctx, asChangeViewMatrix_forTheBank, ctx->v0());
}

void draw_fog_packet(Ctx* ctx, uint32_t bank, bool character) {
  const uint32_t source = character ? static_cast<uint32_t>(idCurrentScene.get()) : bank;
  const GuestAddr rec = FogCtrlAddr.get(source);
  const uint32_t colour = character ? fog_record::kCharaColour : fog_record::kSceneColour;
  const uint32_t floats = character ? fog_record::kCharaFloats : fog_record::kSceneFloats;
  ctx->set_r64(kA1, word_arg(rec + colour));
  ctx->set_r64(kA2, word_arg(rec + colour + 4));
  ctx->set_r64(kA3, word_arg(rec + colour + 8));
  for (int k = 0; k < 3; ++k) ctx->fpr[12 + k] = mem_read32(rec + floats + 4 * static_cast<uint32_t>(k));
  ctx->set_a0(fog_packet(bank));
  call_game(ctx, gaSetupFogCtrlData);
}

void draw_view_block(Ctx* ctx, uint32_t bank, bool portal) {
  ctx->set_f(12, kFarDistance);
  call_game_args(ctx, gaSet3dlibStruct, kGa3dLibWork, kDrawBuffer0, fog_packet(bank), kScreen0);
  if (portal && Clipping_System.get() == 1) call_game_args(ctx, Clipping_Portal, kGa3dLibWork, kScreen0);
  call_game_args(ctx, tnInit3dlibWork, kGa3dLibWork, kDrawWorkArea);
  call_game_args(ctx, gaBGT_ExecFogCtrlData_VIF1, fog_packet(bank));
}

void draw_fog_mode(Ctx* ctx, uint32_t bank, bool character) {
  const uint32_t b = character ? static_cast<uint32_t>(idCurrentScene.get()) : bank;
  (void)ctx;
  // A fog record or part outside the game's memory switches no fog mode.
  if (b >= kBankCount) return;  // no current scene
  const GuestAddr fog = FogCtrlAddr.get(b);
  if (!game_record_present(fog, fog_record::kPartIndex + 4)) return;
  const GuestAddr at = model_parts::record_present(pModelPartsHeader.get(b), mem_read32(fog + fog_record::kPartIndex),
                                                   model_part::kFlags + 4);
  if (at != 0 && (mem_read32(at + model_part::kFlags) & 1) != 0) FOG_mode = 1;
}

void restart_ring(Ctx* ctx) {
  call_game(ctx, gaBGT_End);
  call_game_args(ctx, gaBGT_Start, bgt_ringbuffer.get(), kRingBytes);
}

// ---- The object walk ------------------------------------------------------------------------

void get_draw_obj(Ctx* ctx) {
  const GuestAddr list = ALLobject.get(ctx->a0());
  // Each word counted takes its read from the frame's work share: a list that runs on to the
  // end of memory is counted as far as the share reaches (with the share spent, not at all: the
  // list reads as empty), and the walk that follows ends there too.
  uint32_t n = 0;
  while (work_take(kListWordUnits, "get_draw_obj") && list_word(list, n) != 0) ++n;
  ctx->set_v0(n + 1);
}

namespace {

enum class Member { kBase, kGhost, kDof, kGhostDof };

constexpr bool is_ghost(Member m) { return m == Member::kGhost || m == Member::kGhostDof; }
constexpr bool is_dof(Member m) { return m == Member::kDof || m == Member::kGhostDof; }
constexpr const char* kRoutine[] = {"main_rtn", "main_rtn_GHOST", "main_rtn_DOF", "main_rtn_GHOST_DOF"};

// The guest stack frame: 22 argument slots (176 bytes), then the ghost's draw-control packet.
constexpr uint32_t kArgSlotBytes = 176;
constexpr uint32_t kDrawCtrlBytes = 144;
// The fields of an object's draw record that a member reads and writes (up to its texture offsets).
constexpr uint32_t kGaRecordBytes = ga_object::kTextureOffsets + 8;

bool strings_equal(GuestAddr a, GuestAddr b) {
  for (uint32_t k = 0; k < 256; ++k) {
    const uint8_t x = mem_read8(a + k), y = mem_read8(b + k);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

void sort_into(Ctx* ctx, uint32_t bank, uint32_t n, GuestAddr table, uint32_t blur) {
  call_game_args(ctx, blur == 0 ? objSort : objSortWithBlurIdx, bank, n, table);
}

// The ghost's draw control: gouraud, textured, fogged, blended; alpha test ATST 1 with AFAIL 3;
// depth test ZTST 2; blend (Cd - Cd) * Ad + Cs; TEX1 1, 2, 1, 1, 0, 0; TEXA 0.
void setup_ghost_draw_ctrl(Ctx* ctx, GuestAddr packet) {
  call_with_slots(ctx, gaSetupDrawCtrlData, packet,
                  {1, 1, 1, 1, 0, 0, 0, 0,  // PRMODE
                   1, 1, 0, 3, 0, 0, 1, 2,  // TEST_1
                   2, 2, 2, 0, 0,           // ALPHA_1
                   0,                       // FBA_1
                   1, 2, 1, 1, 0, 0,        // TEX1_1
                   0});                     // TEXA
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, packet);
}

void draw_bank(Ctx* ctx, Member member) {
  const uint32_t bank = ctx->a0();
  const uint32_t pass = ctx->a1();
  const uint32_t chara = ctx->a2();
  const uint32_t mode = ctx->a3();
  const uint32_t chara_index = ctx->r32(kT0);
  const GuestAddr texture_slot = ctx->r32(kT1);
  // A bank past the bank table or a texture slot outside the game's memory: nothing drawn.
  if (bank >= kBankCount || !game_record_present(texture_slot)) return;

  const bool no_clip = !is_dof(member) && (mode & 0x8000) != 0;
  const uint32_t sort_mode = mode & 0x7FFF;
  const bool sort_mode_sorts = sort_mode == 0 || sort_mode == 4;

  // The character's counter (frames left of its blend after a change of room) and bank for the
  // part values; a character index that names no record has neither.
  float counter = 0.0f;
  int32_t chara_bank = -1;
  if ((member == Member::kBase ? chara != 0 : chara == 1) && chara_index < character::kCount) {
    counter = direct_light_counter(chara_index);
    chara_bank = static_cast<int16_t>(mem_read16(character::record(chara_index) + character::kSceneNo));
  }

  draw_bank_view(ctx, bank);
  if (member == Member::kBase) call_game_args(ctx, asViewMatrix2PosRUF, kMatrixGlobalView, kCameraPos, 0, 0, 0);

  call_game_args(ctx, get_draw_obj, bank);
  const uint32_t n = ctx->v0();
  if (n == 1) return;

  TrigFrame frame(ctx, kArgSlotBytes + kDrawCtrlBytes);
  call_game_args(ctx, ssGetNumBlurDrawObjForScene, bank, pass);
  const uint32_t blur = ctx->v0();
  uint32_t current_key = 0xFFFFFFFF;
  GuestAddr current_texture = mem_read32(texture_slot);
  GuestAddr current_image = 0;

  const GuestAddr table = sort_table(pass, bank);
  if (pass != 0) {
    if (member != Member::kBase || sort_mode_sorts) sort_into(ctx, bank, n, table, blur);
    ALLobject.set(bank, table);
  }
  if (blur != 0 && (member != Member::kBase || sort_mode_sorts)) {
    call_game_args(ctx, ssPartMotionBlurInsertObjToDrawTable, bank, table, ALLobject.get(bank), n, pass);
    ALLobject.set(bank, table);
  }

  const bool character_fog = is_ghost(member) || chara != 0;
  draw_fog_packet(ctx, bank, character_fog);
  draw_view_block(ctx, bank, true);
  draw_fog_mode(ctx, bank, character_fog);

  if (is_ghost(member)) setup_ghost_draw_ctrl(ctx, frame.at(kArgSlotBytes));

  const GuestAddr parts = pModelPartsHeader.get(bank);
  const GuestAddr bank_table = All_table_TBL.get(bank);
  const bool name_case = member == Member::kBase && static_cast<int32_t>(bank) < 6 &&
                         strings_equal(bank_info::row(0) + bank_info::kName, kBankNameAlwaysRestart);
  uint32_t last_z_part = 0xFFFFFFFF;

  // Each entry takes what its gates, clipping check and state sends cost from the frame's work
  // share, and each object drawn its draw by its size (object_draw_units), so a list that names
  // one large object again and again ends where the share is spent, the objects before drawn.
  for (uint32_t i = 0; work_take(kDrawEntryUnits, kRoutine[static_cast<int>(member)]); ++i) {
    const GuestAddr obj = list_word(ALLobject.get(bank), i);
    if (obj == 0) break;
    const GuestAddr ga = mem_read32(obj + qel_ps2_object::kDrawRecord);
    if (!game_record_present(ga, kGaRecordBytes)) continue;  // an object with no draw record is not drawn
    const uint32_t key = is_ghost(member) ? 0 : mem_read32(obj + qel_ps2_object::kDrawCtrlParams);
    const GuestAddr texture = mem_read32(obj + qel_ps2_object::kTexBufferParams);
    const uint32_t p = mem_read32(obj + qel_object::kPartIndex);
    const uint32_t depth_class = is_dof(member) ? mem_read32(obj + qel_ps2_object::kDepthClass) : 0;
    const GuestAddr work = mem_read32(obj + qel_ps2_object::kTexBufferPacket);
    const GuestAddr draw_ctrl = is_ghost(member) ? 0 : mem_read32(obj + qel_ps2_object::kDrawCtrlPacket);

    // An object whose part its table does not hold in the game's memory is not drawn.
    const GuestAddr part = model_parts::record_present(parts, p);
    if (part == 0) continue;
    const uint32_t enable = mem_read32(part + model_part::kFlags);
    if (enable & model_part::kOffBit) continue;
    const GuestAddr fade_at = mem_read32(bank_table + bank_table::kPartColours) + draw_table::kFadeEntryBytes * p +
                              draw_table::kFadeInEntry;
    if (mem_read_f32(fade_at) <= draw_table::kHiddenFade) continue;
    if (is_dof(member) && static_cast<int8_t>(mem_read8(part + model_part::kType)) == model_part::kTypeNoDepthLayers)
      continue;

    if ((enable & 0x08) && p != last_z_part) {
      call_game_args(ctx, OneMaxObjectDrawZOnly, bank, i);
      last_z_part = ctx->v0();
      current_key = 0xFFFFFFFF;
    }

    int32_t c = 0;
    if (is_dof(member)) {
      if (mode == 2) {
        call_game_args(ctx, gaObjectClippingCheck, ga);
        mem_write8(ga + ga_object::kClip, static_cast<uint8_t>(ctx->v0()));
      }
      c = static_cast<int8_t>(mem_read8(ga + ga_object::kClip));
    } else if (!no_clip) {
      call_game_args(ctx, gaObjectClippingCheck, ga);
      c = static_cast<int32_t>(ctx->v0());
    }
    if (c < 0) continue;

    const GuestAddr image = texture != 0 ? mem_read32(texture + texture_record::kImage) : 0;
    const bool new_texture = texture != 0 && texture != current_texture;
    const bool new_image = new_texture && image != 0 && image != current_image;
    if (new_image) {
      call_with_slots(ctx, qelSetupTBufferData, work,
                      {word_arg(texture), word_arg(texture + 4), word_arg(texture + 8), word_arg(texture + 12),
                       word_arg(texture + 16), word_arg(texture + 20), word_arg(texture + 24),
                       word_arg(texture + 28), word_arg(texture + 32), word_arg(texture + 36),
                       word_arg(texture + 40)});
      call_game_args(ctx, qelBGT_LoadGSTexClutData_VIF1, work);
    }

    if (is_dof(member)) {
      call_game_args(ctx, ssDOF_ClipObjectFromZRange, ga, depth_class);
      if (ctx->v0() == 0) continue;
    }

    if (!is_ghost(member) && key != 0 && key != current_key) {
      call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, draw_ctrl);
      current_key = key;
    }

    mem_write32(ga + ga_object::kPartWord, mem_read32(part + model_part::kDrawWord));
    if (texture != 0 && mem_read32(texture + texture_record::kKind) == texture_record::kKindPartValue) {
      const GuestAddr value_at = mem_read32(bank_table + bank_table::kPartValues) + 4 * p;
      if (chara == 0) {
        mem_write32(ga + ga_object::kRoomScaled, mem_read32(value_at));
      } else if (chara_bank != -1 &&
                 mem_read32(bank_info::row(static_cast<uint32_t>(chara_bank)) + bank_info::kDrawn) == 1) {
        const GuestAddr factor_rec = mem_read32(All_table_TBL.get(static_cast<uint32_t>(chara_bank)) +
                                                bank_table::kObjectFactor);
        const float target = fsteps::fmul(mem_read_f32(value_at), mem_read_f32(factor_rec + room_factor::kFactor));
        if (ps2_clamp(counter) == 0.0f) {
          mem_write_f32(ga + ga_object::kRoomScaled, target);
        } else {
          const float old = mem_read_f32(ga + ga_object::kRoomScaled);
          mem_write_f32(ga + ga_object::kRoomScaled, fsteps::fadd(old, fsteps::fdiv(fsteps::fsub(target, old), counter)));
        }
      }
    }

    drawobj_attr = 0;
    if (new_texture) {
      if (image != 0 && image != current_image) {
        const bool small = mem_read32(image + texture_image::kWidth) <= texture_image::kSmallSide &&
                           mem_read32(image + texture_image::kHeight) <= texture_image::kSmallSide;
        if (name_case || small) restart_ring(ctx);
        current_image = image;
      }
      call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, work);
      current_texture = texture;
    }

    if (!work_take(object_draw_units(ga), kRoutine[static_cast<int>(member)])) break;
    const bool inside = c == 0 && (mem_read8(ga + ga_object::kFlags) & 0x20) == 0;
    if (inside) {
      call_game_args(ctx, gaBGT_DrawObject_NoClippingCheck2, ga, drawobj_attr.get());
    } else {
      if (!is_dof(member)) mem_write8(ga + ga_object::kClip, static_cast<uint8_t>(c));
      call_game_args(ctx, gaBGT_DrawObject, ga, drawobj_attr.get());
      if (!work_take(object_redraw_units(), kRoutine[static_cast<int>(member)])) break;
    }
  }

  mem_write32(texture_slot, current_texture);
}

}  // namespace

void main_rtn(Ctx* ctx) { draw_bank(ctx, Member::kBase); }
void main_rtn_GHOST(Ctx* ctx) { draw_bank(ctx, Member::kGhost); }
void main_rtn_DOF(Ctx* ctx) { draw_bank(ctx, Member::kDof); }
void main_rtn_GHOST_DOF(Ctx* ctx) { draw_bank(ctx, Member::kGhostDof); }

}  // namespace gm3::game
