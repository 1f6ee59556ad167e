#include <gtest/gtest.h>

#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using test::put_vec;

constexpr GuestAddr kBanks = 0x00400000;
constexpr float kSentinel = 9.0f;

// Bank b: object 1 of its first object list is bump-mapped, drawn from model part 2.
class BumpMaps : public test::GuestCallTest {
 protected:
  static constexpr uint32_t kPart = 2;

  void SetUp() override {
    GuestCallTest::SetUp();
    reset_surface_map_reports_for_tests();
  }

  GuestAddr base(uint32_t b) const { return kBanks + 0x4000 * b; }
  GuestAddr table(uint32_t b) const { return base(b); }
  GuestAddr list(uint32_t b) const { return base(b) + 0x100; }
  GuestAddr objects(uint32_t b) const { return base(b) + 0x140; }
  GuestAddr object(uint32_t b) const { return base(b) + 0x180; }
  GuestAddr ga(uint32_t b) const { return base(b) + 0x200; }
  GuestAddr tex(uint32_t b) const { return base(b) + 0x280; }
  GuestAddr reference(uint32_t b) const { return base(b) + 0x300; }  // the record the part's draw word names
  GuestAddr parts(uint32_t b) const { return base(b) + 0x1000; }
  GuestAddr part(uint32_t b) const { return model_parts::record(parts(b), kPart); }

  void bank(uint32_t b, int32_t kind, std::vector<int16_t> entries = {1, -1}) {
    const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + kBankRows, 1);
    All_table_TBL.set(b, table(b));
    pModelPartsHeader.set(b, parts(b));
    mem_write16(parts(b) + model_parts::kPartCount, 3);
    mem_write32(table(b) + bank_table::kBumpIndexes, list(b));
    mem_write32(table(b) + bank_table::kObjectList0, objects(b));
    for (size_t i = 0; i < entries.size(); ++i) mem_write16(list(b) + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(entries[i]));
    mem_write32(objects(b) + 4, object(b));
    mem_write32(object(b) + qel_ps2_object::kDrawRecord, ga(b));
    mem_write32(object(b) + qel_ps2_object::kTexBufferParams, tex(b));
    mem_write32(object(b) + qel_ps2_object::kPartNumber, kPart);
    mem_write32(part(b) + model_part::kDrawWord, reference(b));
    mem_write_f32(ga(b) + ga_object::kTextureOffsets, kSentinel);
    mem_write_f32(ga(b) + ga_object::kTextureOffsets + 4, kSentinel);
    shape(b, {1, 0, 0}, 0, 0, 10);
  }
  // The direction from the reference point to the part, the divisors less one and the height.
  void shape(uint32_t b, std::vector<float> d, uint32_t minu, uint32_t minv, int16_t height) {
    put_vec(reference(b) + kBumpReferencePoint, 1, 2, 3, 1);
    put_vec(part(b) + model_part::kWorldPos, 1 + d[0], 2 + d[1], 3 + d[2], 1);
    mem_write32(tex(b) + tbuffer_record::kClampMinU, minu);
    mem_write32(tex(b) + tbuffer_record::kClampMinV, minv);
    mem_write16(part(b) + model_part::kBumpHeight, static_cast<uint16_t>(height));
  }
  std::vector<float> offsets(uint32_t b) const { return test::read_vec(ga(b) + ga_object::kTextureOffsets, 2); }
};

TEST_F(BumpMaps, OffsetsFollowTheUnitDirectionOverTheTextureSizeTimesTheHeight) {
  struct Case {
    std::vector<float> d;
    uint32_t minu, minv;
    int16_t height;
    float s, t;
  } cases[] = {
      {{3, 4, 0}, 1, 3, 10, 0.3f, 0.2f},
      {{-3, -4, 0}, 0, 0, -5, 0.3f, 0.4f},
      {{0, 7, 0}, 0, 9, 30, 0.0f, 0.3f},
      {{0, 0, 0}, 0, 0, 10, 0.0f, 0.0f},  // the part at its reference point
      {{5, 0, 0}, 255, 0, 20, 0.0078125f, 0.0f},
      {{5, 0, 0}, 0xFFFFFFFFu, 0, 20, 3.4028235e38f, 0.0f},  // a divisor of 0
      {{5, 0, 0}, 0x80000000u, 0, 10, 4.656613e-10f, 0.0f},  // converted unsigned
  };
  for (const Case& c : cases) {
    bank(0, 1);
    shape(0, c.d, c.minu, c.minv, c.height);
    call_game(&ctx, tiBumpSTValueUpdate);
    const std::vector<float> got = offsets(0);
    EXPECT_FLOAT_EQ(got[0], c.s) << c.minu << " " << c.height;
    EXPECT_FLOAT_EQ(got[1], c.t) << c.minv << " " << c.height;
  }
}

TEST_F(BumpMaps, PauseLeavesSceneRowsAloneAndBehaviourBanksCountOnlyInRowsBelowSix) {
  struct Case {
    uint32_t pause;
    uint32_t row;
    int32_t kind;
    bool updated;
  } cases[] = {
      {1, 2, 3, true}, {1, 10, 1, false}, {2, 10, 1, true}, {2, 11, 3, false}, {3, 12, 2, true}, {0, 12, 1, true},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    pause_ = c.pause;
    bank(c.row, c.kind);
    call_game(&ctx, tiBumpSTValueUpdate);
    EXPECT_EQ(offsets(c.row)[0] != kSentinel, c.updated) << "pause " << c.pause << " row " << c.row << " kind " << c.kind;
  }
}

TEST_F(BumpMaps, SwitchedOffPartsAndEmptyListsKeepTheirOffsets) {
  bank(0, 1, {-1});
  bank(1, 1);
  mem_write32(part(1) + model_part::kFlags, model_part::kOffBit);
  bank(2, 1, {1, 1, -1});  // the same object twice: one result
  bank(3, 1);
  mem_write32(table(3) + bank_table::kBumpIndexes, 0);  // no list
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_EQ(offsets(0), (std::vector<float>{kSentinel, kSentinel}));
  EXPECT_EQ(offsets(1), (std::vector<float>{kSentinel, kSentinel}));
  EXPECT_FLOAT_EQ(offsets(2)[0], 1.0f);
  EXPECT_EQ(offsets(3), (std::vector<float>{kSentinel, kSentinel}));
}

// The index list keeps no count: one longer than 65,536 entries is walked to its -1.
TEST_F(BumpMaps, ALongIndexListIsWalkedToItsEnd) {
  bank(0, 1);
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 65537;
  const GuestAddr off = base(0) + 0x1C0;  // object 2, on switched-off part 1
  mem_write32(objects(0) + 8, off);
  mem_write32(off + qel_ps2_object::kPartNumber, 1);
  mem_write32(model_parts::record(parts(0), 1) + model_part::kFlags, model_part::kOffBit);
  for (uint32_t i = 0; i < kEntries; ++i) mem_write16(kLong + 2 * i, i + 1 < kEntries ? 2 : 1);
  mem_write16(kLong + 2 * kEntries, 0xFFFF);
  mem_write32(table(0) + bank_table::kBumpIndexes, kLong);
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_FLOAT_EQ(offsets(0)[0], 1.0f);  // the last entry's object
}

// A texture-buffer record or reference point in the kernel's memory is no record either.
TEST_F(BumpMaps, RecordsInTheKernelsMemoryAreSkipped) {
  bank(0, 1);
  mem_write32(object(0) + qel_ps2_object::kTexBufferParams, 0x200);
  bank(1, 1);
  mem_write32(part(1) + model_part::kDrawWord, 0x300);
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_EQ(offsets(0), (std::vector<float>{kSentinel, kSentinel}));
  EXPECT_EQ(offsets(1), (std::vector<float>{kSentinel, kSentinel}));
}

TEST_F(BumpMaps, RecordsOutsideGuestMemoryAreSkippedAndSaidOnce) {
  test::LogCapture log;
  bank(0, 1);
  mem_write32(part(0) + model_part::kDrawWord, 0x7FFFF000);
  bank(1, 1);
  mem_write32(object(1) + qel_ps2_object::kTexBufferParams, 0x7FFFF000);
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_EQ(offsets(0), (std::vector<float>{kSentinel, kSentinel}));
  EXPECT_EQ(offsets(1), (std::vector<float>{kSentinel, kSentinel}));
  EXPECT_EQ(log.count("bump maps: bank 0 names a record at 7FFFF150 outside guest memory"), 1);
  EXPECT_EQ(log.count("bump maps:"), 1);
}

// An object without a draw record gets no offsets: nothing is written at the low address its
// offsets would have from 0, and the next bank's object still gets its own.
TEST_F(BumpMaps, AnObjectWithoutADrawRecordIsSkipped) {
  for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x5A5A5A5A);
  bank(0, 1);
  mem_write32(object(0) + qel_ps2_object::kDrawRecord, 0);
  bank(1, 1);
  call_game(&ctx, tiBumpSTValueUpdate);
  for (uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
  EXPECT_NE(offsets(1), (std::vector<float>{kSentinel, kSentinel}));
}

// A draw record in the kernel's low memory is none either: its offsets are not written there.
TEST_F(BumpMaps, ADrawRecordInLowMemoryIsSkipped) {
  for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x5A5A5A5A);
  bank(0, 1);
  mem_write32(object(0) + qel_ps2_object::kDrawRecord, 0x40);
  bank(1, 1);
  call_game(&ctx, tiBumpSTValueUpdate);
  for (uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
  EXPECT_NE(offsets(1), (std::vector<float>{kSentinel, kSentinel}));
}

// A bank data table in the kernel's memory, or one whose words lie past the end of memory, is
// no table: no list is read from it and no offsets are written.
TEST_F(BumpMaps, ADataTableOutsideTheGameMemoryHoldsNoList) {
  struct Case {
    const char* name;
    GuestAddr table;
  } cases[] = {{"in the kernel's memory", 0x1000}, {"past the end of memory", kGuestRamBytes - 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    reset_unmapped_count_for_tests();
    bank(0, 1);
    if (c.table < kGameMemoryBase) {  // a copy of the bank's table words where the kernel's memory is
      mem_write32(c.table + bank_table::kBumpIndexes, list(0));
      mem_write32(c.table + bank_table::kObjectList0, objects(0));
    }
    All_table_TBL.set(0, c.table);
    call_game(&ctx, tiBumpSTValueUpdate);
    EXPECT_EQ(offsets(0), (std::vector<float>{kSentinel, kSentinel}));
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// A list that names one entry again and again before its last, read by two banks: each bank's
// last object gets its offsets. A share that runs out inside the list ends the update there,
// the objects past it keeping their offsets.
TEST_F(BumpMaps, AListNamingOneEntryAgainEndsWithinTheShare) {
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kRepeats = 100000;
  for (uint32_t b : {0u, 1u}) {
    bank(b, 1);
    const GuestAddr off = base(b) + 0x1C0;  // object 2, on switched-off part 1
    mem_write32(objects(b) + 8, off);
    mem_write32(off + qel_ps2_object::kPartNumber, 1);
    mem_write32(model_parts::record(parts(b), 1) + model_part::kFlags, model_part::kOffBit);
    mem_write32(table(b) + bank_table::kBumpIndexes, kLong);
  }
  for (uint32_t i = 0; i < kRepeats; ++i) mem_write16(kLong + 2 * i, 2);
  mem_write16(kLong + 2 * kRepeats, 1);
  mem_write16(kLong + 2 * kRepeats + 2, 0xFFFF);
  work_share_open(10'000);  // spent inside the list
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(offsets(0), (std::vector<float>{kSentinel, kSentinel}));
  work_share_open();
  call_game(&ctx, tiBumpSTValueUpdate);
  EXPECT_FALSE(work_share_spent());
  EXPECT_FLOAT_EQ(offsets(0)[0], 1.0f);
  EXPECT_FLOAT_EQ(offsets(1)[0], 1.0f);
}

}  // namespace
}  // namespace gm3::game
