// The unclipped draw entries for objects wholly inside the view. NoClippingCheck2 hands the
// object's own data to VU1 (no transform, no rebuild); a billboard goes on in NoClippingCheck
// past its prologue, the processor-side path without clip bits. Neither re-draws anything.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/object_send.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace object_draw;

struct Sequence {
  uint32_t transform_ra, billboard_ra, rebuild_ra, reference_ra, setup_ra, busy_pc, room_pc;
};
const Sequence kBySetup[2] = {
    {0x018A39F4, 0x018A3A04, 0x018A3A14, 0x018A3A28, 0x018A3A30, 0x018A3A8C, 0x018A3AC0},
    {0x018A3B0C, 0x018A3B1C, 0x018A3B2C, 0x018A3B40, 0x018A3B48, 0x018A3BA4, 0x018A3BD8},
};
constexpr uint32_t kBreakPc = 0x018A39AC;
constexpr uint32_t kNc2Light0Ra = 0x018A3DBC, kNc2Light0Busy = 0x018A3E18, kNc2Light0Room = 0x018A3E4C;
constexpr uint32_t kNc2LitRa = 0x018A3E84, kNc2LitBusy = 0x018A3EE0, kNc2LitRoom = 0x018A3F14;

void prologue(Ctx* ctx) {
  save_entry_registers(ctx);
  mem_write32(kAttrPacket, ctx->a1());
}

// From the light dispatch to the send: set-up 0 or 1, a break for other light values.
void draw_processor_side(Ctx* ctx) {
  const uint32_t object = ctx->a0();
  const uint32_t flags = mem_read8(object + ga_object::kFlags);
  const uint32_t light = flags & ga_object::kFlagLightMask;
  ctx->set_a3(flags);
  ctx->set_r32(kT0, light);
  ctx->set_a2(mem_read32(kPacketBuffer));
  int setup = 0;
  if (light != 0) {
    ctx->set_v0(8);
    if (light != 8) {
      ctx->set_v0(16);
      if (light != 16) {
        guest_break(ctx, kBreakPc);
        return;
      }
    }
    setup = 1;
  }
  if (!object_counts_drawable(object)) return;
  const Sequence& seq = kBySetup[setup];
  const uint32_t vertex_block = ctx->a2() + (setup == 0 ? 0xD0 : 0xC0);
  ctx->set_a2(vertex_block);
  mem_write32(kVertexBlock, vertex_block);
  if ((flags & ga_object::kFlagBillboard) == 0) {
    call_game(ctx, gaDrawObject_VertexLocalView, seq.transform_ra);
  } else {
    call_game(ctx, gaDrawObject_VertexLocalView_Billboard, seq.billboard_ra);
  }
  const uint32_t index_block = mem_read32(kVertexEnd) + (setup == 0 ? 0x10 : 0x170);
  ctx->set_a2(index_block);
  mem_write32(kIndexBlock, index_block);
  call_game(ctx, gaDrawObject_RemakeIndex, seq.rebuild_ra);
  const uint32_t count = mem_read32(kIndexCount);
  ctx->set_r32(kT0, count);
  if (count == 0) return;
  call_game(ctx, gaDrawObject_MakeVertexReferenceTableNoClip, seq.reference_ra);
  call_game(ctx, setup == 0 ? gaBGT_DrawObject_SetupDma_light0 : gaBGT_DrawObject_SetupDma_light1, seq.setup_ra);
  send_object_chain(ctx, seq.busy_pc, seq.room_pc);
}
}  // namespace

void gaBGT_DrawObject_NoClippingCheck(Ctx* ctx) {
  prologue(ctx);
  gaBGT_DrawObject_NoClippingCheck_018A3984(ctx);
}

// The second entry: t9 set and the prologue's stores done by the caller.
void gaBGT_DrawObject_NoClippingCheck_018A3984(Ctx* ctx) {
  draw_processor_side(ctx);
  restore_entry_registers(ctx);
}

void gaBGT_DrawObject_NoClippingCheck2(Ctx* ctx) {
  prologue(ctx);
  const uint32_t object = ctx->a0();
  mem_write32(kVertexRefCount, mem_read32(object + ga_object::kVertexCount));
  mem_write32(kIndexCount, mem_read32(object + ga_object::kPolygonCount));
  const uint32_t flags = mem_read8(object + ga_object::kFlags);
  ctx->set_a3(flags);
  if (flags & ga_object::kFlagBillboard) {
    call_game(ctx, gaBGT_DrawObject_NoClippingCheck_018A3984);  // a jump: it returns to our caller
    return;
  }
  if (object_counts_drawable(object)) {
    if ((flags & ga_object::kFlagLightMask) == 0) {
      call_game(ctx, gaBGT_DrawObject_nc2_SetupDma_light0, kNc2Light0Ra);
      send_object_chain(ctx, kNc2Light0Busy, kNc2Light0Room);
    } else {
      call_game(ctx, gaBGT_DrawObject_nc2_SetupDma_light1, kNc2LitRa);
      send_object_chain(ctx, kNc2LitBusy, kNc2LitRoom);
    }
  }
  restore_entry_registers(ctx);
}

}  // namespace gm3::game
