/*
 * Hands a finished packet chain to the DMA ring and flips between the two packet buffers, checks
 * an object's counts, and keeps s0-s7 and ra in the scratchpad around a draw. Saving sets t9 and
 * restoring reads through it, so t9 must still hold the scratchpad address when the draw ends.
 */
#include "game/object_draw/object_send.h"

#include "game/file_loading/objects.h"
#include "game/ga/ga_transfer.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::object_draw {

void send_object_chain(Ctx* ctx, uint32_t busy_pc, uint32_t room_pc) {
  const uint32_t buffer = mem_read32(kPacketBuffer);
  const uint32_t sadr = buffer + 0x10000000u;
  // Whole quadwords only: the shift drops any bytes past the last multiple of 16.
  const uint32_t qwc = (mem_read32(kChainEnd) - buffer) >> 4;
  ctx->set_r32(kT4, sadr);
  ctx->set_r32(kT7, qwc);
  ga_fromspr_send(ctx, sadr, qwc, busy_pc, room_pc);
  const uint32_t sent = mem_read32(kPacketBuffer);
  const uint32_t next = sent == kPacketBufferA ? kPacketBufferB : kPacketBufferA;
  ctx->set_r32(kT0, sent);
  ctx->set_r32(kT5, next);
  mem_write32(kPacketBuffer, next);
}

bool object_counts_drawable(uint32_t object) {
  const uint32_t vertices = mem_read32(object + ga_object::kVertexCount);
  const uint32_t polygons = mem_read32(object + ga_object::kPolygonCount);
  // Unsigned subtraction tests both ends at once: a count of 0 wraps to 0xFFFFFFFF and fails,
  // while 255 vertices give 254 and pass.
  if (vertices - 1 < 255 && polygons - 1 < 256) return true;
  log_printf("object draw: object %08X has %u vertices and %u polygons; not drawn", object, vertices, polygons);
  return false;
}

void save_entry_registers(Ctx* ctx) {
  ctx->set_r32(kT9, kScratchpad);
  for (int k = 0; k < 8; ++k) mem_write128(kSavedSRegs + 16 * k, ctx->gpr[kS0 + k].ub);
  mem_write32(kSavedRa, ctx->ra());
}

void restore_entry_registers(Ctx* ctx) {
  const uint32_t base = ctx->r32(kT9);
  ctx->set_r32(kRa, mem_read32(base + (kSavedRa - kScratchpad)));
  for (int k = 0; k < 8; ++k) mem_read128(base + (kSavedSRegs - kScratchpad) + 16 * k, ctx->gpr[kS0 + k].ub);
}

}  // namespace gm3::game::object_draw
