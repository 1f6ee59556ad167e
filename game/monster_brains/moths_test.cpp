/*
 * Runs the moth record's clearing, teardown and pause hook against guest memory and checks both
 * the fields they leave and the game calls they make. Each test fills the shared moth info through
 * flock(), calls one or more of the functions, then reads the record back. The heap, controller,
 * trigger and sound calls are stubbed in SetUp, so their order and arguments can be compared while
 * nothing is really freed or loaded. The last two tests aim at the edges: an inactive flock, a
 * scene kind without a stamp, and a flock array outside the memory that may hold records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/monster_brains/moth.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using namespace moth_info;
using test::RecordedCall;
using Names = std::vector<std::string>;

constexpr GuestAddr kFlock = 0x00600000;

// Stops at the terminator or after 64 characters, so a text that lost its terminator fails a
// comparison instead of running on through guest memory.
std::string cstr(GuestAddr a) {
  std::string s;
  for (char c; (c = static_cast<char>(mem_read8(a))) != 0 && s.size() < 64; ++a) s += c;
  return s;
}

class MothLifeTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (const char* n : {"_QelFree", "ControllerClatteringFree", "ssTrigRemoveEvent"}) doubles.stub(n, 0);
    // The second argument points to a one-word list, and that word points to the text. The stub
    // notes the text's address first and its sixth byte second; for a five-letter name the sixth
    // byte is the terminator.
    doubles.stub("hhXcmd_LoadSE", [](Ctx* c, RecordedCall& r) {
      r.extra.push_back(mem_read32(c->a1()));
      r.extra.push_back(mem_read8(mem_read32(c->a1()) + 5));
    });
    test::put_guest_string(0x019386B0, "SE_AB");
  }
  // A flock of `count` moths set up by bank 7.
  void flock(uint8_t count, int16_t slot) {
    // Only the shared record is filled. The moth records at kFlock, the scene kind, the removal
    // stamps and the pause flag keep whatever they held, so a test that depends on them sets them
    // itself.
    mem_write8(kMothInfo + kActive, 1);
    mem_write8(kMothInfo + kBank, 7);
    mem_write8(kMothInfo + kCount, count);
    mem_write16(kMothInfo + kClatteringSlot, static_cast<uint16_t>(slot));
    mem_write32(kMothInfo + kMoths, kFlock);
  }
  test::GameDoubles doubles;
};

TEST_F(MothLifeTest, InitClearsOnlyItsFields) {
  flock(3, 4);
  mem_write8(kMothInfo + kEvent82State, 0xFF);
  mem_write16(kMothInfo + kSceneKind, 1);
  mem_write32(kMothInfo + kPaused, 1);
  test::put_guest_string(kMothInfo + moth_info::kBankName, "BANKNAME");
  call_game(&ctx, asInitMothInfo);
  EXPECT_EQ(mem_read32(kMothInfo + kMoths), 0u);
  // The three bytes are joined with OR, so the result is 0 only when each of them is 0.
  EXPECT_EQ(mem_read8(kMothInfo + kActive) | mem_read8(kMothInfo + kBank) | mem_read8(kMothInfo + kCount), 0u);
  EXPECT_EQ(mem_read32(kMothInfo + kRemovedTicks), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(kMothInfo + kRemovedTicks + 4), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(kMothInfo + kPaused), 0u);
  // The clattering slot is not among the cleared fields: the 4 given to flock() has to survive, as
  // do the event state, the scene kind and the bank name.
  EXPECT_EQ(mem_read16(kMothInfo + kClatteringSlot), 4u);
  EXPECT_EQ(mem_read8(kMothInfo + kEvent82State), 0xFFu);
  EXPECT_EQ(mem_read16(kMothInfo + kSceneKind), 1u);
  EXPECT_EQ(cstr(kMothInfo + moth_info::kBankName), "BANKNAME");
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(MothLifeTest, DestroyReleasesEveryRecordAndStampsOnce) {
  struct Case {
    const char* what;
    uint32_t reload;
    int16_t kind, slot;
    uint32_t stamp_before, stamp_after;
  };
  // A stamp is written only over 0. The first row's 0 becomes the tick count 5000, while
  // 0xFFFFFFFF, the value asInitMothInfo leaves, and an earlier stamp of 1234 both stay as they
  // are.
  const Case cases[] = {
      {"reload, first removal of kind 1", 1, 1, 3, 0, 5000},
      {"no reload, never started (-1 stays)", 0, 0, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"already stamped", 1, 0, -1, 1234, 1234},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doubles.clear_calls();
    flock(3, k.slot);
    mem_write16(kMothInfo + kSceneKind, static_cast<uint16_t>(k.kind));
    mem_write32(kMothInfo + kRemovedTicks + 4 * static_cast<uint32_t>(k.kind), k.stamp_before);
    // The other kind's stamp gets a marker of 77, so a write to the wrong index shows up.
    mem_write32(kMothInfo + kRemovedTicks + 4 * static_cast<uint32_t>(1 - k.kind), 77);
    gTotalTicks = 5000;
    call_game_args(&ctx, asDestroyMothInfo, k.reload);
    // Three route frees come first and the array's own last, because the routes are reached
    // through the array.
    Names want = {"_QelFree", "_QelFree", "_QelFree", "_QelFree"};
    if (k.slot != -1) want.push_back("ControllerClatteringFree");
    want.push_back("ssTrigRemoveEvent");
    if (k.reload) want.push_back("hhXcmd_LoadSE");
    EXPECT_EQ(doubles.names(), want);
    const auto frees = doubles.calls_of("_QelFree");
    // Records are 80 bytes apart with the route variable at offset 28, so moth 2 gives 28 + 2 * 80
    // = 188. Each free is handed the address of the variable that holds the pointer, not the
    // pointer itself.
    const uint32_t vars[4] = {kFlock + 28, kFlock + 108, kFlock + 188, kMothInfo + kMoths};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(frees[i].a[0], kHeapJunc);
      EXPECT_EQ(frees[i].a[1], vars[i]);
    }
    const auto ev = doubles.calls_of("ssTrigRemoveEvent")[0];
    EXPECT_EQ((std::vector<uint32_t>{ev.a[0], ev.a[1], ev.a[2]}), (std::vector<uint32_t>{71, 1, 0}));
    if (k.slot != -1) {
      EXPECT_EQ(doubles.calls_of("ControllerClatteringFree")[0].a[0], 3u);
    }
    if (k.reload) {
      const auto load = doubles.calls_of("hhXcmd_LoadSE")[0];
      EXPECT_EQ(load.a[0], 1u);
      EXPECT_EQ(load.a[2], 0u);
      EXPECT_EQ(cstr(static_cast<GuestAddr>(load.extra[0])), "SE_AB");  // a copy on the stack
      EXPECT_NE(load.extra[0], 0x019386B0u);
      EXPECT_EQ(ctx.sp(), 0x01F00000u);
    }
    EXPECT_EQ(mem_read32(kMothInfo + kRemovedTicks + 4 * static_cast<uint32_t>(k.kind)), k.stamp_after);
    EXPECT_EQ(mem_read32(kMothInfo + kRemovedTicks + 4 * static_cast<uint32_t>(1 - k.kind)), 77u);
    EXPECT_EQ(mem_read16(kMothInfo + kClatteringSlot), 0xFFFFu);
    EXPECT_EQ(mem_read8(kMothInfo + kActive) | mem_read8(kMothInfo + kCount), 0u);
  }
}

TEST_F(MothLifeTest, DestroyWhileOffAndWithABadSceneKind) {
  flock(2, -1);
  mem_write8(kMothInfo + kActive, 0);
  call_game_args(&ctx, asDestroyMothInfo, 1);
  EXPECT_TRUE(doubles.calls().empty());
  // A scene kind without a stamp writes nothing past the record.
  flock(0, -1);
  // With no array there is nothing to free, so the event removal is the only call left to expect.
  mem_write32(kMothInfo + kMoths, 0);
  mem_write16(kMothInfo + kSceneKind, 2);
  // Index 2 would land here, at offset 8 from the first stamp. The word is set to 0 because only a
  // 0 would be stamped; any other value would hide a stray write of 99.
  mem_write32(kMothInfo + kRemovedTicks + 8, 0);  // the bank name's first bytes
  gTotalTicks = 99;
  call_game_args(&ctx, asDestroyMothInfo, 0);
  EXPECT_EQ(doubles.names(), (Names{"ssTrigRemoveEvent"}));
  EXPECT_EQ(mem_read32(kMothInfo + kRemovedTicks + 8), 0u);
}

TEST_F(MothLifeTest, PauseSavesThePlayerAndResumeReleasesHoldersAfterAMove) {
  flock(3, 6);
  mem_write32(bank_info_row(7) + kBankDrawn, 1);
  for (uint32_t i = 0; i < 3; ++i) {
    // Moths 0 and 2 are in state 5, the holding state, and moth 1 is not, so a release that
    // ignored the state would change moth 1's next state and timer.
    mem_write8(moth_record(kFlock, i) + moth_data::kState, i == 1 ? 2 : 5);
    mem_write8(moth_record(kFlock, i) + moth_data::kNextState, 0);
    mem_write16(moth_record(kFlock, i) + moth_data::kTimer, 40);
  }
  const GuestAddr player = character::record(0) + character::kPos;
  const auto put_player = [&](float x) {
    mem_write_f32(player, x);
    mem_write_f32(player + 4, 0);
    mem_write_f32(player + 8, 0);
    mem_write_f32(player + 12, 1);
  };
  put_player(10.0f);
  call_game_args(&ctx, asMothPause, 1);
  EXPECT_EQ(mem_read_f32(kMariPos), 10.0f);
  EXPECT_EQ(mem_read32(kMothInfo + kPaused), 1u);

  // The pause flag is cleared before the distance is looked at, so it reads 0 here even though no
  // moth lets go.
  put_player(11.0f);  // exactly 1.0 away: nothing changes
  call_game_args(&ctx, asMothPause, 0);
  EXPECT_EQ(mem_read32(kMothInfo + kPaused), 0u);
  EXPECT_EQ(mem_read8(moth_record(kFlock, 0) + moth_data::kNextState), 0u);
  EXPECT_TRUE(doubles.calls_of("ControllerClatteringFree").empty());

  // The position saved at the pause is still 10, since a resume does not write it. The distance is
  // now 1.5, above the limit of 1, and both holders are released.
  put_player(11.5f);
  call_game_args(&ctx, asMothPause, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const GuestAddr m = moth_record(kFlock, i);
    SCOPED_TRACE(i);
    EXPECT_EQ(mem_read8(m + moth_data::kNextState), i == 1 ? 0u : 3u);
    EXPECT_EQ(mem_read16(m + moth_data::kTimer), i == 1 ? 40u : 0u);
  }
  EXPECT_EQ(mem_read8(moth_record(kFlock, 0) + moth_data::kPhase), 2u);
  ASSERT_EQ(doubles.calls_of("ControllerClatteringFree").size(), 1u);
  EXPECT_EQ(doubles.calls_of("ControllerClatteringFree")[0].a[0], 6u);
  EXPECT_EQ(mem_read16(kMothInfo + kClatteringSlot), 0xFFFFu);

  // With the bank not drawn the hook does nothing, not even the flag.
  mem_write32(bank_info_row(7) + kBankDrawn, 0);
  put_player(50.0f);
  call_game_args(&ctx, asMothPause, 1);
  EXPECT_EQ(mem_read32(kMothInfo + kPaused), 0u);
  EXPECT_EQ(mem_read_f32(kMariPos), 10.0f);
}

// A flock array in the kernel's memory has no moths: the pause lets none go and writes nothing
// there, and the teardown frees no routes of it.
TEST_F(MothLifeTest, AFlockArrayInTheKernelsMemoryHasNoMoths) {
  constexpr GuestAddr kLowFlock = 0x00000400;
  flock(3, -1);
  mem_write32(kMothInfo + kMoths, kLowFlock);
  mem_write32(bank_info_row(7) + kBankDrawn, 1);
  // The records are given the holding state, so that a loop which did visit them would alter their
  // next state, timer and phase.
  for (uint32_t i = 0; i < 3; ++i) mem_write8(moth_record(kLowFlock, i) + moth_data::kState, 5);
  // The snapshot covers the first 0x1000 bytes. Three records of 80 bytes from 0x400 end at 0x4F0,
  // well inside it.
  const std::vector<uint8_t> low(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000);
  mem_write_f32(character::record(0) + character::kPos, 50.0f);
  call_game_args(&ctx, asMothPause, 0);
  EXPECT_EQ(std::vector<uint8_t>(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000), low);
  call_game_args(&ctx, asDestroyMothInfo, 0);
  const auto frees = doubles.calls_of("_QelFree");
  ASSERT_EQ(frees.size(), 1u);  // the array's own variable only
  EXPECT_EQ(frees[0].a[1], kMothInfo + kMoths);
}

}  // namespace
}  // namespace gm3::game
