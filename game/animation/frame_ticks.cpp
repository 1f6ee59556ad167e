// The game-time and global tick counters, advanced once at the end of every frame.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {
constexpr int32_t kTicksPerBlank = 5;

int32_t ticks_since(int32_t now, int32_t then) {
  return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) *
                              static_cast<uint32_t>(kTicksPerBlank));
}
}  // namespace

// Both sets start one frame before time 0: the first one-blank frame brings the totals to 0.
// The global interval starts at one frame's length too, so that its readers never see a
// negative step before the first maintenance.
void ahTimeInit(Ctx*) {
  const int32_t now = ga_main_timer;
  gNextTicksInterval = kTicksPerBlank;
  gTotalTicks = -kTicksPerBlank;
  gNextTicks = 0;
  mem_write32(last_frame.addr(), static_cast<uint32_t>(now));

  gGlobalTotalTicks = -kTicksPerBlank;
  mem_write32(Globallast_frame.addr(), static_cast<uint32_t>(now));
  gGlobalNextTicksInterval = kTicksPerBlank;
  gGlobalNextTicks = kTicksPerBlank;
}

// a0 = stop flag: 0 advances the game-time set, anything else holds it (its timer mark
// still follows, so the first frame after a pause counts only its own blanks).
void ahTimeMaintenance(Ctx* ctx) {
  const GuestAddr game_mark = last_frame.addr();
  if (ctx->a0() == 0) {
    const int32_t now = ga_main_timer;
    const int32_t interval = ticks_since(now, static_cast<int32_t>(mem_read32(game_mark)));
    mem_write32(game_mark, static_cast<uint32_t>(now));
    gNextTicksInterval = interval;
    gNextTicks = wrap_add(gNextTicks, interval);
    gTotalTicks = wrap_add(gTotalTicks, interval);
  } else {
    mem_write32(game_mark, static_cast<uint32_t>(ga_main_timer.get()));
  }

  const GuestAddr global_mark = Globallast_frame.addr();
  const int32_t now = ga_main_timer;
  const int32_t interval = ticks_since(now, static_cast<int32_t>(mem_read32(global_mark)));
  mem_write32(global_mark, static_cast<uint32_t>(now));
  gGlobalNextTicksInterval = interval;
  gGlobalNextTicks = wrap_add(gGlobalNextTicks, interval);
  gGlobalTotalTicks = wrap_add(gGlobalTotalTicks, interval);
}

}  // namespace gm3::game
