// gaBGT_DrawObject: one object that may cross the view volume. Twelve fixed call sequences,
// by path (the clip byte's near bit), light set-up (flags 0x1C) and billboard (flags 0x20):
// vertex transform, index rebuild, reference table and chain set-up, the send, then the
// split lists and the re-draw.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/object_send.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace object_draw;

// Return addresses of one call sequence and the pcs of its two send polls.
struct Sequence {
  uint32_t transform_ra, billboard_ra, rebuild_ra, reference_ra, setup_ra, busy_pc, room_pc;
};
struct Path {
  GuestFn rebuild;
  Sequence by_setup[3];
  uint32_t break_pc;
  uint32_t set_near_ra;  // 0: the path has no near list
  uint32_t set_big_ra, redraw_ra;
};

const Path kPlain = {
    gaDrawObject_RemakeIndexWithClippingCheck,
    {{0x018A3250, 0x018A3260, 0x018A3270, 0x018A3284, 0x018A328C, 0x018A32E8, 0x018A331C},
     {0x018A3368, 0x018A3378, 0x018A3388, 0x018A339C, 0x018A33A4, 0x018A3400, 0x018A3434},
     {0x018A3480, 0x018A3490, 0x018A34A0, 0x018A34B4, 0x018A34BC, 0x018A3518, 0x018A354C}},
    0x018A31E4, 0, 0x018A3204, 0x018A320C,
};
const Path kNear = {
    gaDrawObject_RemakeIndexWithClippingCheck_WithNear,
    {{0x018A362C, 0x018A363C, 0x018A364C, 0x018A3660, 0x018A3668, 0x018A36C4, 0x018A36F8},
     {0x018A3744, 0x018A3754, 0x018A3764, 0x018A3778, 0x018A3780, 0x018A37DC, 0x018A3810},
     {0x018A385C, 0x018A386C, 0x018A387C, 0x018A3890, 0x018A3898, 0x018A38F4, 0x018A3928}},
    0x018A35A4, 0x018A35C4, 0x018A35E0, 0x018A35E8,
};
const GuestFn kChainSetups[3] = {gaBGT_DrawObject_SetupDma_light0, gaBGT_DrawObject_SetupDma_light1,
                                 gaBGT_DrawObject_SetupDma_light2};

// The light dispatch: a3 = flags, t0 = flags & 0x1C, a2 = packet_buffer, v0 = 8 past set-up 0
// and 16 past set-up 1. -1 for an invalid value.
int light_setup(Ctx* ctx, uint32_t object) {
  const uint32_t flags = mem_read8(object + ga_object::kFlags);
  const uint32_t light = flags & ga_object::kFlagLightMask;
  ctx->set_a3(flags);
  ctx->set_r32(kT0, light);
  ctx->set_a2(mem_read32(kPacketBuffer));
  if (light == 0) return 0;
  ctx->set_v0(8);
  if (light == 8) return 1;
  ctx->set_v0(16);
  if (light == 16) return 2;
  return -1;
}

void draw_chain(Ctx* ctx, const Path& path, int setup) {
  const Sequence& seq = path.by_setup[setup];
  const uint32_t flags = ctx->a3();
  const uint32_t vertex_block = ctx->a2() + (setup == 0 ? 0xD0 : 0xC0);
  ctx->set_a2(vertex_block);
  mem_write32(kVertexBlock, vertex_block);
  if ((flags & ga_object::kFlagBillboard) == 0) {
    call_game(ctx, gaDrawObject_VertexLocalViewWithClippingFlagSet, seq.transform_ra);
  } else {
    call_game(ctx, gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard, seq.billboard_ra);
  }
  const uint32_t index_block = mem_read32(kVertexEnd) + (setup == 0 ? 0x10 : 0x170);
  ctx->set_a2(index_block);
  mem_write32(kIndexBlock, index_block);
  call_game(ctx, path.rebuild, seq.rebuild_ra);
  const uint32_t count = mem_read32(kIndexCount);
  ctx->set_r32(kT0, count);
  if (count == 0) return;
  call_game(ctx, gaDrawObject_MakeVertexReferenceTable, seq.reference_ra);
  call_game(ctx, kChainSetups[setup], seq.setup_ra);
  send_object_chain(ctx, seq.busy_pc, seq.room_pc);
}

void draw_split_lists(Ctx* ctx, const Path& path) {
  if (path.set_near_ra != 0) {
    ctx->set_a3(kNeardivIndexWork);
    const uint32_t fill = mem_read32(kNeardivIndexFill);
    ctx->set_a2(fill);
    if (fill != kNeardivIndexWork) call_game(ctx, gaDrawObject_SetNear, path.set_near_ra);
  }
  ctx->set_r32(kT1, kBigdivIndexWork);
  const uint32_t fill = mem_read32(kBigdivIndexFill);
  ctx->set_r32(kT0, fill);
  if (fill != kBigdivIndexWork) call_game(ctx, gaDrawObject_SetBig, path.set_big_ra);
  call_game(ctx, gaDrawObject_Redraw_Polygon, path.redraw_ra);
}
}  // namespace

void gaBGT_DrawObject(Ctx* ctx) {
  save_entry_registers(ctx);
  mem_write32(kAttrPacket, ctx->a1());
  mem_write32(kRedrawVertexFill, kRedrawVertexWork);
  mem_write32(kRedrawIndexFill, kRedrawIndexWork);
  mem_write32(kNeardivIndexFill, kNeardivIndexWork);
  mem_write32(kBigdivIndexFill, kBigdivIndexWork);

  const uint32_t object = ctx->a0();
  const Path& path = (mem_read8(object + ga_object::kClip) & ga_object::kClipNear) ? kNear : kPlain;
  const int setup = light_setup(ctx, object);
  if (setup < 0) {
    guest_break(ctx, path.break_pc);
  } else if (object_counts_drawable(object)) {
    draw_chain(ctx, path, setup);
  }
  draw_split_lists(ctx, path);
  restore_entry_registers(ctx);
}

}  // namespace gm3::game
