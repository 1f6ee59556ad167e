// The per-frame trigger pass: the detector, actor and delayed-enable walks over the banks,
// the detector tree walk, and the starting, advancing and stopping of actor lists.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kSceneFirstBank = 6;
constexpr uint32_t kRunWhileLoaded = 1u << 1;
constexpr uint32_t kBankStopped = 1u << 5;
constexpr int32_t kBehaviourKind = 3;

int g_detector_depth = 0;

// The detectors the running outermost walk has proceeded: detector n is marked when
// g_detector_marks[n] holds the walk's number. Detector numbers are 16 bits taken as signed, so
// a bank's records number at most 32,768; each is proceeded at most once a walk, which a tree
// of child lists does anyway, and child lists that lead back to their parents end there.
constexpr uint32_t kDetectorNumbers = 0x8000;
std::vector<uint32_t> g_detector_marks;
uint32_t g_detector_walk = 0;

// Each list entry the walk reads takes its cost from the frame's work share: child lists that
// name one list over and over (up to 32,768 levels of 65,535 entries, 2^31 entries, each read
// and passed over as a detector met already or one without a record) end where the share is
// spent. An entry read and its detector looked up and passed over, measured on the optimised
// build over the dearest shapes: detectors named all over their table from lists all over
// memory, their pages first touched (the hostile sweep's trees, 22-23 ns), and lists outside
// main RAM read through the slow path (trigger_walks_bench, 22 ns); rounded up, with room for
// the spread between runs. A detector proceeded takes the cost of its own tests and of its
// actors' starts.
constexpr uint64_t kDetectorEntryUnits = 28;
// One actor list started by ssTrigRunActors: its number read and its record rewound.
constexpr uint64_t kActorStartUnits = 22;

void begin_detector_walk() {
  if (g_detector_marks.empty()) g_detector_marks.assign(kDetectorNumbers, 0);
  if (++g_detector_walk == 0) {  // the walk numbers wrapped: no mark may look current
    g_detector_marks.assign(kDetectorNumbers, 0);
    g_detector_walk = 1;
  }
}
// Marks detector `det` of the running walk; false when the walk proceeded it already.
bool first_visit(int32_t det) {
  if (det < 0 || static_cast<uint32_t>(det) >= kDetectorNumbers) return true;  // no record: nothing to repeat
  uint32_t& mark = g_detector_marks[static_cast<uint32_t>(det)];
  if (mark == g_detector_walk) return false;
  mark = g_detector_walk;
  return true;
}

int32_t bank_word(uint32_t bank, uint32_t field) {
  return static_cast<int32_t>(mem_read32(bank_info::row(bank) + field));
}

uint32_t trig_count(int32_t bank, uint32_t field) { return mem_read16(trig_work_of(static_cast<uint32_t>(bank)) + field); }

// The work record of detector `det` or of actor `actor`, or 0 when the bank has none such.
GuestAddr detector_record(int32_t bank, int32_t det) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr work = DetWork.get(static_cast<uint32_t>(bank));
  if (work == 0 || det < 0 || static_cast<uint32_t>(det) >= trig_count(bank, trig_work::kNumDetectors)) return 0;
  const GuestAddr r = work + detector_work::kBytes * static_cast<uint32_t>(det);
  return game_record_present(r, detector_work::kBytes) ? r : 0;  // a table at a null or small address: none
}
GuestAddr actor_record(int32_t bank, uint32_t actor) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr work = ActWork.get(static_cast<uint32_t>(bank));
  if (work == 0 || actor >= trig_count(bank, trig_work::kNumActors)) return 0;
  const GuestAddr r = work + actor_work::kBytes * actor;
  return game_record_present(r, actor_work::kBytes) ? r : 0;  // a table at a null or small address: none
}

// The list of `mode` of an actor record, and its running bit; false for another mode.
bool list_of(GuestAddr actor, uint32_t mode, GuestAddr& state, uint32_t& bit) {
  if (mode == 1) {
    state = actor + actor_work::kActivate;
    bit = 1;
    return true;
  }
  if (mode == 2) {
    state = actor + actor_work::kDeactivate;
    bit = 2;
    return true;
  }
  return false;
}

void rewind(GuestAddr state) {
  mem_write32(state + act_cmd_state::kCursor, mem_read32(state + act_cmd_state::kListOffset) + 1);
}

enum class Walk { kDetectors, kActors, kDelayedEnables };

bool eligible(Walk walk, uint32_t b) {
  const bool loaded = bank_word(b, bank_info::kState) > 0;
  const bool drawn = bank_word(b, bank_info::kDrawn) != 0;
  const uint32_t flags = static_cast<uint32_t>(bank_word(b, bank_info::kFlags));
  bool first;
  if (walk == Walk::kDelayedEnables) {
    first = loaded;
  } else if (b < kSceneFirstBank) {
    first = drawn;
  } else {
    first = (flags & kRunWhileLoaded) != 0 ? loaded : drawn;
  }
  if (!first || bank_word(b, bank_info::kKind) == kBehaviourKind || (flags & kBankStopped) != 0) return false;
  switch (walk) {
    case Walk::kDetectors: return DetData.get(b) != 0;
    case Walk::kActors: return ActData.get(b) != 0;
    default: return DlyEnaWork.get(b) != 0;
  }
}

void detector_work_of(Ctx* ctx, uint32_t b) {
  const GuestAddr tw = trig_work_of(b);
  call_game_args(ctx, ssTrigProcDetRecur, mem_read16(tw + trig_work::kNumRootDetectors),
                 mem_read32(tw + trig_work::kRootDetList), b);
}

// Each actor record the pass reads, and each of its running lists it advances, takes its cost
// from the frame's work share: tables that all name one table of 65,535 records (86 banks'
// worth, 5.6 million records) end where the share is spent, the records after it left for the
// frame. Measured on the optimised build, rounded up: a record read (3 ns, trigger_walks_bench
// BM_ActorPass), and a list advanced by the interpreter, its call and set-up and its one
// command, a wait that goes on waiting, with that command's callee, less the 22 the command
// takes itself (the list's commands take their own cost). With the lists in one place (the
// commands in the cache) that is 68.5 ns; at its dearest, each list at a place of its own and
// out of the cache as a frame's pass meets it (BM_ActorPassScattered: 213-232 ns a list, pinned
// beside 60 busy processes, three runs; the device shape sweep's trigger actor shapes,
// tests/support/game_walk_shapes.cpp, judge it), the list's first command missing the cache is
// the list's, not its command's: 210 units.
constexpr uint64_t kActorRecordUnits = 3;
constexpr uint64_t kActorListUnits = 210;
// A list's take is the larger part of its cost beside its record's and its commands' own takes,
// not the whole of it: the interpreter reads a command a list (or takes the cost of saying where
// a damaged list ends), so a list advanced is charged at least 22 + 3 units even with its own
// take gone, a tenth of its cost; and where the interpreter is a stand-in (the call sweep's),
// what is left to this take is its three argument words and the two flags already read, a few
// ns beside the record's 3, so the device shape sweep is where the list's take is judged.
// A delayed enable of a bank's ring run (its 16-bit ring, each item once).
constexpr uint64_t kDelayedEnableUnits = 9;

void actor_work_of(Ctx* ctx, uint32_t b) {
  const GuestAddr work = ActWork.get(b);
  if (work == 0) return;  // guard: actors without work records
  for (uint16_t n = 0; n < trig_count(static_cast<int32_t>(b), trig_work::kNumActors); ++n) {
    const GuestAddr a = work + actor_work::kBytes * n;
    if (!game_record_present(a, actor_work::kBytes)) return;  // guard: the table ends where the game's memory does
    if (!work_take(kActorRecordUnits, "Trigger_main")) return;
    if ((mem_read32(a + actor_work::kRunFlags) & 1u) != 0 &&
        static_cast<int16_t>(mem_read16(a + actor_work::kActDetector)) != -1) {
      if (!work_take(kActorListUnits, "Trigger_main")) return;
      call_game_args(ctx, ssTrigProceedActor, n, 1, b);
    }
    if ((mem_read32(a + actor_work::kRunFlags) & 2u) != 0 &&
        static_cast<int16_t>(mem_read16(a + actor_work::kDeactDetector)) != -1) {
      if (!work_take(kActorListUnits, "Trigger_main")) return;
      call_game_args(ctx, ssTrigProceedActor, n, 2, b);
    }
  }
}

void delayed_enable_work_of(Ctx* ctx, uint32_t b) {
  const uint32_t front = ssDERingFront.get(b), rear = ssDERingRear.get(b), size = numMaxDECount.get(b);
  if (front >= size || rear >= size) return;  // guard: a ring position outside the ring
  for (uint32_t i = front; i != rear;) {
    if (!work_take(kDelayedEnableUnits, "Trigger_main")) return;  // the rest wait in the ring
    call_game_args(ctx, ssTrigExecDelayEnable, i, b);
    if (++i == size) i = 0;
  }
}

void walk_banks(Ctx* ctx, Walk walk, uint32_t first, uint32_t end) {
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (uint32_t b = first; b < end;) {
    if (!eligible(walk, b)) {
      ++b;
      continue;
    }
    switch (walk) {
      case Walk::kDetectors: detector_work_of(ctx, b); break;
      case Walk::kActors: actor_work_of(ctx, b); break;
      case Walk::kDelayedEnables: delayed_enable_work_of(ctx, b); break;
    }
    const int32_t rows = bank_word(b, bank_info::kRows);
    b += rows > 0 ? static_cast<uint32_t>(rows) : 1u;  // guard: a row count that would not move on
  }
}

void walk_group(Ctx* ctx, uint32_t first, uint32_t end) {
  walk_banks(ctx, Walk::kDetectors, first, end);
  walk_banks(ctx, Walk::kActors, first, end);
  walk_banks(ctx, Walk::kDelayedEnables, first, end);
}

}  // namespace

void Trigger_main(Ctx* ctx) {
  walk_group(ctx, 0, kSceneFirstBank);
  const uint32_t pause = pause_.get();
  if ((pause != 0 && (pause & 2u) == 0) || pause_reservation.get() != 0) return;
  walk_group(ctx, kSceneFirstBank, kBankCount);
}

// ssTrigProcDetRecur(count, list, bank): evaluates the detectors of a list, depth first: each
// detector is proceeded, its actors run, and then, while it holds, its child list is walked
// whole before the next detector of the list. The nesting is kept here, one level a child list
// (the game calls itself for each), so that no chain the data can give outgrows a stack: a
// walk descends only from a detector it proceeds for the first time, so the levels number at
// most the bank's detectors. The one cursor cell on the guest stack serves every level; a
// level's place in its list is kept with it while a child list is walked.
void ssTrigProcDetRecur(Ctx* ctx) {
  struct Level {
    int32_t count;  // every list's count is 16 bits (the root list's and each child list's)
    GuestAddr list;
    int32_t next = 0;     // the next entry to read
    uint32_t cursor = 0;  // the cell's value, kept while a child list is walked
  };
  const int32_t bank = ctx->s32(kA2);
  if (g_detector_depth == 0) begin_detector_walk();
  ++g_detector_depth;
  TrigFrame frame(ctx);
  const GuestAddr cell = frame.at(0);
  mem_write32(cell, 0);
  std::vector<Level> levels{{std::min<int32_t>(ctx->s32(kA0), 0xFFFF), ctx->a1()}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next >= level.count) {
      levels.pop_back();
      if (!levels.empty()) mem_write32(cell, levels.back().cursor);
      continue;
    }
    if (!work_take(kDetectorEntryUnits, "ssTrigProcDetRecur")) break;
    ++level.next;
    // The entry as ssTrigRead2Byte reads it. A detector without a record holds nothing and
    // starts nothing (ssTrigProceedDetector gives it 0); one the walk met already is passed
    // over with its actors and children.
    const int32_t det = static_cast<int16_t>(trig_next_field(cell, level.list, 2));
    if (detector_record(bank, det) == 0 || !first_visit(det)) continue;
    call_game_args(ctx, ssTrigProceedDetector, det, bank);
    const int8_t r = static_cast<int8_t>(ctx->v0());
    if (r == 1 || r == 2) call_game_args(ctx, ssTrigRunActors, det, r, bank);
    const GuestAddr d = detector_record(bank, det);
    if (d == 0) continue;  // guard: no such detector
    const uint32_t children = mem_read16(d + detector_work::kNumChildren);
    if (mem_read8(d + detector_work::kState) == 1 && children != 0) {
      level.cursor = mem_read32(cell);
      const GuestAddr child_list = mem_read32(d + detector_work::kChildList);
      levels.push_back({static_cast<int32_t>(children), child_list});
      mem_write32(cell, 0);
    }
  }
  --g_detector_depth;
}

// ssTrigProceedDetector(det, bank) -> 1 to start the activate lists, 2 the deactivate lists
void ssTrigProceedDetector(Ctx* ctx) {
  const int32_t det = static_cast<int16_t>(ctx->a0());
  const int32_t bank = ctx->s32(kA1);
  const GuestAddr d = detector_record(bank, det);
  if (d == 0) {  // guard: no such detector
    ctx->set_v0(0);
    return;
  }
  auto area = [&] {
    call_game_args(ctx, ssTrigCheckDetector, det, bank);
    return (ctx->v0() & 0xFFu) != 0;
  };
  auto conditions = [&] {
    call_game_args(ctx, ssTrigCheckConditions, d, bank);
    return (ctx->v0() & 0xFFu) != 0;
  };
  const GuestAddr state = d + detector_work::kState;
  // Tests the share ended part way say nothing: the detector keeps its state and starts nothing.
  auto cut = [&] {
    if (!work_share_spent()) return false;
    ctx->set_v0(0);
    return true;
  };
  if (mem_read8(d + detector_work::kActMode) == 1) {
    const bool holds = area() && conditions();
    if (cut()) return;
    mem_write8(state, holds ? 1 : 0);
    ctx->set_v0(holds ? 1 : 2);
    return;
  }
  const bool holds = area() && conditions();
  if (cut()) return;
  const int8_t before = static_cast<int8_t>(mem_read8(state));
  uint32_t r = 0;
  if (!holds) {
    if (before == 1) {
      mem_write8(state, 0);
      r = 2;
    }
  } else if (before == 0) {
    mem_write8(state, 1);
    r = 1;
  }
  ctx->set_v0(r);
}

// ssTrigRunActors(det, mode, bank): starts the list of `mode` of each of the detector's actors
void ssTrigRunActors(Ctx* ctx) {
  const int32_t det = static_cast<int16_t>(ctx->a0());
  const uint32_t mode = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  const GuestAddr d = detector_record(bank, det);
  const GuestAddr base = valid_bank(bank) ? DetData.get(static_cast<uint32_t>(bank)) : 0;
  if (d == 0 || base == 0) return;  // guard: no such detector
  const GuestAddr cursor = d + detector_work::kCursor;
  mem_write32(cursor, mem_read32(d + detector_work::kActorOffset) + 1);
  for (uint32_t k = 0; k < mem_read8(d + detector_work::kNumActors); ++k) {
    // At most 255 actors (an 8-bit count) of under 20 accesses (the count, the number read by
    // its callee, the start's record look-up, flags, rewind and marks, none of them a walk) and
    // 22 ns: 5,100 accesses and 5.6 us a call, below every judge's floor (8,192 accesses a
    // stretch, 32,768 a call; 4,000,000 units a call, 1.7 ms summed over 300 seeds).
    if (!work_take(kActorStartUnits, "ssTrigRunActors")) return;  // the share is spent: the rest stay as they are
    call_game_args(ctx, ssTrigRead2Byte, cursor, base);
    const uint32_t actor = ctx->v0() & 0xFFFFu;
    call_game_args(ctx, ssTrigRunActor, det, actor, mode, bank);
  }
}

// ssTrigRunActor(startedBy, actor, mode, bank): starts (or restarts) one list
void ssTrigRunActor(Ctx* ctx) {
  const uint16_t started_by = static_cast<uint16_t>(ctx->a0());
  const uint32_t actor = ctx->a1() & 0xFFFFu;
  const uint32_t mode = ctx->a2();
  const GuestAddr a = actor_record(ctx->s32(kA3), actor);
  if (a == 0) return;  // guard: no such actor
  mem_write32(a + actor_work::kRunFlags, mem_read32(a + actor_work::kRunFlags) | mode);
  GuestAddr s = 0;
  uint32_t bit = 0;
  if (!list_of(a, mode, s, bit)) return;
  mem_write16(a + (mode == 1 ? actor_work::kActDetector : actor_work::kDeactDetector), started_by);
  rewind(s);
  mem_write32(s + act_cmd_state::kWaitCell, 0xFFFFFFFFu);
  mem_write8(s + act_cmd_state::kBlockDepth, 0);
}

// ssTrigProceedActor(actor, mode, bank): one interpreter call for one running list
void ssTrigProceedActor(Ctx* ctx) {
  const uint32_t actor = ctx->a0() & 0xFFFFu;
  const uint32_t mode = ctx->a1();
  const uint32_t bank = ctx->a2();
  mem_write16(cur_act_info::kAddr + cur_act_info::kActor, static_cast<uint16_t>(actor));
  mem_write32(cur_act_info::kAddr + cur_act_info::kMode, mode);
  mem_write16(cur_act_info::kAddr + cur_act_info::kBank, static_cast<uint16_t>(bank));
  const GuestAddr a = actor_record(static_cast<int32_t>(bank), actor);
  GuestAddr s = 0;
  uint32_t bit = 0;
  if (a == 0 || !list_of(a, mode, s, bit)) return;  // guard: no such actor
  call_game_args(ctx, ssTrigExecuteActCmd, s, bank);
  if ((ctx->v0() & 0xFFu) != 0) {
    rewind(s);
    mem_write32(a + actor_work::kRunFlags, mem_read32(a + actor_work::kRunFlags) & ~bit);
  }
}

// ssTrigExecuteActor(runCell, actor, mode, bank) -> 1 once the list is no longer running
void ssTrigExecuteActor(Ctx* ctx) {
  const GuestAddr cell = ctx->a0();
  const uint32_t actor = ctx->a1() & 0xFFFFu;
  const uint32_t mode = ctx->a2();
  const int32_t bank = ctx->s32(kA3);
  if (!game_record_present(cell)) {  // no run cell: nothing can run, the run is over
    ctx->set_v0(1);
    return;
  }
  const GuestAddr a = actor_record(bank, actor);
  if (a == 0) {  // guard: no such actor; the run ends at once
    log_printf("ssTrigExecuteActor: bank %d has no actor %u\n", bank, actor);
    mem_write32(cell, 0xFFFFFFFFu);
    ctx->set_v0(1);
    return;
  }
  if (static_cast<int32_t>(mem_read32(cell)) == -1) {
    call_game_args(ctx, ssTrigRunActor, -1, actor, mode, bank);
    mem_write32(cell, 1);
  }
  call_game_args(ctx, ssTrigProceedActor, actor, mode, bank);
  if ((mem_read32(a + actor_work::kRunFlags) & mode) == 0) {
    mem_write32(cell, 0xFFFFFFFFu);
    ctx->set_v0(1);
    return;
  }
  ctx->set_v0(0);
}

// ssTrigCancelActor(actor, mode, bank): stops one list
void ssTrigCancelActor(Ctx* ctx) {
  const GuestAddr a = actor_record(ctx->s32(kA2), ctx->a0() & 0xFFFFu);
  GuestAddr s = 0;
  uint32_t bit = 0;
  if (a == 0 || !list_of(a, ctx->a1(), s, bit)) return;
  rewind(s);
  mem_write32(a + actor_work::kRunFlags, mem_read32(a + actor_work::kRunFlags) & ~bit);
}

// ssTrigGetCurActInfo(out): the list being run or run last
void ssTrigGetCurActInfo(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 8)) return;  // no place to give it
  mem_write32(out, mem_read32(cur_act_info::kAddr));
  mem_write32(out + 4, mem_read32(cur_act_info::kAddr + 4));
}

}  // namespace gm3::game
