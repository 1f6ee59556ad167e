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

// What the walk over a block knows of a register: a known value (set from constants), or the
// lock less a known amount (an addiu on a register), or 1 shifted left by such an amount.
struct Registers {
  std::array<std::optional<int32_t>, 32> value, minus, one_shifted;
  void forget(uint32_t r) { value[r].reset(), minus[r].reset(), one_shifted[r].reset(); }
};

// Collects the numbers that one instruction compares or loads: values set from $zero (addiu,
// daddiu, ori), the bounds of slti/sltiu (the value and the one below it, as a compare chain
// tests "x < v" and "x <= v"), 0 for a compare with $zero, the values that a subtraction followed
// by a compare with zero or a short range test (x - v < n) stands for, and the values whose bits a
// mask tests by a shift (mask >> (x - v), or (1 << (x - v)) & mask).
void step(uint32_t w, Registers& r, std::set<int32_t>& k) {
  const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  const int32_t simm = static_cast<int16_t>(w & 0xFFFF);
  const uint32_t uimm = w & 0xFFFF;
  const auto bits = [&k](uint32_t mask, int32_t minus) {
    for (int32_t i = 0; i < 32; ++i)
      if (mask >> i & 1u) k.insert(i + minus);
  };
  switch (op) {
    case 0x00: {  // SPECIAL
      const uint32_t funct = w & 63;
      std::optional<int32_t> one;
      if ((funct == 0x06 || funct == 0x07) && r.value[rt] && r.minus[rs])  // srlv, srav
        bits(static_cast<uint32_t>(*r.value[rt]), *r.minus[rs]);
      if (funct == 0x04 && r.value[rt] == 1 && r.minus[rs]) one = r.minus[rs];  // sllv
      if (funct == 0x24) {                                                      // and
        if (r.one_shifted[rs] && r.value[rt]) bits(static_cast<uint32_t>(*r.value[rt]), *r.one_shifted[rs]);
        if (r.one_shifted[rt] && r.value[rs]) bits(static_cast<uint32_t>(*r.value[rs]), *r.one_shifted[rt]);
      }
      if (funct != 0x08 && funct != 0x09 && rd != 0) {  // everything else writes rd
        r.forget(rd);
        r.one_shifted[rd] = one;
      }
      break;
    }
    case 0x09:  // addiu
    case 0x19:  // daddiu
      if (rs == 0) {
        k.insert(simm);
        r.forget(rt);
        r.value[rt] = simm;
      } else {
        const std::optional<int32_t> v = r.value[rs] ? std::optional<int32_t>(*r.value[rs] + simm) : std::nullopt;
        const int32_t m = r.minus[rs].value_or(0) - simm;
        r.forget(rt);
        r.value[rt] = v;
        r.minus[rt] = m;
      }
      break;
    case 0x0F:  // lui
      r.forget(rt);
      r.value[rt] = static_cast<int32_t>(uimm << 16);
      break;
    case 0x0D: {  // ori
      if (rs == 0) k.insert(static_cast<int32_t>(uimm));
      const std::optional<int32_t> v = rs == 0       ? std::optional<int32_t>(static_cast<int32_t>(uimm))
                                       : r.value[rs] ? std::optional<int32_t>(*r.value[rs] | static_cast<int32_t>(uimm))
                                                     : std::nullopt;
      r.forget(rt);
      r.value[rt] = v;
      break;
    }
    case 0x0C:  // andi
      if (r.one_shifted[rs]) bits(uimm, *r.one_shifted[rs]);
      r.forget(rt);
      break;
    case 0x0A:  // slti
    case 0x0B:  // sltiu
      k.insert(simm);
      k.insert(simm - 1);
      if (op == 0x0B && r.minus[rs] && simm > 0 && simm <= 4)
        for (int32_t v = 0; v < simm; ++v) k.insert(*r.minus[rs] + v);
      r.forget(rt);
      break;
    case 0x04:  // beq
    case 0x05:  // bne
    case 0x14:  // beql
    case 0x15:  // bnel
      if ((rs == 0) != (rt == 0)) {
        k.insert(0);
        if (r.minus[rs | rt]) k.insert(*r.minus[rs | rt]);
      }
      break;
    default:
      if ((op >= 0x20 && op <= 0x27) || op == 0x37 || op == 0x1E || op == 0x0E || (op >= 0x18 && op <= 0x1A) ||
          op == 0x08)
        r.forget(rt);  // loads and other immediate arithmetic
      break;
  }
  r.forget(0);
}

// The numbers of the code that runs from `start`: every path is followed (both ways at each
// branch, through jumps, into the shared code the cases end in and through a case that runs on
// into the next) while it stays in the command's code [begin, end); calls are passed over and
// jr ends a path. The walk is bounded.
std::set<int32_t> block_constants(GuestAddr start, GuestAddr begin, GuestAddr end) {
  std::set<int32_t> k;
  std::vector<bool> seen((end - begin) / 4, false);
  const auto open = [&](GuestAddr pc) { return pc >= begin && pc < end && (pc & 3) == 0 && !seen[(pc - begin) / 4]; };
  struct Path {
    GuestAddr pc;
    Registers regs;
  };
  std::vector<Path> todo{{start, {}}};
  uint32_t budget = kMaxBlockInstructions;
  while (!todo.empty()) {
    GuestAddr pc = todo.back().pc;
    Registers regs = todo.back().regs;
    todo.pop_back();
    while (open(pc)) {
      if (budget-- == 0) return k;
      seen[(pc - begin) / 4] = true;
      const uint32_t w = mem_read32(pc);
      step(w, regs, k);
      const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
      const GuestAddr branch_target = pc + 4 + static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFF) * 4);
      const bool regimm_branch = op == 0x01 && (rt <= 3 || (rt >= 0x10 && rt <= 0x13));
      const bool cop1_branch = op == 0x11 && rs == 8;
      const bool is_branch = (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) || regimm_branch || cop1_branch;
      const bool is_jump = op == 0x02 || op == 0x03 || (op == 0 && (funct == 0x08 || funct == 0x09));
      if (!is_branch && !is_jump) {
        pc += 4;
        continue;
      }
      step(mem_read32(pc + 4), regs, k);                          // the delay slot
      if (op == 0 && funct == 0x08) break;                        // jr: the path leaves
      if (op == 0x03 || op == 0 || (op == 0x01 && rt >= 0x10)) {  // a call: on after the slot
        for (uint32_t reg : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 24u, 25u, 31u})
          regs.forget(reg);
        pc += 8;
        continue;
      }
      if (op == 0x02) {  // j
        todo.push_back({((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2), regs});
        break;
      }
      todo.push_back({branch_target, regs});
      if ((op == 0x04 && rs == 0 && rt == 0) || (op == 0x01 && (rt == 0x01 || rt == 0x03) && rs == 0)) break;
      pc += 8;
    }
  }
  return k;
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
    const GuestSymbol* self = find_guest_symbol_by_name("tnXcmd_Key_Lock");
    if (self == nullptr || self->kind != 1) {
      log_printf("tnXcmd_Key_Lock: the executable does not name this command's code, branches 1 and 5 lock nothing\n");
      return;
    }
    const GuestAddr begin = self->guest_addr;
    const GuestAddr end = begin + std::min<uint32_t>(self->size, kMaxCommandBytes);
    const auto in_code = [&](uint32_t w) { return w >= begin && w < end && (w & 3) == 0; };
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
      if (!in_code(w)) {
        log_printf("tnXcmd_Key_Lock: branch %d table word 0x%08X lies outside this command's code\n", branch1 ? 1 : 5,
                   w);
        continue;
      }
      const std::set<int32_t> k = block_constants(w, begin, end);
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
