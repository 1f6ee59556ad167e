// What each word of the thrown axe's material table does, read from the code of the hit-test
// command once it is loaded: the words are the addresses of the cases of its material switch.
// A case that asks whether the result variable still holds -1 is the rebound; one that zeroes
// the axe's speed and sets the result to 0 (and does not ask) stops it; one that calls nothing
// and returns lets the axe pass.
#include <algorithm>
#include <map>
#include <string>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/monster_commands/axe.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::axe {
namespace {

constexpr const char* kCommand = "ssXcmd_AXE_CheckHitAndCompDir";
constexpr uint32_t kMaxCommandBytes = 0x4000;
// A walk takes each instruction of the command's code at most once, and the code is at most
// kMaxCommandBytes long: its 4,096 instructions are the most a walk can read.
constexpr uint32_t kWalkBudget = kMaxCommandBytes / 4;

std::map<uint32_t, MaterialOutcome> g_outcomes;
LogOnce g_logged_unknown;

bool not_read(const char* why, uint32_t where) {
  log_printf("%s: the material table is not read from the code (%s %08X); every material lets the axe pass",
             kCommand, why, where);
  return false;
}

bool asks_result_unset(const code::Walk& w) {  // ssTrigCheckVariable(result, -1, 0, equal, bank)
  return std::any_of(w.calls.begin(), w.calls.end(),
                     [](const code::Call& c) { return c.args[1] == -1 && c.args[2] == 0 && c.args[3] == 1; });
}
bool stops(const code::Walk& w) {
  const bool speed_zeroed = std::any_of(w.stores.begin(), w.stores.end(), [](const code::Store& s) {
    return s.bytes == 4 && s.address == kAxeInfo + kSpeed && s.value == 0;
  });
  const bool result_zero = std::any_of(w.calls.begin(), w.calls.end(), [](const code::Call& c) {
    return c.target == 0x018D9470u && c.args[1] == 0;  // ssTrigSetVariable(result, 0, ...)
  });
  return speed_zeroed && result_zero;
}

}  // namespace

MaterialOutcome material_outcome(uint32_t case_addr) {
  const auto it = g_outcomes.find(case_addr);
  if (it != g_outcomes.end()) return it->second;
  if (g_logged_unknown.first()) {
    log_printf("%s: material case 0x%08X has no known outcome; the axe passes", kCommand, case_addr);
  }
  return MaterialOutcome::kNothing;
}
void set_material_outcome_for_tests(uint32_t case_addr, MaterialOutcome outcome) { g_outcomes[case_addr] = outcome; }
void clear_material_outcomes_for_tests() {
  g_outcomes.clear();
  g_logged_unknown.reset();
}

bool derive_material_outcomes() {
  clear_material_outcomes_for_tests();
  const std::optional<code::CodeSpan> fn = code::function_named(kCommand, kMaxCommandBytes);
  if (!fn) {
    log_printf("%s: the executable does not name this command's code; every material lets the axe pass", kCommand);
    return false;
  }
  const code::Walk entry = code::walk_code(fn->begin, *fn, {}, {kWalkBudget, kGameGp});
  const code::IndirectJump* dispatch = nullptr;
  for (const code::IndirectJump& j : entry.jumps) {
    if (j.via_table != kMaterialTable) continue;
    if (dispatch != nullptr) return not_read("two jumps through the table, the second at", j.pc);
    dispatch = &j;
  }
  if (dispatch == nullptr) return not_read("no jump through the table in the code at", fn->begin);
  std::map<uint32_t, MaterialOutcome> found;
  std::string letters;
  for (uint32_t m = 0; m < kMaterialCodes; ++m) {
    const uint32_t w = mem_read32(kMaterialTable + 4 * m);
    if (!fn->contains(w)) return not_read("a table word lies outside the command:", w);
    const code::Walk b = code::walk_code(w, *fn, dispatch->regs, {kWalkBudget, kGameGp});
    if (b.exhausted) return not_read("the case is too long to read at", w);
    MaterialOutcome o;
    if (asks_result_unset(b)) o = MaterialOutcome::kRebound;
    else if (stops(b)) o = MaterialOutcome::kStop;
    else if (b.calls.empty() && b.stores.empty() && b.returns) o = MaterialOutcome::kNothing;
    else return not_read("no outcome fits the case at", w);
    found[w] = o;
    letters += o == MaterialOutcome::kRebound ? 'R' : o == MaterialOutcome::kStop ? 'S' : '-';
  }
  g_outcomes = std::move(found);
  log_printf("%s: material table read from the code: materials 0-9 %s (S stop, R rebound, - pass)", kCommand,
             letters.c_str());
  return true;
}

}  // namespace gm3::game::axe
