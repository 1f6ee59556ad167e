// Which motions hold a ghost brain ("busy"), as the brains' own code has it: each of these brains
// tests its motion m of 6 to 15 through a ten-entry jump table of two case labels, one that ends
// the brain's frame there (it returns without calling anything more) and one that goes on with
// the brain. Read once from the loaded code; a brain whose table is not read keeps the stand-in
// (the named table of the search brain read by its motion-7 word, the fixed set for the others).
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
#include "runtime/core/log.h"

namespace gm3::game::ghost {
namespace {

constexpr int32_t kFirst = 6;
constexpr uint32_t kEntries = 10;
constexpr const char* kNames[] = {"tiBrain_Search_Ghost1", "tiBrain_Approach_Ghost1", "tiBrain_ChgAttack_Ghost1",
                                  "tiBrain_ChgAttack_Ghost2", "tiBrain_ChgAttack_Ghost4"};
constexpr uint32_t kBrains = static_cast<uint32_t>(BusyBrain::kCount);
static_assert(std::size(kNames) == kBrains);

std::array<std::optional<std::array<bool, kEntries>>, kBrains> g_busy;

bool not_read(const char* who, const char* why) {
  log_printf("%s: its busy motions are not read from the code (%s); the stand-in set is used", who, why);
  return false;
}

bool read_brain(uint32_t i) {
  const char* who = kNames[i];
  const std::optional<code::CodeSpan> fn = code_sites::function_code(who);
  if (!fn) return false;
  const std::optional<code::Walk> all = code_sites::walk_code_of(who, *fn);
  if (!all) return false;
  std::optional<std::array<bool, kEntries>> found;
  for (const code::IndirectJump& j : all->jumps) {
    if (!j.via_table) continue;
    std::array<uint32_t, kEntries> words{};
    bool in_code = true;
    for (uint32_t k = 0; k < kEntries && in_code; ++k) {
      const std::optional<uint32_t> w = code::ram_word(*j.via_table + 4 * k);
      in_code = w && fn->contains(*w);
      if (in_code) words[k] = *w;
    }
    const std::set<uint32_t> labels(words.begin(), words.end());
    if (!in_code || labels.size() != 2) continue;
    // The label that ends the frame: its path returns and calls nothing.
    std::vector<uint32_t> ends;
    for (uint32_t w : labels) {
      const code::Walk b = code::walk_code(w, *fn, j.regs, code_sites::kCaseLimits);
      if (!b.exhausted && b.returns && b.calls.empty() && b.jumps.empty()) ends.push_back(w);
    }
    if (ends.size() != 1) continue;
    if (found) return not_read(who, "two tables fit");
    std::array<bool, kEntries> busy{};
    for (uint32_t k = 0; k < kEntries; ++k) busy[k] = words[k] == ends[0];
    found = busy;
  }
  if (!found) return not_read(who, "no table of a label that ends the frame and one that goes on");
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
  if (!table) return brain == BusyBrain::kSearch1 ? busy_by_table(jt_search_ghost1, m) : busy_motion(m);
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
