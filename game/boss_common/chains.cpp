// The chains of a boss battle: set 1 fastened onto the boss by the player's arrows, set 2
// onto the player by the final pursuer. A chain is announced to the scripts by a global event
// and its model laid between the set's anchor and the chain's end point; the surround test
// tells whether the attached set-1 chains hold a character from every side.
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Vec;

constexpr uint32_t kChainCount = 10;
constexpr uint32_t kFirstChainEvent = 60, kFirstPlayerChainEvent = 105, kPlayerChainEvents = 5;

// Chain model record.
constexpr uint32_t kChainPartA = 0, kChainPartB = 20;  // s32 model-part numbers
constexpr uint32_t kChainOffsetA = 32, kChainOffsetB = 48;  // FVector, written here
constexpr uint32_t kChainRecordBytes = kChainOffsetB + 16;

struct ChainSet {
  uint32_t bank, records, anchor, end_points;
};
constexpr ChainSet kBossSet{boss_info::kChainBank1, boss_info::kChainRecords1, boss_info::kAnchor1,
                            boss_info::kEndPoints1};
constexpr ChainSet kPlayerSet{boss_info::kChainBank2, boss_info::kChainRecords2, boss_info::kAnchor2,
                              boss_info::kEndPoints2};

// offset = v x inverse(part's matrix), as a row vector.
void offset_in_part(Ctx* ctx, GuestAddr out, const Vec& v, GuestAddr part) {
  util::Frame frame(ctx, 64);
  call_game_args(ctx, gaInversMatrix, frame.at(0), part + model_part::kWorldMatrix);
  util::store_vec(out, util::transform(v, frame.at(0)));
}

}  // namespace

// a0 = chain n, a1 = fasten, a2 = set: the chain's event set (the model laid first) or cleared.
void tiSetChainFlag(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  const uint32_t fasten = ctx->a1(), set = ctx->a2();
  if (n >= kChainCount) return;
  const uint32_t e = (n < kPlayerChainEvents && set != 0) ? kFirstPlayerChainEvent + n : kFirstChainEvent + n;
  if (fasten == 0) {
    set_global_event(ctx, e, false);
    return;
  }
  call_game_args(ctx, tiSetChainData, n, set);
  set_global_event(ctx, e, true);
}

// a0 = chain n, a1 = set: both end offsets of the chain's model record, the half vector from
// the end point to the middle of the chain seen from each end part.
void tiSetChainData(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  const ChainSet& s = ctx->a1() != 0 ? kPlayerSet : kBossSet;
  const GuestAddr b = boss_record();
  if (!boss_record_present()) return;
  const GuestAddr record = mem_read32(mem_read32(b + s.records) + 4 * n);
  if (!game_record_present(record, kChainRecordBytes)) return;  // no chain model record: nothing laid
  const Vec p = util::load_vec(mem_read32(b + s.anchor));
  const Vec q = util::load_vec(mem_read32(mem_read32(b + s.end_points) + 4 * n));
  const int32_t bank = static_cast<int32_t>(mem_read32(b + s.bank));
  const GuestAddr table = bank >= 0 && bank < static_cast<int32_t>(kBankCount)
                              ? pModelPartsHeader.get(static_cast<uint32_t>(bank))
                              : 0;
  if (table == 0) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("tiSetChainData: chain-model bank %d has no model-part table; the chain is not laid", bank);
    }
    return;
  }
  const Vec h{util::fmul(util::fsub(p.x, q.x), 0.5f), util::fmul(util::fsub(p.y, q.y), 0.5f),
              util::fmul(util::fsub(p.z, q.z), 0.5f), 0.0f};
  const Vec minus_h{util::fneg(h.x), util::fneg(h.y), util::fneg(h.z), 0.0f};
  const uint32_t part_a = mem_read32(record + kChainPartA), part_b = mem_read32(record + kChainPartB);
  // End parts the table does not hold in the game's memory lay no chain, as a missing table.
  const GuestAddr a = model_parts::record_present(table, part_a), b_part = model_parts::record_present(table, part_b);
  if (a == 0 || b_part == 0) {
    static LogOnce logged;
    log_once(logged,
             "tiSetChainData: an end part of chain-model bank %d lies outside the game's memory; the chain is not laid",
             bank);
    return;
  }
  offset_in_part(ctx, record + kChainOffsetA, h, a);
  offset_in_part(ctx, record + kChainOffsetB, minus_h, b_part);
}

// a0 = character record: v0 = 1 when the attached set-1 chains surround it seen from above.
void tiCheckPlayerINChains(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = boss_record();
  ctx->set_v0(0);
  if (!boss_record_present()) return;  // no battle: no chains around anyone
  const uint32_t size = mem_read8(b + boss_info::kChainSetSize1);
  const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes1);
  const GuestAddr ends = mem_read32(b + boss_info::kEndPoints1);
  std::vector<Vec> points;
  points.reserve(size);
  // bound: a byte count (the battle record's u8 chain set size)
  for (uint32_t i = 0; i < size; ++i) {
    const GuestAddr end = attached_chain_end(bytes, ends, i);
    if (end == 0) continue;
    Vec e = util::load_vec(end);
    e.y = 0.0f;
    e.w = 0.0f;
    points.push_back(e);
  }
  const uint32_t m = static_cast<uint32_t>(points.size());
  if (m == 6) {
    ctx->set_v0(1);
    return;
  }
  if (!game_record_present(c, character::kBytes)) return;  // no character: not surrounded
  Vec q = util::load_vec(c + character::kPos);
  q.y = 0.0f;
  q.w = 0.0f;
  const float near_radius = mem_read_f32(b + boss_info::kNearRadius);
  std::vector<Vec> units;
  for (const Vec& e : points) {
    const Vec d = util::sub_xyz(e, q);
    const float r = util::reciprocal_root(d);
    if (util::fdiv(1.0f, r) > near_radius) units.push_back(util::scale_xyz(d, r));
  }
  ctx->set_v0(0);
  if (units.size() < 2) return;
  const float threshold = util::fsub(util::fmul(static_cast<float>(static_cast<int32_t>(m) - 3), 0.1f), 0.5f);
  util::Frame frame(ctx, 32);
  const GuestAddr ui = frame.at(0), uj = frame.at(16);
  for (const Vec& a : units) {
    util::store_vec(ui, a);
    uint32_t behind = 0;
    for (const Vec& o : units) {
      util::store_vec(uj, o);
      const float dot = util::inner_product(ctx, ui, uj);
      if (dot < threshold) {
        ctx->set_v0(1);
        return;
      }
      if (dot < 0.0f) ++behind;
    }
    if (behind >= 2) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
