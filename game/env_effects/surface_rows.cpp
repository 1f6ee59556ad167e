// What the per-frame surface-map updates (reflection, refraction, bump) share: the pause rule
// and the once-only reports of bad bank data.
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
// One latch for each kind of report, shared by all callers: once a kind has been reported for one
// object or bank, later cases of that kind stay silent until the reset below.
LogOnce said[surface_report::kCount];
}  // namespace

// Paused means a nonzero word with bit 1 clear: 1 or 4 pauses the maps, while 0, 2 and 3 let them
// run.
bool surface_maps_paused() {
  const uint32_t p = pause_.get();
  return p != 0 && (p & 2u) == 0;
}

// The range test comes first so that an unknown kind never indexes the array. Asking uses up the
// report, so a caller told true must log at once.
bool surface_report_due(uint32_t which) { return which < surface_report::kCount && said[which].first(); }

void say_surface_row_step(int32_t row, int32_t rows) {
  if (surface_report_due(surface_report::kRowStep))
    log_printf("surface maps: bank row %d claims %d rows; stepped one row", row, rows);
}

void say_surface_list_cut(GuestAddr list) {
  if (surface_report_due(surface_report::kList))
    log_printf("surface maps: the list at %08X leaves the game's memory; cut", list);
}

// Fills out from the object's record. The fields are written before the blocks are checked, so
// after a false return out may hold refused addresses and must not be used.
bool surface_of(GuestAddr g, SurfaceData* out) {
  if (!game_record_present(g, ga_object::kTexCoords + 4)) {  // no record, or one past memory
    if (surface_report_due(surface_report::kRecord))
      log_printf("surface maps: an object record at %08X lies outside guest memory; skipped", g);
    return false;
  }
  // Read as signed, so a word of 0xFFFFFFFF is -1 and is refused below.
  const int32_t count = static_cast<int32_t>(mem_read32(g + ga_object::kVertexCount));
  if (count < 0 || count > kSurfaceVertexLimit) {
    if (surface_report_due(surface_report::kVertexCount))
      log_printf("surface maps: object %08X claims %d vertices; skipped", g, count);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(count);
  out->count = n;
  out->positions = mem_read32(g + ga_object::kVertices);
  out->normals = mem_read32(g + ga_object::kNormals) + 16;
  out->st = mem_read32(g + ga_object::kTexCoords) + 16;
  // A block address of 0 (or one in the kernel's low memory) is no block.
  if (n != 0 && (!game_record_present(out->positions, 16, n) || !game_record_present(out->normals, 16, n) ||
                 !game_record_present(out->st, 8, n))) {
    if (surface_report_due(surface_report::kBlocks))
      log_printf("surface maps: the vertex data of object %08X lies outside guest memory; skipped", g);
    return false;
  }
  // An object with no vertices also succeeds, its block addresses unchecked, so reads through them
  // must be bounded by count.
  return true;
}

// Returns 0 both for a part that is switched off, which is normal and not reported, and for bad
// data, which is.
GuestAddr switched_on_part(Ctx* ctx, uint32_t b, GuestAddr object) {
  if (!game_record_present(object, qel_ps2_object::kPartNumber + 4)) {
    if (surface_report_due(surface_report::kRecord))
      log_printf("surface maps: bank %u names an object at %08X outside guest memory; skipped", b, object);
    return 0;
  }
  const uint32_t n = mem_read32(object + qel_ps2_object::kPartNumber);
  call_game_args(ctx, ssTrigCheckEnable, n & 0xFFFFu, b);
  if (ctx->v0() == 0) return 0;
  const GuestAddr part = model_parts::record(pModelPartsHeader.get(b), n);
  if (!game_record_present(part, model_parts::kRecordBytes)) {
    if (surface_report_due(surface_report::kRecord))
      log_printf("surface maps: part %u of bank %u lies outside guest memory; skipped", n, b);
    return 0;
  }
  return part;
}

void reset_surface_map_reports_for_tests() {
  for (LogOnce& s : said) s.reset();
}

}  // namespace gm3::game
