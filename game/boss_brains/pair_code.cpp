// What the boss pair's brains take from the game's data at places only their code gives: his
// roar's sound bank (the name his trace brain plays effect 33 from), her second voice bank (the
// name her attack brain plays effect 28 from) and her hidden times (the switch over tnRand(8)
// whose cases store the time). Read once from the loaded code; until then, or when the code does
// not show them plainly, the roar and that voice are silent and she hides for 0 ticks.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "game/boss_brains/mergaton_m.h"
#include "game/boss_brains/mergaton_w.h"
#include "game/code_data/code_sites.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr const char* kHis = "tiBrain_Trace_BOSS_MERGATON_M";
constexpr const char* kHers = "tiBrain_Attack_BOSS_MERGATON_W";
constexpr int32_t kSeRoar = 33, kRoarThird = 1, kSeVanish2 = 28, kVoiceThird = 992;
constexpr uint32_t kBankNameLength = 5;
constexpr uint32_t kHideLengthOffset = 56;  // in her work record
constexpr uint32_t kHideDraws = 8;
constexpr int32_t kHideOutcomes[] = {0, 150, 300, 600, 900};

GuestAddr g_roar_bank = 0, g_second_bank = 0, g_hide_table = 0;
std::map<GuestAddr, int32_t> g_hide_of_word;
GroupLogOnce g_roar_said{boss_change::g_reports}, g_second_said{boss_change::g_reports},
    g_hide_said{boss_change::g_reports};

// The one time a case block stores at +56: a constant of the outcomes, or none.
std::optional<int32_t> hide_time_of(const code::Walk& w) {
  std::set<int32_t> v;
  // bound: a fixed table's size (a store at most an instruction step of the walk's constant budget, 4,096 instructions 4 times)
  for (const code::Store& s : w.stores)
    if (s.bytes == 4 && s.offset == static_cast<int32_t>(kHideLengthOffset) && s.base != 29) {
      if (!s.value) return std::nullopt;
      v.insert(*s.value);
    }
  if (v.size() != 1) return std::nullopt;
  const int32_t t = *v.begin();
  if (std::find(std::begin(kHideOutcomes), std::end(kHideOutcomes), t) == std::end(kHideOutcomes)) return std::nullopt;
  return t;
}

// The one bank `who` plays `effect` from with `third`, into `bank` (0 when not read).
bool read_bank(const char* who, int32_t effect, int32_t third, GuestAddr& bank, LogOnce& said) {
  bank = 0;
  said.reset();
  const std::optional<code::Walk> w = code_sites::walk_function(who);
  if (!w) return false;
  const std::optional<GuestAddr> found = code_sites::bank_played(who, *w, effect, third, kBankNameLength);
  if (!found) return false;
  bank = *found;
  return true;
}

}  // namespace

namespace mergaton_m {
GuestAddr roar_bank() {
  if (g_roar_bank == 0 && g_roar_said.first()) {
    log_printf("%s: the roar bank's name is not known; the roar plays without its sound", kHis);
  }
  return g_roar_bank;
}
bool derive_roar_bank() { return read_bank(kHis, kSeRoar, kRoarThird, g_roar_bank, g_roar_said); }
}  // namespace mergaton_m

namespace mergaton_w {
GuestAddr second_voice_bank() {
  if (g_second_bank == 0 && g_second_said.first()) {
    log_printf("%s: the name of her second voice bank is not placed; voice 28 is not played", kHers);
  }
  return g_second_bank;
}

int32_t hide_length_of_draw(int32_t r) {
  if (g_hide_table != 0 && r >= 0 && static_cast<uint32_t>(r) < kHideDraws) {
    const auto it = g_hide_of_word.find(mem_read32(g_hide_table + 4 * static_cast<uint32_t>(r)));
    if (it != g_hide_of_word.end()) return it->second;
  }
  if (g_hide_said.first()) {
    log_printf("%s: the table of her hidden times is not placed; draw %d and every later one hide her for 0 ticks",
               kHers, r);
  }
  return 0;
}

bool derive_second_voice_bank() {
  return read_bank(kHers, kSeVanish2, kVoiceThird, g_second_bank, g_second_said);
}

bool derive_hide_times() {
  g_hide_table = 0;
  g_hide_of_word.clear();
  g_hide_said.reset();
  const std::optional<code::CodeSpan> fn = code_sites::function_code(kHers);
  if (!fn) return false;
  const std::optional<code::Walk> all = code_sites::walk_function(kHers);
  if (!all) return false;
  // The switch: a jump through a table of eight case words whose blocks each store one of the
  // outcomes at +56 of her work record.
  GuestAddr table = 0;
  std::map<GuestAddr, int32_t> found;
  for (const code::IndirectJump& j : all->jumps) {
    if (!j.via_table) continue;
    std::map<GuestAddr, int32_t> times;
    bool fits = true;
    for (uint32_t k = 0; k < kHideDraws && fits; ++k) {
      const std::optional<uint32_t> w = code::ram_word(*j.via_table + 4 * k);
      if (!w || !fn->contains(*w)) {
        fits = false;
        break;
      }
      if (times.count(*w) != 0) continue;
      const code::Walk b = code::walk_code(*w, *fn, j.regs, code_sites::kCaseLimits);
      const std::optional<int32_t> t = b.exhausted ? std::nullopt : hide_time_of(b);
      if (!t) fits = false;
      else times[*w] = *t;
    }
    if (!fits || *j.via_table == table) continue;
    if (table != 0) {
      log_printf("%s: her hidden times are not read from the code (two tables fit, %08X and %08X); she hides for 0 "
                 "ticks",
                 kHers, table, *j.via_table);
      return false;
    }
    table = *j.via_table;
    found = std::move(times);
  }
  if (table == 0) {
    log_printf("%s: her hidden times are not read from the code (no switch stores them); she hides for 0 ticks", kHers);
    return false;
  }
  g_hide_table = table;
  g_hide_of_word = std::move(found);
  std::string times;
  for (uint32_t k = 0; k < kHideDraws; ++k)
    times += (k ? " " : "") + std::to_string(g_hide_of_word.at(mem_read32(table + 4 * k)));
  log_printf("%s: her hidden times read from the code: table %08X, draws 0-7 hide her for %s ticks", kHers, table,
             times.c_str());
  return true;
}
}  // namespace mergaton_w

namespace mergaton_w {
void reset_pair_code() {
  g_roar_bank = g_second_bank = g_hide_table = 0;
  g_hide_of_word.clear();
  g_roar_said.reset();
  g_second_said.reset();
  g_hide_said.reset();
}
}  // namespace mergaton_w

}  // namespace gm3::game
