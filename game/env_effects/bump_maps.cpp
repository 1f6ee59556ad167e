// Bump maps: once a frame each bump-mapped object of the drawn banks gets the offset of its
// second texture layer from the direction between its part's reference point and the part,
// so that the relief seems to move with the viewpoint.
#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::fdiv;
using util::fmul;
using util::load_vec;
using util::Vec;

// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }

void say_record(uint32_t bank, GuestAddr at) {
  if (surface_report_due(surface_report::kRecord))
    log_printf("bump maps: bank %u names a record at %08X outside guest memory; skipped", bank, at);
}

// One divisor less one, converted as an unsigned word: 0xFFFFFFFF + 1 is 0.
float divisor(uint32_t word) { return static_cast<float>(word + 1u); }

void update_bank(Ctx* ctx, uint32_t b) {
  const GuestAddr data = All_table_TBL.get(b);
  if (!readable(data, bank_table::kBumpIndexes + 4)) return;  // no data table in the game's memory: no list
  const GuestAddr list = mem_read32(data + bank_table::kBumpIndexes);
  if (list == 0) return;
  const GuestAddr objects = mem_read32(data + bank_table::kObjectList0);
  for (uint32_t i = 0;; ++i) {  // no count: to the -1 or the end of memory
    const GuestAddr item = list + 2 * i;
    if (!readable(item, 2)) break;
    const int32_t e = static_cast<int16_t>(mem_read16(item));
    if (e == -1) return;
    const GuestAddr slot = objects + 4 * static_cast<uint32_t>(e);
    const GuestAddr o = readable(slot, 4) ? mem_read32(slot) : slot;
    const GuestAddr part = switched_on_part(ctx, b, o);
    if (part == 0) continue;
    const GuestAddr g = mem_read32(o + qel_ps2_object::kDrawRecord);
    const GuestAddr tex = mem_read32(o + qel_ps2_object::kTexBufferParams);
    const GuestAddr reference = mem_read32(part + model_part::kDrawWord) + kBumpReferencePoint;
    if (g == 0) {  // no draw record to take the offsets
      say_record(b, 0);
      continue;
    }
    const GuestAddr bad = !readable(reference, 16)                           ? reference
                          : !readable(tex, tbuffer_record::kClampMinV + 4)    ? tex
                          : !game_record_present(g + ga_object::kTextureOffsets, 8) ? g
                                                                             : 0;
    if (bad != 0) {
      say_record(b, bad);
      continue;
    }
    const Vec d = util::sub_xyz(load_vec(part + model_part::kWorldPos), load_vec(reference));
    const Vec u = util::normalise(d);
    const float h = fdiv(static_cast<float>(static_cast<int16_t>(mem_read16(part + model_part::kBumpHeight))), 10.0f);
    const float s = fmul(fmul(fdiv(1.0f, divisor(mem_read32(tex + tbuffer_record::kClampMinU))), u.x), h);
    const float t = fmul(fmul(fdiv(1.0f, divisor(mem_read32(tex + tbuffer_record::kClampMinV))), u.y), h);
    mem_write_f32(g + ga_object::kTextureOffsets, s);
    mem_write_f32(g + ga_object::kTextureOffsets + 4, t);
  }
  say_surface_list_cut(list);
}

}  // namespace

// Once a frame: the bump offsets of the drawn banks 0-5 whatever their kind, and while the
// game runs those of the drawn scene rows that are no behaviour banks.
void tiBumpSTValueUpdate(Ctx* ctx) {
  auto update = [&](uint32_t b) { update_bank(ctx, b); };
  for_each_surface_row(0, kBankFirstSlotRow, false, update);
  if (!surface_maps_paused()) for_each_surface_row(kBankFirstSlotRow, kBankInfoRowCount, true, update);
}

}  // namespace gm3::game
