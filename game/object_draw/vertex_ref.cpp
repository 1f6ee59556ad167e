// The vertex reference tables: the numbers of the vertices that kept polygons use, written
// in place into word 3 of the last records of the vertex block, for the VU1 program.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace object_draw;

constexpr uint32_t kRecordsOffset = 32;
constexpr uint32_t kRecordBytes = 16;
constexpr uint8_t kUsed = 0xFF;

}  // namespace

// Scans the records from the last one down and packs the table upward from the end of the
// block. The table pointer never falls below the scan pointer, so every used mark is read
// before an entry replaces it.
void gaDrawObject_MakeVertexReferenceTable(Ctx* ctx) {
  const GuestAddr object = ctx->a0();
  uint32_t number = mem_read32(object + ga_object::kVertexCount);
  const GuestAddr first = mem_read32(kVertexBlock) + kRecordsOffset;
  // Records that do not lie wholly in the game's memory (a count past the vertex limit or
  // past memory, or no vertex block) are no vertex block: no vertex is referenced.
  if (number > kMaxVertices || !game_record_present(first, kRecordBytes, number)) {
    note_bad_object(number > kMaxVertices ? BadObject::kVertexCount : BadObject::kVertexBlock);
    mem_write32(kVertexRefCount, 0);
    return;
  }
  GuestAddr scan = first + kRecordBytes * number;
  GuestAddr table = scan;
  const GuestAddr end = scan;
  // bound: a byte count (the vertex count, refused past the UNPACK code's 255)
  for (;;) {
    const uint8_t mark = mem_read8(scan - 2);  // at the first record: a byte of the header, unused
    --number;
    if (scan == first) break;
    scan -= kRecordBytes;
    if (mark != kUsed) continue;
    mem_write32(table - 4, number);
    table -= kRecordBytes;
  }
  mem_write32(kVertexRefCount, (end - table) >> 4);
}

// Without display rotation test every polygon was kept and none marked: every vertex is used.
void gaDrawObject_MakeVertexReferenceTableNoClip(Ctx* ctx) {
  const GuestAddr object = ctx->a0();
  if ((mem_read8(object + ga_object::kFlags) & ga_object::kFlagRotateTestOff) == 0) {
    call_game(ctx, gaDrawObject_MakeVertexReferenceTable);
    return;
  }
  const uint32_t count = mem_read32(object + ga_object::kVertexCount);
  const GuestAddr first = mem_read32(kVertexBlock) + kRecordsOffset;
  // As with the rotation test: a count past the vertex limit, or records that do not lie
  // wholly in the game's memory (a null or garbage vertex block), are no vertex block: no
  // vertex is referenced. The draw's take paid for the vertices up to the limit.
  if (count > kMaxVertices || !game_record_present(first, kRecordBytes, count)) {
    note_bad_object(count > kMaxVertices ? BadObject::kVertexCount : BadObject::kVertexBlock);
    mem_write32(kVertexRefCount, 0);
    return;
  }
  // A count of 0 lists nothing (the loop's end would only be met after wrapping round).
  // bound: a byte count (the vertex count, refused past the UNPACK code's 255)
  for (uint32_t i = 0; i < count; ++i) mem_write32(first + kRecordBytes * i + 12, i);
  mem_write32(kVertexRefCount, count);
}

}  // namespace gm3::game
