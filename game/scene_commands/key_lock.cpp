// The key-lock script command: a lock part of the calling bank is switched on while the event
// flag that the game's lock table gives its lock (by story branch and area) is not yet set.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// When a lock's part is switched on.
enum class When : uint8_t {
  kAlways,    // at once
  kUnless,    // at the first of the flags (up to three, in order) that is clear
  kIfAndNot,  // when the first flag is set and the second clear (the second only asked then)
};
struct Lock {
  int16_t lock;
  When when;
  uint16_t flags[3];
};
using Locks = std::span<const Lock>;

constexpr Lock always(int16_t lock) { return {lock, When::kAlways, {0, 0, 0}}; }
constexpr Lock unless(int16_t lock, uint16_t a, uint16_t b = 0, uint16_t c = 0) {
  return {lock, When::kUnless, {a, b, c}};
}
constexpr Lock if_and_not(int16_t lock, uint16_t a, uint16_t b) { return {lock, When::kIfAndNot, {a, b, 0}}; }

// Branch 2, by area.
constexpr Lock k2Area16[] = {unless(-2, 1398), always(-1)};
constexpr Lock k2Area15[] = {unless(51, 1388), always(-1)};
constexpr Lock k2Area14[] = {unless(51, 1388), unless(49, 1387), unless(47, 1386), always(-1)};
constexpr Lock k2Area13[] = {always(-1)};
constexpr Lock k2Area12[] = {unless(55, 1384), unless(53, 1147), unless(47, 1386),
                             unless(46, 1382), unless(45, 964),  always(-1)};
constexpr Lock k2Area11[] = {unless(46, 1382), unless(45, 964), always(-1)};
constexpr Lock k2Area18[] = {unless(18, 1508), unless(16, 1348), always(17), always(9), always(2), always(-1)};
constexpr Lock k2Area17[] = {unless(39, 1165), unless(7, 1165), unless(40, 1162), unless(8, 1162),
                             always(19),       always(6),       always(3),        always(-1)};
// Branch 3, by area.
constexpr Lock k3Area20[] = {unless(37, 1181), unless(36, 978), always(-1)};
constexpr Lock k3Area21[] = {unless(41, 1177), unless(37, 1181), unless(36, 978), always(-1)};
constexpr Lock k3Area24[] = {unless(41, 1177), always(-1)};
constexpr Lock k3Area25[] = {unless(39, 1179), always(-1)};

struct AreaLocks {
  int32_t area;
  Locks locks;
};
constexpr AreaLocks kBranch2[] = {{16, k2Area16}, {15, k2Area15}, {14, k2Area14}, {13, k2Area13}, {12, k2Area12},
                                  {11, k2Area11}, {18, k2Area18}, {2, k2Area18},  {17, k2Area17}, {1, k2Area17}};
constexpr AreaLocks kBranch3[] = {{20, k3Area20}, {21, k3Area21}, {24, k3Area24}, {25, k3Area25}, {22, k3Area25}};

// The lists that the game's per-area tables of branches 1 and 5 select, A to J and K to S.
constexpr Lock kListA[] = {always(19), always(8), always(6), always(3), always(-1)};
constexpr Lock kListB[] = {unless(16, 1348), always(18), always(17), always(9), always(2), always(-1)};
constexpr Lock kListC[] = {always(-1)};
constexpr Lock kListD[] = {unless(39, 1334), unless(0, 1351)};
constexpr Lock kListE[] = {unless(50, 1345)};
constexpr Lock kListF[] = {unless(55, 1346), unless(54, 1120)};
constexpr Lock kListG[] = {unless(34, 1366)};
constexpr Lock kListH[] = {unless(34, 1352), unless(45, 1315), always(41), always(-1)};
constexpr Lock kListI[] = {unless(58, 1482), always(49), always(-1)};
constexpr Lock kListJ[] = {always(-1)};
constexpr Lock kListK[] = {unless(9, 1227, 1221, 1223), unless(-2, 1477), always(-1)};
constexpr Lock kListL[] = {unless(-2, 1477), always(-1)};
constexpr Lock kListM[] = {unless(28, 1526), always(-1)};
constexpr Lock kListN[] = {unless(23, 1233, 1231), unless(19, 1500), always(-1)};
constexpr Lock kListO[] = {unless(19, 1500), always(-1)};
constexpr Lock kListP[] = {unless(23, 1233, 1231), if_and_not(14, 1529, 1229), always(-1)};
constexpr Lock kListQ[] = {if_and_not(14, 1529, 1229), always(-1)};
constexpr Lock kListR[] = {unless(-3, 1489), unless(-2, 1490), always(-1)};
constexpr Lock kListS[] = {unless(29, 1471), always(-1)};
constexpr Locks kBranch1Lists[] = {kListA, kListB, kListC, kListD, kListE, kListF, kListG, kListH, kListI, kListJ};
constexpr Locks kBranch5Lists[] = {kListK, kListL, kListM, kListN, kListO, kListP, kListQ, kListR, kListS};

// The game's per-area tables of branches 1 and 5 are the jump tables of two switches of this
// command in the game's code: each word is the address of the block of the command that runs one
// area's list (or of the shared block that runs none). Which block runs which list is read from
// the blocks themselves, once per word: the numbers a block loads and compares (locks and event
// flags) name the list it runs.
constexpr GuestAddr kBranch1AreaTable = 0x01937030;  // areas 0-10
constexpr GuestAddr kBranch5AreaTable = 0x01937000;  // areas 36-47
constexpr int32_t kBranch1Areas = 11, kBranch5FirstArea = 36, kBranch5Areas = 12;
constexpr uint32_t kMaxBlockInstructions = 1024;  // instructions walked per block
constexpr uint32_t kMaxCommandBytes = 0x10000;    // of the command's code looked at

bool operator==(const Lock& a, const Lock& b) {
  return a.lock == b.lock && a.when == b.when && a.flags[0] == b.flags[0] && a.flags[1] == b.flags[1] &&
         a.flags[2] == b.flags[2];
}
bool same_list(Locks a, Locks b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The numbers a list is told apart by: its lock numbers and the flags its conditions test.
std::vector<int32_t> numbers_of(Locks list) {
  std::vector<int32_t> n;
  for (const Lock& l : list) {
    n.push_back(l.lock);
    for (uint16_t f : l.flags)
      if (f != 0) n.push_back(f);
  }
  std::sort(n.begin(), n.end());
  n.erase(std::unique(n.begin(), n.end()), n.end());
  return n;
}

// The numbers of the code that runs from `start` (locks and event flags it loads and compares),
// every path followed while it stays in the command's code.
std::set<int32_t> block_constants(GuestAddr start, const code::CodeSpan& command) {
  code::WalkLimits limits;
  limits.instructions = kMaxBlockInstructions;
  return code::walk_code(start, command, {}, limits).numbers;
}

// The list of `lists` that the block at `word` runs: the largest list whose numbers all occur in
// the block, none when no list does or when lists that behave differently do so alike.
int32_t list_of_block(const std::set<int32_t>& k, GuestAddr word, std::span<const Locks> lists, char first_letter,
                      int32_t branch) {
  int32_t best = -1;
  size_t best_size = 0;
  bool tie = false;
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::vector<int32_t> n = numbers_of(lists[i]);
    if (!std::all_of(n.begin(), n.end(), [&k](int32_t v) { return k.count(v) != 0; })) continue;
    if (best < 0 || n.size() > best_size) {
      best = static_cast<int32_t>(i), best_size = n.size(), tie = false;
    } else if (n.size() == best_size && !same_list(lists[i], lists[static_cast<size_t>(best)])) {
      tie = true;
    }
  }
  if (best < 0 || tie) {
    log_printf("tnXcmd_Key_Lock: branch %d table word 0x%08X: the block there runs %s lock list\n", branch, word,
               tie ? "more than one" : "no");
    return -1;
  }
  log_printf("tnXcmd_Key_Lock: branch %d table word 0x%08X runs lock list %c\n", branch, word,
             static_cast<char>(first_letter + best));
  return best;
}

// The lists that the two tables' words select, worked out at first use and again whenever the
// executable's symbols or the tables' words change.
class TableLists {
 public:
  Locks list(int32_t branch, uint32_t index) {
    refresh();
    const int32_t i = branch == 1 ? chosen_[index] : chosen_[kBranch1Areas + index];
    if (i < 0) return {};
    return branch == 1 ? kBranch1Lists[i] : kBranch5Lists[i];
  }

 private:
  static constexpr size_t kWords = kBranch1Areas + kBranch5Areas;
  void refresh() {
    std::array<uint32_t, kWords> words{};
    for (uint32_t i = 0; i < kWords; ++i)
      words[i] = i < kBranch1Areas ? mem_read32(kBranch1AreaTable + 4 * i)
                                   : mem_read32(kBranch5AreaTable + 4 * (i - kBranch1Areas));
    const uint64_t version = guest_function_table_version();
    if (valid_ && version == version_ && words == words_) return;
    valid_ = true, version_ = version, words_ = words;
    chosen_.fill(-1);
    // The blocks lie in the command's own code; without its symbol no word can be told apart.
    const std::optional<code::CodeSpan> self = code::function_named("tnXcmd_Key_Lock", kMaxCommandBytes);
    if (!self) {
      log_printf("tnXcmd_Key_Lock: the executable does not name this command's code, branches 1 and 5 lock nothing\n");
      return;
    }
    for (uint32_t i = 0; i < kWords; ++i) {
      const uint32_t w = words[i];
      const bool branch1 = i < kBranch1Areas;
      // The same word in a table chooses the same list.
      const uint32_t first = static_cast<uint32_t>(
          std::find(words.begin() + (branch1 ? 0 : kBranch1Areas), words.begin() + i + 1, w) - words.begin());
      if (first != i) {
        chosen_[i] = chosen_[first];
        continue;
      }
      if (!self->contains(w)) {
        log_printf("tnXcmd_Key_Lock: branch %d table word 0x%08X lies outside this command's code\n", branch1 ? 1 : 5,
                   w);
        continue;
      }
      const std::set<int32_t> k = block_constants(w, *self);
      chosen_[i] = branch1 ? list_of_block(k, w, kBranch1Lists, 'A', 1) : list_of_block(k, w, kBranch5Lists, 'K', 5);
    }
  }
  bool valid_ = false;
  uint64_t version_ = 0;
  std::array<uint32_t, kWords> words_{};
  std::array<int32_t, kWords> chosen_{};
};
TableLists table_lists;

Locks locks_of(int32_t branch, int32_t area) {
  switch (branch) {
    case 2:
    case 3:
      for (const AreaLocks& a :
           branch == 2 ? std::span<const AreaLocks>(kBranch2) : std::span<const AreaLocks>(kBranch3))
        if (a.area == area) return a.locks;
      return {};
    case 1:
      if (area < 0 || area >= kBranch1Areas) return {};
      return table_lists.list(1, static_cast<uint32_t>(area));
    case 5:
      if (area < kBranch5FirstArea || area >= kBranch5FirstArea + kBranch5Areas) return {};
      return table_lists.list(5, static_cast<uint32_t>(area - kBranch5FirstArea));
    default:
      return {};
  }
}

bool flag_set(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return (ctx->v0() & 0xFFu) != 0;
}

bool switches_on(Ctx* ctx, const Lock& l) {
  switch (l.when) {
    case When::kAlways:
      return true;
    case When::kUnless:
      for (uint16_t f : l.flags) {
        if (f == 0) break;
        if (!flag_set(ctx, f)) return true;
      }
      return false;
    case When::kIfAndNot:
      return flag_set(ctx, l.flags[0]) && !flag_set(ctx, l.flags[1]);
  }
  return false;
}

}  // namespace

// tnXcmd_Key_Lock(part, lock [, gate event [, gate event]]) -> 1
void tnXcmd_Key_Lock(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t part = args.number(0);
  const int32_t lock = args.number(1);
  call_game_args(ctx, GetAreaNumber, 0);
  const int32_t area = ctx->v0_s32();
  if (args.count() == 3 && !flag_set(ctx, args.number(2))) return ctx->set_v0(1);
  if (args.count() == 4 && !flag_set(ctx, args.number(2)) && !flag_set(ctx, args.number(3))) return ctx->set_v0(1);
  call_game_args(ctx, ssTrigGetVariable, 29, 1, 0);
  const int32_t branch = ctx->v0_s32();
  // bound: a fixed table's size (one of the constant lock lists of the tables above)
  for (const Lock& l : locks_of(branch, area)) {
    if (l.lock != lock) continue;
    if (switches_on(ctx, l)) {
      const GuestAddr p = part_of_bank("tnXcmd_Key_Lock", args.bank(), part);
      if (p != 0) switch_part(p, true);
    }
    break;
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
