// The monsters' door openings: one sequence for the five kinds and both sides of a door, with
// each kind's speed pair, opening sound and (for two kinds) a reset of the other channels.
#include <cstdint>

#include "game/doors/door_procedures.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// A sound bank's name and the two effects played from it; Door::alt_sound() chooses between them.
struct SoundSet {
  GuestAddr bank_name;
  int32_t se_alt;  // door flag bit 3 set
  int32_t se;
};
constexpr SoundSet kCommonSet{kDoorSoundBank, 14, 11};
constexpr SoundSet kAxeSet{0x01936E40, 28, 27};
constexpr SoundSet kBruSet{0x01936E48, 3, 4};

// What sets one procedure apart from the others. kind also selects the row of DTrgPraMon and the
// record field the sound comes from.
struct Opener {
  uint32_t kind;
  bool out;                 // the OpnOut member: the side bit inverted
  bool reset;               // resets channels 0, 1, 2 and 5 first
  const SoundSet* own_set;  // the kind's own sounds for side 0, or none
};

// Puts the channel back to rest, so a later call would begin again at state 0. The result 1 ends
// the opening.
uint32_t finish(const Door& d) {
  mem_write32(d.rec + door_record::cell(door_channel::kMonOpen), 0);
  mem_write8(d.rec + door_record::state(door_channel::kMonOpen), 0);
  return 1;
}

// Does one step per call and returns 0 until the door is done. The cell counts calls to wait, the
// state names the next step: state 0 sets a wait of 1, the next call only uses it up, and the
// third call starts sound and animation.
uint32_t monster_open(const Door& d, const Opener& o) {
  using namespace door_record;
  const GuestAddr cell_at = d.rec + cell(door_channel::kMonOpen);
  const GuestAddr state_at = d.rec + state(door_channel::kMonOpen);
  const int32_t c = static_cast<int32_t>(mem_read32(cell_at));
  if (c != 0) {
    mem_write32(cell_at, static_cast<uint32_t>(c) - 1u);
    return 0;
  }
  switch (mem_read8(state_at)) {
    case 0:
      // Channels 0 and 1 rest at -1, channels 2 and 5 at 0. Channel 3 is the one running here, and
      // channel 4 is left alone.
      if (o.reset) {
        mem_write8(d.rec + state(0), 0), mem_write32(d.rec + cell(0), 0xFFFFFFFFu);
        mem_write8(d.rec + state(1), 0), mem_write32(d.rec + cell(1), 0xFFFFFFFFu);
        mem_write8(d.rec + state(2), 0), mem_write32(d.rec + cell(2), 0);
        mem_write8(d.rec + state(5), 0), mem_write32(d.rec + cell(5), 0);
      }
      // The flag has to be set before the draw pass, which draws only neighbours behind a door
      // whose open flag is set.
      d.set(door_open_flag(d.n()));
      call_game_args(d.ctx, tkBri_DoorDraw, '1');
      d.enable(kScenePart, 1);
      mem_write32(cell_at, 1);
      mem_write8(state_at, 1);
      return 0;
    case 1: {
      // Already fully open: ends without sound, opening flag or animation.
      if (d.event(door_full_flag(d.n()), 1)) return finish(d);
      // The side seen from this member: with the side bit set, an Out member gets 1 ^ 1 = 0.
      const uint32_t s = (d.side() ? 1u : 0u) ^ (o.out ? 1u : 0u);
      const bool own = o.own_set != nullptr && s == 0;
      const SoundSet& set = own ? *o.own_set : kCommonSet;
      // For kinds with their own sounds, side 1 falls back to the common set and the common
      // source. The other kinds use their own source field on both sides.
      const uint32_t source = (o.own_set != nullptr && s == 1) ? kOpenSoundPart : kind(o.kind) + kKindSoundPart;
      d.positional_se(set.bank_name, d.alt_sound() ? set.se_alt : set.se, d.field_s16(source));
      d.set(door_opening_flag(d.n()));
      // Four bytes per kind, two per side: kind 3 on side 1 reads offset 14. Only the low byte is
      // the speed, so 300 becomes 44.
      const uint32_t speed = mem_read16(DTrgPraMon.addr() + 4 * o.kind + 2 * s) & 0xFFu;
      call_game_args(d.ctx, tkXDTrg_ActorProc_AnimRangeDoor, d.bank, d.part(), 0, 10, speed, 0, 0, d.behind());
      mem_write8(state_at, 2);
      [[fallthrough]];
    }
    // Also reached straight from state 1, so an animation that is over at once finishes the door
    // in the same call.
    case 2:
      if (d.playing()) return 0;
      d.set(door_full_flag(d.n()));
      return finish(d);
    // An unknown state holds the door where it is and never reports done.
    default:
      return 0;
  }
}

void run(Ctx* ctx, const Opener& o) {
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  ctx->set_v0(monster_open(Door{ctx, ctx->s32(kA0), ctx->a1()}, o));
}

}  // namespace

// tkXDTrg_ActorProc_<kind>Opn / <kind>OpnOut(bank, record) -> 1 once the door stands open
void tkXDTrg_ActorProc_BruOpn(Ctx* ctx) { run(ctx, {1, false, true, &kBruSet}); }
void tkXDTrg_ActorProc_BruOpnOut(Ctx* ctx) { run(ctx, {1, true, false, &kBruSet}); }
void tkXDTrg_ActorProc_SdnOpn(Ctx* ctx) { run(ctx, {2, false, false, nullptr}); }
void tkXDTrg_ActorProc_SdnOpnOut(Ctx* ctx) { run(ctx, {2, true, false, nullptr}); }
void tkXDTrg_ActorProc_AxeOpn(Ctx* ctx) { run(ctx, {3, false, true, &kAxeSet}); }
void tkXDTrg_ActorProc_AxeOpnOut(Ctx* ctx) { run(ctx, {3, true, false, &kAxeSet}); }
void tkXDTrg_ActorProc_MgMOpn(Ctx* ctx) { run(ctx, {4, false, false, nullptr}); }
void tkXDTrg_ActorProc_MgMOpnOut(Ctx* ctx) { run(ctx, {4, true, false, nullptr}); }
void tkXDTrg_ActorProc_MgWOpn(Ctx* ctx) { run(ctx, {5, false, false, nullptr}); }
void tkXDTrg_ActorProc_MgWOpnOut(Ctx* ctx) { run(ctx, {5, true, false, nullptr}); }

}  // namespace gm3::game
