// The input pass's motion-kind switch as the game's code has it: the jump table it indexes by
// kind + 1, the second table two of its cases go on through, and which case each word selects,
// read once from the loaded code of asPlayerInputAnalyze. A case is recognised by what it does:
// clearing the pad words is two zero word stores into the input record before the jump through
// the second table, the second table alone is that jump without them, clearing the move state
// is a zero halfword store (10 bytes past the pad words) and no more, and the pad mover asks
// global event 145 and calls through the pad-mover table.
#include <algorithm>
#include <map>
#include <vector>

#include "game/main/game_state.h"
#include "game/player_control/posture.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"

namespace gm3::game::player {
namespace {

constexpr GuestAddr kCode = 0x018F79F0;       // asPlayerInputAnalyze
constexpr uint32_t kCodeBytes = 0x2E0;        // up to asCharacterAutoAiming, without a symbol
constexpr uint32_t kMaxCodeBytes = 0x1000;
constexpr GuestAddr kMoverTable = 0x0193BBD0;  // asPIAK, 19 words
constexpr uint32_t kEntries = 20;
constexpr int32_t kEventNoPadMove = 145;
// A walk takes each instruction of the code at most once, and the code is at most kMaxCodeBytes
// long (1,024 instructions): a budget at or above that never cuts a walk.
constexpr uint32_t kWalkBudget = 2048;

constexpr KindSwitch kNotRead{0x01937480, 0x01937430, {}};
KindSwitch g_switch = kNotRead;

using Action = KindSwitchAction;
constexpr const char* kActionNames[4] = {"clear pad", "second table", "clear move", "pad mover"};

bool not_read(const char* why, GuestAddr where = 0) {
  log_printf("asPlayerInputAnalyze: the kind switch is not read from the code (%s %08X); no pad mover runs", why,
             where);
  return false;
}

// The stack slots of the zero stores of one width in a walk.
std::vector<int32_t> zero_slots(const code::Walk& w, uint8_t bytes) {
  std::vector<int32_t> slots;
  for (const code::Store& s : w.stores)
    if (s.bytes == bytes && s.stack && s.value == 0) slots.push_back(*s.stack);
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

bool calls_mover(const code::Walk& w) {
  // The index may be the kind or kind + 1 (the switch's own index, one word lower).
  return std::any_of(w.calls.begin(), w.calls.end(), [](const code::Call& c) {
    return c.via_table && *c.via_table >= kMoverTable - 4 && *c.via_table < kMoverTable + 4 * 19;
  });
}

// What one case block does; which of the four it is, when exactly one fits.
struct Block {
  code::Walk walk;
  std::vector<int32_t> word_zeros, half_zeros;
  std::optional<GuestAddr> next_table;  // the one table its path jumps through
  int fits = 0;
  Action action{};
};

Block read_block(GuestAddr at, const code::CodeSpan& fn, const code::Registers& regs) {
  Block b;
  b.walk = code::walk_code(at, fn, regs, {kWalkBudget, kGameGp});
  b.word_zeros = zero_slots(b.walk, 4);
  b.half_zeros = zero_slots(b.walk, 2);
  const bool jumps = !b.walk.jumps.empty();
  if (b.walk.jumps.size() == 1) b.next_table = b.walk.jumps[0].via_table;
  const bool pad_words = b.word_zeros.size() == 2 && b.word_zeros[1] == b.word_zeros[0] + 4;
  const bool mover = b.walk.calls_with_a0(kEventNoPadMove) && calls_mover(b.walk);
  const auto fit = [&b](bool yes, Action a) {
    if (yes) ++b.fits, b.action = a;
  };
  fit(b.next_table && pad_words, Action::kClearPad);
  fit(b.next_table && b.word_zeros.empty(), Action::kSecondTable);
  fit(!jumps && !calls_mover(b.walk) && !b.walk.calls_with_a0(kEventNoPadMove) && !b.half_zeros.empty(),
      Action::kClearMove);
  fit(!jumps && mover, Action::kPadMover);
  if (b.walk.exhausted || b.walk.jumps.size() > 1) b.fits = 0;
  return b;
}

}  // namespace

const KindSwitch& kind_switch() { return g_switch; }
void set_kind_switch_case(KindSwitchAction action, GuestAddr case_addr) {
  g_switch.cases[static_cast<uint32_t>(action)] = case_addr;
}
void reset_kind_switch() { g_switch = kNotRead; }

bool derive_kind_switch() {
  reset_kind_switch();
  const std::optional<code::CodeSpan> fn = code::function_at(kCode, kCodeBytes, kMaxCodeBytes);
  if (!fn) return not_read("its code is not in guest memory at", kCode);
  const code::Walk entry = code::walk_code(fn->begin, *fn, {}, {kWalkBudget, kGameGp});
  if (entry.exhausted || entry.jumps.size() != 1 || !entry.jumps[0].via_table)
    return not_read("no single jump through a table in the code at", kCode);
  const code::IndirectJump& dispatch = entry.jumps[0];
  const GuestAddr first = *dispatch.via_table;

  std::map<GuestAddr, Block> blocks;
  const auto block = [&](GuestAddr w) -> const Block* {
    if (!fn->contains(w)) return nullptr;
    auto it = blocks.find(w);
    if (it == blocks.end()) it = blocks.emplace(w, read_block(w, *fn, dispatch.regs)).first;
    return &it->second;
  };
  std::optional<GuestAddr> second;
  for (uint32_t i = 0; i < kEntries; ++i) {
    const GuestAddr w = code::ram_word(first + 4 * i).value_or(0);
    const Block* b = block(w);
    if (b == nullptr) return not_read("a first-table word lies outside the function:", w);
    if (b->fits != 1) return not_read(b->fits == 0 ? "no case fits the block at" : "two cases fit the block at", w);
    if (b->action == Action::kClearPad || b->action == Action::kSecondTable) {
      if (second && second != b->next_table) return not_read("two second tables, the other from", w);
      second = b->next_table;
    }
  }
  if (!second) return not_read("no first-table case goes on to a second table, first table", first);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const GuestAddr w = code::ram_word(*second + 4 * i).value_or(0);
    const Block* b = block(w);
    if (b == nullptr) return not_read("a second-table word lies outside the function:", w);
    if (b->fits != 1 || (b->action != Action::kClearMove && b->action != Action::kPadMover))
      return not_read("a second-table word is neither clearing the move nor the pad mover:", w);
  }
  // Exactly the four cases, each at one address; the move state 10 bytes past the pad words.
  KindSwitch found{first, *second, {}};
  for (const auto& [w, b] : blocks) {
    GuestAddr& slot = found.cases[static_cast<uint32_t>(b.action)];
    if (slot != 0) return not_read("two blocks are one case, the second at", w);
    slot = w;
  }
  if (std::count(found.cases.begin(), found.cases.end(), 0u) != 0)
    return not_read("not all four cases occur in the tables at", first);
  const Block& pad = blocks.at(found.cases[0]);
  const Block& move = blocks.at(found.cases[2]);
  if (std::find(move.half_zeros.begin(), move.half_zeros.end(), pad.word_zeros[0] + 10) == move.half_zeros.end())
    return not_read("the move state is not stored 10 bytes past the pad words at", found.cases[2]);

  g_switch = found;
  log_printf("asPlayerInputAnalyze: kind switch read from the code: tables %08X and %08X; %s %08X, %s %08X, %s %08X, "
             "%s %08X",
             first, *second, kActionNames[0], found.cases[0], kActionNames[1], found.cases[1], kActionNames[2],
             found.cases[2], kActionNames[3], found.cases[3]);
  return true;
}

}  // namespace gm3::game::player
