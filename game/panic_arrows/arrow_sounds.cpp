// The bow's level-driven sounds as asArrowOperate's code has them. The code plays bank A's
// launch sound (SE 7-10) and struck-character sound (SE 11-13) by the arrow's level through a
// six-entry choice: either a switch whose six cases each play their sound, or a table of the
// numbers that one call plays. Both are read here, once, from the loaded code.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/panic_arrows/arrows.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"

namespace gm3::game::arrow_sounds {
namespace {

constexpr const char* kWho = "asArrowOperate";
constexpr GuestAddr kCode = 0x01866D80;
constexpr GuestAddr kBowSounds = 0x01934030;  // bank A
constexpr uint32_t kSeSoundPlay = 0x018CB6A0;  // SSPlaySE
constexpr uint32_t kLevels = 6;
constexpr int32_t kLaunchAbove = 10, kStruckAbove = 13;

using Sounds = std::array<int32_t, kLevels>;
std::optional<Sounds> g_launch, g_struck;
GroupLogOnce g_said{g_arrow_reports};

int32_t of_level(const std::optional<Sounds>& s, uint8_t level, int32_t above) {
  if (level >= kLevels) return above;
  if (s) return (*s)[level];
  if (g_said.first()) {
    log_printf("%s: the bow's sounds by level are not read from the code; arrows of level 0-5 launch and strike "
               "without a sound",
               kWho);
  }
  return 0;
}

bool bank_a_call(const code::Call& c) { return c.target == kSeSoundPlay && c.args[0] == static_cast<int32_t>(kBowSounds); }
bool in(int32_t se, int32_t lo, int32_t hi) { return se >= lo && se <= hi; }

// The six sounds a choice of the code gives, when all lie in [lo, hi].
struct Choice {
  uint32_t table;
  Sounds sounds;
};
void choices(const code::Walk& all, const code::CodeSpan& fn, int32_t lo, int32_t hi, std::vector<Choice>& out) {
  const auto add = [&out](uint32_t table, const Sounds& s) {
    if (std::none_of(out.begin(), out.end(), [table](const Choice& c) { return c.table == table; }))
      out.push_back({table, s});
  };
  // A table of the numbers one call plays.
  for (const code::Call& c : all.calls) {
    if (!bank_a_call(c) || !c.arg_tables[1]) continue;
    Sounds s{};
    bool fits = true;
    // bound: a fixed table's size (the 6 levels of a sound table)
    for (uint32_t k = 0; k < kLevels && fits; ++k) {
      const std::optional<uint32_t> w = code::ram_word(*c.arg_tables[1] + 4 * k);
      fits = w && in(static_cast<int32_t>(*w), lo, hi);
      if (fits) s[k] = static_cast<int32_t>(*w);
    }
    if (fits) add(*c.arg_tables[1], s);
  }
  // A switch whose six cases play their sound first.
  for (const code::IndirectJump& j : all.jumps) {
    if (!j.via_table) continue;
    Sounds s{};
    bool fits = true;
    // bound: a fixed table's size (the 6 levels of a sound table)
    for (uint32_t k = 0; k < kLevels && fits; ++k) {
      const std::optional<uint32_t> w = code::ram_word(*j.via_table + 4 * k);
      fits = w && fn.contains(*w);
      if (!fits) break;
      const code::Walk b = code::walk_code(*w, fn, j.regs, code_sites::kCaseLimits);
      const auto first = std::find_if(b.calls.begin(), b.calls.end(), bank_a_call);
      fits = first != b.calls.end() && first->args[1] && in(*first->args[1], lo, hi);
      if (fits) s[k] = *first->args[1];
    }
    if (fits) add(*j.via_table, s);
  }
}

std::optional<Sounds> one(const std::vector<Choice>& c, const char* what) {
  if (c.size() == 1) return c[0].sounds;
  log_printf("%s: the %s sounds by level are not read from the code (%s); levels 0-5 play none", kWho, what,
             c.empty() ? "no choice of them" : "more than one choice of them");
  return std::nullopt;
}

std::string listed(const Sounds& s) {
  std::string out;
  for (uint32_t k = 0; k < kLevels; ++k) out += (k ? " " : "") + std::to_string(s[k]);
  return out;
}

}  // namespace

int32_t launch(uint8_t level) { return of_level(g_launch, level, kLaunchAbove); }
int32_t struck(uint8_t level) { return of_level(g_struck, level, kStruckAbove); }

void set(const std::array<int32_t, 6>& launch, const std::array<int32_t, 6>& struck) {
  g_launch = launch;
  g_struck = struck;
  g_said.reset();
}
void reset() {
  g_launch.reset();
  g_struck.reset();
  g_said.reset();
}

bool derive() {
  reset();
  const std::optional<code::CodeSpan> fn = code_sites::function_code_at(kWho, kCode);
  if (!fn) return false;
  const std::optional<code::Walk> all = code_sites::walk_code_of(kWho, *fn);
  if (!all) return false;
  std::vector<Choice> launches, strikes;
  choices(*all, *fn, 7, 10, launches);
  choices(*all, *fn, 11, 13, strikes);
  const std::optional<Sounds> l = one(launches, "launch"), s = one(strikes, "struck-character");
  if (!l || !s) return false;
  g_launch = l, g_struck = s;
  log_printf("%s: the bow's sounds read from the code: levels 0-5 launch with SE %s and strike with SE %s", kWho,
             listed(*l).c_str(), listed(*s).c_str());
  return true;
}

}  // namespace gm3::game::arrow_sounds
