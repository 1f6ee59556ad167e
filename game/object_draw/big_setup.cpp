// gaDrawObject_SetBig: the polygons the index rebuild set aside as large join the re-draw
// queue, behind what the near-plane splitting left there, with their corners' data gathered
// from the object's arrays.
#include "game/functions.h"
#include "game/file_loading/objects.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

using namespace object_draw;
using namespace object_draw::redraw_vu;

void gaDrawObject_SetBig(Ctx* ctx) {
  load_split_array_bases(ctx, kBigdivIndexFill);
  const uint32_t list_end = ctx->r32(kA2);
  const uint32_t attributes = ctx->r32(kT0), positions = ctx->r32(kT1), normals = ctx->r32(kT2),
                 texcoords = ctx->r32(kT3), colours = ctx->r32(kT4);
  static constexpr uint32_t kStaging[3] = {kViewCentre, kStaging1, kStaging2};

  uint32_t blocks = mem_read32(kRedrawVertexFill), records = mem_read32(kRedrawIndexFill);
  bool full = false;
  uint32_t rec = kBigdivIndexWork;
  // bound: a fixed table's size (the large-polygon list's 64 records)
  do {
    // Each fill is compared with the room left below its area's end, so that a fill just below
    // 2^32 cannot wrap past the test.
    if (blocks > kRedrawVertexWork + kRedrawVertexBytes - 3 * redraw_vertex::kBytes || blocks < kRedrawVertexWork ||
        records > kRedrawIndexWork + kRedrawIndexBytes - redraw_index::kBytes || records < kRedrawIndexWork) {
      full = true;
      break;
    }
    uint32_t k[3];
    for (int i = 0; i < 3; ++i) k[i] = mem_read16(rec + 2 * i);
    for (int i = 0; i < 3; ++i) load(ctx, 5 + i, positions + k[i]);
    if (normals != 0)
      for (int i = 0; i < 3; ++i) load(ctx, 10 + i, normals + k[i]);
    for (int i = 0; i < 3; ++i) mem_write64(kStaging[i], mem_read64(texcoords + (k[i] >> 1)));
    for (int i = 0; i < 3; ++i) load(ctx, 15 + i, kStaging[i]);
    for (int i = 0; i < 3; ++i) redraw_load_colour(ctx, colours, k[i], i);
    for (int i = 0; i < 3; ++i) {
      const uint32_t at = blocks + i * redraw_vertex::kBytes;
      store(ctx, 5 + i, at + redraw_vertex::kPosition);
      store(ctx, 10 + i, at + redraw_vertex::kNormal);
      store(ctx, 15 + i, at + redraw_vertex::kTexCoord);
      store(ctx, 20 + i, at + redraw_vertex::kColour);
    }
    const uint32_t attr = attributes + mem_read16(rec + 6);
    ctx->set_r32(kS5, attr);
    mem_write32(records + redraw_index::kCorner0, blocks);
    mem_write32(records + redraw_index::kCorner1, blocks + 64);
    mem_write32(records + redraw_index::kCorner2, blocks + 128);
    mem_write32(records + redraw_index::kWord, attr);
    blocks += 3 * redraw_vertex::kBytes;
    records += redraw_index::kBytes;
    rec += 8;
  } while (rec != list_end && rec < kBigdivIndexWork + kSplitListBytes);
  if (full) redraw_note_queue_full();
  ctx->set_r32(kA3, rec);
  ctx->set_r32(kT5, blocks);
  ctx->set_v1(records);
  mem_write32(kRedrawVertexFill, blocks);
  mem_write32(kRedrawIndexFill, records);
}

}  // namespace gm3::game
