#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Bank b: data table at kTables + 0x1000 b, light data at + 0x100, pairs at + 0x200, sets at
// + 0x400, lists at + 0x800; part table at kParts + 0x10000 b; part n's LightWork at
// kWorks + 0x200 n + 0x10000 b.
constexpr GuestAddr kTables = 0x00400000;
constexpr GuestAddr kParts = 0x00800000;
constexpr GuestAddr kWorks = 0x00C00000;
constexpr uint32_t kPartCount = 32;
constexpr int32_t kBank = 10;
constexpr int32_t kOmniBank = 11;

GuestAddr table(int32_t b) { return kTables + 0x1000u * static_cast<uint32_t>(b); }
GuestAddr data(int32_t b) { return table(b) + 0x100; }
GuestAddr pairs(int32_t b) { return table(b) + 0x200; }
GuestAddr sets(int32_t b) { return table(b) + 0x400; }
GuestAddr list(int32_t b, uint32_t k) { return table(b) + 0x800 + 0x100 * k; }
GuestAddr part(int32_t b, int32_t n) {
  return model_parts::record(kParts + 0x10000u * static_cast<uint32_t>(b), static_cast<uint32_t>(n));
}
GuestAddr work(int32_t b, int32_t n) { return kWorks + 0x10000u * static_cast<uint32_t>(b) + 0x200u * static_cast<uint32_t>(n); }

void set_vec(GuestAddr a, const std::vector<float>& v) {
  for (size_t k = 0; k < v.size(); ++k) mem_write_f32(a + 4 * static_cast<uint32_t>(k), v[k]);
}
std::vector<float> vec(GuestAddr a) { return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)}; }

// Light part m of any bank: colour (m, m, m, 1) and position (m, 0, 0, 0.01); so a slot
// shows which light it holds by its colour.
void make_bank(int32_t b, int32_t kind) {
  All_table_TBL.set(static_cast<uint32_t>(b), table(b));
  mem_write32(table(b) + kBankLightData, data(b));
  mem_write32(data(b) + bank_light_data::kPairs, pairs(b));
  mem_write32(data(b) + bank_light_data::kSets, sets(b));
  const GuestAddr parts = kParts + 0x10000u * static_cast<uint32_t>(b);
  pModelPartsHeader.set(static_cast<uint32_t>(b), parts);
  mem_write16(parts + model_parts::kPartCount, kPartCount);
  for (int32_t m = 0; m < static_cast<int32_t>(kPartCount); ++m) {
    const float f = static_cast<float>(m + 100 * b);
    mem_write32(part(b, m) + model_part::kDrawWord, work(b, m));
    set_vec(part(b, m) + model_part::kExtraVector, {f, f, f, 1});
    set_vec(part(b, m) + model_part::kLightVector, {f, 0, 0, 0.01f});
    set_vec(part(b, m) + model_part::kWorldPos, {0, 0, 0, 1});
    mem_write32(part(b, m) + model_part::kFlags, 0);
  }
  mem_write32(bank_info_row(b) + kBankKind, static_cast<uint32_t>(kind));
  mem_write32(bank_info_row(b) + kBankDrawn, 1);
  mem_write16(pairs(b), static_cast<uint16_t>(obj_light_pair::kEnd));
}
void switch_off(int32_t b, int32_t m) { mem_write32(part(b, m) + model_part::kFlags, model_part::kOffBit); }

void pair(int32_t b, uint32_t k, int16_t p, int16_t s) {
  mem_write16(pairs(b) + 4 * k, static_cast<uint16_t>(p));
  mem_write16(pairs(b) + 4 * k + 2, static_cast<uint16_t>(s));
  mem_write16(pairs(b) + 4 * (k + 1), static_cast<uint16_t>(obj_light_pair::kEnd));
}
void light_set(int32_t b, uint32_t s, std::vector<int16_t> dir, std::vector<int16_t> point, GuestAddr lst) {
  const GuestAddr t = sets(b) + object_light_set::kBytes * s;
  for (uint32_t i = 0; i < 4; ++i) mem_write16(t + object_light_set::kDir + 2 * i, static_cast<uint16_t>(dir[i]));
  for (uint32_t i = 0; i < 4; ++i) mem_write16(t + object_light_set::kPoint + 2 * i, static_cast<uint16_t>(point[i]));
  mem_write32(t + object_light_set::kList, lst);
}
GuestAddr light_list_of(int32_t b, uint32_t k, std::vector<int16_t> parts) {
  const GuestAddr l = list(b, k);
  mem_write16(l, static_cast<uint16_t>(parts.size()));
  for (uint32_t j = 0; j < parts.size(); ++j) mem_write16(l + 2 + 2 * j, static_cast<uint16_t>(parts[j]));
  return l;
}

// What a point slot holds: the light's number by its colour, or -1 when empty.
int point_slot(GuestAddr w, uint32_t i) {
  const std::vector<float> c = vec(w + light_work::kPointColour + 16 * i);
  if (c == std::vector<float>{0, 0, 0, 0} && vec(w + light_work::kPointPosition + 16 * i) == std::vector<float>{0, 0, 0, 1})
    return -1;
  return static_cast<int>(c[0]);
}
std::vector<int> point_slots(GuestAddr w) { return {point_slot(w, 0), point_slot(w, 1), point_slot(w, 2), point_slot(w, 3)}; }
int dir_slot(GuestAddr w, uint32_t i) {
  const std::vector<float> c = vec(w + light_work::kDirColour + 16 * i);
  return c == std::vector<float>{0, 0, 0, 0} ? -1 : static_cast<int>(c[0]);
}
void omni(GuestAddr entry, int16_t bank, int16_t p) {
  mem_write16(entry + omni_entry::kBank, static_cast<uint16_t>(bank));
  mem_write16(entry + omni_entry::kPart, static_cast<uint16_t>(p));
}
std::vector<int> s16_entry(GuestAddr e) {
  return {static_cast<int16_t>(mem_read16(e)), static_cast<int16_t>(mem_read16(e + 2))};
}
GuestAddr all_omni(uint32_t i) { return kAllOmniEffect + omni_entry::kBytes * i; }

// Bank b's pairs become a list at kLongPairs naming part p with set 0 `count` times (then its
// end); the address of the end entry.
constexpr GuestAddr kLongPairs = 0x01000000;
GuestAddr name_one_part(int32_t b, uint32_t count, int16_t p) {
  mem_write32(data(b) + bank_light_data::kPairs, kLongPairs);
  for (uint32_t k = 0; k < count; ++k) {
    mem_write16(kLongPairs + 4 * k, static_cast<uint16_t>(p));
    mem_write16(kLongPairs + 4 * k + 2, 0);
  }
  mem_write16(kLongPairs + 4 * count, static_cast<uint16_t>(obj_light_pair::kEnd));
  return kLongPairs + 4 * count;
}

class LightingTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_lighting_reports_for_tests();
    for (uint32_t i = 0; i < 4; ++i) omni(all_omni(i), -1, -1);
    // The search double reports the result bytes the test chose, and records the candidates'
    // w as it sees them.
    doubles.stub("gaSearchNearLight4", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 32; ++k) mem_write8(c->a0() + k, 0xFF);
      for (uint32_t k = 0; k < 4; ++k) mem_write8(c->a0() + k, results[k]);
      for (uint32_t j = 0; j < c->r32(kT0); ++j) call.extra.push_back(mem_read32(c->a3() + 16 * j + 12));
    });
    doubles.stub("gaSetLight");
    doubles.stub("gaMulMatrix");
  }
  uint8_t results[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

// ---- Scene objects ----------------------------------------------------------------------------

class SceneLights : public LightingTest {
 protected:
  void SetUp() override {
    LightingTest::SetUp();
    make_bank(kBank, kBankKindScene);
    make_bank(kOmniBank, kBankKindScene);
  }
  void light() { call_game_args(&ctx, SceneLightSet, static_cast<uint32_t>(kBank)); }
};

TEST_F(SceneLights, FixedAndNearestPointSlots) {
  struct Case {
    std::vector<int16_t> point;
    std::vector<uint8_t> bytes;
    int off;                 // a candidate part switched off, or -1
    std::vector<int> slots;  // light numbers, -1 empty
  };
  // Candidates 20, 21, 22, 23 (indexes 0-3).
  const Case cases[] = {
      {{-2, 5, -2, -2}, {3, 0xFF, 0xFF, 0xFF}, -1, {1023, 1005, -1, -1}},
      {{-2, 5, -2, -2}, {3, 1, 0xFF, 0xFF}, 23, {-1, 1005, 1021, -1}},  // the off candidate still uses its byte
      {{-1, -2, 6, -2}, {0, 2, 1, 1}, -1, {-1, 1020, 1006, 1022}},
      {{-2, -2, -2, -2}, {4, 0, 0xFF, 2}, -1, {-1, 1020, -1, 1022}},  // index 4 is past the list
  };
  for (const Case& c : cases) {
    make_bank(kBank, kBankKindScene);
    if (c.off >= 0) switch_off(kBank, c.off);
    light_set(kBank, 0, {-1, -1, -1, -1}, c.point, light_list_of(kBank, 0, {20, 21, 22, 23}));
    pair(kBank, 0, 2, 0);
    for (uint32_t k = 0; k < 4; ++k) results[k] = c.bytes[k];
    light();
    EXPECT_EQ(point_slots(work(kBank, 2)), c.slots);
  }
}

TEST_F(SceneLights, DirectionalSlotsTakeTheLightsThatAreOn) {
  switch_off(kBank, 6);
  light_set(kBank, 1, {4, -1, 6, 7}, {-1, -1, -1, -1}, object_light_set::kNoList);
  pair(kBank, 0, 3, 1);
  light();
  const GuestAddr w = work(kBank, 3);
  EXPECT_EQ((std::vector<int>{dir_slot(w, 0), dir_slot(w, 1), dir_slot(w, 2), dir_slot(w, 3)}),
            (std::vector<int>{1004, -1, -1, 1007}));
  EXPECT_EQ(vec(w + light_work::kDirVector), (std::vector<float>{1004, 0, 0, 0.01f}));
  EXPECT_EQ(point_slots(w), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty()) << "sets without lists search nothing";
  EXPECT_TRUE(doubles.calls_of("gaSearchNearLight4").empty());
}

// A heap that hands out the flags array over the function's own variables: writing flag j
// moves the array for the entries after it, as the word-by-word fill does (the flags variable
// takes entry 0's flag, 0, so entries 1 and 2 land at guest words 4 and 8), and the other
// variables keep their arrays.
TEST_F(SceneLights, CandidateArraysOverTheirOwnVariablesAreFilledWordByWord) {
  GuestAddr blocks[3] = {0, 0x00310000, 0x00320000};
  int request = 0;
  doubles.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) {
    if (request == 0) blocks[0] = c->sp();  // the variables lie at the bottom of the frame
    c->set_v0(blocks[request++]);
  });
  mem_write32(4, 0xAAAAAAAAu);
  mem_write32(8, 0xAAAAAAAAu);
  switch_off(kBank, 21);
  light_set(kBank, 0, {-1, -1, -1, -1}, {-2, -2, -2, -2}, light_list_of(kBank, 0, {20, 21, 22}));
  pair(kBank, 0, 2, 0);
  for (uint32_t k = 0; k < 3; ++k) results[k] = static_cast<uint8_t>(k);
  light();
  EXPECT_EQ(mem_read32(4), 1u);
  EXPECT_EQ(mem_read32(8), 0u);
  EXPECT_EQ(doubles.args_of("gaSearchNearLight4", 4)[0][3], blocks[1]);
  for (uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(vec(blocks[1] + 16 * j), vec(part(kBank, 20 + static_cast<int32_t>(j)) + model_part::kLightVector)) << j;
    EXPECT_EQ(vec(blocks[2] + 16 * j), vec(part(kBank, 20 + static_cast<int32_t>(j)) + model_part::kExtraVector)) << j;
  }
  // The search's candidates 0 and 2 are on by the words the flags went to; 1 is off.
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{1020, -1, 1022, -1}));
}

TEST_F(SceneLights, ScratchListsSizedByTheLongestListAndCallsInOrder) {
  light_set(kBank, 0, {-1, -1, -1, -1}, {-2, -1, -1, -1}, light_list_of(kBank, 0, {20, 21}));
  light_set(kBank, 1, {-1, -1, -1, -1}, {-2, -1, -1, -1}, light_list_of(kBank, 1, {20, 21, 22}));
  pair(kBank, 0, 2, 0);
  pair(kBank, 1, 3, 1);
  pair(kBank, 2, 4, -1);
  light();
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_QelAlloc", "_QelAlloc", "_QelAlloc", "gaSearchNearLight4",
                                                       "gaSetLight", "gaSearchNearLight4", "gaSetLight", "gaSetLight",
                                                       "_QelFree", "_QelFree", "_QelFree"}));
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3), (std::vector<test::Words>{{kHeapJunc, 12, 64}, {kHeapJunc, 48, 64}, {kHeapJunc, 48, 64}}));
  const auto search = doubles.args_of("gaSearchNearLight4", 5);
  EXPECT_EQ(search[0][1], part(kBank, 2) + model_part::kWorldPos);
  EXPECT_EQ(search[0][2], 1u);
  EXPECT_EQ(search[0][4], 2u);
  EXPECT_EQ(search[1][4], 3u);
  EXPECT_EQ(doubles.args_of("gaSetLight", 2)[2], (test::Words{work(kBank, 4), kMatrixGlobalView}));
  // Each free gets the variable that holds its block, in the order of the allocations.
  std::vector<uint64_t> freed;
  for (const auto& call : doubles.calls_of("_QelFree")) freed.push_back(call.extra[0]);
  EXPECT_EQ(freed, (std::vector<uint64_t>{0x00300000, 0x00300020, 0x00300060}));
}

TEST_F(SceneLights, APairListThatStartsWithItsEndCallsNothing) {
  light();
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(SceneLights, OmniLightsOfDrawnBanksTakeTheirSlotsAndUndrawnOnesAreEmptied) {
  light_set(kBank, 0, {-1, -1, -1, -1}, {5, 6, -1, -1}, object_light_set::kNoList);
  pair(kBank, 0, 2, 0);
  pair(kBank, 1, 3, -1);
  switch_off(kOmniBank, 9);
  omni(all_omni(1), kOmniBank, 9);  // read whatever its enable bit
  omni(all_omni(3), 12, 1);         // bank 12 is not drawn
  light();
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{1005, 1109, -1, -1}));
  EXPECT_EQ(point_slots(work(kBank, 3)), (std::vector<int>{-1, 1109, -1, -1}));
  EXPECT_EQ(s16_entry(all_omni(3)), (std::vector<int>{-1, -1}));
  EXPECT_EQ(s16_entry(all_omni(1)), (std::vector<int>{kOmniBank, 9}));

  // A resident scene bank neither takes nor clears them.
  omni(all_omni(3), 12, 1);
  mem_write32(bank_info_row(kBank) + kBankKind, kBankKindResident);
  light();
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{1005, 1006, -1, -1}));
  EXPECT_EQ(s16_entry(all_omni(3)), (std::vector<int>{12, 1}));
}

TEST_F(SceneLights, AnEmptyListOrNoHeapRoomLeavesTheNearestSlotsEmpty) {
  test::LogCapture log;
  light_set(kBank, 0, {4, -1, -1, -1}, {-2, 5, -1, -1}, light_list_of(kBank, 0, {}));
  pair(kBank, 0, 2, 0);
  light();
  EXPECT_TRUE(doubles.calls_of("gaSearchNearLight4").empty());
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{-1, 1005, -1, -1}));

  light_set(kBank, 0, {4, -1, -1, -1}, {-2, 5, -1, -1}, light_list_of(kBank, 0, {20}));
  heap.fail_request(1);
  omni(all_omni(2), kOmniBank, 3);
  light();
  EXPECT_TRUE(doubles.calls_of("gaSearchNearLight4").empty());
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{-1, 1005, 1103, -1}));
  EXPECT_EQ(dir_slot(work(kBank, 2), 0), 1004);
  EXPECT_EQ(log.count("no heap room"), 1);
}

TEST_F(SceneLights, PartsAndListsOutsideTheirTablesAreLeftOutAndLoggedOnce) {
  test::LogCapture log;
  light_set(kBank, 0, {40, 4, -1, -1}, {-2, 77, -2, -1}, light_list_of(kBank, 0, {20, 99}));
  pair(kBank, 0, 2, 0);
  pair(kBank, 1, 50, 0);  // no such part: no LightWork to write
  results[0] = 1;
  results[1] = 0;
  light();
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{-1, -1, 1020, -1}));
  EXPECT_EQ(dir_slot(work(kBank, 2), 1), 1004);
  EXPECT_EQ(doubles.calls_of("gaSetLight").size(), 1u);
  EXPECT_EQ(log.count("outside its bank's part table"), 1);

  mem_write16(list(kBank, 0), 300);
  light();
  EXPECT_EQ(log.count("more candidates"), 1);
}

// A pair list runs to its end entry however long it is: the pair after 5,000 others is lit.
TEST_F(SceneLights, ALongPairListIsLitToItsEnd) {
  constexpr uint32_t kBefore = 5000;
  const GuestAddr last = name_one_part(kBank, kBefore + 1, 50);  // no such part: nothing to light
  mem_write16(last - 4, 2);
  light_set(kBank, 0, {-1, 4, -1, -1}, {-1, -1, -1, -1}, object_light_set::kNoList);
  light();
  EXPECT_EQ(dir_slot(work(kBank, 2), 1), 1004);
}

// A pair list may name its parts more than once: 16,400 parts each named twice, 32,800 lit
// parts in all, are lit whole, the last pair too.
TEST_F(SceneLights, APairListThatNamesItsPartsTwiceIsLitWhole) {
  constexpr int32_t kBig = 12;
  constexpr uint32_t kBigParts = 16400;
  constexpr GuestAddr kBigTable = 0x00400000, kBigWorks = 0x01210000, kBigData = 0x01870000;
  constexpr GuestAddr kBigPairs = kBigData + 0x1000, kBigSets = kBigData + 0x30000;
  All_table_TBL.set(kBig, kBigData);
  mem_write32(kBigData + kBankLightData, kBigData + 0x100);
  mem_write32(kBigData + 0x100 + bank_light_data::kPairs, kBigPairs);
  mem_write32(kBigData + 0x100 + bank_light_data::kSets, kBigSets);
  pModelPartsHeader.set(kBig, kBigTable);
  mem_write16(kBigTable + model_parts::kPartCount, kBigParts);
  for (uint32_t m = 0; m < kBigParts; ++m) mem_write32(model_parts::record(kBigTable, m) + model_part::kDrawWord, kBigWorks + 400 * m);
  set_vec(model_parts::record(kBigTable, 4) + model_part::kExtraVector, {4, 4, 4, 1});
  const GuestAddr t = kBigSets;
  for (uint32_t i = 0; i < 4; ++i) mem_write16(t + object_light_set::kDir + 2 * i, static_cast<uint16_t>(i == 0 ? 4 : -1));
  for (uint32_t i = 0; i < 4; ++i) mem_write16(t + object_light_set::kPoint + 2 * i, 0xFFFF);
  mem_write32(t + object_light_set::kList, object_light_set::kNoList);
  for (uint32_t k = 0; k < 2 * kBigParts; ++k) {
    mem_write16(kBigPairs + 4 * k, static_cast<uint16_t>(k % kBigParts));
    mem_write16(kBigPairs + 4 * k + 2, 0);
  }
  mem_write16(kBigPairs + 8 * kBigParts, static_cast<uint16_t>(obj_light_pair::kEnd));
  mem_write32(bank_info_row(kBig) + kBankKind, kBankKindScene);
  call_game_args(&ctx, SceneLightSet, static_cast<uint32_t>(kBig));
  const auto& calls = doubles.calls_of("gaSetLight");
  ASSERT_EQ(calls.size(), 2u * kBigParts);
  EXPECT_EQ(calls.back().a[0], kBigWorks + 400 * (kBigParts - 1));
  for (const uint32_t m : {0u, kBigParts / 2, kBigParts - 1}) EXPECT_EQ(dir_slot(kBigWorks + 400 * m, 0), 4) << m;
}

// The lit parts take their light set-up and their searches from the frame's work share. A list
// that names one part of 255 candidates again and again ends where a small share does: the
// same place every time, the pair after the cut keeps its light record, and every walk of the
// same frame after it lights nothing; the next frame's share lights the whole list.
TEST_F(SceneLights, APairListNamingOnePartAgainAndAgainEndsWhereTheShareDoes) {
  uint32_t searches = 0;
  doubles.stub("gaSearchNearLight4", [&](Ctx*, test::RecordedCall&) { ++searches; });
  light_set(kBank, 0, {-1, -1, -1, -1}, {-2, -1, -1, -1}, light_list_of(kBank, 0, std::vector<int16_t>(255, 20)));
  constexpr uint32_t kPairs = 300;
  const GuestAddr last = name_one_part(kBank, kPairs + 1, 2);
  mem_write16(last - 4, 3);
  set_vec(work(kBank, 3) + light_work::kPointColour, {7, 7, 7, 7});

  constexpr uint64_t kSmallShare = 2'000'000;
  work_share_open(kSmallShare);
  light();
  const uint32_t cut_at = searches;
  EXPECT_GT(cut_at, 0u);
  EXPECT_LT(cut_at, kPairs);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(vec(work(kBank, 3) + light_work::kPointColour), (std::vector<float>{7, 7, 7, 7}));
  light();  // the same frame: the share is spent
  EXPECT_EQ(searches, cut_at);

  searches = 0;
  work_share_open(kSmallShare);
  light();
  EXPECT_EQ(searches, cut_at);

  searches = 0;
  work_share_open();
  light();
  EXPECT_EQ(searches, kPairs + 1);
  EXPECT_FALSE(work_share_spent());
}

TEST_F(SceneLights, ALightWorkOrScratchBlockInTheKernelsMemoryIsNone) {
  // Part 2's light-work word names the kernel's memory: that part is left out, part 3 is lit.
  light_set(kBank, 0, {4, -1, -1, -1}, {5, -1, -1, -1}, object_light_set::kNoList);
  pair(kBank, 0, 2, 0);
  pair(kBank, 1, 3, 0);
  mem_write32(part(kBank, 2) + model_part::kDrawWord, 0x100);
  light();
  EXPECT_EQ(doubles.calls_of("gaSetLight").size(), 1u);
  EXPECT_EQ(dir_slot(work(kBank, 3), 0), 1004);
  for (uint32_t a = 0x100; a < 0x100 + light_work::kBytes; a += 4) ASSERT_EQ(mem_read32(a), 0u) << a;

  // A scratch block the heap gives there is none: no nearest lights, nothing written there.
  mem_write32(part(kBank, 2) + model_part::kDrawWord, work(kBank, 2));
  light_set(kBank, 0, {-1, -1, -1, -1}, {-2, -1, -1, -1}, light_list_of(kBank, 0, {20, 21}));
  doubles.stub("_QelAlloc", [](Ctx* c, test::RecordedCall&) { c->set_v0(0x200); });
  doubles.stub("_QelFree");
  results[0] = 0;
  light();
  EXPECT_TRUE(doubles.calls_of("gaSearchNearLight4").empty());
  EXPECT_EQ(point_slots(work(kBank, 2)), (std::vector<int>{-1, -1, -1, -1}));
  for (uint32_t a = 0x200; a < 0x200 + 64; a += 4) ASSERT_EQ(mem_read32(a), 0u) << a;
}

// ---- Characters -----------------------------------------------------------------------------

constexpr int32_t kModel = 20;
constexpr int32_t kRoom = 30;
constexpr uint32_t kChar = 4;

GuestAddr direct_row(uint32_t c) { return kCharDirectLightSet + kCharDirectLightSetRow * c; }
GuestAddr char_omni(uint32_t c, uint32_t i) { return kCharOmniEffect + omni_entry::kRowBytes * c + omni_entry::kBytes * i; }

class CharLights : public LightingTest {
 protected:
  void SetUp() override {
    LightingTest::SetUp();
    make_bank(kModel, kBankKindShape);
    make_bank(kRoom, kBankKindScene);
    make_bank(kOmniBank, kBankKindScene);
    for (uint32_t c : {0u, 1u, kChar}) place(c);
    for (uint32_t i = 0; i < 4; ++i) omni(char_omni(kChar, i), -1, -1);
    defaults = table(kRoom) + 0xE00;
    mem_write32(data(kRoom) + bank_light_data::kDefaultDirect, defaults);
    for (uint32_t i = 0; i < 4; ++i) mem_write16(defaults + 2 * i, static_cast<uint16_t>(1 + i));
    mem_write32(data(kRoom) + bank_light_data::kRoomLights, light_list_of(kRoom, 0, {}));
    Omni0_num.set(kRoom, -1);
    Omni1_num.set(kRoom, -1);
    light_set(kModel, 0, {0, 0, 0, 0}, {-1, -1, -1, -1}, object_light_set::kNoList);
    pair(kModel, 0, 2, 0);
  }
  void place(uint32_t c) {
    mem_write16(character::record(c) + character::kShapeBank, kModel);
    mem_write16(character::record(c) + character::kSceneNo, kRoom);
  }
  void light(uint32_t c = kChar) { call_game_args(&ctx, CharLightSet, c); }
  void room_lights(std::vector<int16_t> parts) {
    mem_write32(data(kRoom) + bank_light_data::kRoomLights, light_list_of(kRoom, 0, parts));
  }
  GuestAddr w() const { return work(kModel, 2); }
  GuestAddr defaults = 0;
};

// Nineteen frames of a room change: each call covers 1/counter of the remaining way.
TEST_F(CharLights, ARoomChangeBlendsTheDirectLightsOntoTheirTargets) {
  set_vec(part(kRoom, 1) + model_part::kLightVector, {19, 38, 0, 0});
  set_vec(part(kRoom, 1) + model_part::kExtraVector, {19, 19, 19, 19});
  for (int32_t k = 19; k >= 1; --k) {
    DirectLightCharaCounter.set(kChar, static_cast<uint32_t>(k));
    light();
    const float step = static_cast<float>(20 - k);
    EXPECT_EQ(vec(w() + light_work::kDirVector), (std::vector<float>{step, 2 * step, 0, 0})) << k;
  }
  EXPECT_EQ(vec(w() + light_work::kDirColour), (std::vector<float>{19, 19, 19, 19}));
}

TEST_F(CharLights, AScriptedChangeBlendsOverItsFadeAndCountsItDown) {
  mem_write16(direct_row(kChar) + char_direct_light::kOwnLights, 1);
  mem_write16(direct_row(kChar) + char_direct_light::kFade, 10);
  for (uint32_t i = 0; i < 4; ++i) mem_write16(direct_row(kChar) + char_direct_light::kLight + 2 * i, 7);
  set_vec(part(kRoom, 7) + model_part::kLightVector, {10, 0, 0, 0});
  for (int k = 1; k <= 10; ++k) {
    light();
    EXPECT_EQ(vec(w() + light_work::kDirVector)[0], static_cast<float>(k)) << k;
  }
  EXPECT_EQ(mem_read16(direct_row(kChar) + char_direct_light::kFade), 0u);

  // With no fade left the slots jump; a switched-off light is a target of 0.
  set_vec(part(kRoom, 7) + model_part::kLightVector, {-3, 0, 0, 0});
  light();
  EXPECT_EQ(vec(w() + light_work::kDirVector)[0], -3.0f);
  switch_off(kRoom, 7);
  light();
  EXPECT_EQ(vec(w() + light_work::kDirVector), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(CharLights, OwnLightsTakeTheRoomDefaultsForTheirMinusOnes) {
  mem_write16(direct_row(kChar) + char_direct_light::kOwnLights, 1);
  const int16_t lights[4] = {7, -1, -1, 9};
  for (uint32_t i = 0; i < 4; ++i) mem_write16(direct_row(kChar) + char_direct_light::kLight + 2 * i, static_cast<uint16_t>(lights[i]));
  light_set(kModel, 0, {0, 0, -1, 0}, {-1, -1, -1, -1}, object_light_set::kNoList);
  light();
  std::vector<int> row;
  for (uint32_t i = 0; i < 4; ++i) row.push_back(static_cast<int16_t>(mem_read16(direct_row(kChar) + char_direct_light::kLight + 2 * i)));
  EXPECT_EQ(row, (std::vector<int>{7, 2, 3, 9}));
  EXPECT_EQ((std::vector<int>{dir_slot(w(), 0), dir_slot(w(), 1), dir_slot(w(), 2), dir_slot(w(), 3)}),
            (std::vector<int>{3007, 3002, -1, 3009}));
}

TEST_F(CharLights, NoRoomWritesNothing) {
  mem_write16(character::record(kChar) + character::kSceneNo, 0xFFFF);
  mem_write16(direct_row(kChar) + char_direct_light::kFade, 5);
  set_vec(w() + light_work::kDirVector, {8, 8, 8, 8});
  light();
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(vec(w() + light_work::kDirVector), (std::vector<float>{8, 8, 8, 8}));
  EXPECT_EQ(mem_read16(direct_row(kChar) + char_direct_light::kFade), 5u);
}

TEST_F(CharLights, TheMirrorViewIsComposedBeforeEachLightMatrix) {
  room_lights({20, 21});
  pair(kModel, 1, 3, -1);
  light();
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_QelAlloc", "_QelAlloc", "_QelAlloc", "gaSearchNearLight4",
                                                       "gaMulMatrix", "gaSetLight", "gaMulMatrix", "gaSetLight",
                                                       "_QelFree", "_QelFree", "_QelFree"}));
  for (const auto& args : doubles.args_of("gaMulMatrix", 3)) {
    EXPECT_EQ(args, (test::Words{kMrrReverseGlobalView, kMatrixGlobalView, kMrrReverseMatrix}));
  }
  EXPECT_EQ(doubles.args_of("gaSetLight", 2)[1], (test::Words{work(kModel, 3), kMrrReverseGlobalView}));
}

TEST_F(CharLights, NearestRoomLightsWithTheDesignatedOnesAtFullReach) {
  room_lights({20, 21, 22});
  Omni1_num.set(kRoom, 21);
  switch_off(kRoom, 22);
  results[0] = 2;
  results[1] = 1;
  results[2] = 0xFF;
  light();
  EXPECT_EQ(point_slots(w()), (std::vector<int>{-1, 3021, -1, -1}));
  const auto seen = doubles.calls_of("gaSearchNearLight4")[0].extra;
  EXPECT_EQ(seen, (std::vector<uint64_t>{float_bits(0.01f), float_bits(1.0f), float_bits(0.01f)}));
}

class PlayerLights : public CharLights {
 protected:
  void SetUp() override {
    CharLights::SetUp();
    mem_write8(kActressLightFlag + kRoom, 1);
    room_lights({20, 21, 22, 23});
    Omni0_num.set(kRoom, 22);
    switch_off(kRoom, 22);
    switch_off(kRoom, 23);
  }
};

TEST_F(PlayerLights, TheDesignatedLightTakesSlotZeroAndTheOthersReachFarther) {
  results[0] = 0;
  results[1] = 3;  // an off light at slot 2: slots 2 and 3 stay empty
  light(0);
  EXPECT_EQ(point_slots(w()), (std::vector<int>{3022, 3020, -1, -1}));
  const auto seen = doubles.calls_of("gaSearchNearLight4")[0].extra;
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FLOAT_EQ(bits_float(static_cast<uint32_t>(seen[0])), 0.0025f);
  EXPECT_EQ(seen[2], float_bits(1.0f));
  EXPECT_EQ(vec(part(kRoom, 20) + model_part::kLightVector)[3], 0.01f) << "the lights themselves keep their range";

  // A designated light's colour follows the room-change blend; slot 1 and 2 take results 0, 1.
  results[0] = 0;
  results[1] = 1;
  DirectLightCharaCounter.set(0, 2);
  set_vec(w() + light_work::kPointColour, {0, 0, 0, 0});
  light(0);
  EXPECT_EQ(vec(w() + light_work::kPointColour), (std::vector<float>{1511, 1511, 1511, 0.5f}));
  EXPECT_EQ(point_slot(w(), 1), 3020);
  EXPECT_EQ(point_slot(w(), 2), 3021);
}

TEST_F(PlayerLights, OtherCharactersNeverUseThePlayerMode) {
  results[0] = 2;
  light(1);
  EXPECT_EQ(point_slots(w()), (std::vector<int>{-1, -1, -1, -1})) << "the designated light is off";
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 3u);
}

// A character's lit parts take their blends, set-up and searches from the frame's work share:
// a model whose pair list names one part again and again over a room of 255 lights ends where
// a small share does, the same place every time, and lights whole with the next frame's share.
// Its fade still counts down once a call.
TEST_F(CharLights, APairListNamingOnePartAgainAndAgainEndsWhereTheShareDoes) {
  uint32_t searches = 0;
  doubles.stub("gaSearchNearLight4", [&](Ctx*, test::RecordedCall&) { ++searches; });
  room_lights(std::vector<int16_t>(255, 6));
  constexpr uint32_t kPairs = 300;
  name_one_part(kModel, kPairs, 2);
  mem_write16(direct_row(kChar) + char_direct_light::kFade, 5);
  std::vector<uint32_t> cuts;
  for (int frame = 0; frame < 2; ++frame) {
    searches = 0;
    work_share_open(2'000'000);
    light();
    cuts.push_back(searches);
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], kPairs);
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(mem_read16(direct_row(kChar) + char_direct_light::kFade), 3u);
  searches = 0;
  work_share_open();
  light();
  EXPECT_EQ(searches, kPairs);
}

TEST_F(CharLights, OmniLightsCharacterFirstThenSceneWide) {
  omni(char_omni(kChar, 0), kOmniBank, 4);
  omni(char_omni(kChar, 1), kOmniBank, 5);
  omni(char_omni(kChar, 2), 12, 1);  // not drawn
  omni(all_omni(1), kOmniBank, 6);
  light();
  EXPECT_EQ(point_slots(w()), (std::vector<int>{1104, 1106, -1, -1}));
  EXPECT_EQ(static_cast<int16_t>(mem_read16(char_omni(kChar, 2))), -1);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(char_omni(kChar, 2) + 2)), -1);
}

}  // namespace
}  // namespace gm3::game
