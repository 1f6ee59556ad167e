#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrow_fixture.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::put_vec;
std::vector<float> vec(GuestAddr at, int n = 4) { return test::read_vec(at, n); }

using namespace test_arrows;
constexpr GuestAddr kObjectList = 0x00783000;
constexpr GuestAddr kObjects = 0x00784000;  // attack objects, 256 bytes apart
constexpr GuestAddr kBankA = 0x01934030, kBankB = 0x01934038;
constexpr uint32_t kGone = 0xDEAD;  // what the published variables hold before a call

constexpr std::array<int32_t, 6> kLaunchSounds{10, 9, 8, 7, 10, 9}, kStruckSounds{13, 12, 11, 13, 12, 11};

// The arrow bank with `n` records (arrow part 2i, aim part 2i + 1, id 40 + i), all ready.
class ArrowFlightTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_arrow_reports_for_tests();
    reset();
  }
  void TearDown() override {
    arrow_sounds::reset();
    GuestCallTest::TearDown();
  }
  // Fresh guest memory, 5 ticks a frame, the published variables marked, and the bow's sounds of
  // levels 0-5 as a game's code might give them.
  void reset() {
    guest_memory_init();
    arrow_sounds::set(kLaunchSounds, kStruckSounds);
    gGlobalNextTicksInterval = 5;
    for (uint32_t v : {3u, 51u, 53u}) GlobalVariable.set(v, static_cast<int32_t>(kGone));
  }

  void make_bow(uint32_t n) {
    const GuestAddr row = bank_info_row(kArrowBank);
    mem_write32(row + kBankState, 1);
    mem_write32(row + kBankDrawn, 1);
    test::put_guest_string(row + kBankName, "ARROW");
    mem_write8(kArrowInfo + arrow_info::kInUse, 1);
    mem_write8(kArrowInfo + arrow_info::kBank, kArrowBank);
    mem_write8(kArrowInfo + arrow_info::kCount, static_cast<uint8_t>(n));
    mem_write32(kArrowInfo + arrow_info::kRecords, kRecordsAt);
    test::put_guest_string(kArrowInfo + arrow_info::kBankName, "ARROW");
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr r = rec(i);
      mem_write8(r + arrow::kState, arrow::kStateReady);
      mem_write16(r + arrow::kArrowPart, static_cast<uint16_t>(2 * i));
      mem_write16(r + arrow::kAimPart, static_cast<uint16_t>(2 * i + 1));
      mem_write16(r + arrow::kArrowId, static_cast<uint16_t>(40 + i));
      mem_write16(r + arrow::kSpeed, 1);
      mem_write16(r + arrow::kDamage, 1);
      put_vec(r + arrow::kDir, 0.0f, 0.0f, 1.0f, 1.0f);
      put_vec(aim(i) + model_part::kWorldPos, 0.0f, 0.0f, 100000.0f, 1.0f);  // far ahead
    }
    pModelPartsHeader.set(kArrowBank, kArrowParts);
    All_table_TBL.set(kArrowBank, kHitHeader);
    mem_write32(kHitHeader + bank_table::kHitData, kHitData);
    mem_write32(kHitData + 688, 0);
    mem_write32(kHitData + 692, kAtkHits);
    mem_write32(kHitData + 672, kObjectList);
    mem_write32(kHitData + 676, 0);
  }
  // A record in a state, as if it had been there `frames` frames.
  void put(uint32_t i, uint8_t state, uint16_t frames, uint8_t kind = 0, uint8_t level = 0, int32_t ticks = 0) {
    mem_write8(rec(i) + arrow::kState, state);
    mem_write16(rec(i) + arrow::kStateFrames, frames);
    mem_write8(rec(i) + arrow::kKind, kind);
    mem_write8(rec(i) + arrow::kLevel, level);
    mem_write32(rec(i) + arrow::kStateTicks, static_cast<uint32_t>(ticks));
  }
  // The player's model: bow part at the origin, facing 0 (the arrow points along +z).
  void make_player() { test_arrows::make_player(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f); }
  void motion(int16_t m) { mem_write16(character::record(0) + character::kCurrentMotion, static_cast<uint16_t>(m)); }
  // Hit result j: made by the attack object of arrow id `id`, struck `what` (0 a character).
  void hit_result(uint32_t j, int16_t id, uint8_t what, int16_t slot) {
    const GuestAddr object = kObjects + 256 * (16 + j);
    mem_write16(object + 218, static_cast<uint16_t>(id));
    const GuestAddr e = kAtkHits + 32 * j;
    mem_write32(e + 16, object);
    mem_write16(e + 28, static_cast<uint16_t>(slot));
    mem_write8(e + 30, what);
    mem_write32(kHitData + 688, j + 1);
  }
  // The attack-object list: entry k belongs to the model part ids[k].
  void attack_objects(std::vector<int16_t> ids) {
    for (uint32_t k = 0; k < ids.size(); ++k) {
      mem_write32(kObjectList + 4 * k, kObjects + 256 * k);
      mem_write16(kObjects + 256 * k + 218, static_cast<uint16_t>(ids[k]));
    }
    mem_write32(kHitData + 676, static_cast<uint32_t>(ids.size()));
  }
  void show(uint32_t slot, uint32_t flags) { mem_write32(character::record(slot) + character::kCharFlags, flags); }

  void stub_services(bool real_aim = false) {
    doubles.stub("SSPlaySE", 1).stub("SSStopSE").stub("ssHitAddAttackRequest").stub("ssAI_AxeThrowReset");
    doubles.stub("asUseArrow").stub("asDestroyArrowInfo");
    if (!real_aim) doubles.stub("asAdjustArrowDirection");
  }
  // One update; the names of the sound, request and arrow-use calls it made.
  std::vector<std::string> frame() {
    doubles.clear_calls();
    call_game(&ctx, asArrowOperate);
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      if (c.name == "SSPlaySE" || c.name == "SSStopSE")
        out.push_back(std::string(c.name == "SSPlaySE" ? "play " : "stop ") + (c.a[0] == kBankA ? "A" : c.a[0] == kBankB ? "B" : "?") +
                      std::to_string(c.a[1]) + "/" + std::to_string(c.a[2]));
      else if (c.name == "asUseArrow")
        out.push_back("use " + std::to_string(c.a[0]));
      else if (c.name != "asAdjustArrowDirection")
        out.push_back(c.name);
    }
    return out;
  }
  using Names = std::vector<std::string>;

  static GuestAddr part(uint32_t i) { return model_parts::record(kArrowParts, 2 * i); }
  static GuestAddr aim(uint32_t i) { return model_parts::record(kArrowParts, 2 * i + 1); }
  static uint32_t var(uint32_t n) { return static_cast<uint32_t>(GlobalVariable.get(n)); }
  static uint8_t state(uint32_t i) { return mem_read8(rec(i) + arrow::kState); }

  test::GameDoubles doubles;
};

TEST_F(ArrowFlightTest, ShotTimelineFromSetUpToLaunch) {
  make_bow(1);
  make_player();
  stub_services(/*real_aim=*/true);
  // Frame n: the bow handler nocks a kind-1 arrow; the update publishes its entry.
  motion(53);
  call_game_args(&ctx, asShootArrowSetting, 1, 1, 1);
  EXPECT_EQ(frame(), Names{});
  EXPECT_EQ(var(51), 3u);
  EXPECT_EQ(var(53), 0u);
  EXPECT_EQ(var(3), 0u);  // level 0 of the arrow on the bow
  // n + 1: the nocking sound, then motion 55 releases it.
  motion(55);
  EXPECT_EQ(frame(), (Names{"play A5/1", "stop A5/1"}));
  EXPECT_EQ(state(0), arrow::kStateFlying);
  EXPECT_EQ(var(51), 0u);
  EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));  // still at the bow
  // n + 2: the launch: kind-1 factors, one arrow used, the launch sound, and the first step.
  EXPECT_EQ(frame(), (Names{"use 1", "play A10/1"}));
  EXPECT_EQ(mem_read16(rec(0) + arrow::kSpeed), 22u);
  EXPECT_EQ(mem_read16(rec(0) + arrow::kDamage), 180u);
  EXPECT_EQ(var(51), 5u);
  EXPECT_EQ(var(53), 9u);
  EXPECT_EQ(var(3), 0u);  // no arrow on the bow any more
  EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 0.0f, 22.0f}));
  EXPECT_EQ(vec(part(0) + model_part::kOffset, 3), (std::vector<float>{0.0f, 0.0f, 22.0f}));
  EXPECT_EQ(mem_read8(part(0) + model_part::kBuildFlags), 3u);
}

TEST_F(ArrowFlightTest, NockedArrowAnswersThePlayersMotion) {
  struct Case {
    int16_t motion;
    uint8_t kind;
    uint8_t state, level;
    Names calls;
  };
  const Case cases[] = {
      {53, 0, 3, 9, {}},           {54, 1, 3, 9, {}}, {86, 2, 3, 9, {}}, {88, 0, 3, 9, {}},
      {87, 0, 4, 0, {}},           {87, 1, 4, 2, {}}, {87, 2, 4, 5, {}}, {87, 3, 3, 9, {}},
      {55, 0, 5, 9, {"stop A5/1"}}, {56, 1, 7, 9, {"stop A5/1"}}, {0, 3, 7, 9, {"stop A5/1"}},
  };
  for (const Case& c : cases) {
    make_bow(1);
    stub_services();
    put(0, arrow::kStateNocked, 5, c.kind, 9, 40);
    motion(c.motion);
    EXPECT_EQ(frame(), c.calls) << c.motion << " kind " << int{c.kind};
    EXPECT_EQ(state(0), c.state) << c.motion << " kind " << int{c.kind};
    EXPECT_EQ(mem_read8(rec(0) + arrow::kLevel), c.level) << c.motion << " kind " << int{c.kind};
    const bool moved = c.state != 3;
    EXPECT_EQ(mem_read16(rec(0) + arrow::kStateFrames), moved ? 1u : 6u) << c.motion;
    EXPECT_EQ(mem_read32(rec(0) + arrow::kStateTicks), moved ? 5u : 45u) << c.motion;
    EXPECT_EQ(doubles.calls_of("asAdjustArrowDirection").size(), 1u);
    EXPECT_EQ(doubles.calls_of("asAdjustArrowDirection")[0].a[1], 1u);
  }
}

TEST_F(ArrowFlightTest, KindZeroChargesWhileHeldAndResendsItsSignals) {
  struct Step {
    uint32_t frame;
    uint8_t level;
  };
  const Step expected[] = {{30, 1}, {60, 2}, {120, 3}, {180, 4}, {240, 5}};
  make_bow(1);
  stub_services();
  motion(87);
  put(0, arrow::kStateDrawn, 1, 0, 0, 5);  // one frame after drawing
  uint8_t level = 0;
  const Step* next = expected;
  for (uint32_t f = 1; f <= 300; ++f) {
    frame();
    const uint8_t now = mem_read8(rec(0) + arrow::kLevel);
    if (next != std::end(expected) && f == next->frame) {
      EXPECT_EQ(now, next->level) << f;
      level = now;
      ++next;
      frame();  // the entry signals go out again on the next frame
      ++f;
      EXPECT_EQ(var(51), 4u) << f;
      EXPECT_EQ(var(53), level) << f;
      continue;
    }
    EXPECT_EQ(now, level) << f;
  }
  EXPECT_EQ(next, std::end(expected));
  EXPECT_EQ(var(3), 5u);

  // Kind 1 never charges, and announces arrow-info 9; motion 93 launches.
  make_bow(1);
  put(0, arrow::kStateDrawn, 1, 1, 2, 5);
  for (int f = 0; f < 100; ++f) frame();
  EXPECT_EQ(mem_read8(rec(0) + arrow::kLevel), 2u);
  put(0, arrow::kStateDrawn, 1, 1, 2, 5);
  frame();
  EXPECT_EQ(var(51), 4u);
  EXPECT_EQ(var(53), 9u);
  motion(93);
  EXPECT_EQ(frame(), Names{"stop A5/1"});
  EXPECT_EQ(state(0), arrow::kStateFlying);
}

TEST_F(ArrowFlightTest, LaunchFactorsAndSoundByKindAndLevel) {
  struct Case {
    uint8_t kind, level;
    uint16_t speed, damage;
    uint32_t info;
    Names calls;
  };
  const Case cases[] = {
      {3, 4, 40, 10, 4, {"play A10/1"}},         {2, 5, 30, 90, 10, {"use 2", "play A9/1"}},
      {1, 2, 22, 180, 9, {"use 1", "play A8/1"}}, {0, 0, 10, 10, 0, {"play A10/1"}},
      {0, 1, 12, 15, 1, {"play A9/1"}},          {0, 2, 15, 30, 2, {"play A8/1"}},
      {0, 3, 20, 45, 3, {"play A7/1"}},          {0, 4, 25, 60, 4, {"play A10/1"}},
      {0, 5, 30, 90, 5, {"play A9/1"}},          {0, 6, 1, 1, 6, {"play A10/1"}},
      {4, 1, 1, 1, 0, {"play A9/1"}},
  };
  for (const Case& c : cases) {
    make_bow(1);
    stub_services();
    put(0, arrow::kStateFlying, 1, c.kind, c.level);
    mem_write32(rec(0) + arrow::kHitKind, 2);
    EXPECT_EQ(frame(), c.calls) << int{c.kind} << "/" << int{c.level};
    EXPECT_EQ(mem_read16(rec(0) + arrow::kSpeed), c.speed) << int{c.kind} << "/" << int{c.level};
    EXPECT_EQ(mem_read16(rec(0) + arrow::kDamage), c.damage) << int{c.kind} << "/" << int{c.level};
    EXPECT_EQ(var(51), 5u);
    EXPECT_EQ(var(53), c.info) << int{c.kind} << "/" << int{c.level};
    EXPECT_EQ(mem_read32(rec(0) + arrow::kHitKind), 0u);
  }
  // Results are kept as 16 bits.
  make_bow(1);
  put(0, arrow::kStateFlying, 1, 1, 0);
  mem_write16(rec(0) + arrow::kDamage, 400);  // 400 x 180 = 72000
  frame();
  EXPECT_EQ(mem_read16(rec(0) + arrow::kDamage), 72000u & 0xFFFFu);
}

TEST_F(ArrowFlightTest, WithoutTheSoundsReadLevelsZeroToFiveLaunchSilently) {
  arrow_sounds::reset();
  test::LogCapture log;
  for (const auto& [level, calls] : {std::pair<uint8_t, Names>{3, {}}, {6, {"play A10/1"}}, {0, {}}}) {
    make_bow(1);
    stub_services();
    put(0, arrow::kStateFlying, 1, 0, level);
    EXPECT_EQ(frame(), calls) << int{level};
  }
  EXPECT_EQ(log.count("the bow's sounds by level are not read from the code"), 1);
}

#ifdef GM3_ARROW_SOUNDS_ELF
TEST_F(ArrowFlightTest, TheSoundsByLevelAreThoseTheCodePlays) {
  const LoadedExecutable exe = load_game_executable(GM3_ARROW_SOUNDS_ELF);
  ASSERT_TRUE(exe.ok);
  install_guest_tables(exe.symbols);
  ASSERT_TRUE(arrow_sounds::derive());
  std::string launch, struck;
  for (uint8_t level = 0; level < 8; ++level) {
    launch += std::to_string(arrow_sounds::launch(level)) + " ";
    struck += std::to_string(arrow_sounds::struck(level)) + " ";
  }
  EXPECT_EQ(launch, "10 7 9 9 7 8 10 10 ");  // the switch's cases, as the fixture lists them
  EXPECT_EQ(struck, "12 12 11 12 11 13 13 13 ");  // the table's numbers

  // A case that plays a sound of neither kind: the launch sounds are not taken.
  for (GuestAddr a = 0x01866D80; a < 0x01867000; a += 4)
    if (mem_read32(a) == 0x24050008u) mem_write32(a, 0x24050005u);  // li a1, 8 -> li a1, 5
  test::LogCapture log;
  EXPECT_FALSE(arrow_sounds::derive());
  EXPECT_EQ(log.count("asArrowOperate: the launch sounds by level are not read from the code (no choice of them)"), 1)
      << log.text();
  install_guest_tables({});
}
#endif

TEST_F(ArrowFlightTest, FlightStepsStopsPastTheAimAndSignalsTheStop) {
  make_bow(1);
  stub_services();
  GlobalVariable.set(29, 3);
  put(0, arrow::kStateFlying, 2);
  mem_write16(rec(0) + arrow::kSpeed, 30);
  frame();
  EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 0.0f, 30.0f}));
  frame();
  EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 0.0f, 60.0f}));
  EXPECT_EQ(vec(rec(0) + arrow::kPrevPos, 3), (std::vector<float>{0.0f, 0.0f, 30.0f}));

  // A negative tick count moves nothing but still counts.
  gGlobalNextTicksInterval = -5;
  mem_write32(rec(0) + arrow::kStateTicks, 20);
  frame();
  EXPECT_EQ(mem_read_f32(rec(0) + arrow::kPos + 8), 60.0f);
  EXPECT_EQ(mem_read32(rec(0) + arrow::kStateTicks), 15u);
  gGlobalNextTicksInterval = 5;

  // Aim point at z 100: 90 -> 120 passes it.
  put_vec(rec(0) + arrow::kPos, 0.0f, 0.0f, 90.0f, 1.0f);
  put_vec(aim(0) + model_part::kWorldPos, 0.0f, 0.0f, 100.0f, 1.0f);
  EXPECT_EQ(frame(), Names{});
  EXPECT_EQ(state(0), arrow::kStateStopped);
  EXPECT_EQ(mem_read32(rec(0) + arrow::kHitKind), 2u);
  EXPECT_EQ(mem_read_f32(part(0) + model_part::kOffset + 8), 120.0f);
  // Next frame: event 101 and, in the axe fight, the stop sound of bank B.
  EXPECT_EQ(frame(), Names{"play B8/1"});
  EXPECT_NE(GlobalEventFlag.get(101 >> 3) & (1u << (101 & 7)), 0u);
  EXPECT_EQ(mem_read32(rec(0) + arrow::kHitKind), 0u);
  EXPECT_EQ(var(51), 6u);
  // Stopped for 25 frames, then put away (hidden) and ready.
  for (int f = 2; f < 25; ++f) frame();
  EXPECT_EQ(state(0), arrow::kStateStopped);
  frame();
  EXPECT_EQ(state(0), arrow::kStatePutAway);
  frame();
  EXPECT_EQ(state(0), arrow::kStateReady);
  // Ready counts from its own start: cleared by the change, then one frame of 5 ticks.
  EXPECT_EQ(mem_read16(rec(0) + arrow::kStateFrames), 1u);
  EXPECT_EQ(mem_read32(rec(0) + arrow::kStateTicks), 5u);
  EXPECT_EQ(mem_read32(part(0) + model_part::kOffset + 4), 0xCCBEBC20u);
  EXPECT_EQ(mem_read8(part(0) + model_part::kBuildFlags), 3u);
  EXPECT_EQ(var(51), 7u);
  frame();
  EXPECT_EQ(var(51), 0u);  // ready records publish nothing
}

TEST_F(ArrowFlightTest, ReferenceDirectionWakesTheAxeBossOnce) {
  make_bow(1);
  stub_services();
  put_vec(0x019385C0, 0.0f, 0.0f, 1.0f, 0.0f);
  put(0, arrow::kStateFlying, 3);
  GlobalVariable.set(29, 3);
  frame();
  EXPECT_EQ(var(83), 1u);
  EXPECT_EQ(doubles.calls_of("ssAI_AxeThrowReset").size(), 1u);
  frame();  // variable 83 already set
  EXPECT_EQ(doubles.calls_of("ssAI_AxeThrowReset").size(), 0u);
  // Pointing away from it, or in another fight: no reset.
  GlobalVariable.set(83, 0);
  put_vec(rec(0) + arrow::kDir, 0.0f, 0.0f, -1.0f, 1.0f);
  frame();
  EXPECT_EQ(var(83), 0u);
  put(0, arrow::kStateFlying, 3);  // pointing away it passed its aim point
  put_vec(rec(0) + arrow::kDir, 0.0f, 0.0f, 1.0f, 1.0f);
  GlobalVariable.set(29, 2);
  frame();
  EXPECT_EQ(var(83), 1u);
  EXPECT_EQ(doubles.calls_of("ssAI_AxeThrowReset").size(), 0u);
}

TEST_F(ArrowFlightTest, CharacterHitSticksEveryMatchingArrowInThePlane) {
  make_bow(3);
  stub_services();
  for (uint32_t i : {0u, 2u}) {
    put(i, arrow::kStateFlying, 5, 0, 2, 33);
    mem_write16(rec(i) + arrow::kArrowId, 40);  // one id for both
    put_vec(rec(i) + arrow::kPrevPos, 0.0f, 0.0f, 0.0f, 1.0f);
    put_vec(rec(i) + arrow::kPos, 0.0f, 0.0f, 50.0f, 1.0f);
    put_vec(part(i) + model_part::kOffset, 0.0f, 0.0f, 50.0f, 1.0f);
  }
  put(1, arrow::kStateFlying, 5, 0, 2);
  put_vec(character::record(3) + character::kPos, 0.0f, 0.0f, 100.0f, 1.0f);
  hit_result(0, 99, 0, 5);  // another bank part's result
  hit_result(1, 40, 0, 3);
  EXPECT_EQ(frame(), (Names{"play A11/1", "play A11/3"}));
  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(state(i), arrow::kStateStopped) << i;
    EXPECT_EQ(vec(part(i) + model_part::kOffset), (std::vector<float>{0.0f, 0.0f, 20.0f, 1.0f})) << i;
    EXPECT_EQ(mem_read8(part(i) + model_part::kBuildFlags), 3u);
    EXPECT_EQ(mem_read32(rec(i) + arrow::kHitKind), 0u);  // taken in by the stopped state
    EXPECT_EQ(mem_read16(rec(i) + arrow::kStateFrames), 2u);
    EXPECT_EQ(mem_read32(rec(i) + arrow::kStateTicks), 38u);  // the hit keeps the ticks
  }
  EXPECT_EQ(state(1), arrow::kStateFlying);
  EXPECT_EQ(var(51), 0x606u);
  EXPECT_EQ(var(53), 0x202u);
  EXPECT_EQ(GlobalEventFlag.get(101 >> 3) & (1u << (101 & 7)), 0u);  // a character hit sets no 101
}

TEST_F(ArrowFlightTest, SceneryAndOddHitResultsOnlyStop) {
  struct Case {
    const char* what;
    uint8_t struck, kind;
    int16_t slot;
    bool event101;
  };
  const Case cases[] = {
      {"scenery", 1, 0, 0, true},
      {"scenery, kind 3", 1, 3, 0, false},
      {"a character outside the table", 0, 0, 35, false},
      {"a negative character", 0, 0, -1, false},
      {"something else", 7, 0, 3, false},
  };
  for (const Case& c : cases) {
    reset();
    make_bow(1);
    stub_services();
    put(0, arrow::kStateNocked, 5, c.kind);
    motion(53);
    put_vec(part(0) + model_part::kOffset, 1.0f, 2.0f, 3.0f, 1.0f);
    hit_result(0, 40, c.struck, c.slot);
    EXPECT_EQ(frame(), Names{}) << c.what;
    EXPECT_EQ(state(0), arrow::kStateStopped) << c.what;
    EXPECT_EQ(vec(part(0) + model_part::kOffset), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f})) << c.what;
    EXPECT_EQ(GlobalEventFlag.get(101 >> 3) & (1u << (101 & 7)) ? true : false, c.event101) << c.what;
  }
}

TEST_F(ArrowFlightTest, HitResultsTakeFromTheShareAndTheRestWait) {
  // Each result takes 60 units and 3 for each arrow held against it, before it is looked at:
  // with 3 arrows, 69 a result. A share that cannot give the next one leaves that result and
  // those after it untaken in, their arrows as they were.
  struct Case {
    uint64_t share;
    bool first, second;
  };
  const Case cases[] = {{68, false, false}, {69, true, false}, {137, true, false}, {138, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    reset();
    make_bow(3);
    stub_services();
    doubles.stub("strcmp", 0);  // the bank's name is the bow's, at no cost of its own
    hit_result(0, 40, 1, 0);
    hit_result(1, 42, 1, 0);
    work_share_open(c.share);
    frame();
    work_share_open();
    EXPECT_EQ(state(0), c.first ? arrow::kStateStopped : arrow::kStateReady);
    EXPECT_EQ(state(1), arrow::kStateReady);
    EXPECT_EQ(state(2), c.second ? arrow::kStateStopped : arrow::kStateReady);
  }
}

TEST_F(ArrowFlightTest, DeflectionZoneTurnsOnlyWeakArrowsCrossingIn) {
  constexpr GuestAddr kSrc = 0x00790000, kDst = 0x00790400;
  struct Case {
    const char* what;
    uint8_t kind, level;
    bool zone, deflected;
  };
  const Case cases[] = {
      {"level 0", 0, 0, true, true},  {"level 1", 0, 1, true, true}, {"level 2", 0, 2, true, false},
      {"kind 1", 1, 0, true, false}, {"no zone", 0, 1, false, false},
  };
  for (const Case& c : cases) {
    make_bow(1);
    stub_services();
    put_vec(kSrc + model_part::kWorldPos, 0.0f, 7.0f, 0.0f, 1.0f);  // its height plays no part in the circle
    put_vec(kDst + model_part::kWorldPos, 100.0f, -70.0f, 0.0f, 1.0f);  // 126 away in full, 100 on the ground
    pSrcMPstock = kSrc;
    pDstMPstock = c.zone ? kDst : 0;
    put(0, arrow::kStateFlying, 3, c.kind, c.level);
    mem_write16(rec(0) + arrow::kSpeed, 30);
    put_vec(rec(0) + arrow::kDir, 0.0f, 0.0f, -1.0f, 1.0f);
    put_vec(rec(0) + arrow::kPos, 0.0f, 7.0f, 120.0f, 1.0f);
    put_vec(aim(0) + model_part::kWorldPos, 0.0f, 7.0f, -1000.0f, 1.0f);
    frame();
    EXPECT_EQ(state(0), arrow::kStateFlying) << c.what;
    if (c.deflected) {
      EXPECT_EQ(vec(rec(0) + arrow::kDir), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f})) << c.what;
      EXPECT_EQ(mem_read16(rec(0) + arrow::kSpeed), 60u) << c.what;
      EXPECT_EQ(vec(rec(0) + arrow::kPos), (std::vector<float>{0.0f, 7.0f, 120.0f, 1.0f})) << c.what;
      EXPECT_EQ(vec(aim(0) + model_part::kWorldPos), (std::vector<float>{0.0f, 7.0f, 2120.0f, 1.0f})) << c.what;
      EXPECT_EQ(vec(aim(0) + model_part::kOffset), (std::vector<float>{0.0f, 7.0f, 2120.0f, 1.0f})) << c.what;
    } else {
      EXPECT_EQ(vec(rec(0) + arrow::kDir), (std::vector<float>{0.0f, 0.0f, -1.0f, 1.0f})) << c.what;
      EXPECT_EQ(mem_read16(rec(0) + arrow::kSpeed), 30u) << c.what;
      EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 7.0f, 90.0f})) << c.what;
    }
  }
  // Already inside the circle at the start of the frame: nothing.
  make_bow(1);
  put(0, arrow::kStateFlying, 3, 0, 0);
  pDstMPstock = kDst;
  mem_write16(rec(0) + arrow::kSpeed, 30);
  put_vec(rec(0) + arrow::kDir, 0.0f, 0.0f, -1.0f, 1.0f);
  put_vec(rec(0) + arrow::kPos, 0.0f, 0.0f, 80.0f, 1.0f);
  put_vec(aim(0) + model_part::kWorldPos, 0.0f, 0.0f, -1000.0f, 1.0f);
  frame();
  EXPECT_EQ(mem_read16(rec(0) + arrow::kSpeed), 30u);
}

TEST_F(ArrowFlightTest, AttackRequestsByTheFightAndTheTarget) {
  struct Case {
    int32_t fight;
    std::vector<std::vector<uint32_t>> requests;  // attack, flags, scenery bank
  };
  const uint32_t none = 0xFFFFFFFFu;
  const Case cases[] = {
      {1, {{2, 0, none}}}, {2, {{3, 0, none}}}, {3, {{4, 1, 18}}},
      {4, {{5, 0, none}, {6, 0, none}}}, {5, {{32, 0, none}}}, {7, {}}, {0, {}},
  };
  for (const Case& c : cases) {
    reset();
    make_bow(2);
    stub_services();
    attack_objects({41, 40, 40});
    show(2, character::kDrawn | (1u << 28));  // out of reach
    show(3, character::kDrawn);
    show(7, character::kDrawn);
    GlobalVariable.set(29, c.fight);
    put(0, arrow::kStateFlying, 3);
    frame();
    const auto calls = doubles.calls_of("ssHitAddAttackRequest");
    ASSERT_EQ(calls.size(), 2 * c.requests.size()) << c.fight;  // entries 1 and 2 are the arrow's
    for (uint32_t n = 0; n < calls.size(); ++n) {
      const auto& r = calls[n];
      const auto& want = c.requests[n % c.requests.size()];
      EXPECT_EQ((std::vector<uint32_t>{r.a[0], r.a[1], r.a[2], r.a[3], r.t[0], r.t[1], r.t[2], r.t[3]}),
                (std::vector<uint32_t>{1 + n / static_cast<uint32_t>(c.requests.size()), kArrowBank, 1, want[0], 3, want[1], 0,
                                       want[2]}))
          << c.fight << " request " << n;
    }
  }
  // No character to attack: no requests; a stopped arrow files none either.
  reset();
  make_bow(1);
  stub_services();
  attack_objects({40});
  GlobalVariable.set(29, 1);
  put(0, arrow::kStateFlying, 3);
  frame();
  EXPECT_TRUE(doubles.calls_of("ssHitAddAttackRequest").empty());
  show(5, character::kDrawn);
  put_vec(aim(0) + model_part::kWorldPos, 0.0f, 0.0f, -10.0f, 1.0f);  // passes it at once
  frame();
  EXPECT_EQ(state(0), arrow::kStateStopped);
  EXPECT_EQ(mem_read_f32(rec(0) + arrow::kPos + 8), 2.0f);
  EXPECT_TRUE(doubles.calls_of("ssHitAddAttackRequest").empty());
}

TEST_F(ArrowFlightTest, AttackRequestsTakeFromTheShareEntryByEntry) {
  // Each entry looked at takes 40 units, and one that is the arrow's 48 more before its
  // requests: a share that cannot give them ends the walk there, no request filed after it.
  struct Case {
    uint64_t share;
    size_t requests;
  };
  const Case cases[] = {{127, 0}, {128, 1}, {215, 1}, {216, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    reset();
    make_bow(1);
    stub_services();
    doubles.stub("strcmp", 0);  // the bank's name is the bow's, at no cost of its own
    attack_objects({41, 40, 40});
    show(3, character::kDrawn);
    GlobalVariable.set(29, 1);
    put(0, arrow::kStateFlying, 3);
    work_share_open(c.share);
    frame();
    work_share_open();
    EXPECT_EQ(doubles.calls_of("ssHitAddAttackRequest").size(), c.requests);
    EXPECT_EQ(state(0), arrow::kStateFlying);
  }
}

TEST_F(ArrowFlightTest, RecordsBeyondEightShareTheSignalFields) {
  make_bow(10);
  stub_services();
  put(9, arrow::kStatePutAway, 1);
  put(2, arrow::kStateStopped, 1, 2);
  frame();
  EXPECT_EQ(var(51), (7u << 4) | (6u << 8));
  EXPECT_EQ(var(53), 10u << 8);
}

// A part table in the kernel's low memory, or part numbers past what the table reaches in RAM:
// the records still run (the flight moves, the hit stops and sounds, the put-away readies) and no
// part is written outside the game's memory; a flying arrow without an aim point flies on.
TEST_F(ArrowFlightTest, ArrowPartsOutsideTheGameMemoryAreNotWritten) {
  struct Case {
    const char* what;
    GuestAddr table;
    uint16_t part_number;  // 0: the fixture's own numbers
  };
  const Case cases[] = {{"table in low memory", 0x00001000, 0}, {"part past the end of RAM", kArrowParts, 0xFFFF}};
  for (const Case& c : cases) {
    reset();
    make_bow(4);
    make_player();
    stub_services(/*real_aim=*/true);
    pModelPartsHeader.set(kArrowBank, c.table);
    if (c.part_number != 0) {
      for (uint32_t i = 0; i < 4; ++i) {
        mem_write16(rec(i) + arrow::kArrowPart, c.part_number);
        mem_write16(rec(i) + arrow::kAimPart, c.part_number);
      }
    }
    put(0, arrow::kStateFlying, 2);
    mem_write16(rec(0) + arrow::kSpeed, 30);
    put(1, arrow::kStatePutAway, 1);
    put(2, arrow::kStateNocked, 1);
    put(3, arrow::kStateFlying, 5);
    hit_result(0, 43, 0, 3);
    const std::vector<uint8_t> before = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();
    EXPECT_EQ(frame(), (Names{"play A13/4", "play A5/3", "stop A5/3"})) << c.what;
    EXPECT_TRUE(test::kernel_memory() == before) << c.what;
    EXPECT_EQ(unmapped_access_count(), unmapped) << c.what;
    EXPECT_EQ(vec(rec(0) + arrow::kPos, 3), (std::vector<float>{0.0f, 0.0f, 30.0f})) << c.what;
    EXPECT_EQ(state(0), arrow::kStateFlying) << c.what;
    EXPECT_EQ(state(1), arrow::kStateReady) << c.what;
    EXPECT_EQ(state(2), arrow::kStatePutAway) << c.what;
    EXPECT_EQ(state(3), arrow::kStateStopped) << c.what;
    EXPECT_EQ(var(51), 7u << 4 | 6u << 12) << c.what;
  }
}

// A record table the kernel's low memory holds is no table: no record runs, nothing is written
// there, and the update still publishes its (empty) words.
TEST_F(ArrowFlightTest, ArrowRecordsOutsideTheGameMemoryAreNotRun) {
  make_bow(2);
  stub_services();
  mem_write32(kArrowInfo + arrow_info::kRecords, 0x00000400);
  for (uint32_t i = 0; i < 2; ++i) mem_write8(0x00000400 + arrow::kBytes * i + arrow::kState, arrow::kStateFlying);
  hit_result(0, 0, 1, 0);
  const std::vector<uint8_t> before = test::kernel_memory();
  test::LogCapture log;
  EXPECT_EQ(frame(), Names{});
  EXPECT_TRUE(test::kernel_memory() == before);
  EXPECT_EQ(var(51), 0u);
  EXPECT_EQ(var(53), 0u);
  EXPECT_EQ(log.count("asArrowOperate: the 2 arrow records are not in the game's memory; no arrow is run"), 1) << log.text();
}

TEST_F(ArrowFlightTest, MissingOrRenamedArrowBankReleasesTheArrows) {
  struct Case {
    const char* what;
    int32_t state, drawn;
    const char* name;
    uint8_t bank;
    bool released;
  };
  const Case cases[] = {
      {"loaded", 1, 0, "ARROW", kArrowBank, false},  {"drawn", 0, 1, "ARROW", kArrowBank, false},
      {"gone", 0, 0, "ARROW", kArrowBank, true},     {"reserved row", 2, 2, "ARROW", kArrowBank, true},
      {"renamed", 1, 1, "ARROX", kArrowBank, true},  {"outside the table", 1, 1, "ARROW", 86, true},
  };
  for (const Case& c : cases) {
    reset();
    make_bow(1);
    stub_services();
    const GuestAddr row = bank_info_row(kArrowBank);
    mem_write32(row + kBankState, static_cast<uint32_t>(c.state));
    mem_write32(row + kBankDrawn, static_cast<uint32_t>(c.drawn));
    test::put_guest_string(row + kBankName, c.name);
    mem_write8(kArrowInfo + arrow_info::kBank, c.bank);
    frame();
    EXPECT_EQ(doubles.calls_of("asDestroyArrowInfo").size(), c.released ? 1u : 0u) << c.what;
    EXPECT_EQ(var(51), c.released ? kGone : 0u) << c.what;
  }
  // No arrows: nothing at all.
  reset();
  make_bow(1);
  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  EXPECT_EQ(frame(), Names{});
  EXPECT_EQ(var(51), kGone);
  EXPECT_TRUE(doubles.calls_of("asDestroyArrowInfo").empty());
}

}  // namespace
}  // namespace gm3::game
