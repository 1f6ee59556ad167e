#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/ai_framework/ai_fixture.h"
#include "game/ai_framework/navigation.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "tests/support/log_capture.h"
#include "tests/support/route_grids.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::get_vec;
using test_ai::put_vec;
using test_ai::V4;

constexpr int32_t kBank = 12;
constexpr GuestAddr kDataTable = 0x00500000;
constexpr GuestAddr kPoleTable = 0x00500400;
constexpr GuestAddr kPoles = 0x00510000;
constexpr GuestAddr kParts = 0x00540000;
constexpr GuestAddr kGroups = 0x00580000;
constexpr GuestAddr kRoute = 0x00581000;
constexpr GuestAddr kPortalList = 0x00582000;
constexpr GuestAddr kScratch = 0x00590000;


struct PoleSpec {
  V4 a{0, 0, 0, 1}, b{0, 0, 0, 1};
  uint32_t key = 0;
  int16_t pair = -1, group = 0;
  uint8_t flags = 0, door = 0xFF;
  int16_t part = 0;
};

class AiNavigation : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    All_table_TBL.set(kBank, kDataTable);
    mem_write32(kDataTable + bank_table::kPoles, kPoleTable);
    mem_write32(kDataTable + bank_table::kGroupPortals, kPortalList);
    mem_write32(kPoleTable + pole_table::kPoles, kPoles);
    mem_write32(kPoleTable + pole_table::kGroups, kGroups);
    mem_write32(kPoleTable + pole_table::kRouteBuffer, kRoute);
    const GuestAddr row = bank_info::row(kBank);
    mem_write32(row + bank_info::kState, 1);
    mem_write32(row + bank_info::kRows, 1);
    mem_write32(row + bank_info::kKind, 1);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, 4);
  }
  GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
  void poles(const std::vector<PoleSpec>& specs) {
    mem_write32(kPoleTable + pole_table::kPoleCount, static_cast<uint32_t>(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i) {
      const GuestAddr p = kPoles + 80 * static_cast<uint32_t>(i);
      const PoleSpec& s = specs[i];
      put_vec(p + pole::kWorldA, s.a);
      put_vec(p + pole::kWorldB, s.b);
      mem_write32(p + pole::kLinkRoomKey, s.key);
      mem_write16(p + pole::kPairId, static_cast<uint16_t>(s.pair));
      mem_write16(p + pole::kGroupId, static_cast<uint16_t>(s.group));
      mem_write8(p + pole::kFlags, s.flags);
      mem_write8(p + pole::kDoorOrShadow, s.door);
      mem_write16(p + pole::kModelPartIndex, static_cast<uint16_t>(s.part));
    }
  }
  int32_t v0() const { return ctx.v0_s32(); }
};

TEST_F(AiNavigation, SceneStartMovesPolesAndPortalsIntoWorldSpace) {
  // Part 0: identity rows with the translation (10, 20, 30); part 1's parent matrix elsewhere.
  const float m0[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const float m1[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
  for (int i = 0; i < 16; ++i) mem_write_f32(part(0) + model_part::kWorldMatrix + 4 * i, m0[i]);
  for (int i = 0; i < 16; ++i) mem_write_f32(part(1) + model_part::kWorldMatrix + 4 * i, m1[i]);
  constexpr GuestAddr kParentM = 0x005A0000;
  for (int i = 0; i < 16; ++i) mem_write_f32(kParentM + 4 * i, m1[i]);
  mem_write32(part(2) + model_part::kParentMatrix, kParentM);
  poles({PoleSpec{}, PoleSpec{}});
  const GuestAddr p0 = kPoles, p1 = kPoles + 80;
  put_vec(p0 + pole::kLocalA, {1, 2, 3, 1});
  put_vec(p0 + pole::kLocalB, {1, 2, 3, 0});
  put_vec(p1 + pole::kLocalA, {1, 0, 2, 1});
  mem_write16(p1 + pole::kModelPartIndex, 1);
  const GuestAddr portal = 0x005B0000;
  mem_write32(kPortalList, portal);
  mem_write32(kPortalList + 4, 0);
  mem_write16(portal + group_portal::kPartNo, 2);
  put_vec(portal + group_portal::kLocalNormal, {0, 0, 1, 0});
  for (uint32_t k = 0; k < 4; ++k) put_vec(portal + group_portal::kLocalCorners + 16 * k, {1, static_cast<float>(k), 2, 1});

  call_game_args(&ctx, ssAI_SceneInit, kBank);
  EXPECT_EQ(get_vec(p0 + pole::kWorldA), (V4{11, 22, 33, 1}));
  EXPECT_EQ(get_vec(p0 + pole::kWorldB), (V4{1, 2, 3, 0}));  // w 0: rotated only
  EXPECT_EQ(get_vec(p1 + pole::kWorldA), (V4{7, 0, -1, 1}));
  EXPECT_EQ(get_vec(p0 + pole::kLocalA), (V4{1, 2, 3, 1}));  // local fields never written
  EXPECT_EQ(get_vec(portal + group_portal::kPlaneNormal), (V4{1, 0, 0, 0}));
  EXPECT_EQ(get_vec(portal + group_portal::kCorners + 16 * 3), (V4{7, 3, -1, 1}));
  EXPECT_EQ(mem_read_f32(portal + group_portal::kPlaneDist), 7.0f);

  // A bank of another kind is left untouched.
  mem_write32(bank_info::row(kBank) + bank_info::kKind, 2);
  put_vec(p0 + pole::kWorldA, {0, 0, 0, 0});
  test::GameDoubles doubles;
  doubles.stub("gaInnerProductXYZ", 0);
  call_game_args(&ctx, ssAI_SceneInit, kBank);
  EXPECT_EQ(get_vec(p0 + pole::kWorldA), (V4{0, 0, 0, 0}));
  EXPECT_TRUE(doubles.calls().empty());
}

// A pole array in the kernel's low memory holds no poles: nothing is moved into world space
// there, and the lookups find no pole.
TEST_F(AiNavigation, APoleArrayOutsideTheGamesMemoryHoldsNoPoles) {
  poles({PoleSpec{}, PoleSpec{}});
  for (GuestAddr at : {0x00000000u, 0x00010000u, 0x000FFF00u}) {
    mem_write32(kPoleTable + pole_table::kPoles, at);
    for (uint32_t a = 0; a < 2 * 80; a += 4) mem_write32(at + a, 0x3F800000u);
    call_game_args(&ctx, ssAI_TransAllPoleData, kBank);
    call_game_args(&ctx, ssAI_SceneInit, kBank);
    for (uint32_t a = 0; a < 2 * 80; a += 4) EXPECT_EQ(mem_read32(at + a), 0x3F800000u) << std::hex << at + a;
    call_game_args(&ctx, ssAI_GetPoleScnName, 1, kBank);
    EXPECT_EQ(ctx.v0(), 0u) << std::hex << at;
  }
}

// A portal list entry is a pointer of the bank: one that names no record of the game's memory
// (the kernel's memory, past the end of RAM) is passed over and nothing is written through it,
// and the portals after it are still converted.
TEST_F(AiNavigation, APortalEntryOutsideTheGamesMemoryIsPassedOver) {
  const float m1[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
  constexpr GuestAddr kParentM = 0x005A0000;
  for (int i = 0; i < 16; ++i) mem_write_f32(kParentM + 4 * i, m1[i]);
  mem_write32(part(2) + model_part::kParentMatrix, kParentM);
  poles({});
  const GuestAddr portal = 0x005B0000;
  mem_write16(portal + group_portal::kPartNo, 2);
  put_vec(portal + group_portal::kLocalNormal, {0, 0, 1, 0});
  const GuestAddr outside[] = {0x00000030u, 0x00000010u, 0x000FFFF0u, 0x01FFFFA0u, 0x02000000u, 0x40000000u};
  for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x00020000u);  // part 2 wherever a part number is read
  for (uint32_t a = 0x000FFF00; a < 0x00100000; a += 4) mem_write32(a, 0x00020000u);
  for (uint32_t a = 0x01FFFF00; a < 0x02000000; a += 4) mem_write32(a, 0x00020000u);
  uint32_t i = 0;
  for (GuestAddr at : outside) mem_write32(kPortalList + 4 * i++, at);
  mem_write32(kPortalList + 4 * i++, portal);
  mem_write32(kPortalList + 4 * i, 0);
  test::LogCapture log;
  call_game_args(&ctx, ssAI_SceneInit, kBank);
  for (uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(mem_read32(a), 0x00020000u) << std::hex << a;
  for (uint32_t a = 0x000FFF00; a < 0x00100000; a += 4) EXPECT_EQ(mem_read32(a), 0x00020000u) << std::hex << a;
  for (uint32_t a = 0x01FFFF00; a < 0x02000000; a += 4) EXPECT_EQ(mem_read32(a), 0x00020000u) << std::hex << a;
  EXPECT_EQ(get_vec(portal + group_portal::kPlaneNormal), (V4{1, 0, 0, 0}));
  EXPECT_EQ(log.count("is no record of the game's memory"), 1) << log.text();  // said once a start
}

// The portal list has no count: it runs to its 0 word, however long, and a portal after the
// 65,536th entry is converted like the first, also in a list that names one portal more often
// than memory holds portal records. Each entry takes from the frame's work share: where the
// share runs out the conversions stop and the entries after it are left.
TEST_F(AiNavigation, APortalListRunsToItsEndWhileTheShareLasts) {
  constexpr uint32_t kMemorysWorth = kGuestRamBytes / group_portal::kBytes;
  const struct {
    uint32_t entries;
    uint64_t share;
    bool whole;
  } cases[] = {{65540, kWorkShareUnits, true}, {kMemorysWorth + 5000, kWorkShareUnits, true}, {65540, 1u << 20, false}};
  const float m1[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
  constexpr GuestAddr kParentM = 0x005A0000, kLongList = 0x00600000;
  const GuestAddr first = 0x005B0000, last = 0x005B1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, a share of " << c.share);
    for (int i = 0; i < 16; ++i) mem_write_f32(kParentM + 4 * i, m1[i]);
    mem_write32(part(2) + model_part::kParentMatrix, kParentM);
    poles({});
    for (GuestAddr portal : {first, last}) {
      for (uint32_t a = 0; a < group_portal::kBytes; a += 2) mem_write16(portal + a, 0);
      mem_write16(portal + group_portal::kPartNo, 2);
      put_vec(portal + group_portal::kLocalNormal, {0, 0, 1, 0});
    }
    mem_write32(kDataTable + bank_table::kGroupPortals, kLongList);
    for (uint32_t i = 0; i + 1 < c.entries; ++i) mem_write32(kLongList + 4 * i, first);
    mem_write32(kLongList + 4 * (c.entries - 1), last);
    mem_write32(kLongList + 4 * c.entries, 0);
    uint32_t conversions = 0;
    test::GameDoubles doubles;
    doubles.stub("gaInnerProductXYZ", [&](Ctx* x, test::RecordedCall&) {
      ++conversions;
      x->set_f(0, 0.0f);
    });
    work_share_open(c.share);
    call_game_args(&ctx, ssAI_SceneInit, kBank);
    EXPECT_EQ(work_share_spent(), !c.whole);
    if (c.whole) {
      EXPECT_EQ(conversions, c.entries);
    } else {
      EXPECT_GT(conversions, 0u);
      EXPECT_LT(conversions, c.entries);
    }
    EXPECT_EQ(get_vec(first + group_portal::kPlaneNormal), (V4{1, 0, 0, 0}));
    EXPECT_EQ(get_vec(last + group_portal::kPlaneNormal), c.whole ? (V4{1, 0, 0, 0}) : (V4{0, 0, 0, 0}));
  }
  work_share_open();
}

TEST_F(AiNavigation, PolePositionIsTheGatesMidpointOrPointA) {
  poles({{{0, 0, 0, 1}, {10, 4, 20, 1}, 0, -1, 0, pole::kGroupLink},
         {{3, 4, 5, 7}, {9, 9, 9, 9}, 0, -1, 0, pole::kSceneLink}});
  put_vec(kScratch, {-1, -1, -1, -1});
  call_game_args(&ctx, ssAI_GetPolePos, kScratch, 0, kBank);
  EXPECT_EQ(get_vec(kScratch), (V4{5, 2, 10, 1}));
  call_game_args(&ctx, ssAI_GetPolePos, kScratch, 1, kBank);
  EXPECT_EQ(get_vec(kScratch), (V4{3, 4, 5, 7}));
  put_vec(kScratch, {-1, -1, -1, -1});
  for (int32_t id : {2, -1, 0x10000 + 5}) {
    call_game_args(&ctx, ssAI_GetPolePos, kScratch, id, kBank);
    EXPECT_EQ(get_vec(kScratch), (V4{-1, -1, -1, -1})) << id;  // no such pole: untouched
  }
}

// The position's vector is the caller's: one that names no vector of the game's memory (0 or
// the kernel's memory) is left unwritten, for a gate and for any other pole.
TEST_F(AiNavigation, APolePositionWithNoVectorToWriteIsNotWritten) {
  poles({{{0, 0, 0, 1}, {10, 4, 20, 1}, 0, -1, 0, pole::kGroupLink},
         {{3, 4, 5, 7}, {9, 9, 9, 9}, 0, -1, 0, pole::kSceneLink}});
  for (GuestAddr at : {0x00000000u, 0x00000860u, 0x000FFFF0u}) {
    for (int32_t id : {0, 1}) {
      put_vec(at, {-1, -1, -1, -1});
      call_game_args(&ctx, ssAI_GetPolePos, at, id, kBank);
      EXPECT_EQ(get_vec(at), (V4{-1, -1, -1, -1})) << std::hex << at << " pole " << id;
    }
  }
}

TEST_F(AiNavigation, LookupsOverThePoles) {
  constexpr uint32_t kRoomA = 0x0111, kRoomB = 0x0222;
  poles({
      {{0, 0, 0, 1}, {}, kRoomA, 1, 1, pole::kSceneLink, 5},            // 0: shadow 5 -> 1
      {{100, 0, 0, 1}, {}, 0, -1, 1, pole::kSceneEnd, 7},               // 1
      {{0, 0, 0, 1}, {}, kRoomA, 3, 2, pole::kSceneLink, 130, 1},       // 2: part 1 disabled
      {{-100, 0, 0, 1}, {}, 0, -1, 2, pole::kSceneEnd, 0xFF},            // 3
      {{0, 0, 0, 1}, {}, kRoomA, 1, 1, pole::kSceneLink | 0x01, 6},     // 4: pair 1 too
      {{0, 0, 0, 1}, {}, kRoomB, 6, 1, pole::kSceneLink, 8},            // 5: pair without 0x20
      {{0, 0, 0, 1}, {}, 0, -1, 1, 0x01, 0},                            // 6
  });
  mem_write32(part(1) + model_part::kFlags, model_part::kOffBit);
  struct Case {
    const char* what;
    GuestFn fn;
    std::vector<uint32_t> args;
    int32_t want;
  } cases[] = {
      {"shadow 5", ssAI_GetShadowPolID, {5, kBank}, 0},
      {"shadow 0x105 by its low byte", ssAI_GetShadowPolID, {0x105, kBank}, 0},
      {"shadow 130 as a signed byte", ssAI_GetShadowPolID, {130, kBank}, -1},
      {"is shadow 130", ssAI_IsGetShadowPol, {130, kBank}, 1},
      {"is shadow 0x105", ssAI_IsGetShadowPol, {0x105, kBank}, 0},
      {"is shadow, bank 254", ssAI_IsGetShadowPol, {5, 254}, 0},
      {"door 0xFF", ssAI_GetPoleDoorNo, {3, kBank}, -1},
      {"door 7", ssAI_GetPoleDoorNo, {1, kBank}, 7},
      {"door of no pole", ssAI_GetPoleDoorNo, {9, kBank}, -1},
      {"group", ssAI_GetPoleGroupID, {3, kBank}, 2},
      {"flag", ssAI_CheckPoleFlg, {4, kBank, 0x01}, 1},
      {"no flag", ssAI_CheckPoleFlg, {0, kBank, 0x01}, 0},
      {"scene-end pair", ssAI_GetPairScnLinkPoleID, {0, kBank}, 1},
      {"pair without 0x20", ssAI_GetPairScnLinkPoleID, {5, kBank}, -1},
      {"no pair", ssAI_GetPairScnLinkPoleID, {1, kBank}, -1},
      {"room key", ssAI_GetPoleScnName, {2, kBank}, static_cast<int32_t>(kRoomA)},
      {"next scene A", ssAI_IsNextScene, {kBank, kRoomA}, 1},
      {"next scene B", ssAI_IsNextScene, {kBank, kRoomB}, 1},
      {"next scene other", ssAI_IsNextScene, {kBank, 0x333}, 0},
  };
  for (const Case& k : cases) {
    call_game_args(&ctx, k.fn, k.args.size() > 0 ? k.args[0] : 0, k.args.size() > 1 ? k.args[1] : 0,
                   k.args.size() > 2 ? k.args[2] : 0);
    EXPECT_EQ(v0(), k.want) << k.what;
  }
  // The disabled pole 2 is still found by its shadow id's search but not by the scene-link
  // search; equal distances of the pairs of 0 and 4 keep the lower link id's pair.
  put_vec(kScratch, {50, 0, 0, 1});
  call_game_args(&ctx, ssAI_GetScnLinkPoleID, kScratch, kRoomA, kBank);
  EXPECT_EQ(v0(), 1);
  put_vec(kScratch, {-100, 0, 0, 1});  // pole 3 is nearer, but its link pole 2 is disabled
  call_game_args(&ctx, ssAI_GetScnLinkPoleID, kScratch, kRoomA, kBank);
  EXPECT_EQ(v0(), 1);
  call_game_args(&ctx, ssAI_GetScnLinkPoleID, kScratch, kRoomB, kBank);
  EXPECT_EQ(v0(), -1);  // the only link's pair lacks 0x20
  mem_write32(part(1) + model_part::kFlags, 0);
  call_game_args(&ctx, ssAI_GetScnLinkPoleID, kScratch, kRoomA, kBank);
  EXPECT_EQ(v0(), 3);
}

TEST_F(AiNavigation, RandomPickAmongUsablePoles) {
  std::vector<PoleSpec> specs(300);
  for (size_t i = 0; i < specs.size(); ++i) specs[i].flags = 0x40;
  poles(specs);
  test::GameDoubles doubles;
  doubles.stub("tnRand", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() - 1); });
  for (GuestFn fn : {ssAI_GetNextTargPoleRandom, ssAI_GetNextTargPoleRandom2}) {
    doubles.clear_calls();
    call_game_args(&ctx, fn, kBank, 0xFFFF, 0x40);  // -1 as s16: none left out
    EXPECT_EQ(v0(), 255);                            // the 256th candidate
    ASSERT_EQ(doubles.calls().size(), 1u);
    EXPECT_EQ(doubles.calls()[0].a[0], 256u);
    call_game_args(&ctx, fn, kBank, 0, 0x40);
    EXPECT_EQ(v0(), 256);  // pole 0 left out
  }
  // One candidate: no draw.
  for (size_t i = 0; i < specs.size(); ++i) specs[i].flags = i == 17 ? 0x41 : 0x40;
  poles(specs);
  doubles.clear_calls();
  call_game_args(&ctx, ssAI_GetNextTargPoleRandom, kBank, -1, 0x01);
  EXPECT_EQ(v0(), 17);
  EXPECT_TRUE(doubles.calls().empty());
  call_game_args(&ctx, ssAI_GetNextTargPoleRandom, kBank, 17, 0x01);
  EXPECT_EQ(v0(), -1);
  // Disabled parts are left out.
  specs.assign(3, PoleSpec{});
  for (auto& s : specs) s.flags = 0x01;
  specs[0].part = 1;
  specs[2].part = 1;
  poles(specs);
  mem_write32(part(1) + model_part::kFlags, model_part::kOffBit);
  call_game_args(&ctx, ssAI_GetNextTargPoleRandom, kBank, -1, 0x01);
  EXPECT_EQ(v0(), 1);
}

TEST_F(AiNavigation, SceneBankByRoomKey) {
  // Rows 12 (3 rows), 20 and 30 hold banks; 20 is no scene bank.
  auto bank = [](uint32_t row, const char* name, int32_t rows, int32_t kind) {
    const GuestAddr r = bank_info::row(row);
    mem_write32(r + bank_info::kState, 1);
    mem_write32(r + bank_info::kRows, static_cast<uint32_t>(rows));
    mem_write32(r + bank_info::kKind, static_cast<uint32_t>(kind));
    for (uint32_t i = 0; i <= std::strlen(name); ++i) mem_write8(r + bank_info::kName + i, static_cast<uint8_t>(name[i]));
  };
  bank(12, "R101SC", 3, 1);
  bank(13, "R202SC", 1, 1);  // a further row of bank 12: stepped over
  bank(20, "R303XX", 1, 2);
  bank(30, "R303SC", 0, 1);  // a row count of 0 still ends the walk
  auto key_of = [&](const char* name) {
    for (uint32_t i = 0; i <= std::strlen(name); ++i) mem_write8(kScratch + i, static_cast<uint8_t>(name[i]));
    call_game_args(&ctx, GetRoomName_file, kScratch);
    return ctx.v0();
  };
  struct Case {
    const char* name;
    int32_t want;
  } cases[] = {{"R101", 12}, {"R202", -1}, {"R303", 30}, {"R404", -1}};
  for (const Case& k : cases) {
    const uint32_t key = key_of(k.name);
    call_game_args(&ctx, ssAI_GetScnBankID, key);
    EXPECT_EQ(v0(), k.want) << k.name;
  }
  poles({{{0, 0, 0, 1}, {}, key_of("R404")}, {{0, 0, 0, 1}, {}, key_of("R303")}});
  call_game_args(&ctx, ssAI_GetPoleScnBnkID, 0, kBank);
  EXPECT_EQ(v0(), 255);
  call_game_args(&ctx, ssAI_GetPoleScnBnkID, 1, kBank);
  EXPECT_EQ(v0(), 30);
}

// A bank that claims more rows than the table holds ends the walk (its step is taken in 64 bits
// and does not wrap back to the table's start): the rows after it are its own.
TEST_F(AiNavigation, AHugeRowCountEndsTheSceneBankWalk) {
  auto key_of = [&](const char* name) {
    for (uint32_t i = 0; i <= std::strlen(name); ++i) mem_write8(kScratch + i, static_cast<uint8_t>(name[i]));
    call_game_args(&ctx, GetRoomName_file, kScratch);
    return ctx.v0();
  };
  for (uint32_t rows : {0x7FFFFFFFu, 0x7FFFFFFEu, 0x40000000u}) {
    const GuestAddr r = bank_info::row(12);
    mem_write32(r + bank_info::kState, 1);
    mem_write32(r + bank_info::kRows, rows);
    mem_write32(r + bank_info::kKind, 2);
    const GuestAddr next = bank_info::row(13);
    mem_write32(next + bank_info::kState, 1);
    mem_write32(next + bank_info::kRows, 1);
    mem_write32(next + bank_info::kKind, 1);
    for (uint32_t i = 0; i <= 6; ++i) mem_write8(next + bank_info::kName + i, static_cast<uint8_t>("R101SC"[i]));
    call_game_args(&ctx, ssAI_GetScnBankID, key_of("R101"));
    EXPECT_EQ(v0(), -1) << rows;
  }
}

// Groups A (id 10), B 11, C 12, D 13: A: [B, C], B: [A, D], C: [A, D], D: [B, C].
class AiRoute : public AiNavigation {
 protected:
  void SetUp() override {
    AiNavigation::SetUp();
    // Gate poles, each a point, paired across the borders: A->B at 4 from S, A->C at 3,
    // D->B at 2 from T, D->C at 1.
    poles({
        {{4, 0, 0, 1}, {4, 0, 0, 1}, 0, 1, 10, pole::kGroupLink},
        {{4, 0, 0, 1}, {4, 0, 0, 1}, 0, 0, 11, pole::kGroupLink},
        {{0, 3, 0, 1}, {0, 3, 0, 1}, 0, 3, 10, pole::kGroupLink},
        {{0, 3, 0, 1}, {0, 3, 0, 1}, 0, 2, 12, pole::kGroupLink},
        {{98, 0, 0, 1}, {98, 0, 0, 1}, 0, 5, 13, pole::kGroupLink},
        {{98, 0, 0, 1}, {98, 0, 0, 1}, 0, 4, 11, pole::kGroupLink},
        {{100, 1, 0, 1}, {100, 1, 0, 1}, 0, 7, 13, pole::kGroupLink},
        {{100, 1, 0, 1}, {100, 1, 0, 1}, 0, 6, 12, pole::kGroupLink},
    });
    group(0, 10, {1, 2}, {0, 0, 0, 0});
    group(1, 11, {0, 3}, {0, 10, 50, 0});
    group(2, 12, {0, 3}, {0, 20, 50, 0});
    group(3, 13, {1, 2}, {0, 0, 0, 0});
    mem_write32(kPoleTable + pole_table::kGroupCount, 4);
    put_vec(kS, {0, 0, 0, 1});
    put_vec(kT, {100, 0, 0, 1});
  }
  void group(uint32_t g, int16_t id, std::vector<int16_t> neighbours, std::vector<float> matrix) {
    const GuestAddr rec = kGroups + 20 * g;
    const GuestAddr list = 0x00583000 + 64 * g, m = 0x00584000 + 64 * g;
    for (size_t i = 0; i < neighbours.size(); ++i) mem_write16(list + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(neighbours[i]));
    for (size_t i = 0; i < matrix.size(); ++i) mem_write_f32(m + 4 * static_cast<uint32_t>(i), matrix[i]);
    mem_write32(rec + pole_group::kNeighbours, list);
    mem_write8(rec + pole_group::kNeighbourCount, static_cast<uint8_t>(neighbours.size()));
    mem_write16(rec + pole_group::kGroupId, static_cast<uint16_t>(id));
    mem_write32(rec + pole_group::kLinkDistances, m);
    mem_write8(rec + pole_group::kOnPath, 7);  // search state before the first reset
    mem_write_f32(rec + pole_group::kBestDistance, 99.0f);
  }
  float search(int16_t from, int16_t to) {
    ctx.set_a0(kS);
    ctx.set_a1(kT);
    ctx.set_a2(static_cast<uint32_t>(from));
    ctx.set_a3(static_cast<uint32_t>(to));
    ctx.set_r32(kT0, kBank);
    call(ssAI_GrpRouteSearch);
    return ctx.f(0);
  }
  std::vector<int32_t> pops(int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) {
      call_game_args(&ctx, ssAI_GRS_PopFront, kBank);
      out.push_back(v0());
    }
    return out;
  }
  static constexpr GuestAddr kS = 0x00591000, kT = 0x00591010;
};

TEST_F(AiRoute, TheCheapestChainOfGroups) {
  EXPECT_EQ(search(10, 13), 16.0f);  // via B: 4 + 10 + 2; via C: 3 + 20 + 1
  EXPECT_EQ(pops(3), (std::vector<int32_t>{11, 13, -1}));
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(mem_read8(kGroups + 20 * g + pole_group::kOnPath), 0u);
  // C's crossing 12: a tie at 16, and the route found later wins.
  mem_write_f32(0x00584000 + 64 * 2 + 4, 12.0f);
  EXPECT_EQ(search(10, 13), 16.0f);
  EXPECT_EQ(pops(3), (std::vector<int32_t>{12, 13, -1}));
  // B next to A, but cheaper round by C and D: A -> B 4 + 96; A, C, D, B 3 + 12 + 0 + 2.
  EXPECT_EQ(search(10, 11), 17.0f);
  EXPECT_EQ(pops(4), (std::vector<int32_t>{12, 13, 11, -1}));
}

TEST_F(AiRoute, EqualIdsUnknownIdsAndUnreachableTargets) {
  put_vec(kT, {3, 0, 4, 1});
  EXPECT_EQ(search(77, 77), 5.0f);  // no group carries 77: no lookup needed
  EXPECT_EQ(pops(1), (std::vector<int32_t>{-1}));
  put_vec(kT, {100, 0, 0, 1});
  search(10, 13);
  EXPECT_EQ(search(10, 99), -1.0f);
  EXPECT_EQ(search(99, 13), -1.0f);
  EXPECT_EQ(pops(3), (std::vector<int32_t>{11, 13, -1}));  // the earlier route is still there
  // D cut off: no group lists D.
  mem_write8(kGroups + 20 * 1 + pole_group::kNeighbourCount, 1);
  mem_write8(kGroups + 20 * 2 + pole_group::kNeighbourCount, 1);
  EXPECT_EQ(search(10, 13), 0.0f);
  EXPECT_EQ(pops(1), (std::vector<int32_t>{-1}));
}

TEST_F(AiRoute, DequeOfNSlotsHoldsNMinusOne) {
  call_game_args(&ctx, ssAI_GRS_InitParam, kBank);
  call_game_args(&ctx, ssAI_GRS_PushFront, 5, kBank);
  EXPECT_EQ(v0(), 1);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(kPoleTable + pole_table::kRouteFront)), 3);
  EXPECT_EQ(mem_read16(kRoute + 6), 5u);
  call_game_args(&ctx, ssAI_GRS_InitParam, kBank);
  for (int i = 0; i < 3; ++i) {
    call_game_args(&ctx, ssAI_GRS_PushRear, 20 + i, kBank);
    EXPECT_EQ(v0(), 1);
  }
  call_game_args(&ctx, ssAI_GRS_PushRear, 99, kBank);
  EXPECT_EQ(v0(), 0);
  call_game_args(&ctx, ssAI_GRS_PushFront, 99, kBank);
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(pops(4), (std::vector<int32_t>{20, 21, 22, -1}));
  // One slot holds nothing.
  mem_write32(kPoleTable + pole_table::kGroupCount, 1);
  call_game_args(&ctx, ssAI_GRS_PushRear, 1, kBank);
  EXPECT_EQ(v0(), 0);
}

TEST_F(AiRoute, CorruptListsCannotLoopForever) {
  // A lists itself with a zero cost and D's only neighbour is itself: the search ends.
  group(0, 10, {0, 1}, {0, 0, 0, 0});
  group(3, 13, {3}, {0});
  mem_write_f32(0x00584000 + 64 * 1 + 4, 0.0f);
  const float r = search(10, 13);
  EXPECT_GE(r, 0.0f);
  // A neighbour index outside the array is passed over.
  group(0, 10, {9, 1}, {0, 0, 0, 0});
  EXPECT_EQ(search(10, 13), 4.0f + 0.0f + 2.0f);
  // `from` links the search left that loop (D named as its own way in, C and B naming each
  // other): the route back holds each group once, ending where it comes back.
  for (const std::vector<int16_t>& froms : {std::vector<int16_t>{-1, 2, 1, 3}, std::vector<int16_t>{-1, 2, 1, 2}}) {
    install_game_double(ssAI_GRS_RouteGrpRecur, [froms](Ctx*) {
      for (uint32_t g = 0; g < 4; ++g) mem_write16(kGroups + 20 * g + pole_group::kFrom, static_cast<uint16_t>(froms[g]));
    });
    search(10, 13);
    const std::vector<int32_t> route = pops(4);
    EXPECT_EQ(route, (froms[3] == 3 ? std::vector<int32_t>{13, -1, -1, -1} : std::vector<int32_t>{11, 12, 13, -1}));
  }
}

// Graphs that damaged scene data can hold, laid out apart from the four groups above: n groups
// with ids 100 + g, every leg costing 0 (no link poles, a zero crossing matrix).
class AiRouteGraph : public AiRoute {
 protected:
  void TearDown() override {
    work_share_open();
    AiRoute::TearDown();
  }
  // Every group of n neighbours every other.
  static std::vector<int16_t> every_other(uint32_t g, uint32_t n) {
    std::vector<int16_t> ns;
    for (uint32_t k = 0; k < n; ++k)
      if (k != g) ns.push_back(static_cast<int16_t>(k));
    return ns;
  }
  // The bank's pole table replaced by kManyPoles poles (the most pole ids reach) at
  // kManyPolesAt, each of the group `group` with the flags given.
  static constexpr uint32_t kManyPoles = 32768;
  static constexpr GuestAddr kManyPolesAt = 0x01000000;
  static void put_many_poles(uint32_t group, uint8_t flags) {
    mem_write32(kPoleTable + pole_table::kPoles, kManyPolesAt);
    mem_write32(kPoleTable + pole_table::kPoleCount, kManyPoles);
    for (uint32_t id = 0; id < kManyPoles; ++id) {
      const GuestAddr p = kManyPolesAt + pole::kBytes * id;
      mem_write16(p + pole::kPairId, static_cast<uint16_t>(id));
      mem_write16(p + pole::kGroupId, static_cast<uint16_t>(group));
      mem_write8(p + pole::kFlags, flags);
    }
  }
  void expect_no_group_on_path(uint32_t n) {
    for (uint32_t g = 0; g < n; ++g)
      ASSERT_EQ(mem_read8(kBigGroups + pole_group::kBytes * g + pole_group::kOnPath), 0u) << g;
  }
  // The units of the frame's share a call took.
  template <typename F>
  static uint64_t units_of(F&& f) {
    const uint64_t before = work_share_left();
    f();
    return before - work_share_left();
  }
  static constexpr GuestAddr kBigGroups = 0x00800000, kLists = 0x00900000, kZeros = 0x00B00000;
  static constexpr GuestAddr kBigRoute = 0x00C00000, kOnes = 0x00B10000;
  void graph(uint32_t n, const std::function<std::vector<int16_t>(uint32_t)>& neighbours_of) {
    mem_write32(kPoleTable + pole_table::kGroups, kBigGroups);
    mem_write32(kPoleTable + pole_table::kGroupCount, n);
    mem_write32(kPoleTable + pole_table::kRouteBuffer, kBigRoute);
    for (uint32_t g = 0; g < n; ++g) {
      const GuestAddr rec = kBigGroups + pole_group::kBytes * g, list = kLists + 64 * g;
      const std::vector<int16_t> ns = neighbours_of(g);
      for (size_t i = 0; i < ns.size(); ++i) mem_write16(list + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(ns[i]));
      mem_write32(rec + pole_group::kNeighbours, list);
      mem_write8(rec + pole_group::kNeighbourCount, static_cast<uint8_t>(ns.size()));
      mem_write16(rec + pole_group::kGroupId, static_cast<uint16_t>(100 + g));
      mem_write32(rec + pole_group::kLinkDistances, kZeros);
    }
  }
  static std::vector<int16_t> chain(uint32_t g, uint32_t n) {
    std::vector<int16_t> ns;
    if (g > 0) ns.push_back(static_cast<int16_t>(g - 1));
    if (g + 1 < n) ns.push_back(static_cast<int16_t>(g + 1));
    return ns;
  }
};

// A graph of every path has no end the search could reach in any time (12 groups that all
// neighbour each other: about 10^8 steps): it takes from the frame's work share until that is
// spent (a small share for the test), ends there with no route, its groups off the path, and is
// cut at the same step each time. A second search in the same frame finds the share spent and
// fails at once; the next frame's share gives a valid search its route again.
TEST_F(AiRouteGraph, AGraphOfEveryPathEndsWithinTheShareWithNoRoute) {
  graph(12, [](uint32_t g) { return every_other(g, 12); });
  uint64_t cut_at = 0;
  for (int frame = 0; frame < 2; ++frame) {
    work_share_open(uint64_t{1} << 22);
    EXPECT_EQ(search(100, 111), 0.0f);
    EXPECT_TRUE(work_share_spent());
    EXPECT_GT(route_search_steps(), 0u);
    if (frame == 0) cut_at = route_search_steps();
    EXPECT_EQ(route_search_steps(), cut_at);
    EXPECT_EQ(pops(1), (std::vector<int32_t>{-1}));
    expect_no_group_on_path(12);
  }
  EXPECT_EQ(search(100, 111), -1.0f);  // not even its groups are looked for
  EXPECT_EQ(route_search_steps(), 0u);
  work_share_open();
  graph(5, [](uint32_t g) { return chain(g, 5); });
  EXPECT_EQ(search(100, 104), 0.0f);
  EXPECT_EQ(pops(5), (std::vector<int32_t>{101, 102, 103, 104, -1}));
}

// Damaged scene data as one review found it: 12 groups, every leg 0, no poles, the lists of
// groups 0 to 10 each of 255 entries, the group before, the next group 4 times, then the target
// to the end, so that nearly every step goes into the target (its leg the costliest step). Each
// planning monster of a frame searches it: they take from the one share, the first search is cut
// where the share runs out, and the searches after it in that frame do nothing; the cut stands
// at the same step in every frame.
TEST_F(AiRouteGraph, DamagedListsIntoTheTargetEndWithinTheFramesShare) {
  constexpr uint32_t kN = 12;
  graph(kN, [](uint32_t) { return std::vector<int16_t>{}; });
  // Lists of 255 entries, 512 bytes apart.
  for (uint32_t g = 0; g + 1 < kN; ++g) {
    const GuestAddr rec = kBigGroups + pole_group::kBytes * g, list = 0x00A00000 + 512 * g;
    for (uint32_t k = 0; k < 255; ++k) {
      const int32_t entry = k == 0 && g > 0 ? static_cast<int32_t>(g - 1)
                            : k < (g > 0 ? 5u : 4u) ? static_cast<int32_t>(g + 1)
                                                    : static_cast<int32_t>(kN - 1);
      mem_write16(list + 2 * k, static_cast<uint16_t>(entry));
    }
    mem_write32(rec + pole_group::kNeighbours, list);
    mem_write8(rec + pole_group::kNeighbourCount, 255);
  }
  mem_write32(kPoleTable + pole_table::kPoleCount, 0);
  uint64_t first_cut = 0;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    work_share_open(uint64_t{1} << 24);
    for (int monster = 0; monster < 3; ++monster) {
      // The first is cut with no route; the others do not even look for their groups.
      EXPECT_EQ(search(100, 100 + kN - 1), monster == 0 ? 0.0f : -1.0f) << monster;
      EXPECT_TRUE(work_share_spent());
      if (monster == 0 && frame == 0) first_cut = route_search_steps();
      EXPECT_EQ(route_search_steps(), monster == 0 ? first_cut : 0u) << monster;
      EXPECT_EQ(pops(1), (std::vector<int32_t>{-1}));
      expect_no_group_on_path(kN);
    }
  }
  EXPECT_GT(first_cut, 0u);
}

// Group numbers are 16 bits: a route through 40, 300 or 30,000 groups of a chain is found and
// left whole in the deque, and the search leaves no group on its path.
TEST_F(AiRouteGraph, ALongChainIsFollowedToItsEnd) {
  for (const uint32_t n : {40u, 300u, 30000u}) {
    SCOPED_TRACE(n);
    graph(n, [n](uint32_t g) { return chain(g, n); });
    work_share_open();
    EXPECT_EQ(search(100, static_cast<int16_t>(100 + n - 1)), 0.0f);
    EXPECT_FALSE(work_share_spent());
    std::vector<int32_t> want;
    for (int32_t id = 101; id <= static_cast<int32_t>(100 + n - 1); ++id) want.push_back(id);
    want.push_back(-1);
    EXPECT_EQ(pops(static_cast<int>(n)), want);
    for (uint32_t g = 0; g < n; ++g) ASSERT_EQ(mem_read8(kBigGroups + pole_group::kBytes * g + pole_group::kOnPath), 0u) << g;
  }
}

// The route back from the target, one group after another along the `from` links, is put into
// the deque, each group taking its cost from the frame's work share: a route of 29,999 groups
// (the links left by a stand-in for the search) is put whole with the frame's share, and a share
// that gives the look for the two groups and their reset but not the route leaves no route at
// all rather than a part of one.
TEST_F(AiRouteGraph, ARouteBackTheShareCannotPutWholeLeavesNoRoute) {
  constexpr uint32_t kN = 30000;
  graph(kN, [](uint32_t g) { return chain(g, kN); });
  install_game_double(ssAI_GRS_RouteGrpRecur, [](Ctx*) {
    for (uint32_t g = 1; g < kN; ++g) mem_write16(kBigGroups + pole_group::kBytes * g + pole_group::kFrom, static_cast<uint16_t>(g - 1));
  });
  const struct {
    uint64_t share;
    bool whole;
  } cases[] = {{kWorkShareUnits, true}, {uint64_t{1} << 19, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    work_share_open(c.share);
    EXPECT_EQ(search(100, static_cast<int16_t>(100 + kN - 1)), 0.0f);
    EXPECT_EQ(work_share_spent(), !c.whole);
    std::vector<int32_t> want;
    if (c.whole)
      for (int32_t id = 101; id <= static_cast<int32_t>(100 + kN - 1); ++id) want.push_back(id);
    want.push_back(-1);
    EXPECT_EQ(pops(static_cast<int>(want.size())), want);
  }
  remove_game_double(ssAI_GRS_RouteGrpRecur);
}

// Scenes are grids and ladders of groups with equal legs (tests/support/route_grids.h); the
// search re-explores a group on a route of equal length, so such a graph takes many steps, and
// it ends: its route is found whole, the one of the equal routes that the game keeps (found
// later: the one that turns into the last neighbour of each list, down, and then right, as early
// as it can), never lost to the frame's work share. Below each case the neighbour entries the
// search examines.
TEST_F(AiRouteGraph, GridsAndLaddersWithEqualLegsFindTheGamesRoute) {
  struct Case {
    uint32_t rows, columns, start, target;
    const char* moves;
    uint32_t hops;
    uint64_t steps;
  } cases[] = {
      {10, 10, 0, 99, "D9 R9", 18, 1107571},        // corner to corner
      {3, 30, 0, 89, "D2 R29", 31, 23454},          // corner to corner
      {3, 30, 40, 59, "R19", 19, 408129},           // the most of any pair of this grid
      {2, 150, 0, 299, "D1 R149", 150, 50769},      // end to end, across
      {2, 150, 0, 149, "R149", 149, 50844},         // along one side
      {2, 150, 150, 149, "R149 U1", 150, 1726352},  // end to end, the other way
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns << ": " << k.start << " to " << k.target);
    const test::RouteGridLayout at{kBank, kDataTable, kPoleTable, kPoles, kBigGroups, kLists, kOnes, kBigRoute, kS, kT};
    test::build_route_grid(at, k.rows, k.columns, 100, k.start, k.target);
    work_share_open();
    const float length = search(static_cast<int16_t>(100 + k.start), static_cast<int16_t>(100 + k.target));
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(route_search_steps(), k.steps);
    EXPECT_EQ(length, static_cast<float>(k.hops + 1));
    std::vector<int32_t> want;
    for (const int32_t g : test::route_grid_walk(k.columns, k.start, k.moves)) want.push_back(100 + g);
    ASSERT_EQ(want.size(), k.hops);
    want.push_back(-1);
    EXPECT_EQ(pops(static_cast<int>(k.hops + 1)), want);
    for (uint32_t g = 0; g < k.rows * k.columns; ++g)
      ASSERT_EQ(mem_read8(kBigGroups + pole_group::kBytes * g + pole_group::kOnPath), 0u) << g;
  }
}

// A step's lookups: into the target group, the target's gate towards the group the step comes
// from, the first such gate in pole order; and the group a route enters a group from, found in
// that group's neighbour list. A damaged bank of 13 groups that all neighbour each other at no
// cost walks every simple path: among 32,768 poles, each a gate of the target's group paired
// with itself (the gate towards no other group), the gates are found once, in one walk over the
// poles, and not again at each step into the target; with lists of 255 entries, 243 of them
// naming the next group, every look for the group a route enters from reads past them. Both
// take what they walk from the share: the search ends where it is spent (a small share for the
// test) and leaves no route, having read fewer list positions than the share could give two
// units each.
TEST_F(AiRouteGraph, TheLookupsOfASearchTakeFromTheShare) {
  constexpr uint32_t kGroupsOfIt = 13;
  constexpr GuestAddr kLongLists = 0x00A00000;
  const uint32_t own_poles = mem_read32(kPoleTable + pole_table::kPoleCount);
  for (const bool many_poles : {true, false}) {
    SCOPED_TRACE(many_poles ? "32,768 poles" : "lists of 255 entries");
    graph(kGroupsOfIt, [](uint32_t g) { return every_other(g, kGroupsOfIt); });
    if (many_poles) {
      put_many_poles(100 + kGroupsOfIt - 1, pole::kGroupLink);
    } else {
      for (uint32_t g = 0; g < kGroupsOfIt; ++g) {
        const GuestAddr list = kLongLists + 512 * g;
        uint32_t n = 0;
        while (n < 243) mem_write16(list + 2 * n++, static_cast<uint16_t>((g + 1) % kGroupsOfIt));
        for (const int16_t k : every_other(g, kGroupsOfIt)) mem_write16(list + 2 * n++, static_cast<uint16_t>(k));
        ASSERT_EQ(n, 255u);
        mem_write32(kBigGroups + pole_group::kBytes * g + pole_group::kNeighbours, list);
        mem_write8(kBigGroups + pole_group::kBytes * g + pole_group::kNeighbourCount, static_cast<uint8_t>(n));
      }
    }
    constexpr uint64_t kShare = uint64_t{1} << 24;
    work_share_open(kShare);
    EXPECT_EQ(search(100, 100 + kGroupsOfIt - 1), 0.0f);
    EXPECT_TRUE(work_share_spent());
    if (many_poles) {
      EXPECT_EQ(route_search_pole_records(), kManyPoles);  // the gates found once
    } else {
      EXPECT_GT(route_search_list_positions(), 100 * route_search_steps());
      EXPECT_LT(route_search_list_positions(), kShare / 2);  // each position read took from the share
    }
    EXPECT_EQ(pops(1), (std::vector<int32_t>{-1}));
    expect_no_group_on_path(kGroupsOfIt);
    mem_write32(kPoleTable + pole_table::kPoles, kPoles);
    mem_write32(kPoleTable + pole_table::kPoleCount, own_poles);
  }
}

// The route search's gate table walks every pole of the bank, 32,768 of them here (the most
// pole ids reach), once for the search, and takes what it walks from the frame's work share:
// the frame's share walks them and the route of a short chain is found, while a share that
// cannot give the walk (but would give the search itself many times over) ends the search
// before its first step, with no route.
TEST_F(AiRouteGraph, TheGateTableTakesFromTheShare) {
  constexpr uint32_t kGroupsOfIt = 5;
  graph(kGroupsOfIt, [](uint32_t g) { return chain(g, kGroupsOfIt); });
  put_many_poles(100 + kGroupsOfIt - 1, 0);  // ordinary poles
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the frame's share" : "a share below the gate table's walk");
    work_share_open(given ? kWorkShareUnits : uint64_t{1} << 19);  // the walk: 32,768 records of 24 units
    EXPECT_EQ(search(100, 100 + kGroupsOfIt - 1), 0.0f);
    EXPECT_EQ(work_share_spent(), !given);
    EXPECT_EQ(route_search_steps() > 0, given);  // cut before its first step
    EXPECT_EQ(route_search_pole_records() == kManyPoles, given);  // the walk ends where the share does
    std::vector<int32_t> want;
    if (given)
      for (int32_t id = 101; id < static_cast<int32_t>(100 + kGroupsOfIt); ++id) want.push_back(id);
    want.push_back(-1);
    EXPECT_EQ(pops(static_cast<int>(want.size())), want);
    expect_no_group_on_path(kGroupsOfIt);
  }
}

// A scene's pole table holds a gate on every border, and ordinary poles besides; the gates are
// found once, in one walk over the poles, and the search finds the same route with the same
// steps as among the gates of its two ends alone, in a small part of the frame's share: also
// with 16,000 ordinary poles ahead of the gates, where the lookups of old walked them all at
// each step into the target and gave the search up.
TEST_F(AiRouteGraph, AGateOnEveryBorderKeepsTheRoutes) {
  struct Case {
    uint32_t rows, columns, start, target;
    const char* moves;
    uint32_t hops;
    uint64_t steps, positions;
    uint32_t ordinary_ahead;
  } cases[] = {
      {3, 30, 0, 89, "D2 R29", 31, 23454, 31531, 0},
      {3, 30, 40, 59, "R19", 19, 408129, 429306, 0},
      {2, 150, 0, 299, "D1 R149", 150, 50769, 61345, 0},
      {3, 30, 40, 59, "R19", 19, 408129, 429306, 16000},
  };
  constexpr GuestAddr kManyPolesAt = 0x01000000;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns << ": " << k.start << " to " << k.target << ", "
                                    << k.ordinary_ahead << " ordinary poles ahead");
    const test::RouteGridLayout at{kBank, kDataTable, kPoleTable, kManyPolesAt, kBigGroups, kLists, kOnes, kBigRoute, kS, kT};
    test::build_route_grid(at, k.rows, k.columns, 100, k.start, k.target, true, k.ordinary_ahead);
    const uint32_t poles = mem_read32(kPoleTable + pole_table::kPoleCount);
    EXPECT_EQ(poles, k.ordinary_ahead + 2 * (k.rows * (k.columns - 1) + k.columns * (k.rows - 1)));
    work_share_open();
    float length = 0;
    const uint64_t units = units_of([&] {
      length = search(static_cast<int16_t>(100 + k.start), static_cast<int16_t>(100 + k.target));
    });
    EXPECT_FALSE(work_share_spent());
    EXPECT_LT(units, kWorkShareUnits / 10);
    EXPECT_EQ(route_search_steps(), k.steps);
    EXPECT_EQ(route_search_pole_records(), poles);
    EXPECT_EQ(route_search_list_positions(), k.positions);
    EXPECT_EQ(length, static_cast<float>(k.hops + 1));
    std::vector<int32_t> want;
    for (const int32_t g : test::route_grid_walk(k.columns, k.start, k.moves)) want.push_back(100 + g);
    want.push_back(-1);
    EXPECT_EQ(pops(static_cast<int>(k.hops + 1)), want);
  }
}

TEST_F(AiNavigation, ArrivalAtPointsIsStrict) {
  const GuestAddr c = monster(7);
  put_vec(c + kPos, {10, 0, 0, 1});
  struct Case {
    V4 point;
    float radius;
    uint32_t want;
  } cases[] = {
      {{10, 0, 0, 1}, 20.0f, 1}, {{10, 19.99f, 0, 1}, 20.0f, 1}, {{10, 0, 20, 1}, 20.0f, 0},
      {{10, 0, 0, 5}, 0.0f, 0},  {{-2, 0, -16, 1}, 20.0f, 0},  // 3-4-5 x 4 = exactly 20
  };
  for (const Case& k : cases) {
    put_vec(kScratch, k.point);
    ctx.set_a0(c);
    ctx.set_a1(kScratch);
    ctx.set_f(12, k.radius);
    EXPECT_EQ(call(ssAI_IsGetToPoint), k.want) << k.point << " " << k.radius;
  }
  // The brain's points and the scene-end pole.
  poles({{{10, 0, 19, 1}}, {{10, 0, 21, 1}}});
  mem_write16(c + kSceneNo, kBank);
  mem_write16(test_ai::kBrainAt + brain::kScnlinkPole, 0);
  put_vec(test_ai::kBrainAt + brain::kNextPoint, {10, 0, 25, 1});
  put_vec(test_ai::kBrainAt + brain::kLinkExitPoint, {10, 0, -5, 1});
  auto ask = [&](GuestFn fn) {
    ctx.set_a0(c);
    return call(fn);
  };
  EXPECT_EQ(ask(ssAI_IsGetToScnEndPole), 1u);
  EXPECT_EQ(ask(ssAI_IsGetToNextPoint), 0u);
  EXPECT_EQ(ask(ssAI_IsGetToScnNextPoint), 1u);
  mem_write16(test_ai::kBrainAt + brain::kScnlinkPole, 1);
  EXPECT_EQ(ask(ssAI_IsGetToScnEndPole), 0u);
  mem_write16(test_ai::kBrainAt + brain::kScnlinkPole, 0xFFFF);  // none
  EXPECT_EQ(ask(ssAI_IsGetToScnEndPole), 0u);
  call_game_args(&ctx, ssAI_IsGetToPole, c, 0, kBank);
  EXPECT_EQ(v0(), 1);
}

TEST_F(AiNavigation, ArrivalAtAGateIsACapsule) {
  poles({{{0, 0, 0, 1}, {200, 0, 0, 1}, 0, -1, 0, pole::kGroupLink},
         {{0, 0, 0, 1}, {0, 0, 0, 1}, 0, -1, 0, pole::kGroupLink},
         {{0, 0, 0, 1}, {200, 0, 0, 1}}});
  const GuestAddr c = monster(7);
  struct Case {
    V4 at;
    int32_t id, want;
  } cases[] = {
      {{100, 0, 15, 1}, 0, 1}, {{100, 0, 25, 1}, 0, 0}, {{-10, 0, 16, 1}, 0, 1},
      {{-15, 0, 15, 1}, 0, 0}, {{210, 0, 0, 1}, 0, 1},  {{0, 0, 0, 1}, 1, 0},   // zero-length gate
      {{0, 0, 0, 1}, 2, -1},   {{0, 0, 0, 1}, 9, -1},
  };
  for (const Case& k : cases) {
    put_vec(c + kPos, k.at);
    call_game_args(&ctx, ssAI_IsGetToGLinkPole, c, k.id, kBank);
    EXPECT_EQ(v0(), k.want) << k.at << " pole " << k.id;
  }
}

TEST_F(AiNavigation, NextRoutePointOnTheGate) {
  const GuestAddr c = monster(7);
  struct Case {
    const char* what;
    V4 a, b;
    float px, pz, tx, tz;
    V4 want;
    int32_t result;
  } cases[] = {
      {"crossing", {0, 0, 0, 3}, {100, 10, 0, 4}, 20, -40, 60, 40, {40, 4, 0, 1}, 0},
      {"mirrored", {0, 0, 0, 3}, {100, 10, 0, 4}, 20, -40, 50, -20, {40, 4, 0, 1}, 0},
      {"beyond A", {0, 0, 0, 3}, {100, 10, 0, 4}, -50, -40, -30, 40, {0, 0, 0, 3}, 0},
      {"beyond B", {0, 0, 0, 3}, {100, 10, 0, 4}, 150, -40, 170, 40, {100, 10, 0, 4}, 0},
      {"monster line along z", {0, 0, 0, 3}, {100, 10, 0, 4}, 50, -50, 50, 50, {50, 5, 0, 1}, 0},
      {"on the gate line: parallel, tie", {0, 0, 0, 3}, {100, 10, 0, 4}, 10, 0, 60, 0, {100, 10, 0, 4}, 0},
      {"gate along z", {0, 0, 0, 3}, {0, 10, 100, 4}, -40, 20, 40, 60, {0, 4, 40, 1}, 0},
      {"along z and parallel, nearer A", {0, 0, 0, 3}, {0, 10, 100, 4}, 0, 10, 0, -30, {0, 0, 0, 3}, 0},
      {"along z and parallel, nearer B", {0, 0, 0, 3}, {0, 10, 100, 4}, 0, 10, 0, 150, {0, 10, 100, 4}, 0},
      {"reversed gate", {100, 10, 0, 3}, {0, 0, 0, 4}, 20, -40, 60, 40, {40, 4, 0, 1}, 0},
  };
  for (const Case& k : cases) {
    poles({{k.a, k.b, 0, -1, 0, pole::kGroupLink}});
    put_vec(c + kPos, {k.px, 7, k.pz, 1});
    put_vec(kScratch, {k.tx, 9, k.tz, 1});
    put_vec(test_ai::kBrainAt + brain::kNextPoint, {-1, -1, -1, -1});
    call_game_args(&ctx, ssAI_SetNextGLinkPolePoint, 0, kBank, c, kScratch);
    EXPECT_EQ(v0(), k.result) << k.what;
    EXPECT_EQ(get_vec(test_ai::kBrainAt + brain::kNextPoint), k.want) << k.what;
  }
}

// A brain word that names no brain record of the game's memory (the kernel's memory, a record
// running past the end of RAM) is no brain: no route point is written through it (-1), and the
// arrival tests on the brain's points say not arrived.
TEST_F(AiNavigation, ABrainOutsideTheGamesMemoryGetsNoRoutePoint) {
  const GuestAddr c = monster(7);
  poles({{{0, 0, 0, 3}, {100, 10, 0, 4}, 0, -1, 0, pole::kGroupLink}});
  mem_write16(c + kSceneNo, kBank);
  put_vec(c + kPos, {20, 7, -40, 1});
  put_vec(kScratch, {60, 9, 40, 1});
  for (GuestAddr brain : {0x00000300u, 0x000007C0u, 0x000FFF00u, 0x01FFFF00u}) {
    mem_write32(c + kBrain, brain);
    for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(brain + a, 0x11111111u);
    call_game_args(&ctx, ssAI_SetNextGLinkPolePoint, 0, kBank, c, kScratch);
    EXPECT_EQ(v0(), -1) << std::hex << brain;
    for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(brain + a), 0x11111111u) << std::hex << brain + a;
    put_vec(brain + brain::kNextPoint, {20, 7, -40, 1});  // the monster stands on it
    ctx.set_a0(c);
    EXPECT_EQ(call(ssAI_IsGetToNextPoint), 0u) << std::hex << brain;
  }
}

// A group count from damaged data is walked to where the group array leaves the game's
// memory: the walk ends, and a group past the 65,536th is looked at like the first.
TEST_F(AiNavigation, AHugeGroupCountIsWalkedToTheEndOfTheGamesMemory) {
  mem_write32(kPoleTable + pole_table::kGroupCount, 0x7FFFFFFF);
  const GuestAddr list = 0x00583000;
  mem_write16(list, 1);
  mem_write32(kGroups + pole_group::kNeighbours, list);
  mem_write8(kGroups + pole_group::kNeighbourCount, 1);
  mem_write16(kGroups + pole_group::kGroupId, 5);
  mem_write16(kGroups + 20 + pole_group::kGroupId, 6);
  const GuestAddr far = kGroups + pole_group::kBytes * 70000;
  mem_write32(far + pole_group::kNeighbours, list);
  mem_write8(far + pole_group::kNeighbourCount, 1);
  mem_write16(far + pole_group::kGroupId, 7);
  call_game_args(&ctx, ssAI_IsNextGroup, 5, 6, kBank);
  EXPECT_EQ(ctx.v0(), 1u);
  call_game_args(&ctx, ssAI_IsNextGroup, 7, 6, kBank);
  EXPECT_EQ(ctx.v0(), 1u);
  call_game_args(&ctx, ssAI_IsNextGroup, 9, 6, kBank);  // no group 9: every group in memory looked at
  EXPECT_EQ(ctx.v0(), 0u);
}

// Groups that all name one list of 255 entries (65,793 of them, 2^24 entries in all, ahead of
// the one group that names the neighbour): each record and entry takes from the frame's work
// share, so the frame's share reads them all and finds the neighbour, and a share too small for
// them ends the walk with no neighbour found.
TEST_F(AiNavigation, GroupListsNamedAgainAndAgainTakeFromTheShare) {
  constexpr GuestAddr kShared = 0x00300000, kOwn = 0x00300400;
  constexpr uint32_t kNamed = (kGuestRamBytes / 2 - 1) / 255;
  mem_write32(kPoleTable + pole_table::kGroupCount, 0x7FFFFFFF);
  // Group 0 has id 6; groups 1 to kNamed have id 5 and name group 1 255 times; the group after
  // them has id 5 too and names group 0.
  mem_write8(kGroups + pole_group::kNeighbourCount, 0);
  mem_write16(kGroups + pole_group::kGroupId, 6);
  for (uint32_t k = 0; k < 255; ++k) mem_write16(kShared + 2 * k, 1);
  mem_write16(kOwn, 0);
  for (uint32_t g = 1; g <= kNamed; ++g) {
    const GuestAddr rec = kGroups + pole_group::kBytes * g;
    mem_write32(rec + pole_group::kNeighbours, kShared);
    mem_write8(rec + pole_group::kNeighbourCount, 255);
    mem_write16(rec + pole_group::kGroupId, 5);
  }
  const GuestAddr last = kGroups + pole_group::kBytes * (kNamed + 1);
  mem_write32(last + pole_group::kNeighbours, kOwn);
  mem_write8(last + pole_group::kNeighbourCount, 1);
  mem_write16(last + pole_group::kGroupId, 5);
  const struct {
    uint64_t share;
    uint32_t want;
  } cases[] = {{kWorkShareUnits, 1}, {uint64_t{1} << 24, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.share);
    work_share_open(k.share);
    call_game_args(&ctx, ssAI_IsNextGroup, 5, 6, kBank);
    EXPECT_EQ(ctx.v0(), k.want);
    EXPECT_EQ(work_share_spent(), k.want == 0);
  }
  work_share_open();
}

TEST_F(AiNavigation, GroupAdjacencyAndTheWarpDecision) {
  mem_write32(kPoleTable + pole_table::kGroupCount, 3);
  auto group = [](uint32_t g, int16_t id, std::vector<int16_t> n) {
    const GuestAddr rec = kGroups + 20 * g, list = 0x00583000 + 64 * g;
    for (size_t i = 0; i < n.size(); ++i) mem_write16(list + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(n[i]));
    mem_write32(rec + pole_group::kNeighbours, list);
    mem_write8(rec + pole_group::kNeighbourCount, static_cast<uint8_t>(n.size()));
    mem_write16(rec + pole_group::kGroupId, static_cast<uint16_t>(id));
  };
  group(0, 5, {1});
  group(1, 6, {0});
  group(2, 5, {2, 7});  // a second record with id 5, and a neighbour outside the array
  struct Case {
    int16_t a, b;
    uint32_t want;
  } cases[] = {{5, 6, 1}, {5, 5, 1}, {6, 5, 1}, {6, 6, 0}, {7, 5, 0}};
  for (const Case& k : cases) {
    call_game_args(&ctx, ssAI_IsNextGroup, k.a, k.b, kBank);
    EXPECT_EQ(ctx.v0(), k.want) << k.a << " " << k.b;
  }
  // Warp: on the way from room 0x44 into 0x120.
  const GuestAddr m = monster(7), t = monster(0, 0);
  const GuestAddr b = test_ai::kBrainAt;
  mem_write8(b + brain::kSubState, 2);
  mem_write32(b + brain::kRoomHash, 0x44);
  mem_write32(b + brain::kNextRoomHash, 0x120);
  struct Warp {
    uint64_t target_room;
    uint32_t want;
  } warps[] = {{0x120, 0}, {0x44, 0}, {0x999, 1}, {0x100000120ull, 1}};
  for (const Warp& w : warps) {
    mem_write64(t + kRoomKey, w.target_room);
    call_game_args(&ctx, ssAI_IsWarpChara, t, m);
    EXPECT_EQ(ctx.v0(), w.want) << w.target_room;
  }
  // Otherwise: warped when the target's scene has no link into the monster's room.
  mem_write8(b + brain::kSubState, 1);
  mem_write16(t + kSceneNo, kBank);
  poles({{{0, 0, 0, 1}, {}, 0x44, -1, 0, pole::kSceneLink}});
  call_game_args(&ctx, ssAI_IsWarpChara, t, m);
  EXPECT_EQ(ctx.v0(), 0u);
  mem_write32(b + brain::kRoomHash, 0x45);
  call_game_args(&ctx, ssAI_IsWarpChara, t, m);
  EXPECT_EQ(ctx.v0(), 1u);
}

}  // namespace
}  // namespace gm3::game
