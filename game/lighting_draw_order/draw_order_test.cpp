#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/heap.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kEntries = 0x00500000;
constexpr GuestAddr kScratch = 0x00510000;

// ---- The merge sort ---------------------------------------------------------------------------

class SortAlphaObjectsTest : public test::GuestCallTest {
 protected:
  // Entries {srcIdx = i, id = 100 + i, keys[i]}; returns the srcIdx order after the sort.
  std::vector<int> sort(const std::vector<float>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const GuestAddr e = kEntries + cam2obj::kBytes * static_cast<uint32_t>(i);
      mem_write32(e + cam2obj::kSrcIdx, static_cast<uint32_t>(i));
      mem_write32(e + cam2obj::kId, static_cast<uint32_t>(100 + i));
      mem_write_f32(e + cam2obj::kDistSq, keys[i]);
    }
    pCam2objBuff = kScratch;
    call_game_args(&ctx, SortAlphaObjects, static_cast<uint32_t>(keys.size()), kEntries);
    std::vector<int> order;
    for (size_t k = 0; k < keys.size(); ++k) {
      const GuestAddr e = kEntries + cam2obj::kBytes * static_cast<uint32_t>(k);
      const int src = static_cast<int>(mem_read32(e + cam2obj::kSrcIdx));
      EXPECT_EQ(mem_read32(e + cam2obj::kId), static_cast<uint32_t>(100 + src)) << "entries move whole";
      order.push_back(src);
    }
    return order;
  }
};

TEST_F(SortAlphaObjectsTest, HandWorkedKeyTables) {
  struct Case {
    std::vector<float> keys;
    std::string out;  // list order A, B, C, ...
  };
  const Case cases[] = {
      {{5, 1, 9, 1}, "CADB"}, {{3, 3, 3}, "CBA"}, {{7}, "A"}, {{1, 2, 3, 4, 5}, "EDCBA"}, {{}, ""}, {{2, 8}, "BA"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (int i : sort(c.keys)) got += static_cast<char>('A' + i);
    EXPECT_EQ(got, c.out);
  }
}

// The order is a stable sort by decreasing key of the input read backwards, for any length.
TEST_F(SortAlphaObjectsTest, MatchesAStableSortOfTheReversedInput) {
  uint32_t seed = 12345;
  for (int n : {2, 3, 7, 16, 33, 100, 499}) {
    std::vector<float> keys(static_cast<size_t>(n));
    for (float& k : keys) {
      seed = seed * 1103515245u + 12345u;
      k = static_cast<float>((seed >> 16) % 8);  // many ties
    }
    std::vector<int> want(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) want[static_cast<size_t>(i)] = n - 1 - i;
    std::stable_sort(want.begin(), want.end(),
                     [&](int a, int b) { return keys[static_cast<size_t>(a)] > keys[static_cast<size_t>(b)]; });
    EXPECT_EQ(sort(keys), want) << n << " entries";
  }
}

// The sort takes its whole cost from the frame's work share before it begins: a share one unit
// short of it leaves the list as it was, and the share that holds it sorts it.
TEST_F(SortAlphaObjectsTest, ASortTheShareCannotGiveWholeLeavesTheListAsItWas) {
  std::vector<float> keys(100);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<float>(i % 13);
  std::vector<int> listed(keys.size());
  for (size_t i = 0; i < listed.size(); ++i) listed[i] = static_cast<int>(i);
  const std::vector<int> sorted = sort(keys);
  ASSERT_NE(sorted, listed);
  uint64_t cost = 0;
  for (uint64_t share = 1;; share *= 2) {  // the least share that sorts the list, by halving
    work_share_open(share);
    if (sort(keys) == sorted) {
      uint64_t lo = share / 2, hi = share;
      while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        work_share_open(mid);
        (sort(keys) == sorted ? hi : lo) = mid;
      }
      cost = hi;
      break;
    }
  }
  work_share_open(cost - 1);
  EXPECT_EQ(sort(keys), listed);
  EXPECT_TRUE(work_share_spent());
  work_share_open(cost);
  EXPECT_EQ(sort(keys), sorted);
  EXPECT_EQ(work_share_left(), 0u);
  // Far more than a frame's objects: a hundred entries cost a few tens of microseconds.
  EXPECT_LT(cost, 100000u);
  work_share_reset_for_tests();
}

// A list that holds the scratch list's pointer (hostile data) has a low word sorted over it by
// its first merge; the later merges write no scratch entries into the kernel's memory.
TEST_F(SortAlphaObjectsTest, AScratchPointerSortedOverIsCheckedAtEachMerge) {
  const GuestAddr list = pCam2objBuff.addr();
  constexpr GuestAddr kLow = 0x000001C0;
  const uint32_t words[4][3] = {{kScratch, 0, 0x3F800000}, {kLow, 0, 0x40000000}, {7, 7, 0x40400000}, {8, 8, 0x40800000}};
  for (uint32_t e = 0; e < 4; ++e)
    for (uint32_t w = 0; w < 3; ++w) mem_write32(list + cam2obj::kBytes * e + 4 * w, words[e][w]);
  for (uint32_t a = kLow; a < kLow + 48; a += 4) mem_write32(a, 0xA5A5A5A5);
  call_game_args(&ctx, SortAlphaObjects, 4u, list);
  for (uint32_t a = kLow; a < kLow + 48; a += 4) EXPECT_EQ(mem_read32(a), 0xA5A5A5A5u) << std::hex << a;
}

// ---- The bank sorts ---------------------------------------------------------------------------

constexpr uint32_t kBank = 12;
constexpr GuestAddr kTable = 0x00400000;
constexpr GuestAddr kList = 0x00401000;
constexpr GuestAddr kParts = 0x00800000;
constexpr GuestAddr kObjects = 0x00440000;  // object i at + 0x100 i, its GAobject at + 0x80
constexpr GuestAddr kOut = 0x00470000;
constexpr uint32_t kPartCount = 8;

GuestAddr object(uint32_t i) { return kObjects + 0x100 * i; }
GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
void set_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}

class BankSort : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_draw_order_reports_for_tests();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kObjectList1, kList);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, kPartCount);
    set_vec(kCameraPos, 0, 0, 0, 1);
  }
  // Objects on parts 0, 1, 2, ... whose parts stand at x = xs[i] (squared distance x * x).
  void objects(const std::vector<float>& xs) {
    for (uint32_t i = 0; i < xs.size(); ++i) {
      mem_write32(kList + 4 * i, object(i));
      mem_write32(object(i) + qel_object::kDrawRecord, object(i) + 0x80);
      mem_write32(object(i) + qel_object::kPartIndex, i);
      set_vec(part(i) + model_part::kWorldPos, xs[i], 0, 0, 1);
    }
    mem_write32(kList + 4 * static_cast<uint32_t>(xs.size()), 0);
  }
  void sort(GuestFn fn, uint32_t count) { call_game_args(&ctx, fn, kBank, count, kOut); }
  // The out row up to its 0, as object numbers.
  std::vector<int> out() {
    std::vector<int> got;
    for (uint32_t k = 0; k < 600; ++k) {
      const uint32_t w = mem_read32(kOut + 4 * k);
      if (w == 0) break;
      got.push_back(static_cast<int>((w - kObjects) / 0x100));
    }
    return got;
  }

  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(BankSort, BothSortsOrderFarToNearAndEndTheRow) {
  for (GuestFn fn : {objSort, objSortWithBlurIdx}) {
    objects({1, 3, -5, 2});
    mem_write32(kOut + 16, 0xDEADBEEF);
    sort(fn, 5);
    EXPECT_EQ(out(), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(mem_read32(kOut + 16), 0u);
    EXPECT_EQ(pCam2objSort.get(), 0u);
    EXPECT_EQ(pCam2objBuff.get(), 0u);
  }
}

TEST_F(BankSort, CountOneStillTakesAndGivesBackBothLists) {
  objects({4});
  mem_write32(kOut, 0xDEADBEEF);
  sort(objSort, 1);
  EXPECT_EQ(mem_read32(kOut), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_QelAlloc", "_QelAlloc", "_QelFree", "_QelFree"}));
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3),
            (std::vector<test::Words>{{kHeapJunc, 12, 16}, {kHeapJunc, 12, 16}}));
  EXPECT_EQ(doubles.args_of("_QelFree", 2),
            (std::vector<test::Words>{{kHeapJunc, pCam2objBuff.addr()}, {kHeapJunc, pCam2objSort.addr()}}));
  EXPECT_EQ(pCam2objSort.get(), 0u);
  EXPECT_EQ(pCam2objBuff.get(), 0u);
}

TEST_F(BankSort, AnEmptyListWritesItsZeroAndAllocatesNothing) {
  objects({});
  mem_write32(kOut, 0xDEADBEEF);
  sort(objSortWithBlurIdx, 3);
  EXPECT_EQ(mem_read32(kOut), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

// Bit 2 of the part word: the plain sort measures from the GAobject point placed by the part's
// matrix; the blur sort always from the part position.
TEST_F(BankSort, BitTwoMeasuresTheObjectPointThroughThePartMatrix) {
  objects({2, 0});
  set_vec(part(1) + model_part::kWorldPos, 0, 0, 0, 1);
  mem_write32(part(1) + model_part::kFlags, kPartSortByObjectPoint);
  set_vec(object(1) + 0x80 + ga_object::kCentre, 1, 0, 0, 1);
  const GuestAddr m = part(1) + model_part::kWorldMatrix;
  set_vec(m, 1, 0, 0, 0);
  set_vec(m + 16, 0, 1, 0, 0);
  set_vec(m + 32, 0, 0, 1, 0);
  set_vec(m + 48, 0, 0, 10, 1);
  sort(objSort, 3);
  EXPECT_EQ(out(), (std::vector<int>{1, 0})) << "distSq 101 against 4";
  sort(objSortWithBlurIdx, 3);
  EXPECT_EQ(out(), (std::vector<int>{0, 1})) << "distSq 4 against 0";
}

TEST_F(BankSort, AShortListOrAnOverlongCountStopsAtTheZeroWordAndLogs) {
  test::LogCapture log;
  objects({1, 5, 3});
  sort(objSort, 9);
  EXPECT_EQ(out(), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(mem_read32(kOut + 12), 0u);
  EXPECT_EQ(log.count("count disagree"), 1);

  // A count above a row's 500 words: at most 499 objects and their 0.
  std::vector<float> many(520);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i);
  mem_write16(kParts + model_parts::kPartCount, 600);
  objects(many);
  sort(objSort, 521);
  EXPECT_EQ(out().size(), 499u);
  EXPECT_EQ(out().front(), 498);
  EXPECT_EQ(mem_read32(kOut + 4 * 499), 0u);
}

TEST_F(BankSort, APartOutsideThePartTableMeasuresFromPartZero) {
  test::LogCapture log;
  objects({3, 1, 2});
  mem_write32(object(2) + qel_object::kPartIndex, kPartCount);  // part 0 at x 3: ties object 0
  sort(objSort, 4);
  EXPECT_EQ(out(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(log.count("outside its bank's part table"), 1);
}

TEST_F(BankSort, NoHeapRoomWritesTheListInListOrder) {
  test::LogCapture log;
  heap.fail_request(1);
  objects({1, 3, 2});
  sort(objSort, 4);
  EXPECT_EQ(out(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mem_read32(kOut + 12), 0u);
  EXPECT_EQ(pCam2objSort.get(), 0u);
  EXPECT_EQ(log.count("no heap room"), 1);
}

// ---- Part-blur positions ------------------------------------------------------------------------

constexpr GuestAddr kRecords = 0x00490000;  // record j at + 0x200 j
GuestAddr record(uint32_t j) { return kRecords + 0x200 * j; }
GuestAddr slot(uint32_t j) { return part_blur_row(1, kBank) + 4 * j; }

class BlurSort : public BankSort {
 protected:
  // m records in slots 0.. naming the objects srcs[j].
  void records(const std::vector<int32_t>& srcs) {
    NumPartBlurObj.set(part_blur_count_index(1, kBank), static_cast<uint8_t>(srcs.size()));
    for (uint32_t j = 0; j < srcs.size(); ++j) {
      mem_write32(slot(j), record(j));
      mem_write32(record(j) + blur_draw_obj::kObjIndex, static_cast<uint32_t>(srcs[j]));
      mem_write32(record(j) + blur_draw_obj::kDrawIndex, 0xEEEE);
    }
  }
  std::vector<uint32_t> aft(uint32_t n) {
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < n; ++i) got.push_back(aftSortALLpartBlurObj.get(i));
    return got;
  }
};

TEST_F(BlurSort, RecordsInObjectOrderAreAllMatchedAtTheirSortedPositions) {
  objects({1, 9, 4, 7, 2});  // sorted: 1, 3, 2, 4, 0
  records({1, 3});
  sort(objSortWithBlurIdx, 6);
  EXPECT_EQ(out(), (std::vector<int>{1, 3, 2, 4, 0}));
  EXPECT_EQ(mem_read32(record(0) + blur_draw_obj::kDrawIndex), 0u);
  EXPECT_EQ(mem_read32(record(1) + blur_draw_obj::kDrawIndex), 1u);
  EXPECT_EQ(aft(3), (std::vector<uint32_t>{record(0), record(1), 0}));
  EXPECT_EQ(mem_read32(slot(0)), record(0));
  EXPECT_EQ(mem_read32(slot(1)), record(1));
}

// The search stops at the first record whose object comes later in the list: the record for
// object 1 behind the record for object 3 is never reached.
TEST_F(BlurSort, ARecordBehindAHigherObjectIndexStaysUnmatched) {
  objects({1, 9, 4, 7, 2});  // object 1 sorted before object 3
  records({3, 1});
  aftSortALLpartBlurObj.set(1, 0x1234);
  sort(objSortWithBlurIdx, 6);
  EXPECT_EQ(mem_read32(record(1) + blur_draw_obj::kDrawIndex), 0xEEEEu);
  EXPECT_EQ(mem_read32(record(0) + blur_draw_obj::kDrawIndex), 1u);
  EXPECT_EQ(aft(3), (std::vector<uint32_t>{record(0), 0x1234, 0}));
  EXPECT_EQ(mem_read32(slot(0)), record(0));
  EXPECT_EQ(mem_read32(slot(1)), record(1));
}

TEST_F(BlurSort, EmptySlotsAreSteppedOverAndMoreThanFortySevenRecordsAreCut) {
  test::LogCapture log;
  objects({1, 9, 4});  // sorted: 1, 2, 0
  std::vector<int32_t> srcs(48, 100);
  srcs[2] = 1;
  srcs[5] = 2;
  records(srcs);
  for (uint32_t j : {0u, 1u, 3u, 4u}) mem_write32(slot(j), 0);
  const GuestAddr past = aftSortALLpartBlurObj.addr(part_blur::kRowWords);
  mem_write32(past, 0x5555);
  sort(objSortWithBlurIdx, 4);
  EXPECT_EQ(mem_read32(record(2) + blur_draw_obj::kDrawIndex), 0u);
  EXPECT_EQ(mem_read32(record(5) + blur_draw_obj::kDrawIndex), 1u);
  EXPECT_EQ(aft(2), (std::vector<uint32_t>{record(2), record(5)}));
  EXPECT_EQ(aftSortALLpartBlurObj.get(47), 0u);
  EXPECT_EQ(mem_read32(past), 0x5555u);
  EXPECT_EQ(mem_read32(slot(0)), 0u);
  EXPECT_EQ(mem_read32(slot(47)), record(47));
  EXPECT_EQ(log.count("more part-blur records"), 1);
}

// The match is bounded work that runs whole whatever the share gives: a spent share (the sort
// then left undone, here already in order) matches as a full one does. It takes a unit cost
// for each slot of each object's search and one for meeting its record, over the sort's take:
// what it takes beyond the plain sort of the same objects.
TEST_F(BlurSort, TheMatchRunsWholeInASpentShareAndTakesForEachSlotOfEachSearch) {
  objects({9, 7, 4, 2, 1});  // sorted in list order
  auto matched = [&] {
    records({0, 2, 4});
    sort(objSortWithBlurIdx, 6);
    std::vector<uint32_t> got = aft(4);
    for (uint32_t j = 0; j < 3; ++j) got.push_back(mem_read32(record(j) + blur_draw_obj::kDrawIndex));
    return got;
  };
  const std::vector<uint32_t> want = {record(0), record(1), record(2), 0, 0, 2, 4};
  EXPECT_EQ(matched(), want);
  work_share_open(0);
  EXPECT_EQ(matched(), want);
  EXPECT_TRUE(work_share_spent());

  struct Case {
    uint32_t objects, slots;
  };
  uint64_t unit = 0;
  for (const Case c : {Case{5, 2}, Case{2, 0}, Case{8, 47}}) {
    objects(std::vector<float>(c.objects, 1.0f));
    records(std::vector<int32_t>(c.slots, 100));
    auto taken = [&](GuestFn fn) {
      work_share_open();
      sort(fn, c.objects + 1);
      return kWorkShareUnits - work_share_left();
    };
    const uint64_t match = taken(objSortWithBlurIdx) - taken(objSort), steps = uint64_t{c.objects} * (c.slots + 1);
    if (unit == 0) unit = match / steps;
    EXPECT_GT(unit, 0u);
    EXPECT_EQ(match, steps * unit) << c.objects << " objects, " << c.slots << " slots";
  }
}

// ---- The character order ------------------------------------------------------------------------

constexpr GuestAddr kCharTables = 0x00600000;  // bank b's data table at + 0x100 b
constexpr GuestAddr kCharParts = 0x00700000;   // bank b's part table at + 0x2000 b
constexpr GuestAddr kMonsterHpDispCharID = 0x019401B8;

class CharacterSortTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_draw_order_reports_for_tests();
    for (uint32_t i = 0; i < character::kCount; ++i) {
      mem_write16(character::record(i) + character::kShapeBank, 0xFFFF);
      CharacterSortBuff.set(i, 0x77);
    }
    doubles.stub("CameraMatrix2CameraPos", [](Ctx* c, test::RecordedCall&) { set_vec(c->a0(), 0, 0, 0, 1); });
    doubles.stub("SortAlphaObjects", [](Ctx* c, test::RecordedCall&) { game::SortAlphaObjects(c); });
  }
  // Character i in the picture on bank 20 + i, its Bip01 part at x (squared distance x * x).
  void character_at(uint32_t i, float x, uint32_t flags = character::kInPlay | character::kDrawn) {
    const uint32_t bank = 20 + i;
    const GuestAddr table = kCharTables + 0x100 * bank, parts = kCharParts + 0x2000 * bank;
    mem_write16(character::record(i) + character::kShapeBank, static_cast<uint16_t>(bank));
    mem_write32(character::record(i) + character::kCharFlags, flags);
    All_table_TBL.set(bank, table);
    mem_write32(table + bank_table::kModelParts, parts);
    mem_write16(parts + model_parts::kPartCount, 2);
    const GuestAddr q = model_parts::record(parts, 1);
    mem_write64(q + model_part::kNameKey, kCharacterReferenceKey);
    set_vec(q + model_part::kRefPoint, 0, 0, 0, 1);
    const GuestAddr m = q + model_part::kBufferedL2W;
    set_vec(m, 1, 0, 0, 0);
    set_vec(m + 16, 0, 1, 0, 0);
    set_vec(m + 32, 0, 0, 1, 0);
    set_vec(m + 48, x, 0, 0, 1);
  }
  std::vector<int> order() {
    call_game(&ctx, CharacterSort);
    std::vector<int> got;
    for (uint32_t k = 0; k <= character::kCount; ++k) {
      const int16_t v = static_cast<int16_t>(mem_read16(CharacterSortBuff.addr() + 2 * k));
      got.push_back(v);
      if (v == -1) break;
    }
    return got;
  }

  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(CharacterSortTest, FarthestFirstEqualDistancesInReverseIndexOrder) {
  character_at(2, 2);
  character_at(5, 4);
  character_at(9, -3);
  EXPECT_EQ(order(), (std::vector<int>{5, 9, 2, -1}));
  EXPECT_EQ(CharacterSortBuff.get(4), 0x77) << "slots after the -1 keep their contents";

  character_at(2, 1, character::kInPlay);  // in play but taken out of the picture
  character_at(5, 1);
  mem_write32(character::record(5) + character::kCharFlags, 0);
  character_at(9, 1);
  mem_write16(character::record(9) + character::kShapeBank, 0xFFFE);
  character_at(3, 6);
  character_at(7, -6);
  EXPECT_EQ(order(), (std::vector<int>{7, 3, -1}));
  EXPECT_EQ(pCam2objSort.get(), 0u);
  EXPECT_EQ(pCam2objBuff.get(), 0u);
}

TEST_F(CharacterSortTest, OneCharacterIsListedWithoutASort) {
  character_at(4, 2);
  EXPECT_EQ(order(), (std::vector<int>{4, -1}));
  EXPECT_TRUE(doubles.calls_of("SortAlphaObjects").empty());
  EXPECT_EQ(doubles.names().front(), "_QelAlloc");
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3).front(), (test::Words{kHeapJunc, 420, 16}));
}

TEST_F(CharacterSortTest, AllThirtyFiveTakeTheAlignmentBytesForTheirEnd) {
  mem_write32(kMonsterHpDispCharID, 0xCAFEBABE);
  for (uint32_t i = 0; i < character::kCount; ++i) character_at(i, static_cast<float>(i));
  const std::vector<int> got = order();
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got.front(), 34);
  EXPECT_EQ(got[34], 0);
  EXPECT_EQ(mem_read16(CharacterSortBuff.addr() + 70), 0xFFFFu);
  EXPECT_EQ(mem_read32(kMonsterHpDispCharID), 0xCAFEBABEu);
}

TEST_F(CharacterSortTest, AModelWithoutItsReferencePartIsDrawnAsNearest) {
  test::LogCapture log;
  character_at(1, 0.5f);
  character_at(6, 3);
  mem_write64(model_parts::record(kCharParts + 0x2000 * 26, 1) + model_part::kNameKey, 1);
  EXPECT_EQ(order(), (std::vector<int>{1, 6, -1}));
  EXPECT_EQ(log.count("no reference part"), 1);
}

TEST_F(CharacterSortTest, NoHeapRoomListsTheCharactersInIndexOrder) {
  test::LogCapture log;
  heap.fail_request(0);
  character_at(1, 1);
  character_at(6, 3);
  EXPECT_EQ(order(), (std::vector<int>{1, 6, -1}));
  EXPECT_EQ(log.count("no heap room"), 1);
}

}  // namespace
}  // namespace gm3::game
