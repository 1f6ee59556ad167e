#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kData = 0x01960000, kTable = 0x01970000, kOwnerTable = 0x01990000, kCharTable = 0x019B0000;
constexpr GuestAddr kList = 0x01961000, kRecord = 0x01961100, kOwnList = 0x01961200, kCharList = 0x01961300;
constexpr GuestAddr kNames = 0x01961400, kBuffer = 0x01962000;
constexpr GuestAddr kMatUnit = 0x01939E40;
constexpr int32_t kBank = 20, kOwnerBank = 21, kCharBank = 22;
constexpr uint32_t kOwner = 3, kOther = 4, kLook = 1;
constexpr uint16_t kTableParts = 5;  // the searching bank's parts
constexpr uint64_t kBase = 0xBA5E, kTip = 0x7199, kCandidateKey = 0xCA4D;

GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }
void put(GuestAddr a, std::initializer_list<float> f) {
  for (float x : f) {
    mem_write_f32(a, x);
    a += 4;
  }
}
std::vector<float> floats(GuestAddr a, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}

class ObjectSearch : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    test::stub_ga_sin_cos(doubles_);
    put(kMatUnit, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    mem_write32(bank_info_row(kBank) + kBankState, 1);
    All_table_TBL.set(kBank, kData);
    mem_write32(kData + bank_table::kModelParts, kTable);
    mem_write32(kData + bank_table::kSearchObjects, kList);
    mem_write32(kList + 0, 1);
    mem_write32(kList + 4, kRecord);
    pModelPartsHeader.set(kOwnerBank, kOwnerTable);
    pModelPartsHeader.set(kCharBank, kCharTable);
    for (uint32_t n : {kOwner, kOther}) {
      mem_write32(character::record(n) + character::kCharFlags, character::kInPlay | character::kDrawn);
    }
    mem_write16(character::record(kOwner) + character::kShapeBank, kOwnerBank);
    mem_write16(character::record(kOther) + character::kShapeBank, kCharBank);
    // The owner's base at the origin, its tip at (0, 0, 100).
    for (auto [n, key, z] : {std::tuple{0u, kBase, 0.0f}, std::tuple{1u, kTip, 100.0f}}) {
      mem_write64(part(kOwnerTable, n) + model_part::kNameKey, key);
      put(part(kOwnerTable, n) + model_part::kWorldPos, {0, 0, z, 1});
    }
    mem_write16(part(kOwnerTable, 2) + model_part::kLevel, 0xFFFF);
    mem_write16(kTable + model_parts::kPartCount, kTableParts);
    mem_write16(kOwnerTable + model_parts::kPartCount, 2);
    mem_write16(kCharTable + model_parts::kPartCount, 1);
    mem_write64(part(kCharTable, 0) + model_part::kNameKey, kCandidateKey);
    put(part(kCharTable, 0) + model_part::kWorldPos, {10, 0, 20, 1});
    mem_write16(part(kCharTable, 1) + model_part::kLevel, 0xFFFF);
    // Own candidates: part 2 at (0, 0, 50), part 3 switched off, part 4 at (-15, 0, 0).
    put(part(kTable, 2) + model_part::kWorldPos, {0, 0, 50, 1});
    put(part(kTable, 3) + model_part::kWorldPos, {0, 0, 1, 1});
    mem_write32(part(kTable, 3) + model_part::kFlags, 1);
    put(part(kTable, 4) + model_part::kWorldPos, {-15, 0, 0, 1});
    own({2, 3, 4});
    mem_write16(kCharList, kOther);
    mem_write16(kCharList + 2, 0xFFFF);
    mem_write64(kNames, kCandidateKey);
    mem_write32(kRecord + 0, kOwnList);
    mem_write32(kRecord + 4, kCharList);
    mem_write32(kRecord + 8, kNames);
    mem_write16(kRecord + 12, kLook);
    mem_write16(kRecord + 14, kOwner);
    mem_write64(kRecord + 16, kBase);
    mem_write64(kRecord + 24, kTip);
    mem_write16(kRecord + 32, 40);
    mem_write16(kRecord + 34, 0x2000);
    mem_write16(kRecord + 36, 0);
    mem_write16(kRecord + 38, 0x1000);
    mem_write_f32(kRecord + 40, 2.0f);
    mem_write32(kRecord + 44, kBuffer);
    put(kRecord + 48, {0, 0, 10, 1});
    gGlobalNextTicksInterval = 10;
    // The nearest-candidate search: the index of the candidate nearest to the object.
    doubles_.stub("gaSearchNearLight4", [this](Ctx* c, test::RecordedCall& call) {
      const auto o = floats(c->a1(), 3);
      uint32_t best = 0;
      float best_d = 1e30f;
      for (uint32_t i = 0; i < c->r32(kT0); ++i) {
        const auto p = floats(c->a3() + 16 * i, 4);
        EXPECT_EQ(float_bits(p[3]), 0x322BCC77u);
        const float d = (p[0] - o[0]) * (p[0] - o[0]) + (p[1] - o[1]) * (p[1] - o[1]) + (p[2] - o[2]) * (p[2] - o[2]);
        if (d < best_d) best_d = d, best = i;
      }
      call.extra.push_back(c->r32(kT0));
      for (uint32_t k = 0; k < 32; ++k) mem_write8(c->a0() + k, k < 4 ? (k == 0 ? best : 255) : 0xEE);
      tried_.push_back(floats(c->a3() + 16 * best, 3));
    });
  }
  static void own(std::initializer_list<int16_t> parts) {
    GuestAddr a = kOwnList;
    for (int16_t p : parts) mem_write16(a, static_cast<uint16_t>(p)), a += 2;
    mem_write16(a, 0xFFFF);
  }
  void search() {
    tried_.clear();
    call_game_args(&ctx, game::asSearchObject, kBank);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  std::vector<float> look() const { return floats(part(kTable, kLook) + model_part::kWorldPos, 4); }
  test::GameDoubles doubles_;
  std::vector<std::vector<float>> tried_;
};

TEST_F(ObjectSearch, StraightModeHeadsForTheNearestCandidateInsideConeAndLimit) {
  search();
  // (-15, 0, 0) is nearest but outside the cone, then (10, 0, 20) passes.
  EXPECT_EQ(tried_, (std::vector<std::vector<float>>{{-15, 0, 0}, {10, 0, 20}}));
  EXPECT_EQ(floats(kRecord + 64, 4), (std::vector<float>{10, 0, 20, 1}));
  const auto l = look();
  EXPECT_NEAR(l[0], 2.828f, 1e-3);
  EXPECT_EQ(l[1], 0.0f);
  EXPECT_NEAR(l[2], 12.828f, 1e-3);
  EXPECT_EQ(l[3], 1.0f);
  EXPECT_EQ(floats(kRecord + 48, 3), std::vector<float>(l.begin(), l.begin() + 3));
  // Within one step the look point lands on the target.
  put(kRecord + 48, {9, 0, 19, 1});
  search();
  const auto at_target = look();
  EXPECT_EQ(std::vector<float>(at_target.begin(), at_target.begin() + 3), (std::vector<float>{10, 0, 20}));
  // A negative tick count does not move it.
  gGlobalNextTicksInterval = -5;
  put(kRecord + 48, {0, 0, 10, 1});
  search();
  const auto kept = look();
  EXPECT_EQ(std::vector<float>(kept.begin(), kept.begin() + 3), (std::vector<float>{0, 0, 10}));
}

TEST_F(ObjectSearch, WithoutCandidatesTheTipIsTheTarget) {
  own({});
  mem_write16(kCharList, 0xFFFF);
  search();
  EXPECT_TRUE(tried_.empty());
  EXPECT_EQ(floats(kRecord + 64, 4), (std::vector<float>{0, 0, 100, 1}));
  EXPECT_EQ(look()[3], 0.0f);
  // A candidate exactly at the distance limit is rejected.
  own({2});
  mem_write16(kRecord + 32, 50);
  search();
  EXPECT_EQ(floats(kRecord + 64, 3), (std::vector<float>{0, 0, 100}));
  EXPECT_EQ(tried_.size(), 1u);
}

TEST_F(ObjectSearch, TurnModeTurnsTheLookPointAboutTheBase) {
  own({});
  mem_write16(kCharList, 0xFFFF);
  mem_write16(kRecord + 36, 1);
  put(kRecord + 48, {100, 0, 0, 1});
  search();
  const auto l = look();
  EXPECT_NEAR(l[0], 92.39f, 0.05);
  EXPECT_NEAR(l[1], 0.0f, 1e-3);
  EXPECT_NEAR(l[2], 38.27f, 0.05);
  EXPECT_EQ(l[3], 0.0f);  // outside the cone
  // A turn angle of 0 does not move it.
  mem_write16(kRecord + 38, 0);
  put(kRecord + 48, {100, 0, 0, 1});
  search();
  EXPECT_NEAR(look()[0], 100.0f, 1e-3);
  EXPECT_NEAR(look()[2], 0.0f, 1e-3);
}

TEST_F(ObjectSearch, RecordsThatMayNotSearchWriteNothing) {
  put(part(kTable, kLook) + model_part::kWorldPos, {7, 7, 7, 7});
  mem_write32(part(kTable, kLook) + model_part::kFlags, 1);
  search();
  EXPECT_EQ(look(), (std::vector<float>{7, 7, 7, 7}));
  mem_write32(part(kTable, kLook) + model_part::kFlags, 0);
  mem_write32(character::record(kOwner) + character::kCharFlags, character::kInPlay);
  search();
  EXPECT_EQ(look(), (std::vector<float>{7, 7, 7, 7}));
  EXPECT_EQ(floats(kRecord + 48, 3), (std::vector<float>{0, 0, 10}));
  mem_write32(bank_info_row(kBank) + kBankState, 2);
  mem_write32(character::record(kOwner) + character::kCharFlags, character::kInPlay | character::kDrawn);
  search();
  EXPECT_EQ(look(), (std::vector<float>{7, 7, 7, 7}));
}

// A list count whose records' size wraps in 32 bits (214748365 x 80 bytes is 16 bytes more than
// 2^32) is refused whole: not one record is searched, and nothing is written.
TEST_F(ObjectSearch, ACountWhoseRecordsPassMemorysEndIsRefusedAtOnce) {
  put(part(kTable, kLook) + model_part::kWorldPos, {7, 7, 7, 7});
  for (const uint32_t count : {214748365u, 0x7FFFFFFFu, (kGuestRamBytes - kRecord) / 80 + 1}) {
    SCOPED_TRACE(count);
    mem_write32(kList + 0, count);
    test::LogCapture log;
    doubles_.clear_calls();
    search();
    EXPECT_TRUE(doubles_.calls().empty());
    EXPECT_TRUE(tried_.empty());
    EXPECT_EQ(look(), (std::vector<float>{7, 7, 7, 7}));
    EXPECT_EQ(floats(kRecord + 48, 4), (std::vector<float>{0, 0, 10, 1}));
    EXPECT_NE(log.text().find("lie outside guest memory"), std::string::npos);
  }
  // A count whose records lie in memory is searched as ever.
  mem_write32(kList + 0, 1);
  search();
  EXPECT_EQ(tried_.size(), 2u);
}

// Search records that all name one long own list (its one enabled part at its end, after six
// million switched-off ones) take what they read from the frame's work share: in the frame's
// share all four gather their whole list and find their target there; in a share that covers two
// records and a half, the record the share runs out in gathers and looks up nothing more and
// keeps its look point, and the records after it are left.
TEST_F(ObjectSearch, RecordsNamingOneListTakeWhatTheyReadFromTheShare) {
  constexpr GuestAddr kLongList = 0x00200000, kRecords = 0x01963000;
  constexpr uint32_t kSwitchedOff = 6000000;
  for (uint32_t k = 0; k < kSwitchedOff; ++k) mem_write16(kLongList + 2 * k, 3);
  mem_write16(kLongList + 2 * kSwitchedOff, 2);
  mem_write16(kLongList + 2 * kSwitchedOff + 2, 0xFFFF);
  mem_write32(kRecord + 0, kLongList);
  mem_write16(kRecord + 32, 0);  // no distance limit and no cone: every candidate passes
  mem_write16(kRecord + 34, 0);
  mem_write16(kCharList, 0xFFFF);  // no character candidates
  std::vector<uint8_t> record(80);
  for (uint32_t b = 0; b < 80; ++b) record[b] = mem_read8(kRecord + b);
  auto run = [&](uint32_t records, uint64_t share) {
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t b = 0; b < 80; ++b) mem_write8(kRecords + 80 * r + b, record[b]);
    mem_write32(kList + 0, records);
    mem_write32(kList + 4, kRecords);
    tried_.clear();
    work_share_open(share);
    search();
    return kWorkShareUnits - work_share_left();
  };
  const uint64_t one = run(1, kWorkShareUnits);
  run(4, kWorkShareUnits);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(tried_.size(), 4u);
  run(4, 2 * one + one / 2);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(tried_, (std::vector<std::vector<float>>{{0, 0, 50}, {0, 0, 50}}));  // records 0 and 1 only
  for (uint32_t r = 0; r < 2; ++r) {
    EXPECT_EQ(floats(kRecords + 80 * r + 64, 3), (std::vector<float>{0, 0, 50})) << r;
    EXPECT_EQ(floats(kRecords + 80 * r + 48, 4), (std::vector<float>{0, 0, 14, 1})) << r;
  }
  for (uint32_t r = 2; r < 4; ++r) {
    EXPECT_EQ(floats(kRecords + 80 * r + 64, 4), (std::vector<float>{0, 0, 0, 0})) << r;
    EXPECT_EQ(floats(kRecords + 80 * r + 48, 4), (std::vector<float>{0, 0, 10, 1})) << r;
  }
  // A share that pays for a record's lookups and its nearest search many times over but for a
  // small part of its list: the record reads its list as far as the share lets it, meets no
  // enabled part, looks nothing up and keeps its look point.
  constexpr uint64_t kSmallShare = kWorkShareUnits / 1000;
  EXPECT_GT(one, 10 * kSmallShare);
  run(1, kSmallShare);
  EXPECT_TRUE(work_share_spent());
  EXPECT_TRUE(tried_.empty());
  EXPECT_EQ(floats(kRecords + 64, 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(floats(kRecords + 48, 4), (std::vector<float>{0, 0, 10, 1}));
  work_share_open();
}

// A record's character list of 3 million entries naming no character before the one that
// names a drawn one: each entry takes its read from the share, the last is still a candidate,
// and the judges of the measuring build find no work the takes do not pay for.
class HostileSweepObjectSearchList : public ObjectSearch {};

TEST_F(HostileSweepObjectSearchList, ALongCharacterListIsReadWithinItsTakes) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kLongChars = 0x00200000, kLongNames = 0x00100000;
  constexpr uint32_t kNone = 3000000;
  for (uint32_t k = 0; k < kNone; ++k) mem_write16(kLongChars + 2 * k, 0x7FFF);
  mem_write16(kLongChars + 2 * kNone, kOther);
  mem_write16(kLongChars + 2 * kNone + 2, 0xFFFF);
  mem_write64(kLongNames + 8 * kNone, kCandidateKey);
  mem_write32(kRecord + 4, kLongChars);
  mem_write32(kRecord + 8, kLongNames);
  work_share_open();
  {
    test::FrameJudged judged;
    search();
    EXPECT_EQ(judged.finding(), "");
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(tried_, (std::vector<std::vector<float>>{{-15, 0, 0}, {10, 0, 20}}));
  work_share_open();
}

// The searching bank's part table as a damaged bank names it (in the kernel's memory, through
// kseg0, across its end, at memory's last bytes), and part numbers past a valid table's count:
// the look-point part that is none skips its record, a candidate that is none is no candidate,
// and nothing outside the game's memory is written.
TEST_F(ObjectSearch, PartsOutsideTheTableOrTheGamesMemoryAreNotWritten) {
  for (const test::OutsideRecord& c : test::kOutsideRecords) {
    SCOPED_TRACE(c.what);
    mem_write32(kData + bank_table::kModelParts, c.at);
    mem_write16(c.at + model_parts::kPartCount, kTableParts);
    const std::vector<uint8_t> kernel = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();
    search();
    EXPECT_TRUE(test::kernel_memory() == kernel);
    EXPECT_EQ(unmapped_access_count(), unmapped);
    EXPECT_TRUE(tried_.empty());
    EXPECT_EQ(floats(kRecord + 48, 4), (std::vector<float>{0, 0, 10, 1}));
    mem_write16(c.at + model_parts::kPartCount, 0);
  }
  mem_write32(kData + bank_table::kModelParts, kTable);
  // A look-point part past the count: the record is skipped, the record after the count untouched.
  const GuestAddr past = model_parts::detail::record_address(kTable, kTableParts);
  put(past + model_part::kWorldPos, {7, 7, 7, 7});
  mem_write16(kRecord + 12, kTableParts);
  search();
  EXPECT_TRUE(tried_.empty());
  EXPECT_EQ(floats(past + model_part::kWorldPos, 4), (std::vector<float>{7, 7, 7, 7}));
  EXPECT_EQ(floats(kRecord + 48, 4), (std::vector<float>{0, 0, 10, 1}));
  // Own candidates past the count (one just past it, one past memory's end) are none: only the
  // character's candidate is tried.
  mem_write16(kRecord + 12, kLook);
  own({kTableParts, -2});
  search();
  EXPECT_EQ(tried_, (std::vector<std::vector<float>>{{10, 0, 20}}));
}

// 80 banks naming one list of 150,000 search records that each end early, at each of the ends
// a record may have (no look part, its part switched off, its owner not drawn, its candidate
// buffer outside memory, its base part missing): every record takes from the share whatever ends
// it, so the frame's searches end where the share is spent, and the judges of the measuring
// build find no work the takes do not pay for.
class HostileSweepObjectSearch : public test::GuestCallTest {};

TEST_F(HostileSweepObjectSearch, EightyBanksNamingOneListOfRecordsThatEndEarlyEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kRecords = 0x00400000, kParts = 0x01800000, kShared = 0x00300000, kSearch = 0x00301000;
  constexpr GuestAddr kEnds = 0x00302000;
  constexpr uint32_t kRecordCount = 150000, kPartCount = 1000, kFirstBank = 6, kBanks = 80;
  struct End {
    const char* what;
    uint16_t look_part;
    uint32_t part_flags;
    uint32_t owner_flags;
    GuestAddr buffer;
  };
  const End ends[] = {
      {"no look part", 0xFFFF, 0, character::kDrawn, kBuffer},
      {"the look part switched off", 1, model_part::kOffBit, character::kDrawn, kBuffer},
      {"the owner not drawn", 1, 0, 0, kBuffer},
      {"the candidate buffer outside memory", 1, 0, character::kDrawn, 0x03000000},
      {"the base part missing", 1, 0, character::kDrawn, kBuffer},
  };
  mem_write16(kParts + model_parts::kPartCount, kPartCount);
  mem_write32(kShared + bank_table::kModelParts, kParts);
  mem_write32(kShared + bank_table::kSearchObjects, kSearch);
  mem_write32(kSearch, kRecordCount);
  mem_write32(kSearch + 4, kRecords);
  mem_write32(kEnds, 0xFFFFFFFFu);
  mem_write16(character::record(0) + character::kShapeBank, 0xFFFF);  // no part table: no base part
  for (uint32_t b = kFirstBank; b < kFirstBank + kBanks; ++b) {
    mem_write32(bank_info_row(static_cast<int32_t>(b)) + kBankState, 1);
    All_table_TBL.set(b, kShared);
  }
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    for (uint32_t n = 0; n < kPartCount; ++n) mem_write32(model_parts::record(kParts, n) + model_part::kFlags, e.part_flags);
    mem_write32(character::record(0) + character::kCharFlags, e.owner_flags);
    for (uint32_t r = 0; r < kRecordCount; ++r) {
      const GuestAddr rec = kRecords + 80 * r;
      mem_write32(rec + 0, kEnds);
      mem_write32(rec + 4, kEnds);
      mem_write16(rec + 12, e.look_part == 0xFFFF ? 0xFFFF : static_cast<uint16_t>((r * 40503u) % kPartCount));
      mem_write16(rec + 14, 0);
      mem_write32(rec + 44, e.buffer);
    }
    work_share_open();
    test::FrameJudged judged;
    for (uint32_t b = kFirstBank; b < kFirstBank + kBanks; ++b) call_game_args(&ctx, asSearchObject, b);
    EXPECT_EQ(judged.finding(), "");
    EXPECT_TRUE(work_share_spent());
    std::printf("[ frame    ] 80 banks of 150,000 records, %s: %.3f s of the thread's time\n", e.what, judged.seconds());
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
