// Door closing: the common closing sequence that swings a door shut in three slowing ranges and
// plays its positional closing sound, the monsters' closing procedures that leave a held door
// alone, the immediate shutting and the door part switching.
#include <cstdint>

#include "game/doors/door_procedures.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kCloseSe = 12, kCloseSeAlt = 15;
// The closing sequence; 1 once the door has shut.
uint32_t common_close(const Door& d) {
  using namespace door_record;
  const GuestAddr cell_at = d.rec + cell(door_channel::kCommonClose);
  const GuestAddr state_at = d.rec + state(door_channel::kCommonClose);
  const int32_t cell_value = static_cast<int32_t>(mem_read32(cell_at));
  if (cell_value != 0) {
    mem_write32(cell_at, static_cast<uint32_t>(cell_value) - 1u);
    return 0;
  }
  const uint8_t s = mem_read8(state_at);
  if (s > 3) return 0;
  switch (s) {
    case 0:
      d.remove(door_full_flag(d.n()));
      d.remove(door_opening_flag(d.n()));
      d.range(10, 5, 200);
      mem_write8(state_at, 1);
      [[fallthrough]];
    case 1:
      if (d.playing()) return 0;
      d.range(5, 2, 80);
      mem_write8(state_at, 2);
      [[fallthrough]];
    case 2:
      if (d.playing()) return 0;
      d.range(2, 0, 30);
      mem_write8(state_at, 3);
      [[fallthrough]];
    default: {
      if (d.playing()) return 0;
      d.positional_se(kDoorSoundBank, d.alt_sound() ? kCloseSeAlt : kCloseSe, d.field_s16(kCloseSoundPart));
      d.remove(door_open_flag(d.n()));
      call_game_args(d.ctx, tkBri_DoorDraw, '0');
      break;
    }
  }
  mem_write32(cell_at, 0);
  mem_write8(state_at, 0);
  return 1;
}

// A monster of kind k closes the door unless it is not open, its closing has begun, or the
// door's hold flag or another kind's flag is set.
void monster_close(Ctx* ctx, uint32_t k) {
  using namespace door_record;
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  const Door d{ctx, ctx->s32(kA0), ctx->a1()};
  const GuestAddr cell_at = d.rec + cell(door_channel::kMonClose);
  const GuestAddr state_at = d.rec + state(door_channel::kMonClose);
  const int32_t cell_value = static_cast<int32_t>(mem_read32(cell_at));
  if (cell_value != 0) {
    mem_write32(cell_at, static_cast<uint32_t>(cell_value) - 1u);
    ctx->set_v0(0);
    return;
  }
  uint32_t result = 0;
  const uint8_t s = mem_read8(state_at);
  if (s == 1) {
    result = common_close(d) & 0xFFu;
  } else if (s == 0) {
    result = 1;
    if (d.event(door_open_flag(d.n()), 1) && d.event(door_opening_flag(d.n()), 1)) {
      result = d.event(d.field_s16(kHoldFlag), 0) ? 1 : 0;
      // bound: a fixed table's size (the 6 monster kinds of the door record)
      for (uint32_t other = 0; other < kMonsterKinds && result == 0; ++other) {
        const int32_t f = d.field_s16(kind(other) + kKindFlag);
        if (f == -1 || other == k) continue;
        result = d.event(f, 0) ? 1 : 0;
      }
      if (result == 0) {
        mem_write8(state_at, 1);
        result = common_close(d) & 0xFFu;
      }
    }
  }
  if (result != 0) {
    mem_write32(cell_at, 0);
    mem_write8(state_at, 0);
  }
  ctx->set_v0(result);
}

}  // namespace

// tkXDTrg_ActorProc_CmnClo(bank, record) -> 1 once the door has shut
void tkXDTrg_ActorProc_CmnClo(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  ctx->set_v0(common_close(Door{ctx, ctx->s32(kA0), ctx->a1()}));
}

// tkXDTrg_ActorProc_<kind>Clo(bank, record) -> 1 when closed or nothing to close
void tkXDTrg_ActorProc_BruClo(Ctx* ctx) { monster_close(ctx, 1); }
void tkXDTrg_ActorProc_SdnClo(Ctx* ctx) { monster_close(ctx, 2); }
void tkXDTrg_ActorProc_AxeClo(Ctx* ctx) { monster_close(ctx, 3); }
void tkXDTrg_ActorProc_MgMClo(Ctx* ctx) { monster_close(ctx, 4); }
void tkXDTrg_ActorProc_MgWClo(Ctx* ctx) { monster_close(ctx, 5); }

// tkXDTrg_ActorProc_Sht(bank, record) -> 1: the door shut at once, its flags cleared, the
// monsters' and the common closing channels at rest
void tkXDTrg_ActorProc_Sht(Ctx* ctx) {
  using namespace door_record;
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  const Door d{ctx, ctx->s32(kA0), ctx->a1()};
  for (uint32_t k = door_channel::kMonOpen; k <= door_channel::kCommonClose; ++k) {
    mem_write8(d.rec + state(k), 0);
    mem_write32(d.rec + cell(k), 0);
  }
  d.remove(door_open_flag(d.n()));
  d.remove(door_full_flag(d.n()));
  d.remove(door_opening_flag(d.n()));
  call_game_args(ctx, tkXDTrg_ActorProc_AnimToFrameDoor, d.bank, d.part(), 0, 100, 1, 0, d.behind());
  ctx->set_v0(1);
}

// tkXDTrg_ActorProc_HitPtl(bank, record) -> 0: the door's scene objects follow its flags
void tkXDTrg_ActorProc_HitPtl(Ctx* ctx) {
  using namespace door_record;
  const Door d{ctx, ctx->s32(kA0), ctx->a1()};
  const bool opening = d.event(door_opening_flag(d.n()), 1);
  d.enable(kSwapPartA, opening ? 0 : 1);
  d.enable(kSwapPartB, opening ? 1 : 0);
  d.enable(kSwitchPart, d.event(door_open_flag(d.n()), 1) ? 1 : 0);
  ctx->set_v0(0);
}

}  // namespace gm3::game
