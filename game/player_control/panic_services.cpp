// Services of the player in danger: one controller-mashing test at a time, the panic events
// (scream, tumble, freeze) rolled from timers and chance, the per-frame list of monster
// distances, the lock word of who holds the player, the barrier check with its protection
// interval, the boss chain check and the panic bit history.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/main/heap.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/posture.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace player {
namespace {

inline constexpr GuestGlobal<int32_t> iRLC_ID{0x0193BAD4};
inline constexpr GuestGlobal<int32_t> iLocked{0x01944970};
inline constexpr GuestGlobal<uint32_t> pMDS{0x01944978};
inline constexpr GuestGlobal<int32_t> iMaxSize{0x0194497C};
inline constexpr GuestGlobal<int32_t> iUseSize{0x01944980};
inline constexpr GuestGlobal<int16_t> ExecScream{0x019449D4};
inline constexpr GuestGlobal<int16_t> ExecNoMove{0x019449D8};
inline constexpr GuestGlobal<int16_t> ExecTumble{0x019449DC};
inline constexpr GuestGlobal<int16_t> iWaitCount{0x019449E0};
inline constexpr GuestGlobal<int16_t> iScreamCount{0x019449E4};
inline constexpr GuestGlobal<int16_t> iLastNoMoveCount{0x019449E8};
inline constexpr GuestGlobal<int16_t> iNoMoveCount{0x019449EC};
inline constexpr GuestGlobal<int16_t> iLastRunCount{0x019449F0};
inline constexpr GuestGlobal<int16_t> iPanicRunCount{0x019449F4};  // the game's iRunCount of the panic events
inline constexpr GuestGlobal<int32_t> LastTicks{0x019449C8};
inline constexpr GuestGlobal<int32_t> iPanicStack{0x019449C4};

constexpr GuestAddr kRunThresholds = 0x0193BA80;     // 16 used u16 tick counts
constexpr GuestAddr kFreezeThresholds = 0x0193BAB0;
constexpr uint32_t kThresholds = 16;
constexpr int16_t kEventWait = 600;
constexpr int16_t kScreamRollTicks = 301;
constexpr int32_t kRunningState = 14;
constexpr int32_t kEventNoPanicEvents = 139;
constexpr int32_t kEventLockedQuiet = 73;

// MonsterDistanceEntry.
constexpr uint32_t kEntryBytes = 8;
constexpr int32_t kGrowth = 16;
constexpr float kFarthest = 1.0e25f;
// The stack's count and capacity are game words that damaged data can make as large as the
// game's memory holds, so its two walks take their cost from the frame's work share, whole
// before they start, in ns of the optimised build measured by bench/copy_walks_bench.cpp,
// rounded up.
// An entry of the growth copy into the bigger block (BM_DistanceStackGrowth: 4.4-4.9 ns an
// entry of a stack of a million, out of the cache).
constexpr uint64_t kCopyEntryUnits = 5;
// An entry of the search for the nearest (BM_DistanceStackSearch: 1.9-2.03 ns an entry of a
// stack of a million, out of the cache).
constexpr uint64_t kSearchEntryUnits = 3;
constexpr const char* kDistanceStack = "asMonsterDistanceStack_inPanic";

// BossInfo fields of the chain.
constexpr uint32_t kBossChainCount = 145;   // u8
constexpr uint32_t kBossChainPoints = 256;  // u32: array of point addresses
constexpr uint32_t kBossChainActive = 272;  // u32: array of s8 flags
constexpr uint32_t kBossPullCounter = 68;   // s32
// The stretched chain's length (the game's own value, not a walk bound: the chain's walk takes
// its u8 point count whole): what the check reports when three points are active, and what a
// pull adds to the boss's counter.
constexpr int32_t kChainLimit = 300;
constexpr int16_t kMotionChainFull = 3, kMotionPulled = 65;

int16_t add16(int16_t a, int32_t d) { return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(d)); }

// The step of one panic counter across the thresholds of its table: true when a threshold
// from index j on lies in [before, after).
bool crossed(GuestAddr table, int32_t before, int32_t after, int32_t j) {
  for (uint32_t k = 0; k < kThresholds; ++k) {
    const int32_t t = mem_read16(table + 2 * k);
    if (before <= t && t < after && static_cast<int32_t>(k) >= j) return true;
  }
  return false;
}

// Takes the first pending event in priority order (scream, tumble when allowed, freeze).
int32_t take_event(bool tumble_allowed) {
  if (iWaitCount.get() > 0) return 0;
  int32_t taken = 0;
  if (ExecScream.get() != 0) {
    ExecScream = 0;
    taken = 1;
  } else if (tumble_allowed && ExecTumble.get() != 0) {
    ExecTumble = 0;
    iPanicRunCount = 0;
    taken = 2;
  } else if (ExecNoMove.get() != 0) {
    ExecNoMove = 0;
    iNoMoveCount = 0;
    taken = 3;
  }
  if (taken != 0) iWaitCount = kEventWait;
  return taken;
}

bool screams_at(float x, int32_t j) {
  return x < 1.0f || (x < 2.0f && j < 8) || (x < 3.0f && j < 3) || (x < 4.0f && j < 2) || (x < 5.0f && j == 0);
}

void frame_update(Ctx* ctx, int32_t d, int32_t j, int32_t state) {
  iWaitCount = add16(iWaitCount.get(), -d);
  if (iWaitCount.get() < 0) {
    iWaitCount = 0;
    if (ExecScream.get() == 0) {
      iScreamCount = add16(iScreamCount.get(), d);
      if (iScreamCount.get() >= kScreamRollTicks) {
        iScreamCount = 0;
        mh::Frame frame(ctx, 16);
        call_game_args(ctx, asMonsterDistanceStack_inPanic, 2, frame.at(0), frame.at(4));
        if (ctx->v0_s32() != -1 && screams_at(mem_read_f32(frame.at(4)), j)) ExecScream = 1;
      }
    }
  }
  if (ExecNoMove.get() == 0) {
    iLastNoMoveCount = iNoMoveCount.get();
    iNoMoveCount = add16(iNoMoveCount.get(), d);
    if (crossed(kFreezeThresholds, iLastNoMoveCount.get(), iNoMoveCount.get(), j)) ExecNoMove = 1;
  }
  if (ExecTumble.get() == 0 && state == kRunningState) {
    iLastRunCount = iPanicRunCount.get();
    iPanicRunCount = add16(iPanicRunCount.get(), d);
    if (crossed(kRunThresholds, iLastRunCount.get(), iPanicRunCount.get(), j)) ExecTumble = 1;
  }
}

GuestAddr boss_field(uint32_t field) { return pBossInfo.get() + field; }

LogOnce g_distance_stack_said;

// The distance stack as its words describe it: iUseSize of iMaxSize entries used in the block
// at pMDS. An empty stack always is; a used one only with 0 < used <= capacity and the whole
// block in the game's memory. A stack that is not is said once and neither walked nor pushed.
bool distance_stack_sound() {
  const int32_t used = iUseSize.get(), capacity = iMaxSize.get();
  if (used == 0) return true;
  const uint64_t bytes = static_cast<uint64_t>(static_cast<uint32_t>(capacity)) * kEntryBytes;
  if (used > 0 && used <= capacity && game_record_present(pMDS.get(), bytes))
    return true;
  if (g_distance_stack_said.first()) {
    log_printf("asMonsterDistanceStack_inPanic: %d of %d entries at %08X is no stack; it is left alone", used, capacity,
               pMDS.get());
  }
  return false;
}

}  // namespace

void reset_distance_stack_reports_for_tests() { g_distance_stack_said.reset(); }
}  // namespace player

using namespace player;

void asRapidLeverChangeOperate(Ctx* ctx) {
  const int32_t op = ctx->s32(kA0);
  if (op == 1) {
    if (iRLC_ID.get() == -1) {
      ctx->set_v0(0);
      return;
    }
    call_game_args(ctx, ControllerClatteringFree, iRLC_ID.get());
    iRLC_ID = -1;
    ctx->set_v0(1);
    return;
  }
  if (op != 0) {
    ctx->set_v0(0);
    return;
  }
  if (iRLC_ID.get() == -1) {
    const uint32_t limit = ctx->a1(), idle = ctx->a2(), spare = ctx->a3(), goal = ctx->t0();
    mh::Frame frame(ctx, 16);
    mem_write32(frame.at(0), limit);
    mem_write32(frame.at(4), idle);
    mem_write32(frame.at(8), spare);
    mem_write32(frame.at(12), goal);
    call_game_args(ctx, ControllerClatteringSet, frame.at(0));
    iRLC_ID = ctx->v0_s32();
  }
  call_game_args(ctx, ControllerClatteringGet, iRLC_ID.get());
  const int32_t state = ctx->v0_s32();
  if (state > 0) iRLC_ID = -1;
  ctx->set_v0(static_cast<uint32_t>(state));
}

void asPanicEventOperation(Ctx* ctx) {
  const int32_t op = ctx->s32(kA0);
  const int32_t state = ctx->s32(kA1);
  call_game(ctx, rndf);
  const int32_t j = ps2_float_to_int(mh::fmul(ctx->f(0), 16.0f));
  const int32_t d = gGlobalNextTicksInterval.get();
  ctx->set_v0(0);
  if (global_event(ctx, kEventNoPanicEvents)) {
    ctx->set_v0(0);
    return;
  }
  int32_t result = 0;
  switch (op) {
    case 3:
      result = take_event(true);
      break;
    case 2:
    case 4:
      result = take_event(false);
      break;
    case 1:
      ExecTumble = 0;
      ExecNoMove = 0;
      ExecScream = 0;
      iPanicRunCount = 0;
      iNoMoveCount = 0;
      iWaitCount = 0;
      break;
    case 0:
      frame_update(ctx, d, j, state);
      break;
    default:
      break;
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

void asMonsterDistanceStack_inPanic(Ctx* ctx) {
  const int32_t op = ctx->s32(kA0);
  const GuestAddr a1 = ctx->a1(), a2 = ctx->a2();
  switch (op) {
    case 0: {
      if (iMaxSize.get() == 0 || pMDS.get() == 0) {
        call_game_args(ctx, _QelAlloc, kHeapJunc, kGrowth * kEntryBytes, 16);
        pMDS = ctx->v0();
        iMaxSize = kGrowth;
        iUseSize = 0;
      }
      if (!distance_stack_sound()) break;
      if (iUseSize.get() == iMaxSize.get()) {
        const int32_t capacity = iMaxSize.get();
        // The copy's whole cost is looked for before the block is asked for: a share that cannot
        // give it leaves the stack as it was and the entry not pushed, as when no bigger block
        // is found. It is taken once the block is there, just before the copy (the allocator's
        // own takes come between); a share that the allocator left too small for it has the
        // block given back, the stack as it was.
        const uint32_t used = static_cast<uint32_t>(iUseSize.get());
        const uint64_t copy_units = uint64_t{used} * kCopyEntryUnits;
        if (copy_units > work_share_left() && !work_take(copy_units, kDistanceStack)) break;
        iMaxSize = wrap_add(capacity, kGrowth);
        call_game_args(ctx, _QelAlloc, kHeapJunc, static_cast<uint32_t>(iMaxSize.get()) * kEntryBytes, 16);
        const GuestAddr grown = ctx->v0();
        if (!game_record_present(grown, kEntryBytes, static_cast<uint32_t>(iMaxSize.get()))) {
          iMaxSize = capacity;  // no bigger block: the stack stays as it was, the entry is not pushed
          break;
        }
        if (!work_take(used, kCopyEntryUnits, kDistanceStack)) {
          mh::Frame frame(ctx, 16);
          mem_write32(frame.at(0), grown);
          call_game_args(ctx, _QelFree, kHeapJunc, frame.at(0));
          iMaxSize = capacity;
          break;
        }
        const GuestAddr old = pMDS.get();
        for (uint32_t k = 0; k < used; ++k) {
          for (uint32_t i = 0; i < kEntryBytes; i += 4) {
            mem_write32(grown + k * kEntryBytes + i, mem_read32(old + k * kEntryBytes + i));
          }
        }
        call_game_args(ctx, _QelFree, kHeapJunc, pMDS.addr());
        pMDS = grown;
      }
      const GuestAddr e = pMDS.get() + static_cast<uint32_t>(iUseSize.get()) * kEntryBytes;
      if (!game_record_present(e, kEntryBytes)) break;  // no block (a failed allocation): not pushed
      mem_write32(e, mem_read32(a1));
      mem_write32(e + 4, mem_read32(a2));
      iUseSize = iUseSize.get() + 1;
      break;
    }
    case 1:
      if (pMDS.get() != 0) call_game_args(ctx, _QelFree, kHeapJunc, pMDS.addr());
      pMDS = 0;
      iMaxSize = 0;
      iUseSize = 0;
      break;
    case -1:
      pMDS = 0;
      iMaxSize = 0;
      iUseSize = 0;
      break;
    case 2: {
      // A stack that is not sound, or cells that cannot be there, give no entry.
      if (!distance_stack_sound() || !game_record_present(a1, 4) || !game_record_present(a2, 4)) break;
      // The search's whole cost first. A share that cannot give it gives no entry (-1, a1 and
      // a2 unwritten), the answer of an empty stack, and not the nearest of the entries a cut
      // search reached: the caller rolls a scream from that distance, and a nearer monster past
      // the cut would make a wrong roll of it, while "no entry" is an answer the caller takes as
      // it is (no scream this roll; the next roll, 301 ticks on, asks again with a share of its own).
      const int32_t used = iUseSize.get();
      const GuestAddr stack = pMDS.get();
      if (!work_take(static_cast<uint32_t>(used), kSearchEntryUnits, kDistanceStack)) break;
      float best = kFarthest;
      int32_t choice = -1;
      for (int32_t i = 0; i < used; ++i) {
        const GuestAddr e = stack + static_cast<uint32_t>(i) * kEntryBytes;
        const float x = ps2_clamp(mem_read_f32(e + 4));
        if (x <= best) {
          best = x;
          choice = i;
        }
      }
      if (choice < 0) break;
      const GuestAddr e = stack + static_cast<uint32_t>(choice) * kEntryBytes;
      mem_write32(a1, mem_read32(e));
      mem_write32(a2, mem_read32(e + 4));
      ctx->set_v0(mem_read32(e));
      return;
    }
    default:
      break;
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

void asMaribelLockedByAnything(Ctx* ctx) {
  const uint32_t op = ctx->a0() & 0xFF;
  const int32_t holder = static_cast<int32_t>((ctx->a0() >> 8) & 0xFF) << 8;
  int32_t result = -1;
  switch (op) {
    case 0: result = holder + 1; iLocked = result; break;
    case 3: result = holder + 2; iLocked = result; break;
    case 4: result = holder + 3; iLocked = result; break;
    case 2: result = iLocked.get(); iLocked = 0; break;
    case 1:
      result = iLocked.get();
      if ((result & 0xFF00) == 0 && global_event(ctx, kEventLockedQuiet)) result = 0;
      break;
    default: break;
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

void asKatchuKekkaiCheck(Ctx* ctx) {
  const int32_t interval = ctx->s32(kA0);
  if (interval < 0) {
    LastTicks = 0;
    ctx->set_v0(0);
    return;
  }
  const int32_t now = gTotalTicks.get();
  if (now < static_cast<int32_t>(static_cast<uint32_t>(LastTicks.get()) + static_cast<uint32_t>(interval))) {
    ctx->set_v0(1);
    return;
  }
  call_game(ctx, Kekkai_Check);
  if (ctx->v0() == 0) {
    LastTicks = now;
    ctx->set_v0(1);
    return;
  }
  ctx->set_v0(0);
}

void asChainLengthCheck(Ctx* ctx) {
  const int32_t mode = ctx->s32(kA0);
  if (pBossInfo.get() == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint32_t count = mem_read8(boss_field(kBossChainCount));
  const GuestAddr points = mem_read32(boss_field(kBossChainPoints));
  const GuestAddr active = mem_read32(boss_field(kBossChainActive));
  if (count != 0 && (!game_record_present(points, 4, count) || !mh::in_guest(active, count))) {
    log_printf("asChainLengthCheck: the chain arrays (%08X, %08X) lie outside guest memory", points, active);
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr player = character::record(0);
  int32_t n = 0, far = 0;
  float distance = 0.0f;
  // bound: a byte count (the battle record's u8 chain count)
  for (uint32_t i = 0; i < count; ++i) {
    if (mem_read8(active + i) == 0) continue;
    ++n;
    call_game_args(ctx, asVectorDistance2, player + chr::kPos, mem_read32(points + 4 * i));
    const float x = ctx->f(0);
    if (x >= distance) {
      distance = x;
      far = static_cast<int32_t>(i);
    }
  }
  if (n == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const int16_t m = cur_motion(player, 0);
  if (n >= 3) {
    if (m != kMotionChainFull) request_motion(ctx, kChange, kMotionChainFull);
    ctx->set_v0(mode == 0 ? kChainLimit : 0);
    return;
  }
  if (mode != 0) {
    ctx->set_v0(static_cast<uint32_t>(far));
    return;
  }
  const int32_t length = ps2_float_to_int(distance);
  if (length >= kChainLimit && m != kMotionPulled) {
    const GuestAddr counter = boss_field(kBossPullCounter);
    mem_write32(counter, mem_read32(counter) + kChainLimit);
    request_motion(ctx, kChange, kMotionPulled);
  }
  ctx->set_v0(static_cast<uint32_t>(length));
}

void asPanicStatusCheck(Ctx* ctx) {
  const int32_t op = ctx->s32(kA0);
  if (op == 2) {
    iPanicStack = static_cast<int32_t>((static_cast<uint32_t>(iPanicStack.get()) << 1) |
                                       (mem_read8(kPanicInfoData + panic_info::kFlag) & 1));
  } else if (op == 0) {
    iPanicStack = 0;
  }
  ctx->set_v0(static_cast<uint32_t>(iPanicStack.get()));
}

}  // namespace gm3::game
