#include <gtest/gtest.h>

#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "tests/support/hang_alarm.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kDataBase = 0x01960000;  // bank b's data at kDataBase + 0x1000 b
constexpr GuestAddr kRecords = 0x019A0000;
constexpr uint64_t kKeyA = 0x1122334455667788ull;
constexpr uint64_t kKeyB = 0x1122334455667789ull;  // differs in the low word only
constexpr uint64_t kKeyHigh = 0x9122334455667788ull;  // differs in the high word only

class Behaviors : public test::GuestCallTest {
 protected:
  GuestAddr bank_data(int b) const { return kDataBase + 0x1000 * static_cast<uint32_t>(b); }
  // A bank whose list holds records with the keys given; returns their addresses.
  std::vector<GuestAddr> make_bank(int b, std::vector<uint64_t> keys) {
    std::vector<GuestAddr> out;
    GuestAddr list = bank_data(b) + behavior::kBankBehaviorList;
    for (uint64_t k : keys) {
      const GuestAddr r = kRecords + 0x40 * next_++;
      mem_write64(r + behavior::kNameKey, k);
      mem_write32(list, r);
      list += 4;
      out.push_back(r);
    }
    mem_write32(list, 0);
    return out;
  }
  uint32_t find(GuestAddr data, uint64_t key) {
    ctx.set_a0(data);
    ctx.set_r64(kA1, key);
    call_game(&ctx, game::asFindBehavior);
    return ctx.v0();
  }
  uint32_t find_by_character(uint32_t chr, uint64_t key) {
    ctx.set_a0(chr);
    ctx.set_r64(kA1, key);
    call_game(&ctx, game::asFindBehaviorByCharacter);
    return ctx.v0();
  }
  void set_slots(uint32_t chr, std::vector<int16_t> banks) {
    for (uint32_t i = 0; i < character::kBhvBankSlots; ++i) {
      const int16_t b = i < banks.size() ? banks[i] : -1;
      mem_write16(character::record(chr) + character::kBhvBank + 2 * i, static_cast<uint16_t>(b));
    }
  }
  void load_bank(int b, int32_t state = 1) {
    mem_write32(bank_info_row(b) + kBankState, static_cast<uint32_t>(state));
    mem_write32(bank_info_row(b) + kBankData, bank_data(b));
  }

  uint32_t next_ = 0;
};

TEST_F(Behaviors, FindBehaviorTakesTheFirstFull64BitMatch) {
  const auto r = make_bank(0, {kKeyB, kKeyHigh, kKeyA, kKeyA});
  EXPECT_EQ(find(bank_data(0), kKeyA), r[2]);
  EXPECT_EQ(find(bank_data(0), kKeyB), r[0]);
  EXPECT_EQ(find(bank_data(0), 0x42), 0u);
  make_bank(1, {});
  EXPECT_EQ(find(bank_data(1), kKeyA), 0u);
}

// The list has no count: a behaviour after the 65,536th entry is found, and a list without
// its 0 word ends where it leaves the game's memory. An entry naming no record of the game's
// memory has no key: it is passed over, even for a key that its place would read as.
TEST_F(Behaviors, FindBehaviorWalksTheListToItsEnd) {
  constexpr GuestAddr kLongBank = 0x00400000, kFar = 0x00600000, kNear = 0x00600040;
  constexpr uint32_t kEntries = 70000;
  mem_write64(kFar + behavior::kNameKey, kKeyB);
  mem_write64(kNear + behavior::kNameKey, kKeyA);
  const GuestAddr list = kLongBank + behavior::kBankBehaviorList;
  for (uint32_t i = 0; i + 1 < kEntries; ++i) mem_write32(list + 4 * i, kFar);
  mem_write32(list + 4 * (kEntries - 1), kNear);
  mem_write32(list + 4 * kEntries, 0);
  EXPECT_EQ(find(kLongBank, kKeyA), kNear);
  EXPECT_EQ(find(kLongBank, kKeyHigh), 0u);

  // No 0 word before the end of RAM: the list ends there.
  const GuestAddr end_bank = 0x02000000u - behavior::kBankBehaviorList - 4 * 16;
  for (uint32_t i = 0; i < 16; ++i) mem_write32(end_bank + behavior::kBankBehaviorList + 4 * i, kFar);
  EXPECT_EQ(find(end_bank, kKeyB), kFar);
  EXPECT_EQ(find(end_bank, kKeyA), 0u);

  // Entries in the kernel's memory or past RAM are no records (the zeros there read as key 0).
  mem_write64(0x00000040 + behavior::kNameKey, 0);
  mem_write32(list, 0x00000040);
  mem_write32(list + 4, 0x02000000);
  mem_write32(list + 8, 0);
  EXPECT_EQ(find(kLongBank, 0), 0u);
}

// A damaged list may fill memory with entries, and be looked up for every character and motion
// of a frame. Each entry read takes its cost from the frame's work share: over a list of a
// million entries whose wanted key stands at entry 600,000, a share of 100,000 entries ends the
// look-up with nothing found, and so does the look-up by character through ten slots of that
// bank; a share that reaches the entry finds it.
TEST_F(Behaviors, FindBehaviorOverAHostileListEndsWithinTheShare) {
  test::HangAlarm alarm("asFindBehavior over a list of a million entries");
  constexpr GuestAddr kLongBank = 0x00400000, kOther = 0x00300000, kWanted = 0x00300040;
  constexpr uint32_t kEntries = 1000000, kAt = 600000, kWithin = 100000;
  mem_write64(kOther + behavior::kNameKey, kKeyB);
  mem_write64(kWanted + behavior::kNameKey, kKeyA);
  const GuestAddr list = kLongBank + behavior::kBankBehaviorList;
  for (uint32_t i = 0; i < kEntries; ++i) mem_write32(list + 4 * i, i == kAt ? kWanted : kOther);
  mem_write32(list + 4 * kEntries, 0);

  work_share_open(kWithin * anim_exec::kFindEntryUnits);
  EXPECT_EQ(find(kLongBank, kKeyA), 0u);
  EXPECT_TRUE(work_share_spent());

  std::vector<int16_t> slots(character::kBhvBankSlots, 7);
  set_slots(3, slots);
  mem_write32(bank_info_row(7) + kBankState, 1);
  mem_write32(bank_info_row(7) + kBankData, kLongBank);
  work_share_open(kWithin * anim_exec::kFindEntryUnits);
  EXPECT_EQ(find_by_character(3, kKeyA), 0u);
  EXPECT_TRUE(work_share_spent());

  work_share_open((kAt + 1) * anim_exec::kFindEntryUnits);
  EXPECT_EQ(find(kLongBank, kKeyA), kWanted);
  EXPECT_FALSE(work_share_spent());
  work_share_open();
}

TEST_F(Behaviors, ByCharacterSearchesLoadedBanksInSlotOrder) {
  make_bank(3, {kKeyB});
  const auto in5 = make_bank(5, {kKeyA});
  const auto in7 = make_bank(7, {kKeyA});
  for (int b : {3, 5, 7}) load_bank(b);
  set_slots(4, {-1, 3, 5, -1, -1, 7});
  EXPECT_EQ(find_by_character(4, kKeyA), in5[0]);
  load_bank(5, 2);  // a bank's second row, not its first
  EXPECT_EQ(find_by_character(4, kKeyA), in7[0]);
  load_bank(7, -1);  // still loading
  EXPECT_EQ(find_by_character(4, kKeyA), 0u);
}

TEST_F(Behaviors, ByCharacterWithoutBanksReadsNoBankRow) {
  set_slots(2, {});
  test::GameDoubles doubles;
  doubles.stub("asFindBehavior", 0x1234);
  EXPECT_EQ(find_by_character(2, kKeyA), 0u);
  EXPECT_TRUE(doubles.calls().empty());
  // A slot naming a bank past the table is skipped.
  set_slots(2, {90});
  EXPECT_EQ(find_by_character(2, kKeyA), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(Behaviors, TickQueriesReadTheFirstTrackOfTheFirstBinding) {
  const GuestAddr record = kRecords, track = kRecords + 0x100;
  mem_write32(behavior::binding(record, 0) + behavior::kTracks, track);
  mem_write32(track + anim_track::kStop, 4);
  mem_write32(track + anim_track::kPosition, 399);
  ctx.set_a0(record);
  call_game(&ctx, game::asGetBehaviorPlayableTicks);
  EXPECT_EQ(ctx.v0(), 4u);
  ctx.set_a0(record);
  call_game(&ctx, game::asGetBehaviorPlayingTicks);
  EXPECT_EQ(ctx.v0(), 399u);
}

TEST_F(Behaviors, DecInterpolateTicksClampsAtZero) {
  struct Case {
    int32_t r, a1, left;
  } cases[] = {{5, 3, 2}, {5, 5, 0}, {5, 7, 0}, {5, -4, 9}, {0, 1, 0}, {INT32_MIN, 1, INT32_MAX}, {-3, 0, 0}};
  const GuestAddr x = 0x01970000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    mem_write32(x + anim_header::kBlendRemaining, static_cast<uint32_t>(c.r));
    ctx.set_a0(x);
    ctx.set_a1(static_cast<uint32_t>(c.a1));
    call_game(&ctx, game::asDecInterpolateTicks);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(x + anim_header::kBlendRemaining)), c.left);
  }
}

}  // namespace
}  // namespace gm3::game
