#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_brains/moth.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using namespace moth_data;
using test::RecordedCall;
using util::Vec;
using Names = std::vector<std::string>;

constexpr int32_t kMothBank = 5, kRouteBank = 6, kPlayerBank = 7;
constexpr GuestAddr kMothParts = 0x00800000, kRouteParts = 0x00900000, kFlock = 0x00600000;
constexpr GuestAddr kRouteList = 0x00610000, kBankTable = 0x00620000, kList = 0x00630000;
constexpr GuestAddr kPlayerPart = 0x00640000;
constexpr uint16_t kPartsInTable = 40;  // parts of each of the two tables

GuestAddr moth_part(uint32_t n) { return model_parts::record(kMothParts, n); }
GuestAddr route_part(uint32_t n) { return model_parts::record(kRouteParts, n); }
Vec pos(GuestAddr part) { return util::load_vec(part + model_part::kOffset); }

class MothOperateTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    pModelPartsHeader.set(kMothBank, kMothParts);
    pModelPartsHeader.set(kRouteBank, kRouteParts);
    mem_write16(kMothParts + model_parts::kPartCount, kPartsInTable);
    mem_write16(kRouteParts + model_parts::kPartCount, kPartsInTable);
    mem_write32(bank_info_row(kMothBank) + kBankDrawn, 1);
    test::put_guest_string(bank_info_row(kMothBank) + kBankName, "MOTHS");
    test::put_guest_string(kMothInfo + moth_info::kBankName, "MOTHS");
    mem_write8(kMothInfo + moth_info::kActive, 1);
    mem_write8(kMothInfo + moth_info::kBank, kMothBank);
    mem_write16(kMothInfo + moth_info::kClatteringSlot, 0xFFFF);
    mem_write32(kMothInfo + moth_info::kMoths, kFlock);
    mem_write16(player() + character::kSceneNo, kRouteBank);
    mem_write16(player() + character::kShapeBank, kPlayerBank);
    gGlobalNextTicksInterval = 10;
    anim_play_slow = 100;
    events[82] = 1;

    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, RecordedCall& r) {
      r.extra.push_back(c->a0());
      c->set_v0(events[c->a0()]);
    });
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, RecordedCall&) { c->set_v0(static_cast<uint32_t>(variables[c->a0()])); });
    doubles.stub("ssTrigSetVariable", [this](Ctx* c, RecordedCall&) { variables[c->a0()] = static_cast<int32_t>(c->a1()); });
    for (const char* n : {"asDestroyMothInfo", "ssTrigRegisterEvent", "SdSetParamSE", "SetPositionalParam_Mari",
                          "ControllerClatteringFree", "asMaribelLockedByAnything"})
      doubles.stub(n, 0);
    doubles.stub("SSPlaySE", [this](Ctx* c, RecordedCall&) { c->set_v0(handle); });
    doubles.stub("tnRand", 1);
    doubles.stub("asFindModelParts", kPlayerPart);
    doubles.stub("ControllerClatteringSet", [](Ctx* c, RecordedCall& r) {
      for (uint32_t k = 0; k < 4; ++k) r.extra.push_back(mem_read32(c->a0() + 4 * k));
      c->set_v0(4);
    });
    doubles.stub("ControllerClatteringGet", [this](Ctx* c, RecordedCall&) { c->set_v0(meter_done); });
    // The route search finds the straight way clear.
    doubles.stub("asMothRouteSearch", [](Ctx* c, RecordedCall&) {
      util::copy_quad(c->a3(), c->a2());
      c->set_v0(0);
    });
  }
  static GuestAddr player() { return character::record(0); }
  static GuestAddr moth(uint32_t i) { return moth_record(kFlock, i); }
  // Moth i in `state`, its parts 10 + 3i .. 12 + 3i of the moths' model.
  void put_moth(uint32_t i, uint8_t state, uint16_t timer = 5) {
    mem_write8(kMothInfo + moth_info::kCount, static_cast<uint8_t>(std::max<uint32_t>(i + 1, mem_read8(kMothInfo + moth_info::kCount))));
    mem_write8(moth(i) + kState, state);
    mem_write8(moth(i) + kPartBank, kRouteBank);
    mem_write16(moth(i) + kTimer, timer);
    mem_write16(moth(i) + kBodyPart, static_cast<uint16_t>(10 + 3 * i));
    mem_write16(moth(i) + kAimPart, static_cast<uint16_t>(11 + 3 * i));
    mem_write16(moth(i) + kTailPart, static_cast<uint16_t>(12 + 3 * i));
    mem_write16(moth(i) + kHitPart, 0x7000);
  }
  void put_route(uint32_t i, std::vector<uint16_t> points) {
    for (size_t k = 0; k < points.size(); ++k) mem_write16(kRouteList + 2 * static_cast<uint32_t>(k), points[k]);
    mem_write32(moth(i) + kRoute, kRouteList);
    mem_write16(moth(i) + kRouteCount, static_cast<uint16_t>(points.size()));
  }
  void frame() {
    doubles.clear_calls();
    call_game(&ctx, asMothOperate);
  }
  float r0_y() const { return mem_read_f32(moth_part(0) + model_part::kOffset + 4); }

  test::GameDoubles doubles;
  std::map<uint32_t, uint32_t> events;
  std::map<uint32_t, int32_t> variables;
  uint32_t handle = 0x31, meter_done = 0;
};

TEST_F(MothOperateTest, PauseCountSetsTheForceBitOnTheThirdFrame) {
  const GuestAddr flags = bank_info_row(kMothBank) + 40;
  mem_write32(kMothInfo + moth_info::kPaused, 1);
  for (int k = 1; k <= 3; ++k) {
    frame();
    EXPECT_EQ(mem_read32(flags) & 4, k == 3 ? 4u : 0u) << k;
    EXPECT_EQ(doubles.names(), (Names{"ssTrigCheckEvent"}));  // event 599 clear: nothing more
  }
  mem_write32(kMothInfo + moth_info::kPaused, 0);
  mem_write8(kMothInfo + moth_info::kActive, 0);  // the count runs even without moths
  frame();
  EXPECT_EQ(mem_read32(flags) & 4, 0u);
  EXPECT_TRUE(doubles.calls().empty());
  mem_write32(kMothInfo + moth_info::kPaused, 1);
  frame();
  EXPECT_EQ(mem_read32(flags) & 4, 0u);  // counting again from 1
}

TEST_F(MothOperateTest, SceneGoneEndsTheFlock) {
  put_moth(0, 7);
  test::put_guest_string(bank_info_row(kMothBank) + kBankName, "OTHER");
  frame();
  EXPECT_EQ(doubles.names(), (Names{"asDestroyMothInfo"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 1u);
  // Moth 0's route bank no longer the player's scene.
  test::put_guest_string(bank_info_row(kMothBank) + kBankName, "MOTHS");
  mem_write16(player() + character::kSceneNo, 9);
  frame();
  EXPECT_EQ(doubles.names(), (Names{"asDestroyMothInfo"}));
}

TEST_F(MothOperateTest, HidingRules) {
  put_moth(0, 7);
  struct Case {
    const char* what;
    uint32_t e82, e140, e599, e980;
    int32_t var29;
    bool hidden;
  };
  const Case cases[] = {{"shown", 1, 0, 0, 0, 0, false},        {"event 82 clear", 0, 0, 0, 0, 0, true},
                        {"event 140", 1, 1, 0, 0, 0, true},     {"event 599", 1, 0, 1, 0, 0, true},
                        {"variable 29 = 3", 1, 0, 0, 0, 3, true}, {"29 = 3 with 980", 1, 0, 0, 1, 3, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    events = {{82, k.e82}, {140, k.e140}, {599, k.e599}, {980, k.e980}};
    variables[29] = k.var29;
    variables.erase(48);
    frame();
    EXPECT_EQ(r0_y(), k.hidden ? 1.0e8f : 0.0f);
    EXPECT_EQ(mem_read8(moth_part(0) + 3), 3u);
    EXPECT_EQ(mem_read8(kMothInfo + moth_info::kEvent82State), k.e82);
    EXPECT_EQ(variables.count(48), k.hidden ? 0u : 1u);  // a hidden frame publishes nothing
  }
}

// A moths' part table whose first part would lie in the kernel's low memory (or wrap round to
// it) is no table: hiding and showing write nothing there, and the frame goes on.
TEST_F(MothOperateTest, APartTableOutsideTheGamesMemoryIsNotWritten) {
  for (const GuestAddr table : {0x00000000u, 0xFFFFFFF2u, 0x000F0000u}) {
    SCOPED_TRACE(table);
    pModelPartsHeader.set(kMothBank, table);
    const GuestAddr r0 = table + model_parts::kFirstRecord;
    for (uint32_t a = 0; a < model_parts::kRecordBytes; a += 4) mem_write32(r0 + a, 0x11111111u);
    put_moth(0, 7);
    events[140] = 1;  // hidden
    frame();
    events[140] = 0;  // shown, then hidden again by a moth in state 1
    frame();
    put_moth(0, 1);
    frame();
    for (uint32_t a = 0; a < model_parts::kRecordBytes; a += 4)
      EXPECT_EQ(mem_read32(r0 + a), 0x11111111u) << std::hex << r0 + a;
    EXPECT_EQ(doubles.calls_of("ssTrigSetVariable").size(), 1u);
  }
}

// The moths' parts as a damaged bank names them: a table in the kernel's memory (directly or
// through kseg0), across its end or at memory's last bytes, and part numbers past a valid
// table's count. The moths placed, flying, swinging and holding write none of them, and
// nothing outside the game's memory; their states go on as ever.
TEST_F(MothOperateTest, PartsOutsideTheTableOrTheGamesMemoryAreNotWritten) {
  struct Case {
    std::string what;
    GuestAddr moth_table, route_table;
    uint16_t first_part;  // the moths' parts: this and the two after it
  };
  std::vector<Case> cases;
  for (const test::OutsideRecord& c : test::kOutsideRecords) {
    cases.push_back({std::string("moth table: ") + c.what, c.at, kRouteParts, 10});
    cases.push_back({std::string("route table: ") + c.what, kMothParts, c.at, 10});
  }
  cases.push_back({"part numbers past the count", kMothParts, kRouteParts, kPartsInTable});
  cases.push_back({"part numbers past memory's end", kMothParts, kRouteParts, 0xFFFD});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    for (const GuestAddr t : {k.moth_table, k.route_table})
      if (t != kMothParts && t != kRouteParts) mem_write16(t + model_parts::kPartCount, kPartsInTable);
    pModelPartsHeader.set(kMothBank, k.moth_table);
    pModelPartsHeader.set(kRouteBank, k.route_table);
    // Moth 0 flies its route, 1 swings, 2 takes hold; 3 is placed on its route.
    const uint8_t states[4] = {3, 4, kHolding, 1};
    for (uint32_t i = 0; i < 4; ++i) {
      put_moth(i, states[i], 1);
      for (uint32_t p = 0; p < 3; ++p) mem_write16(moth(i) + kBodyPart + 2 * p, static_cast<uint16_t>(k.first_part + p));
      mem_write16(moth(i) + kSpeed, 45);
    }
    put_route(0, {30, kPartsInTable});
    for (uint32_t p = 0; p < 3; ++p) mem_write16(moth(3) + kRouteArg0 + 2 * p, static_cast<uint16_t>(k.first_part + p));
    mem_write8(moth(3) + kNextState, 2);
    util::store_vec(route_part(30) + model_part::kWorldPos, {0, 0, 400, 1});
    // What lies just past the valid tables' counts, to see that it is not written.
    std::vector<uint8_t> past(3 * model_parts::kRecordBytes, 0x5A);
    guest_write_bytes(kMothParts + model_parts::kFirstRecord + kPartsInTable * model_parts::kRecordBytes, past.data(),
                      past.size());
    const std::vector<uint8_t> kernel = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();
    frame();
    // The states still run: the holding moth took the mashing slot, the placed one is due.
    EXPECT_EQ(static_cast<int16_t>(mem_read16(kMothInfo + moth_info::kClatteringSlot)), 4);
    EXPECT_EQ(mem_read8(moth(3) + kState), 2u);
    frame();
    frame();
    EXPECT_TRUE(test::kernel_memory() == kernel);
    EXPECT_EQ(unmapped_access_count(), unmapped);
    std::vector<uint8_t> after(past.size());
    guest_read_bytes(kMothParts + model_parts::kFirstRecord + kPartsInTable * model_parts::kRecordBytes, after.data(),
                     after.size());
    EXPECT_TRUE(after == past);
  }
}

TEST_F(MothOperateTest, BookkeepingPacksTheRequestsAndHoldsTheTimer) {
  for (uint32_t i = 0; i < 9; ++i) put_moth(i, 7);
  mem_write8(moth(0) + kNextState, 3);
  mem_write8(moth(1) + kNextState, 6);
  mem_write8(moth(8) + kNextState, 2);
  mem_write16(moth(2) + kTimer, 0xFFFD);
  mem_write32(moth(2) + kSoundTicks, 5);
  frame();
  EXPECT_EQ(variables[48], 0x63);  // moth 8 shares moth 0's bits: 3 | 2
  EXPECT_EQ(mem_read8(moth(0) + kState), 3u);
  EXPECT_EQ(mem_read8(moth(1) + kState), 6u);
  EXPECT_EQ(mem_read8(moth(8) + kState), 2u);
  EXPECT_EQ(mem_read8(moth(2) + kState), 7u);
  EXPECT_EQ(mem_read8(moth(0) + kNextState), 0u);
  EXPECT_EQ(mem_read16(moth(2) + kTimer), 0xFFFEu);
  EXPECT_EQ(mem_read32(moth(2) + kSoundTicks), 15u);
  for (uint32_t i = 0; i < 9; ++i) put_moth(i, 7, i == 2 ? 0xFFFE : 5);
  frame();
  EXPECT_EQ(mem_read16(moth(2) + kTimer), 0xFFFEu);
}

TEST_F(MothOperateTest, DueMothsWaitForTheirSceneKind) {
  struct Case {
    int32_t removed, ticks;
    bool flies;
  };
  const Case cases[] = {{1000, 54999, false}, {1000, 55000, true}, {-1, 53998, false}, {-1, 53999, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.removed << " " << k.ticks);
    put_moth(0, 2, 1);
    mem_write32(kMothInfo + moth_info::kRemovedTicks, static_cast<uint32_t>(k.removed));
    gTotalTicks = k.ticks;
    frame();
    EXPECT_EQ(mem_read8(moth(0) + kState), k.flies ? 3u : 2u);
    EXPECT_EQ(r0_y(), 1.0e8f);  // a moth in state 2 keeps the bank hidden this frame
    if (k.flies) {
      EXPECT_EQ(mem_read16(moth(0) + kSpeed), 45u);
      EXPECT_EQ(mem_read16(moth(0) + kRoutePos), 0u);
      EXPECT_EQ(mem_read32(kMothInfo + moth_info::kRemovedTicks), 0u);
    }
    EXPECT_EQ(mem_read16(moth(0) + kTimer), 1u);  // the handler's 0, then the bookkeeping
  }
}

TEST_F(MothOperateTest, WaitingMothIsPlacedWhenItsRouteComes) {
  put_moth(0, 1);
  mem_write16(moth(0) + kRouteArg0, 20);
  mem_write16(moth(0) + kRouteArg0 + 2, 21);
  mem_write16(moth(0) + kRouteArg0 + 4, 22);
  for (uint32_t k = 0; k < 3; ++k) util::store_vec(route_part(20 + k) + model_part::kWorldPos, {1.0f + k, 2, 3, 1});
  frame();
  EXPECT_EQ(pos(moth_part(10)).x, 0.0f);  // no route request yet
  mem_write8(moth(0) + kNextState, 2);
  frame();
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(pos(moth_part(10 + k)).x, 1.0f + k);
    EXPECT_EQ(mem_read8(moth_part(10 + k) + 3), 1u);
  }
  EXPECT_EQ(mem_read8(moth(0) + kState), 2u);
}

TEST_F(MothOperateTest, ARouteBankOutsideTheTableIsAbsent) {
  // Taken modulo the bank count it would be the route bank itself. (The player stands in that
  // scene number, or the flock would end.)
  mem_write16(player() + character::kSceneNo, static_cast<uint16_t>(kRouteBank + kBankCount));
  put_moth(0, 1);
  mem_write8(moth(0) + kPartBank, static_cast<uint8_t>(kRouteBank + kBankCount));
  mem_write16(moth(0) + kRouteArg0, 20);
  util::store_vec(route_part(20) + model_part::kWorldPos, {7, 2, 3, 1});
  frame();
  mem_write8(moth(0) + kNextState, 2);
  frame();
  EXPECT_EQ(pos(moth_part(10)).x, 0.0f);
  // A flying moth has no route point to make for.
  put_moth(1, 3);
  mem_write8(moth(1) + kPartBank, static_cast<uint8_t>(kRouteBank + kBankCount));
  put_route(1, {20});
  frame();
  EXPECT_EQ(pos(moth_part(14)).x, 0.0f);  // its aim part stays
}

TEST_F(MothOperateTest, FlightArrivesWithinFiftyUnitsAndStepsBySpeedAndTime) {
  put_moth(0, 3);
  put_route(0, {30, 31});
  mem_write8(moth(0) + kPhase, 1);
  mem_write16(moth(0) + kSpeed, 45);
  util::store_vec(moth_part(10) + model_part::kOffset, {0, 0, 0, 1});
  util::store_vec(player() + character::kPos, {0, -1000, 5000, 1});  // far away
  struct Case {
    float z;
    bool arrives;
  };
  for (const Case& k : {Case{50.0f, true}, Case{50.001f, false}}) {
    SCOPED_TRACE(k.z);
    util::store_vec(route_part(30) + model_part::kWorldPos, {0, 0, k.z, 1});
    mem_write16(moth(0) + kRoutePos, 0);
    mem_write8(moth(0) + kPhase, 1);
    util::store_vec(moth_part(10) + model_part::kOffset, {0, 0, 0, 1});
    frame();
    EXPECT_EQ(mem_read16(moth(0) + kRoutePos), k.arrives ? 1u : 0u);
    EXPECT_EQ(mem_read8(moth(0) + kPhase), k.arrives ? 0u : 1u);
    // 10 ticks: 10 / 5 x 45 / 10 x 100 / 100 = 9 units along the way.
    EXPECT_FLOAT_EQ(pos(moth_part(10)).z, 9.0f);
    EXPECT_EQ(pos(moth_part(12)).y, pos(moth_part(10)).y);
  }
  // A one-point route loops on itself.
  put_route(0, {30});
  util::store_vec(route_part(30) + model_part::kWorldPos, {0, 0, 10, 1});
  mem_write16(moth(0) + kRoutePos, 0);
  frame();
  EXPECT_EQ(mem_read16(moth(0) + kRoutePos), 0u);
}

TEST_F(MothOperateTest, StepLengthZeroStillPlacesTheAimAtTheSearchEnd) {
  put_moth(0, 3);
  put_route(0, {30});
  mem_write8(moth(0) + kPhase, 3);
  mem_write16(moth(0) + kSpeed, 45);
  util::store_vec(route_part(30) + model_part::kWorldPos, {0, 0, 400, 1});
  util::store_vec(moth_part(10) + model_part::kOffset, {5, 0, 0, 1});
  int searches = 0;
  doubles.stub("asMothRouteSearch", [&](Ctx* c, RecordedCall& r) {
    r.extra.push_back(mem_read32(c->a2() + 8));
    util::store_vec(c->a3(), {5, 0, 80, 1});
    c->set_v0(++searches % 3 == 0 ? 0 : 1);  // clear at the third try
  });
  for (int32_t ticks : {-2, 10}) {
    SCOPED_TRACE(ticks);
    gGlobalNextTicksInterval = ticks;
    anim_play_slow = ticks < 0 ? 100 : 0;  // a negative interval, or a stopped play rate
    frame();
    EXPECT_EQ(pos(moth_part(10)).x, 5.0f);
    EXPECT_EQ(pos(moth_part(10)).z, 0.0f);
  }
  // The trial point came in by 0.8 of its offset at each blocked search.
  const auto tries = doubles.calls_of("asMothRouteSearch");
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(tries[0].extra[0])), 400.0f);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(tries[1].extra[0])), 320.0f);
  EXPECT_FLOAT_EQ(bits_float(static_cast<uint32_t>(tries[2].extra[0])), 256.0f);
  EXPECT_EQ(tries[0].t[0], 24272u);
  EXPECT_EQ(tries[0].t[1], 5461u);
}

TEST_F(MothOperateTest, SwingAboutThePlayerAndItsWaysOut) {
  ga_test::fill_sincos_table();
  util::store_vec(kPlayerPart + model_part::kWorldPos, {100, 50, 200, 0});
  mem_write32(player() + character::kFacing, 0);
  put_moth(0, 4, 1);
  mem_write16(moth(0) + kOrbitRadius, 50);
  mem_write16(moth(0) + kBobHeight, 30);
  mem_write32(moth(0) + kNearTicks, 77);  // a new visit counts from 0
  util::store_vec(moth_part(10) + model_part::kOffset, {100, 65, 250, 1});
  frame();
  // Angle 0: straight ahead at the radius, raised by half the bob height.
  const Vec t = util::load_vec(moth(0) + kTarget);
  EXPECT_NEAR(t.x, 100.0f, 1e-3f);
  EXPECT_NEAR(t.y, 65.0f, 1e-3f);
  EXPECT_NEAR(t.z, 250.0f, 1e-3f);
  EXPECT_EQ(t.w, 1.0f);
  EXPECT_EQ(mem_read16(moth(0) + kOrbitAngle), 1024u);
  EXPECT_EQ(mem_read32(moth(0) + kNearTicks), 10u);
  EXPECT_EQ(mem_read32(moth(0) + kFarTicks), 0u);
  struct Case {
    const char* what;
    int32_t near_ticks, far_ticks;
    uint32_t e151;
    uint8_t state, phase;
  };
  const Case cases[] = {{"near long enough", 595, 0, 0, 5, 0},
                        {"event 151 first", 595, 0, 1, 3, 2},
                        {"away too long", 0, 2995, 0, 3, 2},
                        {"still swinging", 100, 100, 0, 4, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    put_moth(0, 4, 3);
    mem_write8(moth(0) + kPhase, 0);
    mem_write32(moth(0) + kNearTicks, static_cast<uint32_t>(k.near_ticks));
    mem_write32(moth(0) + kFarTicks, static_cast<uint32_t>(k.far_ticks));
    // Near or far of the swing point as the case needs.
    util::store_vec(moth_part(10) + model_part::kOffset, k.far_ticks > 1000 ? Vec{0, 0, 0, 1} : util::load_vec(moth(0) + kTarget));
    events = {{82, 1}, {151, k.e151}};
    frame();
    EXPECT_EQ(mem_read8(moth(0) + kState), k.state);
    EXPECT_EQ(mem_read8(moth(0) + kPhase), k.phase);
  }
}

TEST_F(MothOperateTest, HoldingReleasesByMeterMotionOrEvent) {
  const GuestAddr motions = 0x00650000;
  mem_write32(player() + character::kMotionInfo, motions);
  util::store_vec(kPlayerPart + model_part::kWorldPos, {7, 100, 9, 1});
  struct Case {
    const char* what;
    uint32_t meter, e151, e138;
    int8_t motion_class;
    int16_t motion;
    bool released, sound;
  };
  const Case cases[] = {
      {"meter finished", 1, 0, 0, 0, 3, true, true},   {"meter, event 138", 1, 0, 1, 0, 3, true, false},
      {"event 151", 0, 1, 0, 0, 3, true, false},       {"caught motion", 0, 0, 0, 4, 12, true, false},
      {"motion 179 holds on", 0, 0, 0, 4, 179, false, false}, {"still held", 0, 0, 0, 0, 3, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    put_moth(0, kHolding, 1);
    mem_write16(kMothInfo + moth_info::kClatteringSlot, 0xFFFF);
    meter_done = k.meter;
    events = {{82, 1}, {151, k.e151}, {138, k.e138}};
    mem_write16(player() + character::kCurrentMotion, static_cast<uint16_t>(k.motion));
    mem_write8(motions + 48u * static_cast<uint16_t>(k.motion) + 30, static_cast<uint8_t>(k.motion_class));
    frame();
    const auto set = doubles.calls_of("ControllerClatteringSet");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].extra, (std::vector<uint64_t>{120, 10, 112, 10}));
    EXPECT_EQ(doubles.calls_of("asMaribelLockedByAnything").size(), k.released ? 0u : 1u);
    EXPECT_EQ(mem_read8(moth(0) + kState), k.released ? 3u : 5u);
    if (k.released) {
      EXPECT_EQ(mem_read8(moth(0) + kPhase), 2u);
      EXPECT_EQ(mem_read16(kMothInfo + moth_info::kClatteringSlot), 0xFFFFu);
    } else {
      EXPECT_EQ(mem_read16(kMothInfo + moth_info::kClatteringSlot), 4u);
    }
    int release_sounds = 0;
    for (const auto& c : doubles.calls_of("SSPlaySE")) release_sounds += c.a[0] == 0x01934428 && c.a[1] == 60;
    EXPECT_EQ(release_sounds, k.sound ? 1 : 0);
    EXPECT_EQ(pos(moth_part(11)).x, 7.0f);   // aim and tail on the player's part
    EXPECT_EQ(pos(moth_part(12)).y, 150.0f);
  }
}

TEST_F(MothOperateTest, ListedMothSoundFollowsItsBody) {
  put_moth(0, 6, 1);
  handle = 0;  // nothing started: passed on as it is
  frame();
  const auto play = doubles.calls_of("SSPlaySE");
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ((std::vector<uint32_t>{play[0].a[0], play[0].a[1], play[0].a[2]}), (std::vector<uint32_t>{0x01934430, 1, 1}));
  const auto param = doubles.calls_of("SdSetParamSE")[0];
  EXPECT_EQ((std::vector<uint32_t>{param.a[0], param.a[1], param.a[2], param.a[3], param.t[0], param.t[1]}),
            (std::vector<uint32_t>{0, 0x800D0000u, 0, 10, kMothBank, 0x018C8400u}));
  EXPECT_EQ(doubles.calls_of("SetPositionalParam_Mari")[0].a[0], 0u);
  EXPECT_EQ(mem_read32(moth(0) + kSoundTicks), 10u);  // reset, then this frame's ticks
  mem_write32(moth(0) + kSoundTicks, 200);
  frame();
  EXPECT_EQ(mem_read8(moth(0) + kState), 7u);
}

TEST_F(MothOperateTest, ListMatchOverridesTheHandlersRequest) {
  mem_write32(kBankTable + 32, kList);
  All_table_TBL.set(kMothBank, kBankTable);
  mem_write32(kList + 696, 2);
  mem_write32(kList + 700, 0x00660000);
  mem_write32(0x00660000 + 16, 0x00670000);
  mem_write32(0x00660000 + 32 + 16, 0x00680000);
  mem_write16(0x00670000 + 408, 3);
  mem_write16(0x00680000 + 408, 0x1234);
  put_moth(0, 2, 1);  // its handler asks for state 3
  mem_write32(kMothInfo + moth_info::kRemovedTicks, 0);
  gTotalTicks = 100000;
  mem_write16(moth(0) + kHitPart, 0x1234);
  put_moth(1, 7);
  mem_write16(moth(1) + kHitPart, 3);  // finished moths are never listed
  frame();
  EXPECT_EQ(mem_read8(moth(0) + kState), 6u);
  EXPECT_EQ(mem_read8(moth(1) + kState), 7u);
}

// The list's count is a signed word: a match after the first 65,536 entries counts too, and
// a count past the entries' room ends where they leave game memory.
TEST_F(MothOperateTest, TheListIsWalkedToItsWholeCountWithinMemory) {
  constexpr GuestAddr kEntries = 0x00A00000;
  const struct {
    uint32_t count;
    GuestAddr entries, matching;  // the entry naming the moth's record
  } cases[] = {
      {65536 + 2, kEntries, kEntries + 32 * 65537},
      {0x7FFFFFFF, kGuestRamBytes - 64, kGuestRamBytes - 32},
  };
  for (const auto& k : cases) {
    SetUp();
    mem_write32(kBankTable + 32, kList);
    All_table_TBL.set(kMothBank, kBankTable);
    mem_write32(kList + 696, k.count);
    mem_write32(kList + 700, k.entries);
    mem_write32(k.matching + 16, 0x00680000);
    mem_write16(0x00680000 + 408, 0x1234);
    put_moth(0, 2, 1);
    mem_write32(kMothInfo + moth_info::kRemovedTicks, 0);
    gTotalTicks = 100000;
    mem_write16(moth(0) + kHitPart, 0x1234);
    frame();
    EXPECT_EQ(mem_read8(moth(0) + kState), 6u) << k.count;
  }
}

// The moths walk the one list each frame, each entry taking from the frame's work share. Two
// moths over a list of half a million entries both find their match at its end in the frame's
// share; where the share is spent the moths are not checked that frame: in a share that covers
// one moth's walk and a half, the second moth's walk is cut before its match.
TEST_F(MothOperateTest, TheMothsListWalksTakeFromTheShare) {
  constexpr GuestAddr kEntries = 0x00A00000;
  constexpr uint32_t kCount = kGuestRamBytes / 32 / 2;
  auto run = [&](uint32_t moths, uint64_t share) {
    SetUp();
    mem_write32(kBankTable + 32, kList);
    All_table_TBL.set(kMothBank, kBankTable);
    mem_write32(kList + 696, kCount);
    mem_write32(kList + 700, kEntries);
    mem_write32(kEntries + 32 * (kCount - 1) + 16, 0x00680000);
    mem_write16(0x00680000 + 408, 0x1234);
    mem_write32(kMothInfo + moth_info::kRemovedTicks, 0);
    gTotalTicks = 100000;
    for (uint32_t i = 0; i < moths; ++i) {
      put_moth(i, 2, 1);
      mem_write16(moth(i) + kHitPart, 0x1234);
    }
    work_share_open(share);
    frame();
    return kWorkShareUnits - work_share_left();
  };
  const uint64_t one = run(1, kWorkShareUnits);
  EXPECT_EQ(mem_read8(moth(0) + kState), 6u);
  run(2, kWorkShareUnits);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read8(moth(0) + kState), 6u);
  EXPECT_EQ(mem_read8(moth(1) + kState), 6u);
  run(2, one + one / 2);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read8(moth(0) + kState), 6u);
  EXPECT_EQ(mem_read8(moth(1) + kState), 3u);
  work_share_open();
}

#ifdef GM3_MOTH_DISPATCH_ELF
// The state dispatch read from the fixture's code: its table's words are the cases, so a word
// changed later to another case runs that case, and a word that is no case runs as guest code
// and ends the frame.
class MothDispatchTest : public MothOperateTest {
 protected:
  static constexpr GuestAddr kTable = 0x01934440;
  void SetUp() override {
    MothOperateTest::SetUp();
    load();
  }
  void TearDown() override {
    reset_moth_dispatch();
    install_guest_tables({});
    MothOperateTest::TearDown();
  }
  void load() {
    exe_ = load_game_executable(GM3_MOTH_DISPATCH_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  LoadedExecutable exe_;
};

TEST_F(MothDispatchTest, ATableWordRunsTheCaseItNamesAndAnUnknownOneEndsTheFrame) {
  ASSERT_TRUE(derive_moth_dispatch());
  // State 6's own word: the listed moth's sound.
  put_moth(0, 6, 1);
  frame();
  EXPECT_EQ(doubles.calls_of("SSPlaySE").size(), 1u);
  // State 3's word made state 6's: a moth in state 3 runs the listed handler.
  mem_write32(kTable + 4 * 3, mem_read32(kTable + 4 * 6));
  put_moth(0, 3, 1);
  frame();
  EXPECT_EQ(doubles.calls_of("SSPlaySE").size(), 1u);
  EXPECT_EQ(mem_read8(moth(0) + kState), 3u);
  // State 4's word made no case: that code runs in the handler's place and the frame ends there,
  // so moth 1 is not run and variable 48 is not written.
  doubles.stub("tnRand", 0);
  mem_write32(kTable + 4 * 4, 0x0185C320);  // tnRand
  put_moth(0, 4, 1);
  put_moth(1, 6, 1);
  variables[48] = -5;
  frame();
  EXPECT_EQ(doubles.names(), (Names{"ssTrigCheckEvent", "ssTrigCheckEvent", "ssTrigCheckEvent", "ssTrigGetVariable",
                                    "tnRand"}));
  EXPECT_EQ(variables[48], -5);
  EXPECT_EQ(mem_read16(moth(1) + kTimer), 1u);
  // States 8 and above have no table word: nothing runs for them, the frame goes on.
  put_moth(0, 9, 1);
  frame();
  EXPECT_EQ(doubles.calls_of("SSPlaySE").size(), 1u);  // moth 1, listed
  EXPECT_NE(variables[48], -5);
  // State 4's word made an address where no code starts (the table overwritten): nothing runs
  // in the handler's place, said once, and the frame ends there as after code it names.
  ASSERT_FALSE(guest_code_at(0x0181000C));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kTable + 4 * 4, 0x0181000C);
  put_moth(0, 4, 1);
  put_moth(1, 6, 1);
  variables[48] = -5;
  frame();
  frame();
  EXPECT_EQ(variables[48], -5);
  EXPECT_EQ(log.count("asMothOperate: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

TEST_F(MothDispatchTest, ATableNotAsTheSwitchHasItIsNotReadAndEachStateRunsItsHandler) {
  struct Case {
    const char* what;
    uint32_t entry;  // 8: the jump through the table
    uint32_t word;
    const char* said;
  };
  const Case cases[] = {
      {"states 0 and 7 apart", 7, 0x01882D60, "states 0 and 7 lead to two places"},
      {"two states at one handler", 2, 0, "states 1 to 6 do not lead to six handlers"},
      {"a word outside the function", 5, 0x01800000, "a table word lies outside the function"},
      {"the jump gone", 8, 0, "not one jump through the state table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    if (c.entry == 8) {
      for (GuestAddr a = 0x01882D60; a < 0x01882F80; a += 4)
        if (mem_read32(a) == 0x00400008u) mem_write32(a, 0);  // jr v0 -> nop
    } else {
      mem_write32(kTable + 4 * c.entry, c.word != 0 ? c.word : mem_read32(kTable + 4 * 3));
    }
    test::LogCapture log;
    EXPECT_FALSE(derive_moth_dispatch());
    EXPECT_EQ(log.count("asMothOperate: the state dispatch is not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    // The game goes on: a listed moth plays its sound whatever its table word says.
    put_moth(0, 6, 1);
    frame();
    EXPECT_EQ(doubles.calls_of("SSPlaySE").size(), 1u);
  }
}
#endif

}  // namespace
}  // namespace gm3::game
