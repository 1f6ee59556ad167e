// The per-bank draw routines of the two particle systems: main_rtn_Particle walks the bank's
// particle section (ss particles), main_rtn_Particle2 one of its ti emitter lists.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// The clip test of one particle's draw record, its result kept in byte 2; true when drawn.
bool clip_into_record(Ctx* ctx, GuestAddr ga) {
  call_game_args(ctx, gaObjectClippingCheck, ga);
  mem_write8(ga + ga_object::kClip, static_cast<uint8_t>(ctx->v0()));
  return static_cast<int8_t>(mem_read8(ga + ga_object::kClip)) >= 0;
}

// What the frame's share of work gives an entry or emitter looked at (its packets sent when they
// change) and a particle drawn (its clip test and draw call): ns on the optimised build, rounded
// up from a section naming one ring of 65,534 ten times, 262,144 slots drawn in 188 ms with the
// callees recording doubles.
constexpr uint64_t kEntryUnits = 100, kSlotUnits = 720;

}  // namespace

void main_rtn_Particle(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const bool character = ctx->a1() != 0;
  const GuestAddr texture_slot = ctx->a2();
  // A bank past the bank table or a texture slot outside the game's memory: nothing drawn.
  if (bank >= kBankCount || !game_record_present(texture_slot)) return;

  GuestAddr current_texture = mem_read32(texture_slot);
  uint32_t current_key = 0xFFFFFFFF;
  GuestAddr current_image = 0;
  const GuestAddr section = mem_read32(All_table_TBL.get(bank) + bank_table::kEmitters);

  draw_bank_view(ctx, bank);
  draw_fog_packet(ctx, bank, character);
  draw_view_block(ctx, bank, false);
  draw_fog_mode(ctx, bank, character);

  // The section runs to its 0 word or the end of game memory; each entry and each slot drawn
  // takes its cost from the frame's share of work, and the walk ends where the share does.
  for (uint32_t k = 0;; ++k) {
    const GuestAddr entry = list_word(section, k);
    if (entry == 0 || !work_take(kEntryUnits, "main_rtn_Particle")) break;
    const GuestAddr emitter = mem_read32(entry + qel_ps2_object::kEmitter);
    const GuestAddr texture = mem_read32(entry + qel_ps2_object::kTexBufferParams);
    const uint16_t head = mem_read16(emitter + ss_emitter::kHead);
    const uint16_t tail = mem_read16(emitter + ss_emitter::kTail);
    const uint32_t key = mem_read32(entry + qel_ps2_object::kDrawCtrlParams);
    if (head == tail) continue;

    if (key != 0 && key != current_key)
      call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, mem_read32(entry + qel_ps2_object::kEmitterExtra[2]));
    if (texture != 0 && texture != current_texture) {
      const GuestAddr work = mem_read32(entry + qel_ps2_object::kEmitterExtra[1]);
      const GuestAddr image = mem_read32(texture + texture_record::kImage);
      if (image != current_image) {
        call_game_args(ctx, qelBGT_LoadGSTexClutData_VIF1, work);
        restart_ring(ctx);
        current_image = image;
      }
      call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, work);
    }
    current_key = key;
    current_texture = texture;

    // The ring from the oldest particle to one past the newest; the slot index is kept in 16
    // bits like the ring fields, so that a ring whose indexes lie past its capacity still ends.
    const GuestAddr storage = mem_read32(ParticleObject.get(bank) + 4 * k);
    const uint16_t capacity = mem_read16(emitter + ss_emitter::kCapacity);
    // The slots the walk can meet: the ring's capacity, all 65536 for indexes past it. Storage
    // outside the game's memory draws nothing.
    const uint64_t span = head < capacity && tail < capacity ? capacity : 0x10000u;
    const uint64_t bytes = span * kParticleBytes;
    if (!game_record_present(storage, bytes)) continue;
    for (uint16_t s = head; s != tail; ) {
      if (!work_take(kSlotUnits, "main_rtn_Particle")) break;
      const GuestAddr particle = storage + kParticleBytes * s;
      if (clip_into_record(ctx, particle)) {
        drawobj_attr = 0;
        call_game_args(ctx, gaBGT_DrawObject, particle, 0);
      }
      s = static_cast<uint16_t>(s + 1);
      if (s == capacity) s = 0;
    }
  }

  mem_write32(texture_slot, current_texture);
}

void main_rtn_Particle2(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const bool character = ctx->a1() != 0;
  const uint32_t list_value = ctx->a2();
  const GuestAddr texture_slot = ctx->a3();
  if (bank >= kBankCount || !game_record_present(texture_slot)) return;

  draw_bank_view(ctx, bank);
  const GuestAddr table = All_table_TBL.get(bank);
  uint32_t last_key = 0xFFFFFFFF;
  GuestAddr last_texture = mem_read32(texture_slot);
  uint32_t last_texture_id = 0;
  const GuestAddr list =
      mem_read32(table + (list_value == 0 ? bank_table::kTiEmitters : bank_table::kRefractionEmitters));

  draw_fog_packet(ctx, bank, character);
  draw_view_block(ctx, bank, false);
  draw_fog_mode(ctx, bank, character);

  // The list runs to its 0 word or the end of game memory; each emitter and each particle drawn
  // takes its cost from the frame's share of work, and the walk ends where the share does.
  for (uint32_t e = 0;; ++e) {
    const GuestAddr emitter = list_word(list, e);
    if (emitter == 0 || !work_take(kEntryUnits, "main_rtn_Particle2")) break;
    const uint16_t oldest = mem_read16(emitter + ti_emitter::kOldest);
    const uint16_t capacity = mem_read16(emitter + ti_emitter::kCapacity);
    const uint16_t live = mem_read16(emitter + ti_emitter::kLive);
    const uint32_t key = mem_read32(emitter + ti_emitter::kDrawKey);
    const GuestAddr texture = mem_read32(emitter + ti_emitter::kTexture);
    const GuestAddr ring = mem_read32(emitter + ti_emitter::kRing);
    if (live == 0) continue;

    if (key != 0 && key != last_key)
      call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, mem_read32(emitter + ti_emitter::kDrawPacket));
    if (list_value == 0 && texture != 0 && texture != last_texture) {
      const GuestAddr packet = mem_read32(emitter + ti_emitter::kTexPacket);
      const uint32_t id = mem_read32(texture);
      if (id != last_texture_id) {
        call_game_args(ctx, qelBGT_LoadGSTexClutData_VIF1, packet);
        restart_ring(ctx);
        last_texture_id = id;
      }
      call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, packet);
    }
    last_key = key;
    last_texture = texture;

    const fsteps::Vec base = fsteps::load_vec(mem_read32(table + bank_table::kBasePositions) +
                                              16 * static_cast<uint32_t>(mem_read16(emitter + ti_emitter::kBaseIndex)));
    for (uint32_t i = 0; i < live; ++i) {
      if (!work_take(kSlotUnits, "main_rtn_Particle2")) break;
      const int32_t h = static_cast<int32_t>(oldest + i);
      const int32_t s = capacity == 0 ? h : h % static_cast<int32_t>(capacity);
      const GuestAddr q = ring + kParticleBytes * static_cast<uint32_t>(s);
      const GuestAddr ga = mem_read32(q + ti_particle::kDrawRecord);
      // The draw record is the particle's own pointer: one test per particle, beside its two
      // draw calls; a particle without one is not drawn.
      if (!game_record_present(ga, ga_object::kTextureOffsets + 8) ||
          !game_record_present(mem_read32(ga + ga_object::kPosition), 16) || !clip_into_record(ctx, ga))
        continue;
      const fsteps::Vec v = fsteps::load_vec(q + ti_particle::kOffset);
      const fsteps::Vec pos{fsteps::fadd(base.x, v.x), fsteps::fadd(base.y, v.y), fsteps::fadd(base.z, v.z),
                            fsteps::fsub(fsteps::fmul(fsteps::fadd(base.w, 128.0f), v.w), 128.0f)};
      fsteps::store_vec(mem_read32(ga + ga_object::kPosition), pos);
      call_game_args(ctx, gaBGT_DrawObject, ga, 0);
    }
  }

  mem_write32(texture_slot, last_texture);
}

}  // namespace gm3::game
