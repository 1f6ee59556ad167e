// Which motions hold a ghost brain ("busy"), as the brains' own code has it: each of these brains
// tests its motion m of 6 to 15 through a ten-entry jump table of two case labels. In the search,
// approach and attack-change brains one label ends the brain's frame there (it returns without
// calling anything more) and the other goes on with the brain. In the attack brains of ghosts 1
// and 4 one label leads to the waiting ghost's attack decision (the only place they draw a random
// number) and the other to the attack phases by the motion, which draw none. Read once from the
// loaded code; a brain whose table is not read keeps the fixed set of busy motions. The search
// brain's table is the one its data names `@2180`; an executable that does not name it has
// that said once, and the brain's table is found by its jump as the others' are.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game::ghost {
namespace {

constexpr int32_t kFirst = 6;
constexpr uint32_t kEntries = 10;
constexpr uint32_t kTnRand = 0x0185C320;

// How a brain's busy label shows itself.
enum class Mark { kEndsFrame, kSkipsDecision };
struct BrainCode {
  const char* name;
  Mark mark;
};
constexpr BrainCode kCode[] = {
    {"tiBrain_Search_Ghost1", Mark::kEndsFrame},       {"tiBrain_Approach_Ghost1", Mark::kEndsFrame},
    {"tiBrain_ChgAttack_Ghost1", Mark::kEndsFrame},    {"tiBrain_ChgAttack_Ghost2", Mark::kEndsFrame},
    {"tiBrain_ChgAttack_Ghost4", Mark::kEndsFrame},    {"tiBrain_Attack_Ghost1", Mark::kSkipsDecision},
    {"tiBrain_Attack_Ghost4", Mark::kSkipsDecision},
};
constexpr uint32_t kBrains = static_cast<uint32_t>(BusyBrain::kCount);
static_assert(std::size(kCode) == kBrains);
// A label's code followed for what the jump leaves in the registers: a busy flag set there
// decides the brain's later tests.
inline constexpr code::WalkLimits kFoldedCase{4096, std::nullopt, false, 4, true};

bool draws_random(const code::Walk& w) { return w.calls_function(kTnRand); }

// The busy label among the two, by how the brain's busy label shows itself; none when not
// exactly one fits.
std::optional<uint32_t> busy_label(const std::set<uint32_t>& labels, const code::CodeSpan& fn,
                                   const code::Registers& regs, Mark mark) {
  std::vector<uint32_t> busy;
  size_t deciding = 0;
  for (uint32_t w : labels) {
    if (mark == Mark::kEndsFrame) {
      const code::Walk b = code::walk_code(w, fn, regs, code_sites::kCaseLimits);
      if (!b.exhausted && b.returns && b.calls.empty() && b.jumps.empty()) busy.push_back(w);
      continue;
    }
    const code::Walk b = code::walk_code(w, fn, regs, kFoldedCase);
    if (b.exhausted) return std::nullopt;
    if (draws_random(b)) ++deciding;
    else if (!b.calls.empty()) busy.push_back(w);
  }
  if (busy.size() != 1 || (mark == Mark::kSkipsDecision && deciding != 1)) return std::nullopt;
  return busy[0];
}

std::array<std::optional<std::array<bool, kEntries>>, kBrains> g_busy;

bool not_read(const char* who, const char* why) {
  log_printf("%s: its busy motions are not read from the code (%s); the fixed set of busy motions is used", who, why);
  return false;
}

bool read_brain(uint32_t i) {
  const char* who = kCode[i].name;
  const std::optional<code::CodeSpan> fn = code_sites::function_code(who);
  if (!fn) return false;
  const std::optional<code::Walk> all = code_sites::walk_code_of(who, *fn);
  if (!all) return false;
  // The search brain's table by its data symbol, its index the motion or the motion less 6.
  std::optional<uint32_t> named;
  if (static_cast<BusyBrain>(i) == BusyBrain::kSearch1) {
    if (const GuestSymbol* s = find_guest_symbol_by_name("@2180")) named = s->guest_addr;
    else log_printf("%s: the executable does not name @2180; its busy table is the one its code jumps through", who);
  }
  std::optional<std::array<bool, kEntries>> found;
  for (const code::IndirectJump& j : all->jumps) {
    if (!j.via_table) continue;
    if (named && *j.via_table != *named && *j.via_table != *named - 4 * kFirst) continue;
    const uint32_t base = named ? *named : *j.via_table;
    std::array<uint32_t, kEntries> words{};
    bool in_code = true;
    // bound: a fixed table's size (the 10 words of a case table)
    for (uint32_t k = 0; k < kEntries && in_code; ++k) {
      const std::optional<uint32_t> w = code::ram_word(base + 4 * k);
      in_code = w && fn->contains(*w);
      if (in_code) words[k] = *w;
    }
    const std::set<uint32_t> labels(words.begin(), words.end());
    if (!in_code || labels.size() != 2) continue;
    const std::optional<uint32_t> marked = busy_label(labels, *fn, j.regs, kCode[i].mark);
    if (!marked) continue;
    if (found) return not_read(who, "two tables fit");
    std::array<bool, kEntries> busy{};
    for (uint32_t k = 0; k < kEntries; ++k) busy[k] = words[k] == *marked;
    found = busy;
  }
  if (!found)
    return not_read(who, named ? "no jump through @2180 with a label that ends the frame and one that goes on"
                         : kCode[i].mark == Mark::kEndsFrame
                             ? "no table of a label that ends the frame and one that goes on"
                             : "no table of a label that goes on to the attack decision and one that does not");
  g_busy[i] = found;
  std::string motions;
  for (uint32_t k = 0; k < kEntries; ++k)
    if ((*found)[k]) motions += (motions.empty() ? "" : " ") + std::to_string(kFirst + static_cast<int32_t>(k));
  log_printf("%s: its busy motions read from the code: %s", who, motions.empty() ? "none" : motions.c_str());
  return true;
}

}  // namespace

bool busy_in(BusyBrain brain, int32_t m) {
  const auto& table = g_busy[static_cast<uint32_t>(brain)];
  if (!table) return busy_motion(m);
  return m >= kFirst && m < kFirst + static_cast<int32_t>(kEntries) && (*table)[static_cast<uint32_t>(m - kFirst)];
}

bool derive_busy_tables() {
  reset_busy_tables();
  bool all = true;
  for (uint32_t i = 0; i < kBrains; ++i) all = read_brain(i) && all;
  return all;
}

void reset_busy_tables() { g_busy.fill(std::nullopt); }

}  // namespace gm3::game::ghost
