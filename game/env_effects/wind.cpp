// The winds of the scene banks: registered in WindList when a bank starts, moved into world
// space with their carrying part's matrix once a frame, removed when the bank or the game
// ends, and the reach test the particle movers and the pendulum chains ask of each wind.
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::Vec;

LogOnce said_list;
LogOnce said_record;

// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }

// What the frame's share of work gives one word of a bank's wind list: the wind and its part
// looked at, its two fields written and the ten slots searched (ns on the optimised build,
// measured by bench/particle_walks_bench.cpp over 40,000 winds at places of their own over
// 12 MiB, each on a part of its own, the caches emptied first: 67 ns, rounded up).
constexpr uint64_t kWindWordUnits = 70;


}  // namespace

void reset_wind_reports_for_tests() {
  said_list.reset();
  said_record.reset();
}

// a0 = bank: each wind of the bank's list takes the lowest free WindList slot; the list word
// and the matrix address are written even when no slot is left.
void tiWindInit(Ctx* ctx) {
  const uint32_t b = ctx->a0();
  if (b >= kBankCount) return;
  const GuestAddr data = All_table_TBL.get(b);
  if (!readable(data, bank_table::kWind + 4)) return;  // no data table in the game's memory: no winds
  const GuestAddr list = mem_read32(data + bank_table::kWind);
  if (list == 0) return;
  // The list runs to its 0 word or the end of guest memory, each word taking its cost from the
  // frame's share: a list that names winds to memory's end ends where the share does, the words
  // after it not looked at (their winds neither written nor registered).
  for (uint32_t i = 0;; ++i) {
    const GuestAddr item = list + 4 * i;
    if (!readable(item, 4)) break;
    if (!work_take(kWindWordUnits, "tiWindInit")) return;
    const GuestAddr w = mem_read32(item);
    if (w == 0) return;
    if (!game_record_present(w, wind_data::kBytes)) {
      if (said_record.first()) log_printf("wind: bank %u lists a wind at %08X outside guest memory; skipped", b, w);
      continue;
    }
    const GuestAddr parts = pModelPartsHeader.get(b);
    GuestAddr p = parts + model_parts::kFirstRecord + mem_read32(w + wind_data::kPart) * model_parts::kRecordBytes;
    // A part outside the game's memory is no point part (its matrix is then none to the update).
    if (game_record_present(p, model_parts::kRecordBytes) &&
        static_cast<int8_t>(mem_read8(p + model_part::kType)) == model_part::kTypePoint)
      p = model_parts::record(parts, 0);
    mem_write32(w + wind_data::kMatrix, p + model_part::kBufferedL2W);
    mem_write32(w + wind_data::kBank, b);
    for (uint32_t s = 0; s < kWindSlots; ++s) {
      if (WindList.get(s) == 0) {
        WindList.set(s, w);
        break;
      }
    }
  }
  if (said_list.first()) log_printf("wind: the wind list of bank %u runs past guest memory; cut", b);
}

// Every registered wind's segment ends and vector, local x its part's matrix.
void tiWindUpdate(Ctx*) {
  for (uint32_t s = 0; s < kWindSlots; ++s) {
    const GuestAddr w = WindList.get(s);
    if (w == 0) continue;
    const GuestAddr m = game_record_present(w, wind_data::kBytes) ? mem_read32(w + wind_data::kMatrix) : 0;
    if (!game_record_present(m, kFMatrixSize)) {
      if (said_record.first())
        log_printf("wind: slot %u's wind %08X or its matrix lies outside guest memory; not moved", s, w);
      continue;
    }
    util::store_vec(w + wind_data::kEndA, util::transform(util::load_vec(w + wind_data::kLocalEndA), m));
    util::store_vec(w + wind_data::kEndB, util::transform(util::load_vec(w + wind_data::kLocalEndB), m));
    util::store_vec(w + wind_data::kForce, util::transform(util::load_vec(w + wind_data::kLocalForce), m));
  }
}

// a0 = bank: the slots of the bank's winds are freed; the records are left as they are.
void tiWindEnd(Ctx* ctx) {
  const uint32_t b = ctx->a0();
  for (uint32_t s = 0; s < kWindSlots; ++s) {
    const GuestAddr w = WindList.get(s);
    if (w != 0 && mem_read32(w + wind_data::kBank) == b) WindList.set(s, 0);
  }
}

void tiWindEnd_All(Ctx*) {
  for (uint32_t s = 0; s < kWindSlots; ++s) WindList.set(s, 0);
}

// a0 = point, a1 = WindData -> v0 = 1 when the point lies within the wind's reach of its
// world segment A..B: beyond an end, at most the radius from that end; along the segment,
// less than the radius from it.
void tiCheckWindForce(Ctx* ctx) {
  const GuestAddr point = ctx->a0(), w = ctx->a1();
  const Vec p = util::load_vec(point);
  const Vec a = util::load_vec(w + wind_data::kEndA), b = util::load_vec(w + wind_data::kEndB);
  const float r = ps2_clamp(mem_read_f32(w + wind_data::kRadius));
  const Vec pa = util::sub_xyz(p, a), d = util::sub_xyz(b, a);
  float t;
  {
    util::Frame frame(ctx, 32);
    util::store_vec(frame.at(0), pa);
    util::store_vec(frame.at(16), d);
    const float along = util::inner_product(ctx, frame.at(0), frame.at(16));
    const float square = util::inner_product(ctx, frame.at(16), frame.at(16));
    t = fdiv(along, square);
  }
  bool within;
  if (t < 0.0f) {
    within = util::unit_length(pa) <= r;
  } else if (t > 1.0f) {
    within = util::unit_length(util::sub_xyz(p, b)) <= r;
  } else {
    const Vec c = {fadd(a.x, fmul(d.x, t)), fadd(a.y, fmul(d.y, t)), fadd(a.z, fmul(d.z, t)), 0.0f};
    within = util::unit_length(util::sub_xyz(p, c)) < r;
  }
  ctx->set_v0(within ? 1 : 0);
}

}  // namespace gm3::game
