#include <chrono>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/hang_alarm.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace pbo = part_blur_object;
namespace bdo = blur_draw_obj;

constexpr uint32_t kBank = 7;
constexpr GuestAddr kTable = 0x00400000;
constexpr GuestAddr kList0 = 0x00401000, kList1 = 0x00402000;
constexpr GuestAddr kColours = 0x00403000;
constexpr GuestAddr kParts = 0x00410000;
constexpr GuestAddr kObjects = 0x00500000;  // object i at + 0x400 i: record, GAobject, block, packet
constexpr uint16_t kPart = 3, kOtherPart = 5;

GuestAddr obj(uint32_t i) { return kObjects + 0x400 * i; }
GuestAddr ga(uint32_t i) { return obj(i) + 0x40; }
GuestAddr block(uint32_t i) { return obj(i) + 0x100; }
GuestAddr packet(uint32_t i) { return obj(i) + 0x200; }
GuestAddr matrices(uint32_t i) { return obj(i) + 0x300; }
GuestAddr max_slot(uint32_t i) { return part_blur_max_row(kBank) + 4 * i; }
GuestAddr row_entry(uint32_t l, uint32_t i) { return part_blur_row(l, kBank) + 4 * i; }
uint8_t count(uint32_t l) { return NumPartBlurObj.get(part_blur_count_index(l, kBank)); }
GuestAddr part_matrix(uint16_t p) { return model_parts::record(kParts, p) + model_part::kScaledL2V; }
void set_translation(GuestAddr m, float x) {
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) mem_write_f32(m + 16 * r + 4 * c, r == c ? 1.0f : 0.0f);
  mem_write_f32(m + 48, x);
}

class PartBlur : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_part_blur_reports_for_tests();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kObjectList0, kList0);
    mem_write32(kTable + bank_table::kObjectList1, kList1);
    mem_write32(kTable + bank_table::kPartColours, kColours);
    pModelPartsHeader.set(kBank, kParts);
    mem_write32(kList0, 0);
    mem_write32(kList1, 0);
    doubles.stub("gaSetupDrawCtrlData");
  }
  // Object i on part p, appended to draw list l.
  void object(uint32_t l, uint32_t i, uint32_t p) {
    const GuestAddr list = l == 0 ? kList0 : kList1;
    uint32_t n = 0;
    while (mem_read32(list + 4 * n) != 0) ++n;
    mem_write32(list + 4 * n, obj(i));
    mem_write32(list + 4 * (n + 1), 0);
    mem_write32(obj(i) + qel_ps2_object::kDrawRecord, ga(i));
    mem_write32(obj(i) + qel_ps2_object::kDrawCtrlParams, block(i));
    mem_write32(obj(i) + qel_object::kPartIndex, p);
    mem_write32(obj(i) + qel_ps2_object::kDrawCtrlPacket, packet(i));
    for (uint32_t k = 0; k < 30; ++k) mem_write32(block(i) + 4 * k, 100 * i + k);
    mem_write32(ga(i) + ga_object::kAmbient, 0xC0C0);
    mem_write32(ga(i) + ga_object::kMatrix, matrices(i));
    mem_write32(ga(i) + ga_object::kParams, matrices(i) + 64);
  }
  void start(uint16_t p, uint32_t len, uint32_t mode, uint32_t rate = 0) {
    call_game_args(&ctx, ssPartMotionBlurStart, p, len, kBank, mode, rate);
  }
  void end(uint32_t p) { call_game_args(&ctx, ssPartMotionBlurEnd, p, kBank); }
  std::vector<uint32_t> row(uint32_t l) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i <= count(l); ++i) out.push_back(mem_read32(row_entry(l, i)));
    return out;
  }
  // The object indexes of a row's live entries.
  std::vector<int> row_indexes(uint32_t l) {
    std::vector<int> out;
    for (uint32_t i = 0; i < count(l); ++i) out.push_back(static_cast<int>(mem_read32(mem_read32(row_entry(l, i)) + bdo::kObjIndex)));
    return out;
  }

  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

// ---- Records, start and end ---------------------------------------------------------------------

TEST_F(PartBlur, StartBuildsOneDrawObjectPerObjectOfThePartAcrossBothLists) {
  object(0, 0, kOtherPart);
  object(0, 1, kPart);
  object(1, 2, kPart);
  object(1, 3, kPart);
  start(kPart, 2, 0);
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3),
            (std::vector<test::Words>{{kHeapJunc, 3 * 320, 64}, {kHeapJunc, 3 * 3 * 320, 64}, {kHeapJunc, 256, 64}}));
  const GuestAddr o = mem_read32(max_slot(0));
  ASSERT_NE(o, 0u);
  EXPECT_EQ(mem_read32(max_slot(1)), 0u);
  EXPECT_EQ(mem_read16(o + pbo::kPartNo), kPart);
  EXPECT_EQ(mem_read8(o + pbo::kTrailLen), 2);
  EXPECT_EQ(mem_read8(o + pbo::kTrailHead), 0);
  EXPECT_EQ(mem_read8(o + pbo::kNumDrawObjs), 3);
  EXPECT_EQ(mem_read32(o + pbo::kPartColor), kColours + 16 * kPart);
  EXPECT_EQ(row_indexes(0), (std::vector<int>{1}));
  EXPECT_EQ(row_indexes(1), (std::vector<int>{0, 1}));
  EXPECT_EQ(mem_read32(row_entry(0, 1)), 0u);
  EXPECT_EQ(mem_read32(row_entry(1, 2)), 0u);
  const GuestAddr objs = mem_read32(o + pbo::kDrawObjs);
  const GuestAddr d2 = objs + 2 * bdo::kBytes;
  EXPECT_EQ(mem_read32(d2 + bdo::kObject), obj(3));
  EXPECT_EQ(mem_read32(d2 + bdo::kOwner), o);
  EXPECT_EQ(mem_read32(d2 + bdo::kTrail), mem_read32(objs + bdo::kTrail) + 2 * 3 * 320);
  EXPECT_EQ(mem_read32(d2 + 12), 1u);
  EXPECT_EQ(mem_read32(d2 + 32), 1u);
  EXPECT_EQ(mem_read32(d2 + 16), 304u) << "the rest of the object's block";
  // Trail mode leaves the objects alone and builds only the draw objects' packets.
  EXPECT_EQ(mem_read32(ga(1) + ga_object::kAmbient), 0xC0C0u);
  EXPECT_EQ(mem_read32(block(1) + 12), 103u);
  const auto setups = doubles.args_of("gaSetupDrawCtrlData", 2);
  ASSERT_EQ(setups.size(), 3u);
  EXPECT_EQ(setups[2][0], d2 + bdo::kDrawCtrlPacket);
  EXPECT_EQ(setups[2][1], 300u);

  // A second start of the part changes nothing.
  doubles.clear_calls();
  start(kPart, 7, 1);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(PartBlur, RowsStaySortedAndEndingPacksThem) {
  object(0, 0, kOtherPart);
  object(0, 1, kPart);
  object(0, 2, kOtherPart);
  start(kPart, 1, 0);
  start(kOtherPart, 1, 0);  // lower and higher indexes around the first blur's entry
  EXPECT_EQ(row_indexes(0), (std::vector<int>{0, 1, 2}));
  const GuestAddr first = mem_read32(max_slot(0)), second = mem_read32(max_slot(1));

  end(0xFFFF);
  EXPECT_EQ(row_indexes(0), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(doubles.calls_of("_QelFree").empty());

  const GuestAddr snapshots = mem_read32(mem_read32(first + pbo::kDrawObjs) + bdo::kTrail);
  const GuestAddr objs = mem_read32(first + pbo::kDrawObjs);
  end(kPart);
  EXPECT_EQ(mem_read32(max_slot(0)), second);
  EXPECT_EQ(mem_read32(max_slot(1)), 0u);
  EXPECT_EQ(row_indexes(0), (std::vector<int>{0, 2}));
  EXPECT_EQ(mem_read32(row_entry(0, 2)), 0u);
  std::vector<uint64_t> freed;
  for (const auto& call : doubles.calls_of("_QelFree")) freed.push_back(call.extra[0]);
  EXPECT_EQ(freed, (std::vector<uint64_t>{snapshots, objs, first}));

  call_game_args(&ctx, ssPartMotionBlurAllEnd, kBank);
  EXPECT_EQ(mem_read32(max_slot(0)), 0u);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(mem_read32(row_entry(0, 0)), 0u);
  EXPECT_EQ(doubles.calls_of("_QelFree").size(), 6u);
}

TEST_F(PartBlur, OneFrameModeHandsTheObjectsOverAndEndingGivesThemBack) {
  object(0, 0, kPart);
  object(1, 1, kPart);
  set_translation(part_matrix(kPart), 5);
  start(kPart, 4, 1, 75);
  const GuestAddr o = mem_read32(max_slot(0));
  EXPECT_EQ(mem_read8(o + pbo::kTrailHead), 4);
  EXPECT_EQ(mem_read_f32(o + pbo::kAlphaRate), 75.0f);
  EXPECT_EQ(mem_read_f32(o + pbo::kPrevMatrix + 48), 5.0f);
  EXPECT_EQ(mem_read32(ga(0) + ga_object::kAmbient), o + pbo::kBlurColor);
  EXPECT_EQ(mem_read32(block(1) + 12), 1u);
  EXPECT_EQ(mem_read32(block(1) + 32), 1u);
  // Only the last object's block, as it was, is kept.
  EXPECT_EQ(mem_read32(o + pbo::kSavedDrawCtrl + 12), 103u);
  EXPECT_EQ(mem_read32(o + pbo::kSavedDrawCtrl + 16), 104u);
  const auto setups = doubles.args_of("gaSetupDrawCtrlData", 1);
  EXPECT_EQ(setups.size(), 4u);
  EXPECT_EQ(setups[0][0], packet(0));

  doubles.clear_calls();
  end(kPart);
  EXPECT_EQ(mem_read32(ga(0) + ga_object::kAmbient), kColours + 16 * kPart);
  EXPECT_EQ(mem_read32(block(0) + 12), 103u) << "both objects get the saved block";
  EXPECT_EQ(mem_read32(block(0) + 32), 108u);
  EXPECT_EQ(doubles.args_of("gaSetupDrawCtrlData", 1), (std::vector<test::Words>{{packet(0)}, {packet(1)}}));
  EXPECT_EQ(doubles.names().back(), "_QelFree");
}

// A one-frame blur over objects without a draw record or draw-control block hands over and
// gives back what they have, and writes nothing at the low addresses a null record names.
TEST_F(PartBlur, OneFrameObjectsWithoutRecordsAreNotFollowed) {
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
  object(0, 0, kPart);
  object(1, 1, kPart);
  mem_write32(obj(0) + qel_ps2_object::kDrawRecord, 0);
  mem_write32(obj(1) + qel_ps2_object::kDrawCtrlParams, 0);
  start(kPart, 4, 1, 75);
  EXPECT_EQ(mem_read32(ga(1) + ga_object::kAmbient), mem_read32(max_slot(0)) + pbo::kBlurColor);
  EXPECT_EQ(mem_read32(block(0) + 12), 1u);
  end(kPart);
  EXPECT_EQ(mem_read32(ga(1) + ga_object::kAmbient), kColours + 16 * kPart);
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
}

// Ending a one-frame blur gives every object back whatever the frame's share holds (an object
// left with the blur's draw control would keep drawing as the blur), and in a full share each
// object's give-back takes its cost, by either ending.
TEST_F(PartBlur, EndingGivesEveryObjectBackInAnySharePayingForEach) {
  constexpr uint64_t kObjectUnits = 800;  // an object's give-back (part_blur.cpp)
  constexpr uint32_t kObjectsBlurred = 5;
  for (const bool all : {false, true}) {
    for (const bool spent : {false, true}) {
      SCOPED_TRACE(testing::Message() << (all ? "AllEnd" : "End") << (spent ? ", a spent share" : ", a full share"));
      for (uint32_t i = 0; i < kObjectsBlurred; ++i) object(0, i, kPart);
      work_share_open();
      start(kPart, 4, 1, 75);
      ASSERT_NE(mem_read32(max_slot(0)), 0u);
      doubles.clear_calls();
      work_share_open(spent ? 0 : kWorkShareUnits);
      const uint64_t before = work_share_left();
      if (all) {
        call_game_args(&ctx, ssPartMotionBlurAllEnd, kBank);
      } else {
        end(kPart);
      }
      if (!spent) {
        EXPECT_GE(before - work_share_left(), kObjectsBlurred * kObjectUnits);
      }
      EXPECT_EQ(doubles.calls_of("gaSetupDrawCtrlData").size(), kObjectsBlurred);
      for (uint32_t i = 0; i < kObjectsBlurred; ++i) {
        EXPECT_EQ(mem_read32(ga(i) + ga_object::kAmbient), kColours + 16 * kPart) << i;
        EXPECT_EQ(mem_read32(block(i) + 12), 100u * (kObjectsBlurred - 1) + 3) << i;  // the last object's block as it was
      }
      EXPECT_EQ(mem_read32(max_slot(0)), 0u);
      mem_write32(kList0, 0);
      mem_write32(kList1, 0);
    }
  }
}

TEST_F(PartBlur, APartWithoutObjectsTakesOnlyItsRecord) {
  object(0, 0, kOtherPart);
  start(kPart, 3, 0);
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3), (std::vector<test::Words>{{kHeapJunc, 256, 64}}));
  const GuestAddr o = mem_read32(max_slot(0));
  EXPECT_EQ(mem_read32(o + pbo::kDrawObjs), 0u);
  EXPECT_EQ(count(0), 0);
  call_game(&ctx, ssPartMotionBlurUpdate);  // bank 7 not drawn: nothing
  end(kPart);
  std::vector<uint64_t> freed;
  for (const auto& call : doubles.calls_of("_QelFree")) freed.push_back(call.extra[0]);
  EXPECT_EQ(freed, (std::vector<uint64_t>{0, 0, o}));
}

// A damaged object whose draw-control block is the next object's record: the one-frame start's
// blend and test words land on that object's part number, making it the blurred part's while
// the start runs. The blur holds the objects that were the part's when they were counted, as
// many as its BlurDrawObj array was allocated for, and nothing is written past that array.
TEST_F(PartBlur, AnObjectMadeThePartsWhileTheBlurStartsIsNotAddedPastItsArray) {
  constexpr uint16_t kBlurred = 1;  // the blend word's value
  object(0, 0, kBlurred);
  object(0, 1, kOtherPart);
  mem_write32(obj(0) + qel_ps2_object::kDrawCtrlParams, obj(1));
  start(kBlurred, 2, pbo::kOneFrame);
  EXPECT_EQ(mem_read32(obj(1) + qel_object::kPartIndex), kBlurred);  // the damage took place
  const GuestAddr o = mem_read32(max_slot(0));
  ASSERT_NE(o, 0u);
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3)[0][1], bdo::kBytes);  // one BlurDrawObj
  EXPECT_EQ(mem_read8(o + pbo::kNumDrawObjs), 1);
  EXPECT_EQ(row_indexes(0), (std::vector<int>{0}));
  EXPECT_EQ(mem_read32(row_entry(0, 1)), 0u);
}

TEST_F(PartBlur, RefusedStartsLeaveNoTrace) {
  test::LogCapture log;
  object(0, 0, kPart);
  heap.fail_request(1);
  start(kPart, 3, 0);
  EXPECT_EQ(mem_read32(max_slot(0)), 0u);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(doubles.calls_of("_QelFree").size(), 3u);
  EXPECT_EQ(log.count("no heap room"), 1);

  // A 16th blur of a bank is refused.
  for (uint32_t s = 0; s < 15; ++s) mem_write32(max_slot(s), 0x00600000 + 0x100 * s);
  mem_write32(max_slot(15), 0);
  doubles.clear_calls();
  start(kPart, 3, 0);
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
  EXPECT_EQ(mem_read32(max_slot(15)), 0u);
  EXPECT_EQ(log.count("no room for another blur"), 1);
}

TEST_F(PartBlur, ATrailOf255IsKeptAt254) {
  object(0, 0, kPart);
  start(kPart, 255, 0);
  const GuestAddr o = mem_read32(max_slot(0));
  EXPECT_EQ(mem_read8(o + pbo::kTrailLen), 254);
  EXPECT_EQ(doubles.args_of("_QelAlloc", 2)[1][1], 255u * 320u);
  for (int k = 0; k < 300; ++k) call_game_args(&ctx, ssPartMotionBlurPush_Back, o);
  call_game_args(&ctx, ssGetNumBlurDrawObj, o);
  EXPECT_EQ(ctx.v0(), 254u);
}

TEST_F(PartBlur, GlobalInitEmptiesTheRowsAndTheAmbientChangeState) {
  for (uint32_t b : {0u, 85u}) {
    mem_write32(part_blur_max_row(b), 1);
    mem_write32(part_blur_row(1, b), 1);
    mem_write32(part_blur_row(1, b) + 4, 9);
    NumPartBlurObj.set(part_blur_count_index(1, b), 4);
  }
  for (uint32_t k = 0; k < 84; ++k) mem_write8(kCharAmbChangeFlag + k, 0xEE);
  CharAmbChangeColor.set(2, 7);
  call_game(&ctx, ssPartMotionBlurGlobalInit);
  for (uint32_t b : {0u, 85u}) {
    EXPECT_EQ(mem_read32(part_blur_max_row(b)), 0u);
    EXPECT_EQ(mem_read32(part_blur_row(1, b)), 0u);
    EXPECT_EQ(mem_read32(part_blur_row(1, b) + 4), 9u) << "only first words";
    EXPECT_EQ(NumPartBlurObj.get(part_blur_count_index(1, b)), 0);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    const GuestAddr r = kCharAmbChangeFlag + ambient_change::kBytes * i;
    for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(mem_read8(r + k), 0) << i << " " << k;
    EXPECT_EQ(mem_read32(r + 24), 0xEEEEEEEEu);
  }
  EXPECT_EQ(CharAmbChangeColor.get(2), 0u);
}

// ---- The per-frame update -------------------------------------------------------------------------

// A blur record of its own with no objects: the ring and the colours only.
GuestAddr bare_blur(GuestAddr o, uint8_t len, float w, uint8_t mode = 0) {
  mem_write8(o + pbo::kTrailLen, len);
  mem_write8(o + pbo::kBlurMode, mode);
  mem_write8(o + pbo::kTrailHead, 0);
  mem_write8(o + pbo::kTrailTail, 0);
  mem_write32(o + pbo::kPartColor, o + 0x100);
  mem_write_f32(o + 0x100, 0.5f);
  mem_write_f32(o + 0x10C, w);
  return o;
}

TEST_F(PartBlur, TrailAlphaFallsAsTheRingFills) {
  struct Case {
    uint8_t len;
    float w;
    std::vector<float> alphas;
  };
  const Case cases[] = {
      {3, 100, {68, 36, 4, 4, 4}},
      {1, 128, {64, 64}},
      {1, -200, {-255}},
      {0, 50, {7, 7}},  // no snapshots: the colour is left alone
  };
  for (const Case& c : cases) {
    const GuestAddr o = bare_blur(0x00700000 + 0x400 * c.len, c.len, c.w);
    mem_write_f32(o + pbo::kBlurAlpha, 7);
    for (float want : c.alphas) {
      call_game_args(&ctx, ssPartMotionBlurPush_Back, o);
      call_game_args(&ctx, ssPartMotionBlurUpdateAlpha, o);
      EXPECT_EQ(mem_read_f32(o + pbo::kBlurAlpha), want) << int(c.len) << " " << c.w;
    }
  }
}

TEST_F(PartBlur, OneFrameAlphaFollowsTheRate) {
  for (auto [rate, want] : std::vector<std::pair<float, float>>{{50, 0}, {100, 128}, {75, 64}}) {
    const GuestAddr o = bare_blur(0x00700000, 4, 128, 1);
    mem_write_f32(o + pbo::kAlphaRate, rate);
    call_game_args(&ctx, tiOneFrameMotionBlurUpdate, kBank, o);
    EXPECT_EQ(mem_read_f32(o + pbo::kBlurAlpha), want) << rate;
  }
}

TEST_F(PartBlur, OneFrameSnapshotsSpreadFromThePreviousPoseAndTrailSnapshotsCopyTheCurrentOne) {
  object(0, 0, kPart);
  set_translation(part_matrix(kPart), 0);
  start(kPart, 4, 1, 100);
  const GuestAddr o = mem_read32(max_slot(0));
  const GuestAddr e = mem_read32(o + pbo::kDrawObjs);
  set_translation(part_matrix(kPart), 8);
  call_game_args(&ctx, tiOneFrameMotionBlurUpdate, kBank, o);
  const GuestAddr trail = mem_read32(e + bdo::kTrail);
  for (uint32_t k = 0; k < 4; ++k) {
    const GuestAddr s = trail + 320 * k;
    EXPECT_EQ(mem_read_f32(s + blur_trail_entry::kMatrix0 + 48), 2.0f * static_cast<float>(k)) << k;
    EXPECT_EQ(mem_read_f32(s + blur_trail_entry::kMatrix1 + 48), 2.0f * static_cast<float>(k)) << k;
    EXPECT_EQ(mem_read32(s + qel_ps2_object::kDrawRecord), s + 32);
    EXPECT_EQ(mem_read32(s + qel_ps2_object::kDrawCtrlParams), e);
    EXPECT_EQ(mem_read32(s + qel_ps2_object::kDrawCtrlPacket), e + 128);
    EXPECT_EQ(mem_read32(s + 32 + ga_object::kMatrix), s + 192);
    EXPECT_EQ(mem_read32(s + 32 + ga_object::kAmbient), o + pbo::kBlurColor) << "the object's own word, handed over";
  }
  EXPECT_EQ(mem_read_f32(o + pbo::kPrevMatrix + 48), 8.0f);

  // A trail snapshot copies the draw record's own matrices and points at the blur colour.
  end(kPart);
  start(kPart, 2, 0);
  const GuestAddr t = mem_read32(max_slot(0));
  set_translation(matrices(0), 3);
  call_game_args(&ctx, ssPartMotionBlurPush_Back, t);
  const GuestAddr s = mem_read32(mem_read32(t + pbo::kDrawObjs) + bdo::kTrail);
  EXPECT_EQ(mem_read_f32(s + blur_trail_entry::kMatrix0 + 48), 3.0f);
  EXPECT_EQ(mem_read32(s + 32 + ga_object::kAmbient), t + pbo::kBlurColor);
  EXPECT_EQ(mem_read8(t + pbo::kTrailHead), 1);
}

// Snapshots of a draw object whose trail or object is gone are not taken: nothing is written
// from guest address 0 on.
TEST_F(PartBlur, SnapshotsWithoutATrailOrObjectAreNotTaken) {
  object(0, 0, kPart);
  for (uint32_t mode : {1u, 0u}) {
    start(kPart, 4, mode, 100);
    const GuestAddr o = mem_read32(max_slot(0));
    const GuestAddr e = mem_read32(o + pbo::kDrawObjs);
    for (uint32_t a = 0; a < 0x800; a += 4) mem_write32(a, 0x5A5A5A5A);
    for (const uint32_t field : {bdo::kTrail, bdo::kObject}) {
      const uint32_t kept = mem_read32(e + field);
      mem_write32(e + field, 0);
      if (mode == 1) call_game_args(&ctx, tiOneFrameMotionBlurUpdate, kBank, o);
      else call_game_args(&ctx, ssPartMotionBlurPush_Back, o);
      mem_write32(e + field, kept);
    }
    for (uint32_t a = 0; a < 0x800; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << mode << " " << a;
    end(kPart);
  }
}

// A draw object whose object record lies in the kernel's memory or past the end of memory has
// no draw record: no snapshot is taken from it (it is passed over and said once), and nothing is
// read there.
TEST_F(PartBlur, AnObjectOutsideTheGamesMemoryHasNoDrawRecord) {
  object(0, 0, kPart);
  constexpr GuestAddr kLow = 0x300;
  for (const GuestAddr q : {kLow, kGuestRamBytes}) {
    for (uint32_t mode : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << q << " mode " << mode);
      reset_part_blur_reports_for_tests();
      start(kPart, 4, mode, 100);
      const GuestAddr o = mem_read32(max_slot(0));
      const GuestAddr e = mem_read32(o + pbo::kDrawObjs);
      mem_write32(kLow + qel_ps2_object::kDrawRecord, ga(0));  // a copy of the object where the kernel's memory is
      mem_write32(e + bdo::kObject, q);
      test::LogCapture log;
      reset_unmapped_count_for_tests();
      if (mode == 1) call_game_args(&ctx, tiOneFrameMotionBlurUpdate, kBank, o);
      else call_game_args(&ctx, ssPartMotionBlurPush_Back, o);
      EXPECT_EQ(log.count("without its object, draw record or trail is passed over"), 1) << log.text();
      EXPECT_EQ(unmapped_access_count(), 0u);
      mem_write32(e + bdo::kObject, obj(0));
      end(kPart);
    }
  }
}

// A blur record, draw-object array, trail or heap block that lies outside the game's memory
// is none: nothing is written in the kernel's low memory, and a bank past the tables gets no
// blur.
TEST_F(PartBlur, RecordsOutsideTheGamesMemoryAreNone) {
  // Low memory holds words that, read as records, point back into it.
  constexpr uint32_t kLow = 0x1000, kFill = 0x00000340;
  auto fill_low = [] { for (uint32_t a = 0; a < kLow; a += 4) mem_write32(a, kFill); };
  auto low_kept = [] {
    for (uint32_t a = 0; a < kLow; a += 4)
      if (mem_read32(a) != kFill) return false;
    return true;
  };
  object(0, 0, kPart);
  object(1, 1, kPart);

  // A start whose heap gives a block in low memory is refused like a full heap.
  uint32_t n = 0, refused = 0;
  doubles.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) { c->set_v0(++n == refused ? 0x40 : 0x00700000 + 0x10000 * n); });
  for (refused = 1; refused <= 3; ++refused) {
    fill_low();
    n = 0;
    start(kPart, 4, refused == 2 ? 1 : 0, 50);
    EXPECT_EQ(mem_read32(max_slot(0)), 0u) << refused;
    EXPECT_EQ(count(0), 0) << refused;
    EXPECT_TRUE(low_kept()) << refused;
  }
  // A bank past the tables has no row to hold a blur.
  doubles.clear_calls();
  for (const uint32_t bank : {part_blur::kBanks, 0x00100000u, 0xFFFFFFFFu}) {
    call_game_args(&ctx, ssPartMotionBlurStart, kPart, 4, bank, 0, 0);
    EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty()) << bank;
  }

  // Per-frame steps and insertion over records in low memory, or past the end of RAM.
  test::HeapDouble fresh{doubles};
  start(kPart, 4, 0);
  const GuestAddr o = mem_read32(max_slot(0));
  ASSERT_NE(o, 0u);
  const GuestAddr e = mem_read32(o + pbo::kDrawObjs);
  struct Case {
    const char* what;
    GuestAddr blur;
    uint32_t field;  // of the draw object (or of the blur, for kDrawObjs), set to `value`
    GuestAddr value;
  };
  const Case cases[] = {
      {"blur in low memory", 0x80, 0, 0},
      {"blur past the end of RAM", 0x01FFFFC0, 0, 0},
      {"draw objects in low memory", o, 0x1000 + pbo::kDrawObjs, 0x100},
      {"trail in low memory", o, bdo::kTrail, 0x200},
      {"trail ending past RAM", o, bdo::kTrail, 0x01FFFF00},
  };
  for (const Case& c : cases) {
    const GuestAddr at = c.field >= 0x1000 ? o + (c.field - 0x1000) : e + c.field;
    const uint32_t kept = mem_read32(at);
    if (c.blur == o) mem_write32(at, c.value);
    fill_low();
    call_game_args(&ctx, ssPartMotionBlurPush_Back, c.blur);
    mem_write8(o + pbo::kBlurMode, 1);
    call_game_args(&ctx, tiOneFrameMotionBlurUpdate, kBank, c.blur);
    mem_write8(o + pbo::kBlurMode, 0);
    EXPECT_TRUE(low_kept()) << c.what;
    if (c.blur == o) mem_write32(at, kept);
  }
  // A draw table in low memory takes no snapshots.
  fill_low();
  for (const GuestAddr table : {0x0u, 0x400u, 0xFFFFFFF0u}) {
    call_game_args(&ctx, ssPartMotionBlurInsertObjToDrawTable, kBank, table, 0x00A00000, 3, 0);
    call_game_args(&ctx, ssPartMotionBlurInsertObjToDrawTable, kBank, table, table, 3, 0);
  }
  EXPECT_TRUE(low_kept());
  end(kPart);

  // Ending the blurs of a bank past the tables ends nothing; this bank's row would lie at 0x100.
  constexpr uint32_t kWrapsLow = 0x03F96F7A;
  ASSERT_EQ(part_blur_max_row(kWrapsLow), 0x100u);
  fill_low();
  call_game_args(&ctx, ssPartMotionBlurEnd, 0, kWrapsLow);
  call_game_args(&ctx, ssPartMotionBlurAllEnd, kWrapsLow);
  EXPECT_TRUE(low_kept());
}

TEST_F(PartBlur, TheWalkVisitsDrawnBanksOnceAndScenesOnlyWhileRunning) {
  const GuestAddr trail = bare_blur(0x00700000, 2, 0), one = bare_blur(0x00700400, 2, 0, 1);
  mem_write32(part_blur_max_row(2), trail);
  mem_write32(part_blur_max_row(2) + 4, one);
  mem_write32(part_blur_max_row(40), trail);
  mem_write32(part_blur_max_row(41), one);  // inside bank 40's rows
  mem_write32(part_blur_max_row(50), one);  // a bank of kind 3
  for (int32_t b : {2, 40, 41, 50}) mem_write32(bank_info_row(b) + kBankDrawn, 1);
  mem_write32(bank_info_row(40) + kBankRows, 2);
  mem_write32(bank_info_row(50) + kBankKind, 3);
  doubles.stub("tiOneFrameMotionBlurUpdate");
  doubles.stub("ssPartMotionBlurPush_Back");
  doubles.stub("ssPartMotionBlurUpdateAlpha");

  pause_ = 1;
  call_game(&ctx, ssPartMotionBlurUpdate);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"ssPartMotionBlurPush_Back", "ssPartMotionBlurUpdateAlpha",
                                                       "tiOneFrameMotionBlurUpdate"}));
  EXPECT_EQ(doubles.args_of("tiOneFrameMotionBlurUpdate", 2)[0], (test::Words{2, one}));
  for (uint32_t p : {0u, 2u}) {
    doubles.clear_calls();
    pause_ = p;
    call_game(&ctx, ssPartMotionBlurUpdate);
    EXPECT_EQ(doubles.names().size(), 5u) << p;
    EXPECT_EQ(doubles.args_of("ssPartMotionBlurPush_Back", 1)[1], (test::Words{trail})) << p;
  }
}

// Each blur's visit takes its cost before its update; the walk ends at the first visit the share
// cannot give, the blurs past it not updated this frame.
TEST_F(PartBlur, TheWalkEndsAtTheFirstBlurTheShareCannotPayFor) {
  constexpr uint64_t kVisitUnits = 200;  // a blur's visit (part_blur.cpp)
  const GuestAddr trail = bare_blur(0x00700000, 2, 0), one = bare_blur(0x00700400, 2, 0, 1);
  mem_write32(part_blur_max_row(2), trail);
  mem_write32(part_blur_max_row(2) + 4, one);
  mem_write32(part_blur_max_row(40), trail);
  for (int32_t b : {2, 40}) mem_write32(bank_info_row(b) + kBankDrawn, 1);
  doubles.stub("tiOneFrameMotionBlurUpdate");
  doubles.stub("ssPartMotionBlurPush_Back");
  doubles.stub("ssPartMotionBlurUpdateAlpha");
  pause_ = 0;
  using Names = std::vector<std::string>;
  const Names all = {"ssPartMotionBlurPush_Back", "ssPartMotionBlurUpdateAlpha", "tiOneFrameMotionBlurUpdate",
                     "ssPartMotionBlurPush_Back", "ssPartMotionBlurUpdateAlpha"};
  const struct {
    uint64_t visits;  // the visits the share pays for
    size_t calls;     // the updates made: a prefix of all
  } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visits);
    doubles.clear_calls();
    work_share_open(c.visits * kVisitUnits + kVisitUnits - 1);
    call_game(&ctx, ssPartMotionBlurUpdate);
    EXPECT_EQ(doubles.names(), Names(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.calls)));
    EXPECT_EQ(work_share_spent(), c.visits < 3);
  }
  work_share_open();
}

// ---- Counting and insertion ---------------------------------------------------------------------

constexpr GuestAddr kBlurs = 0x00800000;  // blur k at + 0x1000 k, its draw object at + 0x200
constexpr GuestAddr kTrails = 0x00900000;

// A draw object of list 1 whose blur holds `held` snapshots of a trail of length len; its
// snapshot in slot s is at kTrails + 0x10000 k + 320 s.
GuestAddr entry(uint32_t k, uint8_t len, uint8_t held, int32_t draw_index) {
  const GuestAddr o = kBlurs + 0x1000 * k, e = o + 0x200;
  mem_write8(o + pbo::kTrailLen, len);
  mem_write8(o + pbo::kTrailTail, 0);
  mem_write8(o + pbo::kTrailHead, held);
  mem_write32(e + bdo::kOwner, o);
  mem_write32(e + bdo::kTrail, kTrails + 0x10000 * k);
  mem_write32(e + bdo::kDrawIndex, static_cast<uint32_t>(draw_index));
  return e;
}
uint32_t snap(uint32_t k, uint32_t s) { return kTrails + 0x10000 * k + 320 * s; }

class BlurInsertion : public PartBlur {
 protected:
  const GuestAddr dst = sort_table(1, kBank);
  const GuestAddr src = 0x00A00000;
  void table(GuestAddr at, const std::vector<uint32_t>& words) {
    for (uint32_t k = 0; k < words.size(); ++k) mem_write32(at + 4 * k, words[k]);
  }
  void listed(const std::vector<GuestAddr>& entries, bool sorted) {
    NumPartBlurObj.set(part_blur_count_index(1, kBank), static_cast<uint8_t>(entries.size()));
    for (uint32_t i = 0; i < entries.size(); ++i) {
      mem_write32(row_entry(1, i), entries[i]);
      if (sorted) aftSortALLpartBlurObj.set(i, entries[i]);
    }
  }
  void insert(GuestAddr from, int32_t c) {
    call_game_args(&ctx, ssPartMotionBlurInsertObjToDrawTable, kBank, dst, from, static_cast<uint32_t>(c), 1);
  }
  std::vector<uint32_t> words(uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < n; ++k) out.push_back(mem_read32(dst + 4 * k));
    return out;
  }
  static constexpr uint32_t A = 0xA, B = 0xB, C = 0xC;
};

TEST_F(BlurInsertion, SortedTablesTakeEachObjectsSnapshotsBehindItNewestFirst) {
  table(dst, {A, B, C, 0});
  listed({entry(0, 3, 3, 1)}, true);
  insert(dst, 4);
  EXPECT_EQ(words(7), (std::vector<uint32_t>{A, B, snap(0, 2), snap(0, 1), snap(0, 0), C, 0}));

  table(dst, {A, B, C, 0});
  listed({entry(0, 1, 1, 0), entry(1, 1, 1, 2)}, true);
  insert(dst, 4);
  EXPECT_EQ(words(6), (std::vector<uint32_t>{A, snap(0, 0), B, C, snap(1, 0), 0}));

  table(dst, {A, B, C, 0, 0x77});
  listed({}, true);
  insert(dst, 4);
  EXPECT_EQ(words(5), (std::vector<uint32_t>{A, B, C, 0, 0x77}));
}

TEST_F(BlurInsertion, UnsortedTablesAreCopiedWithTheSnapshotsAppended) {
  table(src, {A, B, 0});
  listed({entry(0, 3, 1, 0), entry(1, 3, 2, 0)}, false);
  insert(src, 3);
  EXPECT_EQ(words(6), (std::vector<uint32_t>{A, B, snap(0, 0), snap(1, 1), snap(1, 0), 0}));

  listed({}, false);
  insert(src, 3);
  EXPECT_EQ(words(3), (std::vector<uint32_t>{A, B, 0}));
}

TEST_F(BlurInsertion, CountsFollowTheRing) {
  struct Case {
    uint8_t len, tail, head;
    std::vector<uint32_t> slots;  // newest first
  };
  const Case cases[] = {
      {3, 0, 2, {1, 0}}, {3, 1, 0, {3, 2, 1}}, {4, 0, 4, {3, 2, 1, 0}}, {0, 0, 0, {}}, {2, 1, 1, {}},
  };
  for (const Case& c : cases) {
    const GuestAddr e = entry(0, c.len, c.head, 0);
    mem_write8(kBlurs + pbo::kTrailTail, c.tail);
    call_game_args(&ctx, ssGetNumBlurDrawObj, kBlurs);
    EXPECT_EQ(ctx.v0(), c.slots.size());
    table(dst, {0, 0, 0, 0, 0});
    call_game_args(&ctx, ssAddBlurObjToDrawTableInOrder, dst, e);
    ASSERT_EQ(ctx.v0(), c.slots.size());
    for (uint32_t k = 0; k < c.slots.size(); ++k) EXPECT_EQ(mem_read32(dst + 4 * k), snap(0, c.slots[k]));
  }
  listed({entry(0, 3, 2, 0), entry(1, 4, 3, 0)}, false);
  call_game_args(&ctx, ssGetNumBlurDrawObjForScene, kBank, 1);
  EXPECT_EQ(ctx.v0(), 5u);
}

TEST_F(BlurInsertion, ATableWithoutRoomOrWithUnmatchedEntriesKeepsItsWords) {
  test::LogCapture log;
  std::vector<uint32_t> full(499, A);
  full.push_back(0);
  table(dst, full);
  listed({entry(0, 3, 3, 10)}, true);
  insert(dst, 500);
  EXPECT_EQ(mem_read32(dst + 4 * 11), A);
  EXPECT_EQ(mem_read32(dst + 4 * 499), 0u);
  EXPECT_EQ(mem_read32(dst + 2000), 0u) << "the next row is untouched";
  EXPECT_EQ(log.count("no room"), 1);

  table(dst, {A, B, C, 0});
  listed({entry(0, 1, 1, 7)}, true);  // a position past the table
  insert(dst, 4);
  EXPECT_EQ(words(4), (std::vector<uint32_t>{A, B, C, 0}));
  EXPECT_EQ(log.count("do not match"), 1);

  // Copying stops at the row's end with its 0.
  std::vector<uint32_t> many(498, B);
  many.push_back(0);
  table(src, many);
  listed({entry(0, 3, 3, 0)}, false);
  insert(src, 499);
  EXPECT_EQ(mem_read32(dst + 4 * 498), 0u);
}

// A count that wraps when one is taken from it refuses the merge as it stands; an insert that
// reports more words than the room left keeps the table's end inside its row.
TEST_F(BlurInsertion, CountsAndInsertReportsStayWithinTheRow) {
  table(dst, {A, B, C, 0});
  listed({entry(0, 1, 1, 0)}, true);
  for (const uint32_t c : {0x80000000u, 0u, 0xFFFFFFFFu}) {
    insert(dst, static_cast<int32_t>(c));
    EXPECT_EQ(words(4), (std::vector<uint32_t>{A, B, C, 0})) << c;
  }
  doubles.stub("ssAddBlurObjToDrawTableInOrder", [](Ctx* c, test::RecordedCall&) { c->set_v0(1000000); });
  const GuestAddr reported_end = dst + 4 * (2 + 1000000);  // where the reported count would end
  mem_write32(dst + 2000, 0x99);
  mem_write32(reported_end, 0x99);
  table(src, {A, B, 0});
  listed({entry(0, 3, 1, 0), entry(1, 3, 1, 0)}, false);
  insert(src, 3);
  EXPECT_EQ(mem_read32(dst + 4 * 499), 0u);
  EXPECT_EQ(mem_read32(dst + 2000), 0x99u) << "the next row is untouched";
  EXPECT_EQ(mem_read32(reported_end), 0x99u);
}

// The start's walk of the bank's object lists takes from the frame's share: lists of millions of
// words naming one object end inside a small share, the blur not started, and a valid start
// with the next share is as before.
TEST_F(PartBlur, ObjectListsOfMillionsOfWordsEndInsideTheShare) {
  object(0, 0, kPart);
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kWords = 4'000'000;
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, obj(0));
  mem_write32(kLong + 4 * kWords, 0);
  mem_write32(kTable + bank_table::kObjectList1, kLong);
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "ssPartMotionBlurStart over a long object list");
    work_share_open(200'000);
    start(kPart, 2, 0);
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
  EXPECT_EQ(mem_read32(max_slot(0)), 0u);
  work_share_open();
  mem_write32(kTable + bank_table::kObjectList1, kList1);
  start(kPart, 2, 0);
  EXPECT_NE(mem_read32(max_slot(0)), 0u);
  EXPECT_EQ(row_indexes(0), (std::vector<int>{0}));
}

}  // namespace
}  // namespace gm3::game
