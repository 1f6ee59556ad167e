// The card status checks: whether a card is in the port mcSlot_ID, whether it is formatted
// and whether it has room for a new save. The careful checks read the card until the same
// answer comes four times in a row, one frame apart; the quick ones ask once or twice.
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

inline constexpr GuestGlobal<uint32_t> mc_init_done{0x0193EF78};

constexpr GuestAddr kSaveFolderText = 0x019352F8;
constexpr GuestAddr kSizeFileName1 = 0x01935130;
constexpr GuestAddr kSizeFileName2 = 0x01935140;
constexpr int32_t kUsableCardType = 2;
constexpr uint32_t kMaxRefusals = 21;
constexpr uint32_t kMaxFailures = 4;

// Where a query puts the value it is asked for.
enum class Out { kNone, kType, kFree, kFormat };

// Two local words: the value a query writes and the result code its sync writes.
struct QueryWords {
  explicit QueryWords(Ctx* ctx) : frame(ctx, 16) {}
  GuestStackFrame frame;
  GuestAddr value() const { return frame.at(0); }
  GuestAddr result() const { return frame.at(4); }
  int32_t read_value() const { return static_cast<int32_t>(mem_read32(value())); }
  int32_t read_result() const { return static_cast<int32_t>(mem_read32(result())); }
};

// sceMcGetInfo on port mcSlot_ID with the value word in the member's out slot: its return.
int32_t query(Ctx* ctx, const QueryWords& w, Out out) {
  const GuestAddr v = w.value();
  call_game_args(ctx, sceMcGetInfo, static_cast<uint32_t>(mcSlot_ID.get()), 0, out == Out::kType ? v : 0,
                 out == Out::kFree ? v : 0, out == Out::kFormat ? v : 0);
  return ctx->v0_s32();
}
// sceMcSync(0, 0, &result): the query's result code.
int32_t sync(Ctx* ctx, const QueryWords& w) {
  call_game_args(ctx, sceMcSync, 0, 0, w.result());
  return w.read_result();
}
void wait_frame(Ctx* ctx) { call_game_args(ctx, sceGsSyncV, 0); }

// A reading's round on the optimised build (the query, its sync and the frame's wait called, the
// round's own words read and compared; the calls' own work not counted): 19-20 ns over rounds of
// readings that never settle (bench/copy_walks_bench.cpp BM_CardStableReading), rounded up with
// room for a more loaded machine.
constexpr uint64_t kReadingRoundUnits = 40;

// The stable reading: the value once a run reaches index 3 with its last two readings equal,
// or 0 after 22 refused queries in a row or a failure after four counted failures. A card
// whose answers never settle keeps the loop going; each round takes its cost for `routine`,
// and once the share is spent the reading ends as one without a stable answer (0).
int32_t stable_reading(Ctx* ctx, Out out, const char* routine) {
  QueryWords w(ctx);
  mem_write32(w.value(), 0);
  uint32_t refusals = 0, failures = 0, run = 0;
  int32_t readings[4] = {};
  for (;;) {
    if (!work_take(kReadingRoundUnits, routine)) {
      mem_write32(w.value(), 0);
      break;
    }
    if (query(ctx, w, out) != 0) {
      if (refusals >= kMaxRefusals) {
        mem_write32(w.value(), 0);
        break;
      }
      ++refusals;
      failures = 0;
      run = 0;
      wait_frame(ctx);
      continue;
    }
    refusals = 0;
    if (sync(ctx, w) < 0) {
      mem_write32(w.value(), 0);
      if (failures >= kMaxFailures) break;
      ++failures;
      run = 0;
    } else {
      readings[run] = w.read_value();
      if (run > 0) {
        const bool same = readings[run - 1] == readings[run];
        if (same && run == 3) break;
        if (!same) failures = run = 0;
      }
      ++run;
    }
    wait_frame(ctx);
  }
  return w.read_value();
}

// (L + 1023) / 1024 clusters for a disc file of L bytes; a missing file (-1) adds none.
int32_t clusters(Ctx* ctx, GuestAddr name) {
  call_game_args(ctx, FlGetLen, kSaveFolderText, name, 1);
  return static_cast<int32_t>(ctx->v0() + 1023u) / 1024;
}

}  // namespace

// Starts the card library once.
void McInit(Ctx* ctx) {
  if (mc_init_done.get() != 0) {
    ctx->set_v0(0);
    return;
  }
  call_game(ctx, sceMcInit);
  if (ctx->v0_s32() == 0) mc_init_done = 1;
}

// v0 = 0 for a stable usable card, 1 otherwise.
void mc_check(Ctx* ctx) { ctx->set_v0(stable_reading(ctx, Out::kType, "mc_check") == kUsableCardType ? 0 : 1); }

// v0 = the stable format flag (0 when no stable answer came).
void mc_formatcheck(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(stable_reading(ctx, Out::kFormat, "mc_formatcheck"))); }

// v0 = 1 when the card has fewer free clusters than a new save needs.
void mc_free_area(Ctx* ctx) {
  int32_t needed = 1;
  needed += clusters(ctx, kSizeFileName1);
  needed += clusters(ctx, kSizeFileName2);
  needed += 529;
  ctx->set_v0(stable_reading(ctx, Out::kFree, "mc_free_area") < needed ? 1 : 0);
}

// Up to three single queries of the card type.
void mc_check2(Ctx* ctx) {
  uint32_t result = 0;
  {
    QueryWords w(ctx);
    mem_write32(w.value(), 0);
    bool stable_check = false;
    if (query(ctx, w, Out::kType) >= 0) {
      if (sync(ctx, w) < 0) {
        stable_check = true;
      } else {
        bool usable = false;
        if (w.read_value() == kUsableCardType) {
          if (query(ctx, w, Out::kType) < 0) {
            ctx->set_v0(0);
            return;
          }
          sync(ctx, w);
          usable = w.read_value() == kUsableCardType;
        }
        if (!usable) {
          if (query(ctx, w, Out::kType) < 0) {
            ctx->set_v0(0);
            return;
          }
          sync(ctx, w);
          result = w.read_value() == kUsableCardType ? 0 : 1;
        }
      }
    }
    if (!stable_check) {
      ctx->set_v0(result);
      return;
    }
  }
  call_game(ctx, mc_check);
}

// One query of the card type, then the stable check.
void mc_check3(Ctx* ctx) {
  {
    QueryWords w(ctx);
    mem_write32(w.value(), 0);
    if (query(ctx, w, Out::kType) < 0 || sync(ctx, w) < 0 || w.read_value() != kUsableCardType) {
      ctx->set_v0(1);
      return;
    }
  }
  call_game(ctx, mc_check);
  ctx->set_v0(ctx->v0() != 0 ? 1 : 0);
}

// v0 = the result code of one query (0 same card, -1 new card, -10 no card); a refused
// query gives its return value minus 200.
void mc_check4(Ctx* ctx) {
  QueryWords w(ctx);
  const int32_t r = query(ctx, w, Out::kNone);
  if (r < 0) {
    ctx->set_v0(static_cast<uint32_t>(r) - 200u);
    return;
  }
  ctx->set_v0(static_cast<uint32_t>(sync(ctx, w)));
}

// Two single queries of the format flag: 0 unformatted in both, 1 formatted in the first,
// 2 unformatted then formatted or a refused query.
void mc_formatcheck2(Ctx* ctx) {
  QueryWords w(ctx);
  if (query(ctx, w, Out::kFormat) != 0) {
    ctx->set_v0(2);
    return;
  }
  sync(ctx, w);
  const int32_t first = w.read_value();
  if (query(ctx, w, Out::kFormat) != 0) {
    ctx->set_v0(2);
    return;
  }
  sync(ctx, w);
  if (first != 0) ctx->set_v0(1);
  else ctx->set_v0(w.read_value() != 0 ? 2 : 0);
}

}  // namespace gm3::game
