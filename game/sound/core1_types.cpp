// Which effect types core 1 is given, read from the code of SdSetEffectDontSave: its choice over
// types 0-9 is either a switch whose cases set the type sent to 3 or leave it, or a table of the
// types to send that the code loads by type. Either way what the code stores as the type word of
// the effect block tells the choice.
#include <array>
#include <optional>
#include <set>
#include <string>

#include "game/code_data/code_sites.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game {
namespace {

constexpr const char* kWho = "SdSetEffectDontSave";
constexpr uint32_t kTypes = 10;
constexpr uint32_t kReplacement = 3;

std::optional<std::array<uint32_t, kTypes>> g_types;
GroupLogOnce g_said{g_sound_reports};

bool not_read(const char* why, uint32_t where) {
  log_printf("%s: core 1's effect types are not read from the code (%s %08X); types 0-9 go unchanged", kWho, why,
             where);
  return false;
}

// What a walk stores into the effect block's type word: one known value, one table, or neither.
struct TypeStores {
  std::set<int32_t> values;
  std::set<uint32_t> tables;
  bool other = false;
};
TypeStores type_stores(const code::Walk& w, uint32_t type_word) {
  TypeStores t;
  // bound: a fixed table's size (a code walk's stores, one an instruction of its kWholeLimits)
  for (const code::Store& s : w.stores) {
    if (s.bytes != 4 || s.address != type_word) continue;
    if (s.value) t.values.insert(*s.value);
    else if (s.value_table) t.tables.insert(*s.value_table);
    else t.other = true;
  }
  return t;
}

}  // namespace

uint32_t core1_effect_type(uint32_t type) {
  if (g_types && type < kTypes) return (*g_types)[type];
  if (g_said.first()) {
    log_printf("%s: core 1's effect types are not read; type %u and the others go unchanged", kWho, type);
  }
  return type;
}

void reset_core1_effect_types() {
  g_types.reset();
  g_said.reset();
}

bool derive_core1_effect_types() {
  reset_core1_effect_types();
  const std::optional<code::CodeSpan> fn = code_sites::function_code(kWho);
  if (!fn) return false;
  const GuestSymbol* block = find_guest_symbol_by_name(effectJSLCOM.name());
  if (block == nullptr) return not_read("the executable does not name the effect block; at", fn->begin);
  const uint32_t type_word = block->guest_addr + effect_block::kType;
  const std::optional<code::Walk> all = code_sites::walk_function(kWho);
  if (!all) return false;
  std::array<uint32_t, kTypes> types{};

  // A table of the types to send, loaded by type.
  const TypeStores direct = type_stores(*all, type_word);
  if (direct.tables.size() == 1 && all->jumps.empty()) {
    const uint32_t table = *direct.tables.begin();
    for (uint32_t t = 0; t < kTypes; ++t) {
      const std::optional<uint32_t> v = code::ram_word(table + 4 * t);
      if (!v || (*v != t && *v != kReplacement)) return not_read("a table word is neither its type nor 3, table", table);
      types[t] = *v;
    }
  } else {
    // A switch: the one jump through a table of ten case words; each case stores the type word
    // as 3, as its own type, or as the type passed (unknown here).
    const code::IndirectJump* dispatch = nullptr;
    for (const code::IndirectJump& j : all->jumps) {
      if (!j.via_table) continue;
      if (dispatch != nullptr) return not_read("two jumps through tables, the second at", j.pc);
      dispatch = &j;
    }
    if (dispatch == nullptr) return not_read("neither a type table nor a switch in the code at", fn->begin);
    for (uint32_t t = 0; t < kTypes; ++t) {
      const std::optional<uint32_t> w = code::ram_word(*dispatch->via_table + 4 * t);
      if (!w || !fn->contains(*w)) return not_read("a switch word lies outside the function:", w.value_or(0));
      const code::Walk b = code::walk_code(*w, *fn, dispatch->regs, code_sites::kCaseLimits);
      const TypeStores s = type_stores(b, type_word);
      const bool kept = s.values.empty() || (s.values.size() == 1 && *s.values.begin() == static_cast<int32_t>(t));
      const bool three = s.values.size() == 1 && *s.values.begin() == static_cast<int32_t>(kReplacement) && !s.other;
      if (b.exhausted || (s.values.empty() && !s.other && s.tables.empty()) || (!kept && !three))
        return not_read("no choice fits the case at", *w);
      types[t] = three ? kReplacement : t;
    }
  }
  g_types = types;
  std::string list;
  for (uint32_t t = 0; t < kTypes; ++t) list += (t ? " " : "") + std::to_string(types[t]);
  log_printf("%s: core 1's effect types read from the code: types 0-9 are sent as %s", kWho, list.c_str());
  return true;
}

}  // namespace gm3::game
