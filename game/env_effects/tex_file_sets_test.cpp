#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr int32_t kBank = 3;
constexpr GuestAddr kTable = 0x00400000, kHeader = 0x00401000, kSets = 0x00402000, kPageLists = 0x00403000;
constexpr GuestAddr kBufferLists = 0x00404000, kIds = 0x00405000, kSlots = 0x00406000, kPageNames = 0x00407000;
constexpr GuestAddr kObjects = 0x00408000, kList0 = 0x00409000, kList1 = 0x00409800, kLinked = 0x0040A000;
constexpr GuestAddr kBuffers = 0x00800000;

// A bank with texture-file sets, and the calls the sets make written as short words:
// "L<page>><slot>" a load, "W<handle>" a wait, "C<handle>" a cancel, "D<page>><slot>" a
// decompression (pages named by their word, buffers by their slot).
class TexFileSets : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_tex_file_reports_for_tests();
    TexFileSysInitStop = 0;
    page_set = 0;
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kTexFileSets, kHeader);
    mem_write32(kTable + bank_table::kObjectList1, kList1);
    mem_write32(kTable + bank_table::kObjectList0, kList0);
    mem_write32(kHeader + tex_file_header::kSets, kSets);
    mem_write32(kHeader + tex_file_header::kPages, kPageLists);
    mem_write32(kHeader + tex_file_header::kBuffers, kBufferLists);
    doubles.stub("FSLoad", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->a0(), kTexFilePathPrefix);
      log.push_back("L" + page_of(c->a1()) + ">" + slot_of(c->a2()));
      c->set_v0(static_cast<uint32_t>(full ? -1 : next_handle++));
    });
    doubles.stub("FSLoadEndWait", [this](Ctx* c, test::RecordedCall&) { log.push_back("W" + std::to_string(c->s32(kA0))); });
    doubles.stub("FSLoadCancelQue", [this](Ctx* c, test::RecordedCall&) { log.push_back("C" + std::to_string(c->s32(kA0))); });
    doubles.stub("tnSlideThawing", [this](Ctx* c, test::RecordedCall&) {
      log.push_back("D" + page_of(c->a0()) + ">" + slot_of(c->a1()));
    });
  }

  // Set i: ids, kind (0 file pages), current page, page count, buffer count.
  void add_set(uint32_t i, std::vector<int32_t> ids, int32_t kind, int32_t page, int32_t pages, int32_t buffers) {
    const GuestAddr e = kSets + tex_file_set::kBytes * i, id_list = kIds + 0x40 * i;
    for (size_t k = 0; k < ids.size(); ++k) mem_write32(id_list + 4 * k, static_cast<uint32_t>(ids[k]));
    mem_write32(id_list + 4 * ids.size(), 0xFFFFFFFFu);
    mem_write32(e + tex_file_set::kIds, id_list);
    mem_write32(e + tex_file_set::kKind, static_cast<uint32_t>(kind));
    mem_write32(e + tex_file_set::kPage, static_cast<uint32_t>(page));
    mem_write32(e + tex_file_set::kPageList, i);
    mem_write32(e + tex_file_set::kBufferList, i);
    mem_write32(e + tex_file_set::kBytes, 0);  // the array's end
    const GuestAddr pl = kPageLists + 8 * i, bl = kBufferLists + 8 * i;
    mem_write32(pl + tex_file_list::kCount, static_cast<uint32_t>(pages));
    mem_write32(pl + tex_file_list::kArray, kPageNames + 0x100 * i);
    for (int32_t q = 0; q < pages; ++q) mem_write32(kPageNames + 0x100 * i + 4 * q, 0x00100000 + 0x100 * i + q);
    mem_write32(bl + tex_file_list::kCount, static_cast<uint32_t>(buffers));
    mem_write32(bl + tex_file_list::kArray, slots_of(i));
    for (int32_t k = 0; k < buffers; ++k) {
      const GuestAddr s = slots_of(i) + tex_file_slot::kBytes * k;
      mem_write32(s + tex_file_slot::kHandle, 0xFFFFFFFFu);
      mem_write32(s + tex_file_slot::kBuffer, kBuffers + 0x10000 * i + 0x1000 * k);
      for (uint32_t w = 0; w < 4; ++w) mem_write32(s + tex_file_slot::kImageWords + 4 * w, 0xA0000000u + 0x100 * i + 16 * k + w);
    }
  }
  static GuestAddr slots_of(uint32_t i) { return kSlots + 0x200 * i; }
  static int32_t handle(uint32_t set, uint32_t slot) {
    return static_cast<int32_t>(mem_read32(slots_of(set) + tex_file_slot::kBytes * slot + tex_file_slot::kHandle));
  }
  static int32_t page(uint32_t set) { return static_cast<int32_t>(mem_read32(kSets + tex_file_set::kBytes * set + tex_file_set::kPage)); }
  static std::string page_of(uint32_t word) { return std::to_string(word & 0xFF); }
  static std::string slot_of(uint32_t buffer) { return std::to_string((buffer & 0xFFFF) / 0x1000); }

  // Object n of a list, textured with id; its image record at a place of its own.
  GuestAddr add_object(GuestAddr list, uint32_t n, int32_t id) {
    const GuestAddr o = kObjects + 0x100 * (list == kList1 ? 8 + n : n);
    mem_write32(list + 4 * n, o);
    mem_write32(list + 4 * (n + 1), 0);
    mem_write32(o + qel_ps2_object::kTexBufferParams, o + 0x20);
    mem_write32(o + 0x20, o + 0x40);  // the record's word 0: the image record
    mem_write32(o + 0x40 + tbuffer_image::kLinkedWordAddress, kLinked + 4 * (list == kList1 ? 8 + n : n));
    mem_write32(o + qel_ps2_object::kTextureId, static_cast<uint32_t>(id));
    return o + 0x40;
  }

  std::string run(GuestFn fn, int32_t a0, int32_t a1 = 0, int32_t a2 = 0) {
    log.clear();
    call_game_args(&ctx, fn, a0, a1, a2);
    EXPECT_EQ(ctx.sp(), kStackTop);
    std::string s;
    for (const std::string& w : log) s += (s.empty() ? "" : " ") + w;
    return s;
  }

  test::GameDoubles doubles;
  std::vector<std::string> log;
  int32_t next_handle = 1;
  bool full = false;
};

TEST_F(TexFileSets, InitLoadsTheCurrentPageAndTheOnesAheadByBufferCount) {
  add_set(0, {5}, 0, 0, 6, 1);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L0>0 W1");
  page_set = 0;
  add_set(0, {5}, 0, 0, 6, 2);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L0>0 W2 L1>1");
  EXPECT_EQ(page_set.get(), 1u);
  // A ring of four at page 0 loads pages 0, 1 and 2; page -1's slot (3) is left alone.
  add_set(0, {5}, 0, 0, 6, 4);
  mem_write32(slots_of(0) + 3 * tex_file_slot::kBytes, 77);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L0>0 W4 L1>1 L2>2");
  EXPECT_EQ(handle(0, 3), 77);
  // A ring larger than the page list loads the pages there are; in-memory pages decompress.
  add_set(0, {5}, 0, 1, 3, 5);
  add_set(1, {6}, 1, 2, 4, 1);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L1>1 W7 L0>0 L2>2 D2>0");
}

TEST_F(TexFileSets, DoubleBufferStepsUseThePageLoadedAheadAndTurnBack) {
  add_set(0, {5}, 0, 1, 4, 2);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L1>1 W1 L2>0");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W2 L3>1");  // page 2 was loaded ahead
  EXPECT_EQ(page(0), 2);
  EXPECT_EQ(page_set.get(), 1u);
  // Back: the other buffer holds page 3, so page 1 is loaded at once, then page 0 behind it.
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 1), "C3 L1>1 W4 L0>0");
  EXPECT_EQ(page(0), 1);
  EXPECT_EQ(page_set.get(), 0u);
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 1), "W5");  // page 0 loaded behind; nothing before it
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 1), "");    // no page before the first
  EXPECT_EQ(page(0), 0);
  // Stepping forward twice from page 0 with page_set 0: the page is loaded at once first.
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "L1>1 W6 L2>0");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W7 L3>1");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W8");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "");  // the last page
}

TEST_F(TexFileSets, TwoDoubleBuffersShareTheLoadDirection) {
  add_set(0, {5}, 0, 2, 4, 2);
  add_set(1, {6}, 0, 0, 4, 2);
  run(TexFileSetInit, kBank);  // set 0: L2 W L3, set 1: L0 W L1, page_set 1
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 1), "C2 L1>1 W5 L0>0");  // page_set 0 now
  // Set 1's page 1 is loaded ahead already, but page_set says otherwise: loaded again.
  EXPECT_EQ(run(TexFileSetNext, kBank, 6, 0), "C4 L1>1 W7 L2>0");
}

TEST_F(TexFileSets, RingStepsLoadThePageThatEntersTheWindow) {
  add_set(0, {5}, 0, 1, 5, 3);
  EXPECT_EQ(run(TexFileSetInit, kBank), "L1>1 W1 L0>0 L2>2");
  // Page 3 enters the window 1..3 in page 0's slot, whose load is still queued.
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W3 C2 L3>0");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W4 L4>1");  // window 2..4
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "W5");       // page 5 does not exist
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 1), "W-1 L2>2");  // page 3 was waited for already
  EXPECT_EQ(page(0), 3);
}

TEST_F(TexFileSets, PageRequestsMoveTheSetAndOutOfRangeChangesNothing) {
  add_set(0, {5}, 0, 0, 6, 3);
  const GuestAddr image = add_object(kList0, 0, 5);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 6), "");
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, -1), "");
  EXPECT_EQ(run(TexFileSetPage, kBank, 9, 2), "");  // no set lists id 9
  EXPECT_EQ(page(0), 0);
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), 0u);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 4), "L4>1 W1 L3>0 L5>2");
  EXPECT_EQ(page(0), 4);
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers + 0x1000);
  add_set(0, {5}, 0, 0, 6, 2);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 5), "L5>1 W4");  // no page after the last; page_set 1 still
  EXPECT_EQ(page_set.get(), 1u);
}

TEST_F(TexFileSets, ShowingAPageWritesTheFirstObjectOfItsIdOnly) {
  add_set(0, {5, 8}, 1, 0, 3, 2);
  const GuestAddr first = add_object(kList0, 0, 5);
  const GuestAddr in_list1 = add_object(kList1, 0, 8);
  const GuestAddr also8 = add_object(kList0, 1, 8);
  EXPECT_EQ(run(TexFileSetNext, kBank, 8, 0), "D1>1");
  const GuestAddr slot = slots_of(0) + tex_file_slot::kBytes;
  EXPECT_EQ(mem_read32(in_list1 + tbuffer_image::kImage), kBuffers + 0x1000);
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(mem_read32(in_list1 + tbuffer_image::kWords + 4 * k), mem_read32(slot + tex_file_slot::kImageWords + 4 * k));
  EXPECT_EQ(mem_read32(kLinked + 4 * 8), mem_read32(slot + tex_file_slot::kLinkedWord));
  EXPECT_EQ(mem_read32(also8 + tbuffer_image::kImage), 0u);  // the +28 list's match ends the search
  EXPECT_EQ(mem_read32(first + tbuffer_image::kImage), 0u);  // another id of the same set
}

TEST_F(TexFileSets, AFullLoaderQueueLeavesTheSlotWithoutALoad) {
  add_set(0, {5}, 0, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  full = true;
  EXPECT_EQ(run(TexFileSetInit, kBank), "L0>0 W-1");
  EXPECT_EQ(handle(0, 0), -1);
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);
}

TEST_F(TexFileSets, TheStopFlagSkipsOneInitOfABankWithSets) {
  add_set(0, {5}, 0, 1, 4, 2);
  add_set(1, {6}, 0, 3, 6, 4);
  for (uint32_t k = 0; k < 4; ++k) mem_write32(slots_of(1) + tex_file_slot::kBytes * k, 40 + k);
  for (uint32_t k = 0; k < 2; ++k) mem_write32(slots_of(0) + tex_file_slot::kBytes * k, 50 + k);
  TexFileSysInitStop = 1;
  All_table_TBL.set(7, 0x00480000);  // a bank without sets keeps the flag
  EXPECT_EQ(run(TexFileSetInit, 7), "");
  EXPECT_EQ(TexFileSysInitStop.get(), 1u);
  EXPECT_EQ(run(TexFileSetInit, kBank), "");
  EXPECT_EQ(TexFileSysInitStop.get(), 0u);
  EXPECT_EQ(page_set.get(), 1u);
  EXPECT_EQ(handle(0, 0), -1);  // pages 1 and 2 of the double buffer
  EXPECT_EQ(handle(0, 1), -1);
  // The ring of four at page 3: pages 2, 3, 4, 5 from max(0, 3 - 1).
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(handle(1, k), -1) << k;
}

TEST_F(TexFileSets, TriggerActionsPassTheirOperands) {
  test::GameDoubles calls;
  calls.stub("TexFileSetNext").stub("TexFileSetPage").stub("ssTrigGetVariable", 12);
  call_game_args(&ctx, tnTrigTexFileSetNext, 5, 0xFFFFFFFFu, kBank);
  call_game_args(&ctx, tnTrigTexFileSetPage, 5, 0, 2, 0x10007, kBank);
  call_game_args(&ctx, tnTrigTexFileSetPage, 5, 1, 2, 9, kBank);
  EXPECT_EQ(calls.args_of("TexFileSetNext", 3), (std::vector<test::Words>{{3, 5, 0xFFFFFFFFu}}));
  EXPECT_EQ(calls.args_of("ssTrigGetVariable", 3), (std::vector<test::Words>{{7, 2, 3}}));
  EXPECT_EQ(calls.args_of("TexFileSetPage", 3), (std::vector<test::Words>{{3, 5, 12}, {3, 5, 9}}));
}

TEST_F(TexFileSets, HostileSetDataIsRefusedWithoutAStep) {
  add_set(0, {5}, 0, 0, 3, 0);  // no buffers: nothing to divide by
  add_set(1, {6}, 0, 0, 3, -2);
  EXPECT_EQ(run(TexFileSetInit, kBank), "");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "");
  EXPECT_EQ(run(TexFileSetPage, kBank, 6, 1), "");
  // An id list and a set array that run to the end of guest memory.
  add_set(0, {5}, 0, 0, 3, 1);
  const GuestAddr last = kGuestRamBytes - 8;
  mem_write32(last, 1);
  mem_write32(last + 4, 2);
  mem_write32(kSets + tex_file_set::kIds, last);
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "");
  mem_write32(kHeader + tex_file_header::kSets, kGuestRamBytes - tex_file_set::kBytes);
  mem_write32(kGuestRamBytes - tex_file_set::kBytes, kIds + 0x40);  // ids without 5
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "");
  // An image record outside guest memory is not written.
  mem_write32(kHeader + tex_file_header::kSets, kSets);
  mem_write32(kSets + tex_file_set::kIds, kIds);
  mem_write32(kList1, kObjects);
  mem_write32(kList1 + 4, 0);
  mem_write32(kObjects + qel_ps2_object::kTextureId, 5);
  mem_write32(kObjects + qel_ps2_object::kTexBufferParams, kObjects + 0x20);
  mem_write32(kObjects + 0x20, 0x40000000);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "L1>0 W1");
}

// The set array, an id list and an object list are walked to their end, however long: a set,
// an id or an object after 70,000 others is found.
TEST_F(TexFileSets, LongListsAreWalkedToTheirEnd) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kLong = 0x00A00000, kOther = 0x00409F00;
  add_set(0, {5}, 1, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  mem_write32(kOther, 1);
  mem_write32(kOther + 4, 0xFFFFFFFFu);
  // The set array: 70,000 sets of another id, then set 0.
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(kLong + tex_file_set::kBytes * i + tex_file_set::kIds, kOther);
  for (uint32_t w = 0; w <= tex_file_set::kBytes; w += 4)
    mem_write32(kLong + tex_file_set::kBytes * kMany + w, mem_read32(kSets + w));
  mem_write32(kHeader + tex_file_header::kSets, kLong);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "D1>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);
  mem_write32(kHeader + tex_file_header::kSets, kSets);

  // Set 0's id list: 70,000 other ids, then 5.
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(kLong + 4 * k, 1);
  mem_write32(kLong + 4 * kMany, 5);
  mem_write32(kLong + 4 * kMany + 4, 0xFFFFFFFFu);
  mem_write32(kSets + tex_file_set::kIds, kLong);
  mem_write32(image + tbuffer_image::kImage, 0);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 2), "D2>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);

  // The +28 object list: 70,000 objects of another id, then the one of id 5.
  const GuestAddr other = 0x00B00000;
  mem_write32(other + qel_ps2_object::kTextureId, 9);
  const GuestAddr objects = 0x01000000;
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(objects + 4 * k, other);
  mem_write32(objects + 4 * kMany, mem_read32(kList1));
  mem_write32(objects + 4 * kMany + 4, 0);
  mem_write32(kTable + bank_table::kObjectList1, objects);
  mem_write32(image + tbuffer_image::kImage, 0);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 0), "D0>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);
}

// 70,000 sets that all name one id list of 70,000 other ids, then the set of the id: the shared
// list is read once, so the set is found within a share that holds that list's words once. A
// share that runs out before the set does nothing.
TEST_F(TexFileSets, SetsNamingOneIdListReadItOnceAndEndWithinTheShare) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kLong = 0x00A00000, kOther = 0x00C00000;
  add_set(0, {5}, 1, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(kOther + 4 * k, 1);
  mem_write32(kOther + 4 * kMany, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(kLong + tex_file_set::kBytes * i + tex_file_set::kIds, kOther);
  for (uint32_t w = 0; w <= tex_file_set::kBytes; w += 4)
    mem_write32(kLong + tex_file_set::kBytes * kMany + w, mem_read32(kSets + w));
  mem_write32(kHeader + tex_file_header::kSets, kLong);
  work_share_open(2'000'000);  // the sets and the shared list once, not 70,000 times
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "D1>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);
  EXPECT_FALSE(work_share_spent());

  mem_write32(image + tbuffer_image::kImage, 0);
  work_share_open(100'000);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 2), "");
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), 0u);
}

// The texture's search takes each object's cost from the share, an object at the cost of a
// record of its own that the caches miss (20 ns and more): 100,000 objects of another id before
// the one of the set's id are more than 2 ms of work, so a share of 1 ms ends the search among
// them, the texture unchanged, and a whole share reaches the object and shows the page.
TEST_F(TexFileSets, TheTexturesSearchTakesEachObjectsCostAndEndsWhereTheShareDoes) {
  constexpr uint32_t kMany = 100000;
  add_set(0, {5}, 1, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  const GuestAddr other = 0x00B00000, objects = 0x01000000;
  mem_write32(other + qel_ps2_object::kTextureId, 9);
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(objects + 4 * k, other);
  mem_write32(objects + 4 * kMany, mem_read32(kList1));
  mem_write32(objects + 4 * kMany + 4, 0);
  mem_write32(kTable + bank_table::kObjectList1, objects);
  for (const uint64_t share : {uint64_t{1'000'000}, kWorkShareUnits}) {
    SCOPED_TRACE(share);
    const bool whole = share == kWorkShareUnits;
    mem_write32(image + tbuffer_image::kImage, 0);
    work_share_open(share);
    EXPECT_EQ(run(TexFileSetPage, kBank, 5, whole ? 2 : 1), whole ? "D2>0" : "D1>0");
    EXPECT_EQ(work_share_spent(), !whole);
    work_share_open();
    EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), whole ? kBuffers : 0u);
  }
}

// 70,000 sets without buffers before a set whose page is shown, or, in the stop form, whose
// load is forgotten: each set's record and lists read takes from the share, so a share that
// holds the sets' words but not their records ends the init among them and the last set is
// left as it was; a share that holds them all reaches it.
TEST_F(TexFileSets, InitTakesEachSetsRecordFromTheShareAndEndsWhereTheShareDoes) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kLong = 0x00A00000;
  struct Case {
    bool stop;
    uint64_t share;
  } cases[] = {{false, 1'000'000}, {false, kWorkShareUnits}, {true, 1'000'000}, {true, kWorkShareUnits}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.stop ? "stop form, share " : "share ") << c.share);
    add_set(0, {5}, c.stop ? 0 : 1, 0, 3, 1);  // the stop form forgets the loads of file pages
    const GuestAddr image = add_object(kList1, 0, 5);
    for (uint32_t i = 0; i < kMany; ++i) {
      for (uint32_t w = 0; w < tex_file_set::kBytes; w += 4) mem_write32(kLong + tex_file_set::kBytes * i + w, mem_read32(kSets + w));
      mem_write32(kLong + tex_file_set::kBytes * i + tex_file_set::kBufferList, 1);  // list 1: no buffers
    }
    for (uint32_t w = 0; w <= tex_file_set::kBytes; w += 4)
      mem_write32(kLong + tex_file_set::kBytes * kMany + w, mem_read32(kSets + w));
    mem_write32(kHeader + tex_file_header::kSets, kLong);
    mem_write32(image + tbuffer_image::kImage, 0);
    mem_write32(slots_of(0) + tex_file_slot::kHandle, 7);
    TexFileSysInitStop = c.stop ? 1 : 0;
    const bool whole = c.share == kWorkShareUnits;
    work_share_open(c.share);
    EXPECT_EQ(run(TexFileSetInit, kBank), !c.stop && whole ? "D0>0" : "");
    EXPECT_EQ(work_share_spent(), !whole);
    work_share_open();
    EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), !c.stop && whole ? kBuffers : 0u);
    EXPECT_EQ(handle(0, 0), c.stop && whole ? -1 : 7);
  }
}

// A ring of 20,000 buffers over 20,000 pages loads the 10,000 pages of its window ahead, each
// taking its cost from the share: a share that cannot hold them all ends the loads ahead where
// it is spent, a whole one loads them all.
TEST_F(TexFileSets, ALargeRingsLoadsAheadTakeTheirCostFromTheShare) {
  constexpr int32_t kRing = 20000;
  constexpr GuestAddr kPageWords = 0x00C00000, kRingSlots = 0x00D00000;
  const auto loads = [](const std::string& calls) {
    size_t n = 0;
    for (size_t at = calls.find('L'); at != std::string::npos; at = calls.find('L', at + 1)) ++n;
    return n;
  };
  for (const uint64_t share : {uint64_t{500'000}, kWorkShareUnits}) {
    SCOPED_TRACE(share);
    add_set(0, {5}, 0, 0, 3, 4);
    mem_write32(kPageLists + tex_file_list::kCount, kRing);
    mem_write32(kPageLists + tex_file_list::kArray, kPageWords);
    mem_write32(kBufferLists + tex_file_list::kCount, kRing);
    mem_write32(kBufferLists + tex_file_list::kArray, kRingSlots);
    work_share_open(share);
    const size_t made = loads(run(TexFileSetInit, kBank));
    const bool whole = share == kWorkShareUnits;
    EXPECT_EQ(work_share_spent(), !whole);
    work_share_open();
    if (whole) EXPECT_EQ(made, 1u + kRing / 2);  // the page shown, then pages 1 to 10,000
    else EXPECT_LT(made, 1u + kRing / 2 / 2);
  }
}

// A ring's window is walked over the pages the set has, in 64 bits: a window ending at the
// largest page number stepped past it and wrapped for ever, a huge ring walked a billion
// pages it does not have.
TEST_F(TexFileSets, ARingWindowIsWalkedOverThePagesThereAre) {
  add_set(0, {5}, 0, 0x7FFFFFFD, 3, 4);  // window 0x7FFFFFFC .. 0x7FFFFFFF
  EXPECT_EQ(run(TexFileSetInit, kBank).find(" L"), std::string::npos);
  add_set(0, {5}, 0, 1, 3, 3);
  mem_write32(kBufferLists + tex_file_list::kCount, 0x7FFFFFFF);  // a ring of 2^31 - 1 buffers
  EXPECT_EQ(run(TexFileSetInit, kBank), "L1>1 W2 L0>0 L2>2");
  TexFileSysInitStop = 1;
  add_set(0, {5}, 0, 0x7FFFFFFD, 3, 4);
  EXPECT_EQ(run(TexFileSetInit, kBank), "");
  add_set(0, {5}, 0, 1, 3, 3);
  mem_write32(kBufferLists + tex_file_list::kCount, 0x7FFFFFFF);
  for (uint32_t k : {0u, 2u}) mem_write32(slots_of(0) + tex_file_slot::kBytes * k + tex_file_slot::kHandle, 7);
  TexFileSysInitStop = 1;
  EXPECT_EQ(run(TexFileSetInit, kBank), "");
  EXPECT_EQ(handle(0, 0), -1);
  EXPECT_EQ(handle(0, 2), -1);
}

// A set whose buffer list has no array is left alone; an image record without a linked
// word's address gets its page but writes no linked word (they were written at guest 0 on).
TEST_F(TexFileSets, NullSlotArraysAndLinkedWordsAreNotFollowed) {
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
  add_set(0, {5}, 0, 0, 3, 2);
  mem_write32(kBufferLists + tex_file_list::kArray, 0);
  EXPECT_EQ(run(TexFileSetInit, kBank), "");
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "");
  add_set(0, {5}, 1, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  mem_write32(image + tbuffer_image::kLinkedWordAddress, 0);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 2), "D2>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
}

// A slot array in the kernel's low memory (or in a mirror of it) holds no slots: the pages of
// those slots are neither loaded nor forgotten, and nothing is written there.
TEST_F(TexFileSets, SlotsOutsideTheGamesMemoryAreNotWritten) {
  for (const GuestAddr slots : {0x00000C80u, 0x000FFF00u, 0x300FF000u}) {
    SCOPED_TRACE(slots);
    for (const uint32_t stop : {0u, 1u}) {
      add_set(0, {5}, 0, 0, 6, 4);
      mem_write32(kBufferLists + tex_file_list::kArray, slots);
      for (uint32_t k = 0; k < 4; ++k) mem_write32(slots + tex_file_slot::kBytes * k, 0x11111111u);
      TexFileSysInitStop = stop;
      EXPECT_EQ(run(TexFileSetInit, kBank), "");
      for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(mem_read32(slots + tex_file_slot::kBytes * k), 0x11111111u) << std::hex << slots << " " << k;
    }
  }
}

// An image record or a linked word's address in the kernel's low memory is not written; a set
// array there holds no sets, so a page request finds none to move.
TEST_F(TexFileSets, ImagesLinkedWordsAndSetsOutsideTheGamesMemoryAreNotWritten) {
  for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x5A5A5A5A);
  add_set(0, {5}, 1, 0, 3, 1);
  const GuestAddr image = add_object(kList1, 0, 5);
  mem_write32(image + tbuffer_image::kLinkedWordAddress, 0x00000010);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 1), "D1>0");
  EXPECT_EQ(mem_read32(image + tbuffer_image::kImage), kBuffers);  // the image gets its page
  mem_write32(kObjects + 0x100 * 8 + 0x20, 0x00000100);               // the image record itself
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 2), "D2>0");
  mem_write32(kHeader + tex_file_header::kSets, 0x00000080);
  for (uint32_t a = 0x80; a < 0x80 + 2 * tex_file_set::kBytes; a += 4) mem_write32(a, kIds);
  EXPECT_EQ(run(TexFileSetPage, kBank, 5, 0), "");
  EXPECT_EQ(run(TexFileSetNext, kBank, 5, 0), "");
  for (uint32_t a = 0; a < 0x200; a += 4) {
    const bool set_word = a >= 0x80 && a < 0x80 + 2 * tex_file_set::kBytes;
    EXPECT_EQ(mem_read32(a), set_word ? kIds : 0x5A5A5A5Au) << a;
  }
}

// A ring of 2^31 - 1 buffers over as many pages whose slot array ends three slots before the end
// of RAM: the walks over its window visit the slots there are (loading pages 0 and 2 around
// page 1, or forgetting their handles), not two billion pages without a slot.
TEST_F(TexFileSets, ARingWindowVisitsOnlyTheSlotsThatLieInMemory) {
  const GuestAddr slots = kGuestRamBytes - 3 * tex_file_slot::kBytes;
  for (const uint32_t stop : {0u, 1u}) {
    SCOPED_TRACE(stop);
    add_set(0, {5}, 0, 1, 3, 3);
    mem_write32(kPageLists + tex_file_list::kCount, 0x7FFFFFFF);
    mem_write32(kBufferLists + tex_file_list::kCount, 0x7FFFFFFF);
    mem_write32(kBufferLists + tex_file_list::kArray, slots);
    for (uint32_t k = 0; k < 3; ++k) {
      mem_write32(slots + tex_file_slot::kBytes * k + tex_file_slot::kHandle, 40 + k);
      mem_write32(slots + tex_file_slot::kBytes * k + tex_file_slot::kBuffer, kBuffers + 0x1000 * k);
    }
    TexFileSysInitStop = stop;
    const uint64_t before = guest_access_count();
    EXPECT_EQ(run(TexFileSetInit, kBank), stop ? "" : "L1>1 W1 L0>0 L2>2");
    EXPECT_LT(guest_access_count() - before, 100000u);
    if (stop)
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read32(slots + tex_file_slot::kBytes * k), 0xFFFFFFFFu) << k;
  }
}


// A bank data table in the kernel's memory or past the end of memory holds no sets: nothing is
// loaded or paged, and nothing read there.
TEST_F(TexFileSets, ADataTableOutsideTheGamesMemoryHoldsNoSets) {
  add_set(0, {5}, 0, 0, 6, 2);
  for (const GuestAddr table : {GuestAddr{0x1000}, kGuestRamBytes - 8}) {
    SCOPED_TRACE(table);
    if (table < kGameMemoryBase)  // a copy of the bank's table words where the kernel's memory is
      for (uint32_t k = 0; k < bank_table::kBytes; k += 4) mem_write32(table + k, mem_read32(kTable + k));
    All_table_TBL.set(kBank, table);
    reset_unmapped_count_for_tests();
    EXPECT_EQ(run(TexFileSetInit, kBank), "");
    EXPECT_EQ(run(TexFileSetPage, kBank, 5, 3), "");
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  All_table_TBL.set(kBank, kTable);
}

}  // namespace
}  // namespace gm3::game
