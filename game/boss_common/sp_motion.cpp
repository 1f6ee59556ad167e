// The bosses' special-motion choices, reached through tiSelSPMotion by the approach brain right
// after the normal or chain mode wrote its action: a0 = the approach action byte. A choice may
// overwrite the action (rush a player who turned his back, step aside from an arrow); v0 = 0
// makes the approach brain bar further choices for the time of its timer.
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {

namespace {

using util::Vec;

constexpr uint8_t kStand = 1, kRun = 2, kSideStep = 4, kMergatonRequest = 7;
constexpr int32_t kEventFierce = 11;
constexpr float kInFront = 0.5f, kChainReach = 300.0f;

// The geometry of the three choices that watch the player: is he in front of the boss, and
// has he turned his back on it (both strictly beyond 0.5).
struct Geometry {
  GuestAddr boss = 0, player = 0;
  bool in_front = false, back_turned = false;
};

// The boss's record by its slot; 0 (logged once) when the slot names no record, or when
// Player_BankID names none: there is no player to watch.
GuestAddr boss_character(const char* who) {
  const uint32_t slot = mem_read8(boss_record() + boss_info::kSlot);
  if (player_character() == 0) {
    static LogOnce no_player;
    if (no_player.first()) {
      log_printf("%s: Player_BankID %d names no character record; nothing is chosen", who, Player_BankID.get());
    }
    return 0;
  }
  if (slot < character::kCount) return character::record(slot);
  static LogOnce logged;
  if (logged.first()) {
    log_printf("%s: boss slot %u names no character record; nothing is chosen", who, slot);
  }
  return 0;
}

// tiGetCharaDirection on the boss and on the player, then u = the unit vector from the boss
// to the player (zero when they stand on one point); `ask_down` is called between the
// facings and the tests (AXE1 and AXE2 ask whether the player lies on the ground).
template <typename AskDown>
Geometry geometry(Ctx* ctx, GuestAddr boss, AskDown ask_down) {
  util::Frame frame(ctx, 48);
  const GuestAddr fb = frame.at(0), u = frame.at(16), fp = frame.at(32);
  Geometry g;
  g.boss = boss;
  g.player = player_character();
  call_game_args(ctx, tiGetCharaDirection, fb, boss);
  const Vec d = util::sub_xyz(util::load_vec(g.player + character::kPos), util::load_vec(boss + character::kPos));
  util::store_vec(u, util::normalise(d));
  call_game_args(ctx, tiGetCharaDirection, fp, g.player);
  ask_down(g.player);
  g.in_front = util::inner_product(ctx, fb, u) > kInFront;
  g.back_turned = util::inner_product(ctx, fb, fp) > kInFront;
  return g;
}

bool player_down(Ctx* ctx, GuestAddr player) {
  call_game_args(ctx, ssAI_IsDownPlaying, player);
  return ctx->v0() != 0;
}

}  // namespace

namespace {
// The MERGATON boss rushes a player who turned his back on it, or makes its own request when
// one of its chains ends more than 300.0 from him.
void choose_mergaton(Ctx* ctx, GuestAddr action) {
  const GuestAddr boss = boss_character("tiSelSPMotion_MERGATON_M");
  if (boss == 0) return;
  const Geometry g = geometry(ctx, boss, [](GuestAddr) {});
  if (!g.in_front || !g.back_turned) return;
  const GuestAddr b = boss_record();
  uint8_t code = kRun;
  if (mem_read8(b + boss_info::kChainsAttached1) != 0) {
    const uint32_t size = mem_read8(b + boss_info::kChainSetSize1);
    const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes1), ends = mem_read32(b + boss_info::kEndPoints1);
    const Vec p = util::load_vec(g.player + character::kPos);
    // bound: a byte count (the battle record's u8 chain set size)
    for (uint32_t i = 0; i < size && code == kRun; ++i) {
      const GuestAddr end = attached_chain_end(bytes, ends, i);
      if (end == 0) continue;
      const Vec e = util::sub_xyz(p, util::load_vec(end));
      if (ps2_sqrt(util::square_sum(e)) > kChainReach) code = kMergatonRequest;
    }
  }
  mem_write8(action, code);
}

// Without an action byte or a battle record no choice is made (v0 1: none barred).
bool can_choose(GuestAddr action) { return game_record_present(action, 1) && boss_record_present(); }
}  // namespace

void tiSelSPMotion_MERGATON_M(Ctx* ctx) {
  if (can_choose(ctx->a0())) choose_mergaton(ctx, ctx->a0());
  ctx->set_v0(1);
}

void tiSelSPMotion_AXE2(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr boss = boss_character("tiSelSPMotion_AXE2");
  if (boss != 0) {
    bool down = false;
    const Geometry g = geometry(ctx, boss, [&](GuestAddr p) { down = player_down(ctx, p); });
    if (!down && g.in_front && g.back_turned) mem_write8(action, kRun);
  }
  ctx->set_v0(1);
}

void tiSelSPMotion_AXE1(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr boss = boss_character("tiSelSPMotion_AXE1");
  bool down = false;
  const Geometry g =
      boss == 0 ? Geometry{} : geometry(ctx, boss, [&](GuestAddr p) { down = player_down(ctx, p); });
  if (down || !g.in_front || !g.back_turned) {
    ctx->set_v0(1);
    return;
  }
  uint8_t code = kRun;
  if (global_event(ctx, kEventFierce) == 0) {
    call_game_args(ctx, tnRand, 16);
    code = ctx->v0_s32() < 8 ? kRun : kStand;
  }
  mem_write8(action, code);
  ctx->set_v0(0);
}

void tiSelSPMotion_SELDRAN(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!game_record_present(action, 1)) {
    ctx->set_v0(1);
    return;
  }
  call_game(ctx, asGetTheArrowLevel);
  if (ctx->v0_s32() <= 0) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, tnRand, 16);
  const int32_t r = ctx->v0_s32();
  const bool fierce = global_event(ctx, kEventFierce) != 0;
  call_game_args(ctx, tiCalcHPRate, character::record(kBossSeldran));
  const bool wounded = ctx->f(0) < 0.5f;
  const int32_t limit = fierce ? (wounded ? 12 : 8) : (wounded ? 8 : 5);
  mem_write8(action, r < limit ? kSideStep : kStand);
  ctx->set_v0(0);
}

// The ORVANE and BRUK bosses make no special-motion choice.
void tiSelSPMotion_ORVANE(Ctx* ctx) { guest_return_one(ctx); }
void tiSelSPMotion_BRUK(Ctx* ctx) { guest_return_one(ctx); }

}  // namespace gm3::game
