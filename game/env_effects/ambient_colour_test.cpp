#include <gtest/gtest.h>

#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTables = 0x00400000;  // bank b's data table at + 0x1000 b
constexpr GuestAddr kColours = 0x00600000;  // bank b's colour table at + 0x1000 b
constexpr uint32_t kChar = 4;
constexpr int32_t kShape = 20, kRoom = 7, kOtherRoom = 8;

GuestAddr table(int32_t b) { return kTables + 0x1000u * static_cast<uint32_t>(b); }
GuestAddr colours(int32_t b) { return kColours + 0x1000u * static_cast<uint32_t>(b); }
GuestAddr row(int32_t b) { return kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b); }
GuestAddr slot(uint32_t i) { return kCharAmbChangeFlag + ambient_change::kBytes * i; }
GuestAddr chr(uint32_t n) { return character::record(n); }

class AmbientColour : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_ambient_reports_for_tests();
    for (int32_t b : {kShape, kRoom, kOtherRoom}) {
      All_table_TBL.set(static_cast<uint32_t>(b), table(b));
      mem_write32(table(b) + bank_table::kPartColours, colours(b));
      mem_write32(table(b) + bank_table::kBaseObjectCount, 3);
      mem_write32(row(b) + kBankState, 1);
    }
    set_colour(table(kRoom), {0.25f, 0.5f, 0.75f, 1.0f});
    set_colour(table(kOtherRoom), {1.0f, 1.0f, 1.0f, 2.0f});
    mem_write16(chr(kChar) + character::kShapeBank, kShape);
    mem_write16(chr(kChar) + character::kSceneNo, kRoom);
    // The shadow value setter writes the bank's value, so the next step starts from it.
    doubles.stub("asShadowDrawing_SetShadowValue", [](Ctx* c, test::RecordedCall&) {
      mem_write8(row(c->s32(kA0)) + shadow_info::kShadowValue, static_cast<uint8_t>(c->a1()));
    });
  }
  static void set_colour(GuestAddr a, std::vector<float> c) {
    for (size_t k = 0; k < c.size(); ++k) mem_write_f32(a + 4 * k, c[k]);
  }
  static std::vector<float> colour(GuestAddr a) {
    return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)};
  }
  // A request in the guest stack area: character, source bank, frames, flags, colour, shadow.
  void request(uint32_t character, int32_t source, uint16_t frames, uint16_t mode, std::vector<float> c = {0, 0, 0, 0},
               int8_t shadow = 0) {
    const GuestAddr r = 0x01E00000;
    mem_write16(r + ambient_change::kCharacter, static_cast<uint16_t>(character));
    mem_write16(r + ambient_change::kBank, static_cast<uint16_t>(source));
    mem_write16(r + ambient_change::kFrames, frames);
    mem_write16(r + ambient_change::kMode, mode);
    set_colour(r + ambient_change::kColour, c);
    mem_write8(r + ambient_change::kShadow, static_cast<uint8_t>(shadow));
    call_game_args(&ctx, tnChangeCharAmbientColorSet, r);
  }
  void frame() { call_game(&ctx, ssChangeCharAmbientColor); }
  uint16_t frames_left(uint32_t i) { return mem_read16(slot(i) + ambient_change::kFrames); }

  test::GameDoubles doubles;
};

TEST_F(AmbientColour, ATableTakesAColourExceptItsMinusOneComponents) {
  for (uint32_t e = 0; e < 4; ++e) set_colour(colours(kShape) + 16 * e, {9, 9, 9, 9});
  ctx.set_f(12, -1.0f);
  ctx.set_f(13, 0.5f);
  ctx.set_f(14, -1.0f);
  ctx.fpr[15] = 0x7FC00001u;  // a NaN is stored as it is
  call_game_args(&ctx, ssSetAmbientColor, kShape);
  for (uint32_t e = 0; e < 3; ++e) {
    EXPECT_EQ(mem_read_f32(colours(kShape) + 16 * e), 9.0f);
    EXPECT_EQ(mem_read_f32(colours(kShape) + 16 * e + 4), 0.5f);
    EXPECT_EQ(mem_read_f32(colours(kShape) + 16 * e + 8), 9.0f);
    EXPECT_EQ(mem_read32(colours(kShape) + 16 * e + 12), 0x7FC00001u);
  }
  EXPECT_EQ(mem_read_f32(colours(kShape) + 48 + 4), 9.0f);  // entry 3 is past the count
  // No entries, or a bank outside the table: nothing written.
  mem_write32(table(kShape) + bank_table::kBaseObjectCount, 0xFFFFFFFFu);
  ctx.set_f(13, 0.25f);
  call_game_args(&ctx, ssSetAmbientColor, kShape);
  call_game_args(&ctx, ssSetAmbientColor, 86);
  EXPECT_EQ(mem_read_f32(colours(kShape) + 4), 0.5f);
}

TEST_F(AmbientColour, SceneStartPointsEveryListedObjectAtItsEntry) {
  const GuestAddr lists[3] = {0x00700000, 0, 0x00700100};
  mem_write32(table(kRoom) + bank_table::kObjectList0, lists[0]);
  mem_write32(table(kRoom) + bank_table::kObjectList1, lists[1]);
  mem_write32(table(kRoom) + bank_table::kObjectList2, lists[2]);
  std::vector<std::pair<GuestAddr, uint32_t>> objects;
  for (uint32_t l : {0u, 2u}) {
    for (uint32_t i = 0; i < 2; ++i) {
      const GuestAddr o = 0x00710000 + 0x100 * (3 * l + i), draw = o + 0x40;
      mem_write32(lists[l] + 4 * i, o);
      mem_write32(o + qel_ps2_object::kDrawRecord, draw);
      mem_write32(o + qel_ps2_object::kTextureId, 2 * l + i);
      objects.push_back({draw, 2 * l + i});
    }
  }
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  for (auto [draw, index] : objects) EXPECT_EQ(mem_read32(draw + ga_object::kAmbient), colours(kRoom) + 16 * index);
  // An object without a draw record is passed over: nothing is written at the record's offset
  // from 0, and the objects after it are still pointed.
  mem_write32(ga_object::kAmbient, 0x5A5A5A5A);
  mem_write32(0x00710000 + qel_ps2_object::kDrawRecord, 0);
  mem_write32(objects[1].first + ga_object::kAmbient, 0);
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  EXPECT_EQ(mem_read32(ga_object::kAmbient), 0x5A5A5A5Au);
  EXPECT_EQ(mem_read32(objects[1].first + ga_object::kAmbient), colours(kRoom) + 16 * objects[1].second);
}

// Each list entry takes its reads from the frame's work share: with a share of k entries the
// first k objects are pointed and the rest left as they were; with the share spent, none.
TEST_F(AmbientColour, ThePointingEndsWhereTheFramesShareEnds) {
  constexpr uint32_t kObjects = 100, kReached = 40;
  const GuestAddr list = 0x00700000;
  mem_write32(table(kRoom) + bank_table::kObjectList0, list);
  auto draw_of = [](uint32_t i) { return 0x00710000 + 0x100 * i + 0x40; };
  for (uint32_t i = 0; i < kObjects; ++i) {
    const GuestAddr o = 0x00710000 + 0x100 * i;
    mem_write32(list + 4 * i, o);
    mem_write32(o + qel_ps2_object::kDrawRecord, draw_of(i));
  }
  work_share_open(0);
  work_take(1, "test");
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  EXPECT_EQ(mem_read32(draw_of(0) + ga_object::kAmbient), 0u);
  // What an entry takes, from a whole walk; then a share of 40 entries and half of one more.
  work_share_open(1'000'000);
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  const uint64_t per_entry = (1'000'000 - work_share_left()) / kObjects;
  for (uint32_t i = 0; i < kObjects; ++i) mem_write32(draw_of(i) + ga_object::kAmbient, 0);
  work_share_open(kReached * per_entry + per_entry / 2);
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read32(draw_of(kReached - 1) + ga_object::kAmbient), colours(kRoom));
  EXPECT_EQ(mem_read32(draw_of(kReached) + ga_object::kAmbient), 0u);
  work_share_open();
}

// A colour table takes its cost from the frame's share a block of entries at a time: a share
// that ends inside the table leaves the entries from the block it could not pay for as they
// were; a share that cannot pay for the first block sets none.
TEST_F(AmbientColour, ATableSetEndsWhereTheFramesShareEnds) {
  constexpr uint32_t kMany = 3000;
  constexpr GuestAddr kBig = 0x00800000;
  mem_write32(table(kShape) + bank_table::kPartColours, kBig);
  mem_write32(table(kShape) + bank_table::kBaseObjectCount, kMany);
  for (int k = 0; k < 4; ++k) ctx.set_f(12 + k, 0.5f);
  work_share_open(1'000'000);
  call_game_args(&ctx, ssSetAmbientColor, kShape);
  const uint64_t whole = 1'000'000 - work_share_left();
  ASSERT_EQ(whole % kMany, 0u);
  const uint64_t per_entry = whole / kMany;
  struct Case {
    uint64_t units;
    uint32_t set;  // the entries that take the colour
  };
  const Case cases[] = {{per_entry, 0}, {1024 * per_entry + per_entry / 2, 1024}, {2048 * per_entry, 2048}, {whole, kMany}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    for (uint32_t e = 0; e < kMany; ++e) mem_write_f32(kBig + 16 * e, 9.0f);
    work_share_open(c.units);
    call_game_args(&ctx, ssSetAmbientColor, kShape);
    EXPECT_EQ(work_share_spent(), c.set < kMany);
    work_share_open();
    if (c.set > 0) EXPECT_EQ(mem_read_f32(kBig + 16 * (c.set - 1)), 0.5f);
    if (c.set < kMany) EXPECT_EQ(mem_read_f32(kBig + 16 * c.set), 9.0f);
  }
}

// The colour table runs over its count and an object list to its 0 word, however long: entry
// 69,999 takes the colour, the object after 70,000 others is pointed.
TEST_F(AmbientColour, LongTablesAndListsAreWalkedWhole) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kBig = 0x00800000;
  mem_write32(table(kShape) + bank_table::kPartColours, kBig);
  mem_write32(table(kShape) + bank_table::kBaseObjectCount, kMany);
  ctx.set_f(12, 0.5f);
  ctx.set_f(13, 0.5f);
  ctx.set_f(14, 0.5f);
  ctx.set_f(15, 0.5f);
  call_game_args(&ctx, ssSetAmbientColor, kShape);
  EXPECT_EQ(mem_read_f32(kBig + 16 * (kMany - 1)), 0.5f);
  EXPECT_EQ(mem_read_f32(kBig + 16 * kMany), 0.0f);

  const GuestAddr list = 0x01000000, other = 0x00710000, last = 0x00710100;
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(list + 4 * i, other);
  mem_write32(list + 4 * kMany, last);
  mem_write32(last + qel_ps2_object::kDrawRecord, last + 0x40);
  mem_write32(last + qel_ps2_object::kTextureId, 2);
  mem_write32(table(kRoom) + bank_table::kObjectList0, list);
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  EXPECT_EQ(mem_read32(last + 0x40 + ga_object::kAmbient), colours(kRoom) + 32);
}

TEST_F(AmbientColour, AGradualChangeStepsColourAndShadowToTheTarget) {
  set_colour(colours(kShape), {0, 0, 0, 0});
  mem_write8(row(kShape) + shadow_info::kShadowValue, 0);
  request(kChar, kRoom, 3, ambient_change::kModeExplicit | ambient_change::kModeShadow, {3, 6, -1, 1.5f}, 100);
  std::vector<uint8_t> shadows;
  for (int f = 0; f < 3; ++f) {
    frame();
    shadows.push_back(mem_read8(row(kShape) + shadow_info::kShadowValue));
  }
  EXPECT_EQ(shadows, (std::vector<uint8_t>{33, 66, 100}));
  // The -1.0 component stops one step short: its last step computes -1.0, which is not stored.
  float third = 0.0f;
  for (float n : {3.0f, 2.0f}) third = third + (-1.0f - third) / n;
  ASSERT_EQ(third + (-1.0f - third) / 1.0f, -1.0f);
  EXPECT_EQ(colour(colours(kShape)), (std::vector<float>{3, 6, third, 1.5f}));
  EXPECT_EQ(frames_left(0), 0);
  // The shadow value of the character's own bank moved; the immediate form moves the source's.
  EXPECT_EQ(doubles.args_of("asShadowDrawing_SetShadowValue", 1)[0], test::Words{static_cast<uint32_t>(kShape)});
  doubles.clear_calls();
  request(kChar, kOtherRoom, 0, ambient_change::kModeShadow, {}, -5);
  EXPECT_EQ(colour(colours(kShape) + 32), (std::vector<float>{1, 1, 1, 2}));
  EXPECT_EQ(doubles.args_of("asShadowDrawing_SetShadowValue", 2),
            (std::vector<test::Words>{{static_cast<uint32_t>(kOtherRoom), 0xFFFFFFFBu}}));
}

TEST_F(AmbientColour, SlotsAreSharedOutAndSteppedInOrder) {
  doubles.stub("ssSetAmbientColor", [](Ctx* c, test::RecordedCall& call) { call.extra.push_back(c->fpr[12]); });
  set_colour(colours(kShape), {0, 0, 0, 0});
  mem_write16(chr(5) + character::kShapeBank, kShape);
  request(5, kRoom, 10, 0);     // slot 0
  request(kChar, kRoom, 8, 0);  // slot 1
  mem_write16(slot(0) + ambient_change::kFrames, 0);  // slot 0 ends
  request(kChar, kOtherRoom, 4, 0);  // slot 0 is free before slot 1's change of the same character
  EXPECT_EQ(mem_read16(slot(0) + ambient_change::kBank), kOtherRoom);
  EXPECT_EQ(frames_left(1), 8);
  frame();
  const auto calls = doubles.calls_of("ssSetAmbientColor");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].extra[0], float_bits(0.25f));     // slot 0: (1 - 0) / 4
  EXPECT_EQ(calls[1].extra[0], float_bits(0.03125f));  // slot 1: (0.25 - 0) / 8
  EXPECT_EQ(frames_left(0), 3);
  EXPECT_EQ(frames_left(1), 7);
  // All three slots held by others: the change is made at once.
  mem_write16(chr(6) + character::kShapeBank, kShape);
  request(6, kRoom, 9, 0);  // slot 2
  doubles.clear_calls();
  request(5, kRoom, 9, 0);
  EXPECT_EQ(doubles.calls_of("ssSetAmbientColor").size(), 1u);
  // A source bank that is not loaded drops its change and ends the pass for the frame.
  mem_write32(row(kOtherRoom) + kBankState, 0);
  frame();
  EXPECT_EQ(frames_left(0), 0);
  EXPECT_EQ(frames_left(1), 7);
  EXPECT_EQ(frames_left(2), 9);
}

TEST_F(AmbientColour, ANegativeFourthComponentTakesTheRoomsWholeNumber) {
  doubles.stub("ssSetAmbientColor");
  const GuestAddr r = 0x01E00000;
  struct Case {
    float room_c3, want;
  } cases[] = {{2.7f, 2.0f}, {-3.5f, 4294967296.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    mem_write_f32(table(kRoom) + 12, c.room_c3);
    request(kChar, kRoom, 0, ambient_change::kModeExplicit, {1, 2, 3, -0.5f});
    EXPECT_EQ(mem_read_f32(r + ambient_change::kColour + 12), c.want) << c.room_c3;
  }
  // A character outside any room keeps the negative value; one past the table is refused.
  mem_write16(chr(kChar) + character::kSceneNo, 0xFFFF);
  request(kChar, kRoom, 0, ambient_change::kModeExplicit, {1, 2, 3, -0.5f});
  EXPECT_EQ(mem_read_f32(r + ambient_change::kColour + 12), -0.5f);
  doubles.clear_calls();
  request(35, kRoom, 0, 0);
  EXPECT_TRUE(doubles.calls().empty());
}


// A data table, an object or a colour table in the kernel's memory or past the end of memory is
// none: no colour is set from or into it, no object there is pointed, a gradual change without
// a colour table ends, and nothing is read there.
TEST_F(AmbientColour, RecordsOutsideTheGameMemoryAreNone) {
  constexpr GuestAddr kLow = 0x1000, kEnd = kGuestRamBytes;
  // Set at once: a data table copy in the kernel's memory, or one past the end of memory.
  for (const GuestAddr t : {kLow, kEnd - 8}) {
    SCOPED_TRACE(t);
    set_colour(colours(kShape), {9, 9, 9, 9});
    if (t < kGameMemoryBase) {
      mem_write32(t + bank_table::kPartColours, colours(kShape));
      mem_write32(t + bank_table::kBaseObjectCount, 3);
    }
    All_table_TBL.set(kShape, t);
    reset_unmapped_count_for_tests();
    ctx.set_f(12, 0.5f);
    call_game_args(&ctx, ssSetAmbientColor, kShape);
    EXPECT_EQ(colour(colours(kShape)), (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  All_table_TBL.set(kShape, table(kShape));
  // Scene start: an object record in the kernel's memory (a copy naming a sound draw record).
  const GuestAddr list = 0x00700000, draw = 0x00710040;
  mem_write32(table(kRoom) + bank_table::kObjectList0, list);
  mem_write32(list, kLow + 0x100);
  mem_write32(list + 4, 0);
  mem_write32(kLow + 0x100 + qel_ps2_object::kDrawRecord, draw);
  mem_write32(kLow + 0x100 + qel_ps2_object::kTextureId, 1);
  call_game_args(&ctx, ssSetAmbColorToAllObj, kRoom);
  EXPECT_EQ(mem_read32(draw + ga_object::kAmbient), 0u);
  // A gradual change whose bank's colour table lies outside the game's memory ends.
  for (const GuestAddr c : {kLow + 0x200, kEnd - 8}) {
    SCOPED_TRACE(c);
    request(kChar, kRoom, 3, ambient_change::kModeExplicit, {3, 6, 9, 1});
    mem_write32(table(kShape) + bank_table::kPartColours, c);
    reset_unmapped_count_for_tests();
    frame();
    EXPECT_EQ(frames_left(0), 0);
    EXPECT_EQ(unmapped_access_count(), 0u);
    mem_write32(table(kShape) + bank_table::kPartColours, colours(kShape));
  }
}

}  // namespace
}  // namespace gm3::game
