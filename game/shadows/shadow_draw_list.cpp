// The shadow draw list: the banks whose shadow volume is ready this frame, in two groups by
// the sign of their shadow value (B: 1 or more, W: 0 or less), handed out one bank at a time
// in group order, and the decision whether the darkening is done once or once per bank.
#include <array>

#include "game/functions.h"
#include "game/shadows/shadows.h"

namespace gm3::game {

namespace {
using namespace shadow_info;

constexpr uint16_t kEmpty = 255;
constexpr uint32_t kListSize = 256;
constexpr uint16_t kTopW = 255;
constexpr int32_t kNoStartValue = 127;  // no shadow value seen yet
constexpr int32_t kListEnd = -1;

// The game's static list: B entries from element 0 upward, W entries from element 255
// downward, 255 marking an empty element; a read cursor for each group.
struct DrawList {
  std::array<uint16_t, kListSize> BID;
  uint16_t BidxB = 0;
  uint16_t BidxW = kTopW;
};
DrawList g_list = [] {
  DrawList l;
  l.BID.fill(kEmpty);
  return l;
}();

// Adds a bank by its row's shadow value; in automatic mode counts the changes of value.
struct Rebuild {
  bool counting;
  int32_t last = kNoStartValue;
  int32_t changes = 0;

  void add(int32_t bank, GuestAddr row) {
    const int32_t value = static_cast<int8_t>(mem_read8(row + kShadowValue));
    // At most 86 banks and 35 characters are listed, so the groups never meet; the cursors
    // are kept inside the list all the same.
    if (g_list.BidxB > g_list.BidxW) return;
    if (value >= 1) {
      g_list.BID[g_list.BidxB++] = static_cast<uint16_t>(bank);
    } else {
      g_list.BID[g_list.BidxW] = static_cast<uint16_t>(bank);
      if (g_list.BidxW > 0) --g_list.BidxW;
    }
    if (counting && value != last) {
      ++changes;
      last = value;
    }
  }
};

uint8_t rebuild() {
  g_list.BID.fill(kEmpty);
  Rebuild r{iShadowTransMode.get() == 0};
  g_list.BidxB = 0;
  g_list.BidxW = kTopW;
  shadows::for_each_bank_row([&](int32_t i, GuestAddr row) {
    if (mem_read32(row + kBankDrawn) != 0 && static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindScene &&
        mem_read8(row + kVolumeFlags) != 0)
      r.add(i, row);
  });
  // The characters' banks: only the volume flag of the row is tested, so a bank can be listed
  // by the walk above and again for each character on it.
  for (uint32_t c = 0; c < character::kCount; ++c) {
    const int32_t bank = shadows::character_bank(c);
    if (bank < 0 || (shadows::character_flags(c) & character::kDrawn) == 0 ||
        mem_read8(character::record(c) + character::kTranslucenceMode) != 0)
      continue;
    if (!shadows::usable_bank("asShadowDrawing_CheckTransMode", bank)) continue;
    const GuestAddr row = bank_info_row(bank);
    if (mem_read8(row + kVolumeFlags) != 0) r.add(bank, row);
  }
  const uint8_t fin = !r.counting ? shadows::kPassPerBankAsked
                      : r.changes >= 2 ? shadows::kPassPerBankByValues
                                       : shadows::kOnePass;
  iShadowTransModeFin = fin;
  g_list.BidxB = 0;
  g_list.BidxW = kTopW;
  return fin;
}

// The next bank of one group, or false when that group is exhausted (its cursor stays).
bool take_b(int32_t& bank) {
  const uint16_t v = g_list.BID[g_list.BidxB];
  if (v == kEmpty) return false;
  bank = v;
  if (g_list.BidxB < kListSize - 1) ++g_list.BidxB;
  return true;
}
bool take_w(int32_t& bank) {
  const uint16_t v = g_list.BID[g_list.BidxW];
  if (v == kEmpty) return false;
  bank = v;
  if (g_list.BidxW > 0) --g_list.BidxW;
  return true;
}

int32_t next() {
  int32_t bank = kListEnd;
  if (iShadowTransOrderBW.get() == 0) {
    if (!take_b(bank)) take_w(bank);
  } else {
    if (!take_w(bank)) take_b(bank);
  }
  return bank;
}
}  // namespace

void shadows::clear_draw_list() {
  g_list.BID.fill(kEmpty);
  g_list.BidxB = 0;
  g_list.BidxW = kTopW;
}

// a0 = 0 rebuild, below 2 query (v0 = the grouping decision), 2 or more next (v0 = the next
// bank, or -1 once both groups are exhausted).
void asShadowDrawing_CheckTransMode(Ctx* ctx) {
  const int32_t command = ctx->s32(kA0);
  if (command == shadows::kRebuild) {
    ctx->set_v0(rebuild());
  } else if (command < shadows::kNext) {
    ctx->set_v0(iShadowTransModeFin.get());
  } else {
    ctx->set_v0(static_cast<uint32_t>(next()));
  }
}

}  // namespace gm3::game
