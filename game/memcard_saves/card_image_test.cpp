/*
 * Exercises the save image in guest memory by calling the game's functions through the guest
 * context and reading back bytes, globals and recorded calls. The sound heap, the printing and the
 * sound mode call are doubles, so alloc() places the image at an address the test picks. Most
 * tests allocate first, because the pointers, the option block and the checksums are tied to that
 * block. Options go from globals into the system block, the checksum pass stores or compares sums,
 * and the load call carries the block back to the globals. mcFile_ID is shared by these steps: it
 * is stored in the system block and it picks the slot a make pass sums.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
constexpr GuestAddr kArea = 0x01000000;

class CardImageTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Several log lines appear once per guard. Without this reset, a line already logged by an
    // earlier test would stay silent here and the counts of 1 would fail.
    memcard::reset_guards_for_tests();
    call_game(&ctx, TriggerGlobalInit);
    for (const char* n : {"FSMltLoadEndWaitAll", "SdLoadSEEndWaitAll", "SdLoadSQEndWaitAll", "SdFree", "printf",
                          "SSSetSoundMode"})
      doubles.stub(n);
    // The lambda reads the member when SdAlloc is called, so a test can set area to 0 or to a bad
    // address before alloc() and have that returned.
    doubles.stub("SdAlloc", [this](Ctx* c, test::RecordedCall&) { c->set_v0(area); });
  }
  void alloc() { call_game(&ctx, mc_alloc); }
  GuestAddr image() const { return mc_master.get(); }
  uint16_t u16(uint32_t offset) { return mem_read16(image() + offset); }
  // Event flags are packed eight to a byte, lowest bit first. Event 168 is bit 0 of byte 21, and
  // event 167 is bit 7 of byte 20.
  bool flag(uint32_t n) { return (GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1; }
  // Mode 1 makes the sums and mode 0 checks them. Both refresh the nine damage flags.
  void checksum(uint32_t mode) { call_game_args(&ctx, mc_make_checksum, mode); }
  std::vector<int32_t> broke() {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < 9; ++i) v.push_back(mc_broke_data.get(i));
    return v;
  }

  GuestAddr area = kArea;
  test::GameDoubles doubles;
};

TEST_F(CardImageTest, WorkAreaIsBorrowedAfterTheLoadsAndLaidOutAsTheImage) {
  // The fill pattern makes the clearing visible: the last word of the image, at 536860, must turn
  // to 0, while the byte at 536864 must keep 0xCC.
  for (uint32_t i = 0; i < card_file::kWorkAreaBytes; i += 4) mem_write32(kArea + i, 0xCCCCCCCC);
  alloc();
  // The whole call list is compared in order, so the three waits must come before the borrow, and
  // an extra or missing call fails too.
  EXPECT_EQ(doubles.names(), (Names{"FSMltLoadEndWaitAll", "SdLoadSEEndWaitAll", "SdLoadSQEndWaitAll", "SdAlloc"}));
  EXPECT_EQ(doubles.args_of("SdAlloc", 3), (std::vector<test::Words>{{538911, 16, 0x01935270}}));
  EXPECT_EQ(alloc_flag.get(), 1);
  EXPECT_EQ(mc_data_buff.get(), kArea);
  EXPECT_EQ(mc_master.get(), kArea);
  EXPECT_EQ(mc_header.get(), kArea + 32);
  EXPECT_EQ(mc_databuff.get(0), kArea + 160);
  // Slot k starts at 160 + 67,088 x k: slot 1 at 67,248 (0x106B0) and slot 7 at 469,776 (0x72B10).
  EXPECT_EQ(mc_databuff.get(1), kArea + 0x106B0);
  EXPECT_EQ(mc_databuff.get(7), kArea + 0x72B10);
  EXPECT_EQ(mem_read32(kArea + 536860), 0u);
  EXPECT_EQ(mem_read8(kArea + 536864), 0xCC) << "the 2,047 bytes past the image are not cleared";

  // A second allocation while the area is held keeps the block.
  test::LogCapture log;
  doubles.clear_calls();
  alloc();
  EXPECT_TRUE(doubles.names().empty());
  EXPECT_EQ(mc_data_buff.get(), kArea);
  EXPECT_EQ(log.count("is held already"), 1);

  call_game(&ctx, mc_free);
  // SdFree is handed the address of the mc_data_buff variable, not the address of the block it
  // holds.
  EXPECT_EQ(doubles.args_of("SdFree", 1), (std::vector<test::Words>{{0x0193F0B4}}));
  EXPECT_EQ(alloc_flag.get(), 0);
  // The OR is 0 only if each of the four pointers was cleared.
  EXPECT_EQ(mc_master.get() | mc_header.get() | mc_databuff.get(0) | mc_databuff.get(7), 0u);
  call_game(&ctx, mc_free);
  // The calls were not cleared between the two frees, so a count of 1 shows that the second one
  // never reached SdFree.
  EXPECT_EQ(doubles.calls_of("SdFree").size(), 1u);
}

TEST_F(CardImageTest, RefusedBorrowPrintsAndChangesNothingElse) {
  area = 0;
  // Marker values show which variables a refused borrow touches: mc_data_buff becomes 0, but
  // mc_master and mc_header keep stale addresses. Only alloc_flag therefore tells whether the
  // image pointers may be used.
  mc_master = 0x00123450;
  mc_header = 0x00123470;
  mc_data_buff = 0x00999990;
  alloc();
  EXPECT_EQ(doubles.args_of("printf", 1), (std::vector<test::Words>{{0x01935280}}));
  EXPECT_EQ(mc_data_buff.get(), 0u);
  EXPECT_EQ(alloc_flag.get(), 0);
  EXPECT_EQ(mc_master.get(), 0x00123450u);
  EXPECT_EQ(mc_header.get(), 0x00123470u);
}

TEST_F(CardImageTest, ABorrowedBlockOutsideTheGamesMemoryIsARefusedBorrow) {
  // In the kernel's memory below the game, and too near the end of main RAM for the image.
  for (const GuestAddr block : {0x00000010u, 0x000F0000u, 0x01FF0000u}) {
    // The last address leaves 65,536 bytes before 0x02000000, far less than the 536,864 of the
    // image.
    area = block;
    doubles.clear_calls();
    alloc();
    EXPECT_EQ(ctx.v0(), 0u) << std::hex << block;
    EXPECT_EQ(doubles.args_of("printf", 1), (std::vector<test::Words>{{0x01935280}})) << std::hex << block;
    EXPECT_EQ(mc_data_buff.get(), 0u);
    EXPECT_EQ(alloc_flag.get(), 0);
  }
}

TEST_F(CardImageTest, SystemBlockKeepsTheFileUidAndMirrorsTheOptions) {
  alloc();
  // The low four bits of the word take the slot number and the upper bits stay: 0x00012300 with
  // slot 5 gives 0x00012305. Slot -1 sets the whole word, and mode 0 then reads back the four bits
  // as 15, not -1.
  const struct {
    uint32_t before;
    int32_t file_id;
    uint32_t after;
    int32_t mode0;
  } cases[] = {{0, -1, 0xFFFFFFFF, 15}, {0xFFFFFFFF, 5, 0xFFFFFFF5, 5}, {0x00012300, 5, 0x00012305, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    mem_write32(kArea + 32 + 4, c.before);
    mcFile_ID = c.file_id;
    call_game(&ctx, mc_save_system_init);
    EXPECT_EQ(mem_read32(kArea + 36), c.after);
    // A value that no case expects, so the check below passes only if mode 0 really writes
    // mcFile_ID.
    mcFile_ID = 99;
    call_game_args(&ctx, system_data_load_set, 0);
    EXPECT_EQ(mcFile_ID.get(), c.mode0);
  }
}

TEST_F(CardImageTest, FreshImageHoldsTheOptionsAndEightEmptySlots) {
  alloc();
  OMAKE_FLAG = 0x12345678;
  for (uint32_t i = 0; i < 20; ++i) SkipEventFlag.set(i, static_cast<uint8_t>(0xA0 + i));
  mem_write64(kGaDispDisplay, 0x0123456789ABCDEFull);
  // Fills all three sets of 35 with distinct values. Only set 0 is kept, so the last entry stored,
  // at 40 + 2 x 34 = 108, must be 0x100 + 34.
  for (uint32_t i = 0; i < 105; ++i) mem_write16(kKeyMapSet0 + 2 * i, static_cast<uint16_t>(0x100 + i));
  SOUND_STEREO_MONAURAL_BUFF = 1;
  BGM_MASTER_VOLUME_BUFF = 20;
  SE_MASTER_VOLUME_BUFF = 18;
  fVibration = 7;
  mcFile_ID = 2;
  call_game(&ctx, mc_save_init);
  const GuestAddr b = kArea + 32;
  EXPECT_EQ(mem_read32(b), 3u);
  EXPECT_EQ(mem_read32(b + 4), 2u);
  EXPECT_EQ(mem_read32(b + 8), 0x12345678u);
  EXPECT_EQ(mem_read8(b + 12), 0xA0);
  EXPECT_EQ(mem_read8(b + 31), 0xA0 + 19);
  EXPECT_EQ(mem_read64(b + 32), 0x0123456789ABCDEFull);
  EXPECT_EQ(mem_read16(b + 40), 0x100);
  EXPECT_EQ(mem_read16(b + 108), 0x100 + 34);
  EXPECT_EQ(mem_read8(b + 110), 1);
  EXPECT_EQ(mem_read8(b + 111), 20);
  EXPECT_EQ(mem_read8(b + 112), 18);
  EXPECT_EQ(mem_read8(b + 113), 7);
  for (uint32_t i = 114; i < 128; ++i) EXPECT_EQ(mem_read8(b + i), 0) << i;
  // Building the image leaves the sums at 0; they are written by a separate make pass.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(mem_read8(kArea + i), 0) << "header " << i;
  EXPECT_TRUE(flag(168));
  EXPECT_EQ(GlobalVariable.get(78), 20);
  EXPECT_EQ(GlobalVariable.get(79), 18);
  for (uint32_t k = 0; k < 8; ++k) {
    const GuestAddr s = mc_databuff.get(k);
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < save_record::kBytes; i += 4) {
      // An empty slot is zero except for one word of -1 in each of its first 35 rows of 48 bytes,
      // at 16, 64 and so on up to 1,648. Mismatches are counted so that a bad slot gives one
      // failure, not thousands.
      const bool bank_number = i < 1680 && i % 48 == 16;
      nonzero += mem_read32(s + i) != (bank_number ? 0xFFFFFFFFu : 0u);
    }
    EXPECT_EQ(nonzero, 0u) << "slot " << k;
  }
  // An emptied slot passes the check.
  checksum(1);
  checksum(0);
  // Each word of -1 is two equal halfwords that cancel under XOR, so an empty slot folds to 0.
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0));
}

TEST_F(CardImageTest, SlotSummariesAnswerOnlyForAHeldAreaAndAValidSlot) {
  // Without an answer to give, the branch number is 1 while the other summaries are 0; the
  // out-of-range slots below repeat this.
  call_game_args(&ctx, mc_Getinfo_BranchNo, 0);
  EXPECT_EQ(ctx.v0(), 1u) << "no work area";
  call_game_args(&ctx, mc_Getinfo_count, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  alloc();
  call_game_args(&ctx, mc_Getinfo_BranchNo, 3);
  EXPECT_EQ(ctx.v0(), 0u) << "just allocated";
  const GuestAddr s2 = mc_databuff.get(2);
  mem_write32(s2 + 50960, 11);
  mem_write32(s2 + 50964, 22);
  mem_write32(s2 + 50968, 33);
  mem_write32(s2 + 51364, 4);
  // The two clear-flag rows single out bit 3 of the byte at 50,989: 0xF7 has every other bit set
  // and gives 0, while 0x08 alone gives 1.
  const struct {
    GuestFn fn;
    int32_t slot;
    uint8_t clear_byte;
    uint32_t result;
  } cases[] = {
      {mc_Getinfo_ClearFlag, 2, 0xF7, 0}, {mc_Getinfo_ClearFlag, 2, 0x08, 1}, {mc_Getinfo_count, 2, 0, 11},
      {mc_Getinfo_time, 2, 0, 22},        {mc_Getinfo_msg_num, 2, 0, 33},     {mc_Getinfo_BranchNo, 2, 0, 4},
      {mc_Getinfo_BranchNo, -1, 0, 1},    {mc_Getinfo_BranchNo, 8, 0, 1},     {mc_Getinfo_count, 8, 0, 0},
      {mc_Getinfo_time, -1, 0, 0},        {mc_Getinfo_ClearFlag, 8, 0x08, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    mem_write8(s2 + 50989, c.clear_byte);
    call_game_args(&ctx, c.fn, c.slot);
    EXPECT_EQ(ctx.v0(), c.result);
  }
  // The pointers still lead to a good image here, so the refusal comes from alloc_flag alone.
  alloc_flag = 0;
  call_game_args(&ctx, mc_Getinfo_BranchNo, 2);
  EXPECT_EQ(ctx.v0(), 1u);
  alloc_flag = 1;
  mc_type = 1;
  call_game(&ctx, mc_Getinfo_mc_type);
  EXPECT_EQ(ctx.v0(), 1u);
  call_game(&ctx, mc_CheckMcWorkAllocc);
  EXPECT_EQ(ctx.v0(), 1u);

  // A corrupted slot pointer is refused rather than read.
  test::LogCapture log;
  mc_databuff.set(2, 0x00001000);
  call_game_args(&ctx, mc_Getinfo_count, 2);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(log.count("outside the data file image"), 1);
}

TEST_F(CardImageTest, ChecksumsFoldHalfwordsAndRebuildOnlyDamagedBlocks) {
  alloc();
  checksum(0);
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0)) << "an all-zero image passes";

  mem_write8(kArea + 32, 0x12);
  mem_write8(kArea + 33, 0x34);
  mcFile_ID = -1;
  checksum(1);
  // Halfwords are little-endian, so the bytes 0x12, 0x34 fold to 0x3412. The rest of the block is
  // zero.
  EXPECT_EQ(u16(0), 0x3412);
  EXPECT_EQ(mem_read32(kArea + 32), 0x3412u) << "make mode never resets the system block";

  const GuestAddr s3 = mc_databuff.get(3);
  mem_write16(s3 + 100, 0x0001);
  mem_write16(s3 + 2000, 0x0101);
  mcFile_ID = 3;
  checksum(1);
  // The fold is XOR, not addition: 0x0001 ^ 0x0101 = 0x0100, where a sum would give 0x0102. The
  // sum of slot 3 sits at 2 + 2 x 3 = 8.
  EXPECT_EQ(u16(2 + 2 * 3), 0x0100);
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0));

  // Undetected changes: an even number of flips of one bit, the header bytes 18-31 and the
  // block bytes 152-159.
  const GuestAddr s5 = mc_databuff.get(5);
  mem_write16(s5 + 10, 0x0001);
  mem_write16(s5 + 30, 0x0001);
  // The sums end at 2 + 8 x 2 = 18, so the header bytes from there on belong to no sum.
  for (uint32_t i = 18; i < 32; ++i) mem_write8(kArea + i, 0x77);
  for (uint32_t i = 152; i < 160; ++i) mem_write8(kArea + i, 0x66);
  checksum(0);
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0));

  // Slot 3 damaged: only it is reset, re-folded and flagged.
  mem_write8(s3 + 5000, 0x40);
  // The changed byte turns the fold of slot 3 from 0x0100 into 0x0140, which no longer matches the
  // stored sum.
  checksum(0);
  std::vector<int32_t> expected(9, 0);
  expected[3] = 1;
  EXPECT_EQ(broke(), expected);
  EXPECT_EQ(mem_read32(s3 + 16), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read16(s3 + 100), 0);
  EXPECT_EQ(u16(2 + 2 * 3), 0);
  EXPECT_EQ(mem_read16(s5 + 10), 1) << "other slots are left alone";
  // The flags describe the latest pass only, so the flag of slot 3 drops once its reset contents
  // match the new sum.
  checksum(0);
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0)) << "a repaired image passes";

  // System block damaged: rebuilt in check mode, accepted in make mode.
  mem_write8(kArea + 100, 0x01);
  checksum(1);
  EXPECT_EQ(broke(), std::vector<int32_t>(9, 0));
  EXPECT_EQ(mem_read8(kArea + 100), 0x01);
  mem_write8(kArea + 100, 0x02);
  checksum(0);
  EXPECT_EQ(broke()[8], 1);
  // The tag 3 shows that the block was rebuilt from the options; until now its first word held
  // 0x3412.
  EXPECT_EQ(mem_read32(kArea + 32), 3u);

  // Make mode with no chosen slot compares all eight.
  mcFile_ID = 9;
  mem_write8(mc_databuff.get(0) + 7, 0x01);
  mem_write8(mc_databuff.get(7) + 7, 0x01);
  checksum(1);
  expected.assign(9, 0);
  expected[0] = expected[7] = 1;
  EXPECT_EQ(broke(), expected);
}

// A damaged block is said in the log with its slot number, once, however often the same
// card is read; the system data has a line of its own.
TEST_F(CardImageTest, ADamagedSlotIsSaidOnceWithItsNumber) {
  alloc();
  test::LogCapture log;
  for (int pass = 0; pass < 2; ++pass) {
    // The bytes must be written again in each pass, because the check has just reset the damaged
    // blocks and stored matching sums.
    mem_write8(mc_databuff.get(6) + 777, 0x11);
    mem_write8(mc_databuff.get(1) + 12, 0x22);
    mem_write8(kArea + 40, 0x33);
    checksum(0);
  }
  EXPECT_EQ(log.count("slot 6 of the data file fails its checksum"), 1) << log.text();
  EXPECT_EQ(log.count("slot 1 of the data file fails its checksum"), 1);
  EXPECT_EQ(log.count("the card is damaged"), 3);
  EXPECT_EQ(log.count("system data fails its checksum"), 1);
  std::vector<int32_t> expected(9, 0);
  expected[1] = expected[6] = expected[8] = 1;
  EXPECT_EQ(broke(), expected);
  // The save's make mode finds a damaged slot among those it does not write.
  mcFile_ID = 2;
  mem_write8(mc_databuff.get(4) + 5, 0x44);
  checksum(1);
  EXPECT_EQ(log.count("slot 4 of the data file fails its checksum"), 1);
}

TEST_F(CardImageTest, ChecksumOfAnImageOutsideGuestMemoryIsRefused) {
  test::LogCapture log;
  alloc_flag = 1;
  mc_master = 0x01FF0000;
  // A flag left over from an earlier pass must be cleared even when the image itself is refused.
  mc_broke_data.set(4, 1);
  checksum(0);
  EXPECT_EQ(mc_broke_data.get(4), 0);
  EXPECT_EQ(log.count("does not lie in guest memory"), 1);
}

TEST_F(CardImageTest, LoadedSystemBlockReachesTheOptionsByMode) {
  alloc();
  const GuestAddr b = mc_header.get();
  // Mode 1 replaces the game's flags with the card's, so 0x0D with 0 becomes 0. Mode 2 merges
  // them: 2 | 1 = 3.
  const struct {
    int32_t mode;
    uint32_t game_omake, card_omake, omake;
    bool e167, e197;
  } omake_cases[] = {{1, 0x0D, 0, 0, false, false}, {1, 0, 3, 3, true, true}, {2, 2, 1, 3, true, false}};
  for (const auto& c : omake_cases) {
    SCOPED_TRACE(c.game_omake);
    OMAKE_FLAG = c.game_omake;
    mem_write32(b + 8, c.card_omake);
    GlobalEventFlag.set(167 >> 3, 0);
    // Event 167 starts clear and event 197 starts set, so a needed set, a needed clear and an
    // event left alone can each be told apart.
    GlobalEventFlag.set(197 >> 3, 0xFF);
    call_game_args(&ctx, system_data_load_set, c.mode);
    EXPECT_EQ(OMAKE_FLAG.get(), c.omake);
    EXPECT_EQ(flag(167), c.e167);
    EXPECT_EQ(flag(197), c.mode == 1 ? c.e197 : true) << "mode 2 leaves event 197";
  }
  // Skip bytes are merged in.
  SkipEventFlag.set(0, 0x01);
  mem_write8(b + 12, 0x10);
  call_game_args(&ctx, system_data_load_set, 2);
  EXPECT_EQ(SkipEventFlag.get(0), 0x11);

  // Mode 1: options, the key map's set 0 with actions 19 and 20 from the defaults.
  for (uint32_t i = 0; i < 105; ++i) mem_write16(kKeyMapSet0 + 2 * i, static_cast<uint16_t>(0x200 + i));
  for (uint32_t i = 0; i < 35; ++i) mem_write16(b + 40 + 2 * i, static_cast<uint16_t>(0x900 + i));
  mem_write8(b + 110, 5);
  mem_write8(b + 111, 30);
  mem_write8(b + 112, 31);
  mem_write8(b + 113, 0);
  mem_write64(b + 32, 0x1111222233334444ull);
  doubles.clear_calls();
  call_game_args(&ctx, system_data_load_set, 1);
  EXPECT_TRUE(flag(168));
  EXPECT_EQ(SOUND_STEREO_MONAURAL_BUFF.get(), 5);
  EXPECT_EQ(GlobalVariable.get(78), 30);
  EXPECT_EQ(GlobalVariable.get(79), 31);
  EXPECT_EQ(fVibration.get(), 0);
  EXPECT_EQ(mem_read64(kGaDispDisplay), 0x1111222233334444ull);
  EXPECT_EQ(mem_read16(kKeyMapSet0), 0x900);
  EXPECT_EQ(mem_read16(kKeyMapSet0 + 2 * 34), 0x900 + 34);
  // Entries 54 and 55 are 35 + 19 and 35 + 20, the same two actions in set 1, which the card's
  // values do not overwrite.
  EXPECT_EQ(mem_read16(kKeyMapSet0 + 2 * 19), 0x200 + 54);
  EXPECT_EQ(mem_read16(kKeyMapSet0 + 2 * 20), 0x200 + 55);
  for (uint32_t i = 35; i < 105; ++i) EXPECT_EQ(mem_read16(kKeyMapSet0 + 2 * i), 0x200 + i) << i;
  EXPECT_EQ(doubles.args_of("SSSetSoundMode", 1), (std::vector<test::Words>{{1}, {2}, {3}}));

  // Other modes do nothing.
  for (int32_t mode : {3, -1}) {
    // The recorded calls and both globals are set afresh for each mode, so a change made by either
    // one shows.
    doubles.clear_calls();
    OMAKE_FLAG = 0x55;
    mcFile_ID = 6;
    call_game_args(&ctx, system_data_load_set, mode);
    EXPECT_TRUE(doubles.names().empty());
    EXPECT_EQ(OMAKE_FLAG.get(), 0x55u);
    EXPECT_EQ(mcFile_ID.get(), 6);
  }
}

}  // namespace
}  // namespace gm3::game
