// The long door set-up's choice of kind-part names as the game's code has it. The set-up jumps
// through a table of seven words, index kind + 1, to a block per kind: one copies the first
// ending (the text at 0x1936EC8) into the name and looks up the kind's two parts, one does the
// same with the second ending (at 0x1936ED0), and the others look nothing up. Which block each
// word selects is read once from the loaded code of tkXDTrg_ActorProc_Ini.
#include <algorithm>

#include "game/code_data/code_sites.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game {
namespace {

constexpr const char* kFunction = "tkXDTrg_ActorProc_Ini";
constexpr GuestAddr kKindTable = 0x01936EE0;  // 7 words; kind k uses word k + 1
constexpr GuestAddr kEndingFirst = 0x01936EC8;
constexpr GuestAddr kEndingSecond = 0x01936ED0;

// Where the code calls asFindModelPartsID: that function's row of the function table.
uint32_t find_part_address() { return GuestEntry::lookup(asFindModelPartsID); }

std::array<DoorKindForm, kMonsterKinds> g_forms{};
bool g_read = false;

bool not_read(const char* why, GuestAddr where) {
  log_printf("%s: the kind endings are not read from the code (%s %08X); no kind parts are looked up", kFunction,
             why, where);
  return false;
}

// Whether the block's code builds the text's address or hands it to a call (the copy into the
// name), the address perhaps formed before the switch.
bool names(const code::Walk& w, GuestAddr text) {
  return w.forms(text) || std::any_of(w.calls.begin(), w.calls.end(), [text](const code::Call& c) {
           return c.args[1] && static_cast<uint32_t>(*c.args[1]) == text;
         });
}

}  // namespace

std::optional<DoorKindForm> door_kind_form(uint32_t kind) {
  if (!g_read || kind >= kMonsterKinds) return std::nullopt;
  return g_forms[kind];
}
void set_door_kind_forms(const std::array<DoorKindForm, kMonsterKinds>& forms) {
  g_forms = forms;
  g_read = true;
}
void reset_door_kind_forms() {
  g_forms = {};
  g_read = false;
}

bool derive_door_kind_forms() {
  reset_door_kind_forms();
  const std::optional<code::CodeSpan> fn = code_sites::function_code(kFunction);
  if (!fn) return false;
  const std::optional<code::Walk> whole = code_sites::walk_code_of(kFunction, *fn);
  if (!whole) return false;
  // The switch's jump: through the table, indexed by kind + 1 or by the kind from its second word.
  const code::IndirectJump* dispatch = nullptr;
  for (const code::IndirectJump& j : whole->jumps) {
    if (!j.via_table || (*j.via_table != kKindTable && *j.via_table != kKindTable + 4)) continue;
    if (dispatch != nullptr) return not_read("two jumps through the kind table, the second at", j.pc);
    dispatch = &j;
  }
  if (dispatch == nullptr) return not_read("no jump through the kind table in the code at", fn->begin);

  const uint32_t find_part = find_part_address();
  if (find_part == 0) return not_read("asFindModelPartsID has no guest address", 0);
  code::WalkLimits limits = code_sites::kCaseLimits;
  limits.gp = kGameGp;
  std::array<DoorKindForm, kMonsterKinds> found{};
  for (uint32_t k = 0; k < kMonsterKinds; ++k) {
    const GuestAddr word_at = kKindTable + 4 * (k + 1);
    const GuestAddr block = code::ram_word(word_at).value_or(0);
    if (!fn->contains(block)) return not_read("a table word lies outside the function, at", word_at);
    const code::Walk w = code::walk_code(block, *fn, dispatch->regs, limits);
    if (w.exhausted) return not_read("the block is too long to read at", block);
    const bool first = names(w, kEndingFirst), second = names(w, kEndingSecond);
    const bool looks_up = w.calls_function(find_part);
    if (first && second) return not_read("the block names both endings at", block);
    if ((first || second) != looks_up)
      return not_read(looks_up ? "the block looks a part up without an ending at" : "the block names an ending and looks up no part at",
                      block);
    found[k] = first ? DoorKindForm::kFirst : second ? DoorKindForm::kSecond : DoorKindForm::kNone;
  }
  set_door_kind_forms(found);
  constexpr const char* kNames[] = {"none", "first", "second"};
  log_printf("%s: kind endings read from the code: table %08X; kinds 0-5: %s, %s, %s, %s, %s, %s", kFunction,
             kKindTable, kNames[static_cast<int>(found[0])], kNames[static_cast<int>(found[1])],
             kNames[static_cast<int>(found[2])], kNames[static_cast<int>(found[3])],
             kNames[static_cast<int>(found[4])], kNames[static_cast<int>(found[5])]);
  return true;
}

}  // namespace gm3::game
