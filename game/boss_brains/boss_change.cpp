// The shared steps of the bosses' change brains.
#include "game/boss_brains/boss_change.h"

#include "game/main/main_loop.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"

namespace gm3::game::boss_change {

namespace {

constexpr float kSightHeight = 30.0f;
constexpr int32_t kSelectorCount = 6;
// The CheckLOS query block: start, end, hit point and hit word (four quadwords).
constexpr uint32_t kQueryBytes = 64, kQueryEnd = 16;

// Each guard is shared by all callers in this file's functions, so a fault is logged once under
// the name of the first brain that meets it, until the group is reset.
GroupLogOnce g_no_record_said{g_reports}, g_no_player_said{g_reports}, g_bad_kind_said{g_reports},
    g_bad_entry_said{g_reports};

Vec raised(Vec v) {
  v.y = util::fadd(v.y, kSightHeight);
  return v;
}

}  // namespace

// Constant initialisation makes the group ready before any dynamic initialisation, so the guards
// above can refer to it although it is defined after them.
constinit LogOnceGroup g_reports;

void reset_reports_for_tests() { g_reports.reset(); }

GuestAddr battle_record(const char* who) {
  const GuestAddr i = pBossInfo.get();
  if (game_record_present(i, boss_info::kBytes)) return i;
  if (g_no_record_said.first()) {
    log_printf("%s: pBossInfo %08X names no battle record in guest memory; the brain waits", who, i);
  }
  return 0;
}

GuestAddr player_record(const char* who) {
  const int32_t slot = Player_BankID.get();
  if (character::valid(slot)) return character::record(static_cast<uint32_t>(slot));
  if (g_no_player_said.first()) {
    log_printf("%s: Player_BankID %d names no character record; the brain waits", who, slot);
  }
  return 0;
}

Reach reach(GuestAddr c, GuestAddr p) {
  const Vec diff = util::sub_xyz(util::load_vec(p + character::kPos), util::load_vec(c + character::kPos));
  // One reciprocal root serves both results, so the distance and the direction carry the same
  // rounding. Callers compare d with strict limits, where the last bit can decide.
  const float q = util::reciprocal_root(diff);
  Reach r;
  r.d = util::fdiv(1.0f, q);
  r.u = util::scale_xyz(diff, q);
  r.u.w = 0.0f;
  return r;
}

bool sight_blocked(Ctx* ctx, GuestAddr c, const Vec& to) {
  // Only the first 32 of the 64 bytes are filled here; the rest is room for the hit point and the
  // hit word.
  util::Frame frame(ctx, kQueryBytes);
  const GuestAddr query = frame.at(0);
  util::store_vec(query, raised(util::load_vec(c + character::kPos)));
  util::store_vec(query + kQueryEnd, raised(to));
  call_game_args(ctx, CheckLOS, room_of(c), query);
  return ctx->v0() != 0;
}

int32_t special_mode_selected(Ctx* ctx, GuestAddr i, const char* who) {
  // The kind is read as signed, so a word of FFFFFFFF becomes -1 and is refused before it can
  // index outside the table. Kind 2 reads the entry at +8.
  const int32_t kind = s32_at(i + boss_info::kSpecialModeIndex);
  if (kind < 0 || kind >= kSelectorCount) {
    if (g_bad_kind_said.first()) {
      log_printf("%s: boss kind %d has no special-mode selector; no special move", who, kind);
    }
    return 0;
  }
  const GuestAddr entry = mem_read32(kTiSelSpecialMode + 4 * static_cast<uint32_t>(kind));
  // The entry comes from guest memory, so it is checked before the jump. Both refusals return 0,
  // which callers take as no special move, and the approach goes on to its normal attack test.
  if (!guest_code_at(entry)) {
    if (g_bad_entry_said.first()) {
      log_printf("%s: the special-mode selector of boss kind %d (%08X) is no game function; no special move", who,
                 kind, entry);
    }
    return 0;
  }
  call_guest_from_data(ctx, entry, who);
  return ctx->v0_s32();
}

}  // namespace gm3::game::boss_change
