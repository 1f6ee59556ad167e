// Bump maps: once a frame each bump-mapped object of the drawn banks gets the offset of its
// second texture layer from the direction between its part's reference point and the part,
// so that the relief seems to move with the viewpoint.
#include <bitset>
#include <memory>
#include <unordered_map>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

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

// ns a list entry on the optimised build, measured: read, checked and looked up in the
// entries the pass has met.
constexpr uint64_t kEntryUnits = 3;
// ns an object's offsets on the optimised build, measured with the enable test real, at the
// list's dearest: objects, draw records, texture records and parts each out of the cache
// (bench/env_walks_bench.cpp BM_BumpListScattered: 240-310 ns an entry on a loaded machine,
// where a hot object takes 35-42).
constexpr uint64_t kObjectUnits = 250;

// The distinct entries of one bump list in the order they first come, up to its -1 (or where
// the list leaves memory, or where the share was spent): an entry the list holds again names
// the same object, whose offsets would come out the same, so each is updated once. A list that
// another bank names too is read once a pass.
struct BumpList {
  std::vector<int16_t> entries;
  bool ran_out = false;  // left the game's memory before its -1
};
using BumpLists = std::unordered_map<GuestAddr, std::unique_ptr<BumpList>>;

const BumpList* read_list(GuestAddr list, BumpLists* lists) {
  std::unique_ptr<BumpList>& slot = (*lists)[list];
  if (slot) return slot.get();
  slot = std::make_unique<BumpList>();
  auto seen = std::make_unique<std::bitset<65536>>();
  for (uint32_t i = 0;; ++i) {  // no count: to the -1 or the end of memory
    const GuestAddr item = list + 2 * i;
    if (!readable(item, 2)) {
      slot->ran_out = true;
      break;
    }
    if (!work_take(kEntryUnits, "tiBumpSTValueUpdate")) break;  // the rest of the list waits
    const uint16_t e = mem_read16(item);
    if (e == 0xFFFF) break;
    if (seen->test(e)) continue;
    seen->set(e);
    slot->entries.push_back(static_cast<int16_t>(e));
  }
  return slot.get();
}

void update_object(Ctx* ctx, uint32_t b, GuestAddr objects, int32_t e) {
  const GuestAddr slot = objects + 4 * static_cast<uint32_t>(e);
  const GuestAddr o = readable(slot, 4) ? mem_read32(slot) : slot;
  const GuestAddr part = switched_on_part(ctx, b, o);
  if (part == 0) return;
  const GuestAddr g = mem_read32(o + qel_ps2_object::kDrawRecord);
  const GuestAddr tex = mem_read32(o + qel_ps2_object::kTexBufferParams);
  const GuestAddr reference = mem_read32(part + model_part::kDrawWord) + kBumpReferencePoint;
  if (g == 0) {  // no draw record to take the offsets
    say_record(b, 0);
    return;
  }
  const GuestAddr bad = !readable(reference, 16)                                ? reference
                        : !readable(tex, tbuffer_record::kClampMinV + 4)         ? tex
                        : !game_record_present(g + ga_object::kTextureOffsets, 8) ? g
                                                                                  : 0;
  if (bad != 0) {
    say_record(b, bad);
    return;
  }
  const Vec d = util::sub_xyz(load_vec(part + model_part::kWorldPos), load_vec(reference));
  const Vec u = util::normalise(d);
  const float h = fdiv(static_cast<float>(static_cast<int16_t>(mem_read16(part + model_part::kBumpHeight))), 10.0f);
  const float s = fmul(fmul(fdiv(1.0f, divisor(mem_read32(tex + tbuffer_record::kClampMinU))), u.x), h);
  const float t = fmul(fmul(fdiv(1.0f, divisor(mem_read32(tex + tbuffer_record::kClampMinV))), u.y), h);
  mem_write_f32(g + ga_object::kTextureOffsets, s);
  mem_write_f32(g + ga_object::kTextureOffsets + 4, t);
}

void update_bank(Ctx* ctx, uint32_t b, BumpLists* lists) {
  const GuestAddr data = All_table_TBL.get(b);
  if (!readable(data, bank_table::kBumpIndexes + 4)) return;  // no data table in the game's memory: no list
  const GuestAddr list = mem_read32(data + bank_table::kBumpIndexes);
  if (list == 0) return;
  const GuestAddr objects = mem_read32(data + bank_table::kObjectList0);
  const BumpList* l = read_list(list, lists);
  for (int16_t e : l->entries) {
    if (!work_take(kObjectUnits, "tiBumpSTValueUpdate")) return;  // the rest keep their offsets
    update_object(ctx, b, objects, e);
  }
  if (l->ran_out) say_surface_list_cut(list);
}

}  // namespace

// Once a frame: the bump offsets of the drawn banks 0-5 whatever their kind, and while the
// game runs those of the drawn scene rows that are no behaviour banks.
void tiBumpSTValueUpdate(Ctx* ctx) {
  BumpLists lists;
  auto update = [&](uint32_t b) { update_bank(ctx, b, &lists); };
  for_each_surface_row(0, kBankFirstSlotRow, false, update);
  if (!surface_maps_paused()) for_each_surface_row(kBankFirstSlotRow, kBankInfoRowCount, true, update);
}

}  // namespace gm3::game
