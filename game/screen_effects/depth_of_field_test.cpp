/*
 * Runs the depth-of-field slice functions and the depth-only object pass on records laid out in
 * guest memory, with the graphics library calls replaced by recording stubs. The slice set-up
 * leaves its range in the DOF_NearClip and DOF_FarClip globals and the object test reads them
 * back, so each check of an object needs a set-up call before it. The draw tests compare the order
 * of the recorded calls, their register and stack arguments, and the packet or record words left
 * in guest memory. The depth-only tests build a zero-terminated object list and follow the walk
 * over it, including missing records, a very long run and a list with no terminator.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/screen_effects/screen_effects.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "game/screen_effects/effect_test_calls.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using effect_test::record_slots;
using effect_test::register_args;

using Names = std::vector<std::string>;
using Slots = std::vector<uint64_t>;


constexpr GuestAddr kObject = 0x01300000;
constexpr GuestAddr kMatrix = 0x01300100;

// Rows lie 16 bytes apart with four floats each, so rows[3][2], the z translation for a row
// vector, goes to m + 56.
void put_matrix_rows(GuestAddr m, const float (&rows)[4][4]) {
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) mem_write_f32(m + 16 * r + 4 * c, rows[r][c]);
}

// One object with a matrix of its own, drawn through stubs. ssSetDOFClipRange is not stubbed, so
// the slice set-up really stores the range that the object test reads.
class DepthOfField : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("gaSetupDBufferData", record_slots(7));
    doubles.stub("gaBGT_ExecDBufferData_VIF1");
    doubles.stub("qelSetupTBufferData", record_slots(4));
    doubles.stub("qelBGT_ExecTBufferData_VIF1");
    // The draw control takes 29 values after its address: seven travel in registers and the
    // remaining 22 on the stack, which is why 22 slots are recorded.
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    // The corners are copied at the moment of the call because the three sends reuse the one
    // packet at kSsDrawSprite. Read after the run, it would show only the third sprite.
    doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [](Ctx*, test::RecordedCall& r) {
      r.extra = {mem_read64(kSsDrawSprite + sprite_packet::kXyz0), mem_read64(kSsDrawSprite + sprite_packet::kXyz1)};
    });
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    put_matrix_rows(kMatrix, identity);
    mem_write32(kObject + ga_object::kMatrix, kMatrix);
  }
  // Puts the object at (0, 0, depth, 1). Under the identity matrix from SetUp its view depth is
  // then exactly `depth`. The answer depends on the range left by the last slice set-up, which has
  // to run first.
  uint32_t accepts(uint32_t depth_class, float depth) {
    mem_write_f32(kObject + ga_object::kCentre + 0, 0.0f);
    mem_write_f32(kObject + ga_object::kCentre + 4, 0.0f);
    mem_write_f32(kObject + ga_object::kCentre + 8, depth);
    mem_write_f32(kObject + ga_object::kCentre + 12, 1.0f);
    call_game_args(&ctx, ssDOF_ClipObjectFromZRange, kObject, depth_class);
    return ctx.v0();
  }
  test::GameDoubles doubles;
};

TEST_F(DepthOfField, SliceSetUpChoosesTheRangeAndTheTestKeepsObjectsToIt) {
  struct Case {
    uint32_t depth_class;
    float depth;
    int32_t slice, level;
    uint32_t drawn;
  };
  // Columns are depth class, depth, slice, focus level and expected result. For example slice 3
  // covers [1000, 1500): depth 100 fails at level 1, but at level 3 the near limit opens and it
  // passes. With class 2 the depth is not consulted, so 5000 passes there too. Slice 5 starts as
  // [0, 0); as the focus slice it opens towards the viewer, so -5 passes and 100 does not.
  const Case cases[] = {
      {0, 499.9f, 1, 4, 1},       {0, 500.0f, 1, 4, 0},     // far limits exclusive
      {0, 500.0f, 2, 4, 1},       {1, 999.0f, 2, 4, 1},     // near limits inclusive
      {0, 10000.0f, 4, 4, 0},     {0, 9999.0f, 4, 1, 1},    // nothing at 10000 or beyond
      {0, -10000.0f, 1, 1, 1},    {0, -10001.0f, 1, 1, 0},
      {0, 100.0f, 3, 3, 1},       {0, 100.0f, 3, 1, 0},     // the focus slice opens its near limit
      {2, 5000.0f, 3, 3, 1},      {2, 5000.0f, 3, 1, 0},    // class 2 and above: only an open near limit
      {2, 0.0f, 1, 0, 1},         {0xFFFFFFFF, 0.0f, 2, 2, 1},
      {0, -5.0f, 5, 5, 1},        {0, 100.0f, 5, 5, 0},     // no such slice: an empty range
      {0, 0.0f, 0, 1, 0},
  };
  for (const Case& c : cases) {
    call_game_args(&ctx, ssBGT_DOFSetDrawEnvPreRend, c.slice, c.level);
    EXPECT_EQ(accepts(c.depth_class, c.depth), c.drawn)
        << "class " << c.depth_class << " depth " << c.depth << " slice " << c.slice << " level " << c.level;
  }
}

TEST_F(DepthOfField, DepthIsTheViewZOfThePositionTransformedAsARowVector) {
  // The third column holds a different factor in each row, so every component of the position
  // shows in the result. Multiplying as a column vector would use the third row alone and give
  // 300, below the near limit of 500.
  const float m[4][4] = {{1, 0, 2, 0}, {0, 1, 10, 0}, {0, 0, 100, 0}, {0, 0, 600, 1}};
  put_matrix_rows(kMatrix, m);
  call_game_args(&ctx, ssBGT_DOFSetDrawEnvPreRend, 2, 4);  // [500, 1000)
  mem_write_f32(kObject + ga_object::kCentre + 0, 1.0f);
  mem_write_f32(kObject + ga_object::kCentre + 4, 2.0f);
  mem_write_f32(kObject + ga_object::kCentre + 8, 3.0f);
  mem_write_f32(kObject + ga_object::kCentre + 12, 1.0f);
  call_game_args(&ctx, ssDOF_ClipObjectFromZRange, kObject, 0);  // 2 + 20 + 300 + 600 = 922
  EXPECT_EQ(ctx.v0(), 1u);
  // Doubling w doubles the translation, 322 + 1200, which passes the far limit of 1000. The stored
  // w therefore takes part and is not taken as 1.
  mem_write_f32(kObject + ga_object::kCentre + 12, 2.0f);  // 1522
  call_game_args(&ctx, ssDOF_ClipObjectFromZRange, kObject, 0);
  EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(DepthOfField, PreAndPostSliceSetUpsBuildTheDrawBufferAndTheBlurDrawControl) {
  ga_draw_fbuf_address = 0x23000;
  call_game_args(&ctx, ssBGT_DOFSetDrawEnvPreRend, 4, 4);
  // Storing the clip range leaves no entry here, as that function runs for real; its effect is
  // checked through the two globals below.
  EXPECT_EQ(doubles.names(), (Names{"gaSetupDBufferData", "gaBGT_ExecDBufferData_VIF1"}));
  const auto& pre = doubles.calls()[0];
  EXPECT_EQ(pre.a[0], kDrawBuffer0);
  EXPECT_EQ(register_args(pre), (test::Words{0, 512, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pre.extra, (Slots{0, 0, 511, 447, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[1].a[0], kDrawBuffer0);
  EXPECT_EQ(DOF_NearClip.get(), kDofOpenNear);
  EXPECT_EQ(DOF_FarClip.get(), 10000.0f);

  doubles.clear_calls();
  call_game_args(&ctx, ssBGT_DOFSetDrawEnvPostRend, 4, 1);
  // The blur's draw control is built here but not executed. ssBGT_DOFDrawSprite executes the same
  // kDrawCtrlSsSprite2, so the post-slice set-up has to come before it.
  ASSERT_EQ(doubles.names(), (Names{"gaSetupDBufferData", "gaBGT_ExecDBufferData_VIF1", "qelSetupTBufferData",
                                    "qelBGT_ExecTBufferData_VIF1", "gaSetupDrawCtrlData"}));
  EXPECT_EQ(register_args(doubles.calls()[0]), (test::Words{0, 512, 0, 0, 0, 0, 1}));  // depth writes off
  EXPECT_EQ(doubles.calls()[0].extra, (Slots{0, 0, 511, 447, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[2].args(4), (test::Words{kSsTexbuffer, kSsDofTextureAttr, 0x23000, kEffectClutArea}));
  const auto& ctrl = doubles.calls()[4];
  EXPECT_EQ(ctrl.a[0], kDrawCtrlSsSprite2);
  EXPECT_EQ(register_args(ctrl), (test::Words{0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(ctrl.extra, (Slots{0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0}));
}

TEST_F(DepthOfField, BlurSpritesAreTheHazyLevelOneOffsetsWithTheUvThePacketHolds) {
  // Marker values: the blur must leave the packet's UV pair alone, so both have to be there
  // unchanged after the three sprites.
  mem_write64(kSsDrawSprite + sprite_packet::kUv0, 0x1234);
  mem_write64(kSsDrawSprite + sprite_packet::kUv1, 0x5678);
  call_game_args(&ctx, ssBGT_DOFDrawSprite, 3, 1);
  ASSERT_EQ(doubles.names(), (Names{"gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                                    "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  EXPECT_EQ(doubles.calls()[0].a[0], kDrawCtrlSsSprite2);
  // Each word packs x in the low 16 bits and y in the next 16, in sixteenths of a pixel around
  // 0x8000. Moving the right edge from 510 to 514 adds 4 x 16 = 64, from 0x9FE7 to 0xA027.
  const std::vector<Slots> corners = {
      {0x7FF47FE8, 0x9BF39FE7}, {0x7FF48027, 0x9BF3A027}, {0x80208007, 0x9C20A007}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(doubles.calls()[1 + k].a[0], kSsDrawSprite);
    EXPECT_EQ(doubles.calls()[1 + k].extra, corners[k]) << k;
  }
  // Colour 128, 128, 128 and alpha 32 fill the low four bytes, red lowest; the upper half is Q,
  // 1.0 as a float.
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kRgbaq), 0x3F80000020808080ull);
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kUv0), 0x1234u);
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kUv1), 0x5678u);
}

TEST_F(DepthOfField, ZBufferClearWritesOnlyDepthOverTheWholeFrame) {
  call_game(&ctx, ssBGT_ZBufferClear);
  ASSERT_EQ(doubles.names(),
            (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  const auto& ctrl = doubles.calls()[0];
  EXPECT_EQ(ctrl.a[0], kDrawCtrlZClear);
  EXPECT_EQ(register_args(ctrl), (test::Words{0, 0, 0, 0, 0, 0, 0}));
  // Slot 0 is the eighth PRMODE value, the first seven being in registers. Slots 1 to 8 are
  // TEST_1, where the closing 1, 1 turns the depth test on and sets it to ALWAYS, so the old depth
  // cannot keep a pixel from being replaced.
  EXPECT_EQ(ctrl.extra, (Slots{0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[1].a[0], kDrawCtrlZClear);
  EXPECT_EQ(doubles.calls()[2].a[0], kDrawComFrameClear);
}

// ---- The depth-only object pass -------------------------------------------------------------

constexpr uint32_t kBank = 7;
constexpr GuestAddr kList = 0x01400000;  // room for an endless list
constexpr GuestAddr kParts = 0x01320000;
constexpr GuestAddr kObjects = 0x01340000;  // QelPs2Object records, 32 bytes apart
constexpr GuestAddr kDrawRecords = 0x01350000;  // GAobject records, 128 bytes apart

// A bank with an object list and a part table, where the clip result of each draw record is chosen
// by the test.
class DepthOnlyDraw : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The test of bank 86 expects its log line exactly once, so the reports have to start afresh
    // for each test.
    reset_depth_only_reports_for_tests();
    ALLobject.set(kBank, kList);
    pModelPartsHeader.set(kBank, kParts);
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    doubles.stub("gaObjectClippingCheck", [this](Ctx* c, test::RecordedCall&) { c->set_v0(clip_of[c->a0()]); });
    doubles.stub("gaBGT_DrawObject");
    doubles.stub("gaBGT_DrawObject_NoClippingCheck2");
  }
  // Object k of the list: part, clip result and billboard flag of its draw record.
  GuestAddr add(uint32_t k, uint32_t part, int32_t clip, bool billboard = false) {
    const GuestAddr obj = kObjects + 32 * k, ga = kDrawRecords + 128 * k;
    mem_write32(kList + 4 * k, obj);
    mem_write32(obj + qel_object::kDrawRecord, ga);
    mem_write32(obj + qel_object::kPartIndex, part);
    mem_write8(ga + ga_object::kFlags, billboard ? ga_object::kFlagBillboard : 0);
    // A marker that differs per object: a drawn record has it replaced by the part's draw word, a
    // record left out still shows it.
    mem_write32(ga + ga_object::kPartWord, 0xDEAD0000 + k);
    clip_of[ga] = static_cast<uint32_t>(clip);
    mem_write32(model_parts::record(kParts, part) + model_part::kDrawWord, 0x0C000000 + part);
    return ga;
  }
  // Turns record addresses back into object numbers, so a call reads as "name(object,second
  // argument)". The prefix test takes in both draw functions.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      std::string s = c.name;
      if (c.name.rfind("gaBGT_DrawObject", 0) == 0)
        s += "(" + std::to_string((c.a[0] - kDrawRecords) / 128) + "," + std::to_string(c.a[1]) + ")";
      if (c.name == "gaObjectClippingCheck") s += "(" + std::to_string((c.a[0] - kDrawRecords) / 128) + ")";
      out.push_back(s);
    }
    return out;
  }
  // Clip result by draw-record address. An address never entered reads as 0, the result that leads
  // to a draw, so a wrongly visited record shows up in the calls.
  std::map<uint32_t, uint32_t> clip_of;
  test::GameDoubles doubles;
};

TEST_F(DepthOnlyDraw, DrawsTheRunOfOnePartIntoTheDepthBufferOnly) {
  const GuestAddr ga0 = add(0, 3, 0);
  const GuestAddr ga1 = add(1, 3, -1);
  const GuestAddr ga2 = add(2, 3, 6, true);
  add(3, 4, 0);
  add(4, 3, 0);
  // The list ends with a 0 entry: five objects of 4 bytes each put it at offset 20.
  mem_write32(kList + 20, 0);
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  // The result is the part number of the run, not a count or the index where it stopped. Here
  // these are all 3; the run of part 2 further down tells them apart.
  EXPECT_EQ(ctx.v0(), 3u);
  // Object 1 has clip result -1 and is checked but not drawn. Object 3 is of part 4 and ends the
  // run, so object 4 is not reached although it is of part 3 again.
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaObjectClippingCheck(0)",
                            "gaBGT_DrawObject_NoClippingCheck2(0,0)", "gaObjectClippingCheck(1)",
                            "gaObjectClippingCheck(2)", "gaBGT_DrawObject(2,0)"}));
  const auto& ctrl = doubles.calls()[0];
  EXPECT_EQ(ctrl.a[0], kDrawCtrlZbuf);
  EXPECT_EQ(register_args(ctrl), (test::Words{1, 0, 0, 1, 0, 0, 0}));
  // Same layout as the z-buffer clear: the alpha test fails every pixel and lets only depth
  // through. Slot 8 is 3, GREATER, instead of ALWAYS, so a pixel's depth is written only where it
  // exceeds the stored one.
  EXPECT_EQ(ctrl.extra, (Slots{0, 1, 0, 0, 2, 0, 0, 1, 3, 0, 1, 2, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[1].a[0], kDrawCtrlZbuf);
  EXPECT_EQ(mem_read32(ga0 + ga_object::kPartWord), 0x0C000003u);
  EXPECT_EQ(mem_read32(ga1 + ga_object::kPartWord), 0xDEAD0001u);
  EXPECT_EQ(mem_read32(ga2 + ga_object::kPartWord), 0x0C000003u);
  EXPECT_EQ(mem_read8(ga0 + ga_object::kClip), 0u);  // the clip byte is left as it was

  // A run starting further on, wholly outside: the draw control is still queued.
  doubles.clear_calls();
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 1);
  EXPECT_EQ(ctx.v0(), 3u);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaObjectClippingCheck(1)",
                            "gaObjectClippingCheck(2)", "gaBGT_DrawObject(2,0)"}));
}

// An object of the run without a draw record is passed over (its part word was written at
// the record's offset from 0); the run goes on after it.
TEST_F(DepthOnlyDraw, AnObjectWithoutADrawRecordIsPassedOver) {
  // With a record address of 0 the part word would land at this low address, so a marker here
  // reveals a stray write.
  mem_write32(ga_object::kPartWord, 0x5A5A5A5A);
  add(0, 3, 0);
  add(1, 3, 0);
  add(2, 3, 0);
  mem_write32(kList + 12, 0);
  mem_write32(kObjects + 32 + qel_object::kDrawRecord, 0);
  clip_of[0] = 0;
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaObjectClippingCheck(0)",
                            "gaBGT_DrawObject_NoClippingCheck2(0,0)", "gaObjectClippingCheck(2)",
                            "gaBGT_DrawObject_NoClippingCheck2(2,0)"}));
  EXPECT_EQ(mem_read32(ga_object::kPartWord), 0x5A5A5A5Au);
}

// A draw record in the kernel's memory is none: passed over like a missing one.
TEST_F(DepthOnlyDraw, ADrawRecordInTheKernelsMemoryIsPassedOver) {
  // Not 0, so a plain test for a missing record would let it through.
  constexpr GuestAddr kLow = 0x100;
  add(0, 3, 0);
  add(1, 3, 0);
  add(2, 3, 0);
  mem_write32(kList + 12, 0);
  mem_write32(kObjects + 32 + qel_object::kDrawRecord, kLow);
  clip_of[kLow] = 0;
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaObjectClippingCheck(0)",
                            "gaBGT_DrawObject_NoClippingCheck2(0,0)", "gaObjectClippingCheck(2)",
                            "gaBGT_DrawObject_NoClippingCheck2(2,0)"}));
  // Drawing the record would have stored 0x0C000003 here.
  EXPECT_EQ(mem_read32(kLow + ga_object::kPartWord), 0u);
}

TEST_F(DepthOnlyDraw, BadBanksPartTablesAndEndlessListsStopInsideGuestMemory) {
  test::LogCapture log;
  add(0, 2, -1);
  call_game_args(&ctx, OneMaxObjectDrawZOnly, 86, 0);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1"}));
  EXPECT_EQ(log.count("depth-only draw of bank 86"), 1);

  doubles.clear_calls();
  pModelPartsHeader.set(kBank, 0);
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  // The part number comes from the object itself, so it is returned even without a part table; no
  // object is checked or drawn.
  EXPECT_EQ(ctx.v0(), 2u);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1"}));

  // A run of 70,000 objects of the part, then another part: each is drawn. A run from 70,001
  // on is the run there.
  constexpr uint32_t kRun = 70000;
  pModelPartsHeader.set(kBank, kParts);
  // All 70,000 entries point at object 0, of part 2 and clip result -1, so one record serves the
  // whole run. The length is beyond what a 16-bit index can count.
  for (uint32_t k = 0; k < kRun; ++k) mem_write32(kList + 4 * k, kObjects);
  // Object 70,000 lies at 0x01562E00, past the end of the list at 0x014445CC, and its draw record
  // at 0x01BDB800, so the far records overwrite neither the list nor object 0.
  add(kRun, 3, 0);
  add(kRun + 1, 3, 0);
  mem_write32(kList + 4 * (kRun + 2), 0);
  doubles.clear_calls();
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  EXPECT_EQ(ctx.v0(), 2u);
  EXPECT_EQ(doubles.calls_of("gaObjectClippingCheck").size(), kRun);
  doubles.clear_calls();
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, kRun + 1);
  EXPECT_EQ(ctx.v0(), 3u);
  EXPECT_EQ(lines(), (Names{"gaSetupDrawCtrlData", "gaBGT_ExecDrawCtrlData_VIF1", "gaObjectClippingCheck(70001)",
                            "gaBGT_DrawObject_NoClippingCheck2(70001,0)"}));

  // Every entry the same object up to the end of game memory, no 0 anywhere: the walk ends there.
  const GuestAddr tail = kGuestRamBytes - 16;
  // The last 16 bytes hold exactly four entries, hence four clipping checks before the walk has to
  // stop.
  for (uint32_t k = 0; k < 4; ++k) mem_write32(tail + 4 * k, kObjects);
  ALLobject.set(kBank, tail);
  doubles.clear_calls();
  call_game_args(&ctx, OneMaxObjectDrawZOnly, kBank, 0);
  EXPECT_EQ(doubles.calls_of("gaObjectClippingCheck").size(), 4u);
}

}  // namespace
}  // namespace gm3::game
