// The key-lock script command: a lock part of the calling bank is switched on while the event
// flag that the game's lock table gives its lock (by story branch and area) is not yet set.
#include <array>
#include <cstdint>
#include <span>

#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// When a lock's part is switched on.
enum class When : uint8_t {
  kAlways,     // at once
  kUnless,     // at the first of the flags (up to three, in order) that is clear
  kIfAndNot,   // when the first flag is set and the second clear (the second only asked then)
};
struct Lock {
  int16_t lock;
  When when;
  uint16_t flags[3];
};
using Locks = std::span<const Lock>;

constexpr Lock always(int16_t lock) { return {lock, When::kAlways, {0, 0, 0}}; }
constexpr Lock unless(int16_t lock, uint16_t a, uint16_t b = 0, uint16_t c = 0) { return {lock, When::kUnless, {a, b, c}}; }
constexpr Lock if_and_not(int16_t lock, uint16_t a, uint16_t b) { return {lock, When::kIfAndNot, {a, b, 0}}; }

// Branch 2, by area.
constexpr Lock k2Area16[] = {unless(-2, 1398), always(-1)};
constexpr Lock k2Area15[] = {unless(51, 1388), always(-1)};
constexpr Lock k2Area14[] = {unless(51, 1388), unless(49, 1387), unless(47, 1386), always(-1)};
constexpr Lock k2Area13[] = {always(-1)};
constexpr Lock k2Area12[] = {unless(55, 1384), unless(53, 1147), unless(47, 1386), unless(46, 1382), unless(45, 964),
                             always(-1)};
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

// The game's per-area tables of branches 1 and 5: one word per area, the guest address of the
// block of this command that runs the area's list. Which block runs which list is known only
// from the game's code, so the map from block addresses to lists has no rows yet: every word
// selects no list (logged once) until it is filled in.
constexpr GuestAddr kBranch1AreaTable = 0x01937030;  // areas 0-10
constexpr GuestAddr kBranch5AreaTable = 0x01937000;  // areas 36-47
constexpr int32_t kBranch1Areas = 11, kBranch5FirstArea = 36, kBranch5Areas = 12;
struct ListBlock {
  GuestAddr block;
  uint8_t list;  // index into the branch's lists
};
constexpr std::array<ListBlock, 0> kBranch1Blocks{};
constexpr std::array<ListBlock, 0> kBranch5Blocks{};

Locks list_of_block(GuestAddr word, std::span<const ListBlock> blocks, std::span<const Locks> lists, int32_t branch) {
  for (const ListBlock& b : blocks)
    if (b.block == word) return lists[b.list];
  static bool logged[6] = {};
  if (!logged[branch]) {
    logged[branch] = true;
    log_printf("tnXcmd_Key_Lock: branch %d area table word 0x%08X selects no known lock list\n", branch, word);
  }
  return {};
}

Locks locks_of(int32_t branch, int32_t area) {
  switch (branch) {
    case 2:
    case 3:
      for (const AreaLocks& a : branch == 2 ? std::span<const AreaLocks>(kBranch2) : std::span<const AreaLocks>(kBranch3))
        if (a.area == area) return a.locks;
      return {};
    case 1:
      if (area < 0 || area >= kBranch1Areas) return {};
      return list_of_block(mem_read32(kBranch1AreaTable + 4 * static_cast<uint32_t>(area)), kBranch1Blocks,
                           kBranch1Lists, 1);
    case 5:
      if (area < kBranch5FirstArea || area >= kBranch5FirstArea + kBranch5Areas) return {};
      return list_of_block(mem_read32(kBranch5AreaTable + 4 * static_cast<uint32_t>(area - kBranch5FirstArea)),
                           kBranch5Blocks, kBranch5Lists, 5);
    default: return {};
  }
}

bool flag_set(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return (ctx->v0() & 0xFFu) != 0;
}

bool switches_on(Ctx* ctx, const Lock& l) {
  switch (l.when) {
    case When::kAlways: return true;
    case When::kUnless:
      for (uint16_t f : l.flags) {
        if (f == 0) break;
        if (!flag_set(ctx, f)) return true;
      }
      return false;
    case When::kIfAndNot: return flag_set(ctx, l.flags[0]) && !flag_set(ctx, l.flags[1]);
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
