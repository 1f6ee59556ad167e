/*
 * Runs the panic code on guest memory and compares the results with numbers worked out by hand. A
 * test seeds the panic record, event flags and global variables, makes a guest call, then reads
 * the same memory back along with the recorded calls of the doubled functions. The first group
 * drives whole frames through PanicUpdate; the second calls the sound and filter functions
 * directly. State carries over from step to step inside a test. A frame that runs to its end
 * zeroes the gauges, so input has to be set again before the next one, while flags, events and
 * timers stay as the last step left them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/game_state.h"
#include "game/panic_arrows/panic.h"
#include "game/panic_arrows/panic_test_fixture.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace test_panic;
using namespace panic_info;

// The panic machine with its outside callees doubled: the switches, the moths, the sounds
// and the vibration are recorded; events, variables and PanicCheck are the real ones.
class PanicMachineTest : public PanicTest {
 protected:
  void SetUp() override {
    PanicTest::SetUp();
    call_game(&ctx, PanicModeInit);
    for (const char* name : {"EventSoundUpdate", "ssMenuUpdate", "PlayerControlUpdate", "MonsterAIUpdate",
                             "asMothPause", "tiVibrationOn"}) {
      doubles.stub(name);
    }
    doubles.stub("SdReqPlaySE", 0x77);
    // The player needs a valid bank and positive hit points, or PanicUpdate takes its death branch
    // and returns before it looks at a gauge.
    Player_BankID = 0;
    mem_write32(character::record(0) + character::kHp, 100);
    // Differs from the freeze name at the first byte, so frozen_by_bank lets the frames run.
    put_text(kBankInfo + kBankName, "r001");
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";  // the freeze name is its code's
    // Five different factors, so that a gain shows which table element was picked.
    const float hide[5] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
    for (uint32_t i = 0; i < 5; ++i) mem_write_f32(kHidePointAt + 4 * i, hide[i]);
    // Recovery row 1: 50 off per calm frame, 300 off per panicking frame, 4 frames.
    mem_write_f32(kRecoveryAt + 12 + panic_recovery::kCalmDown, 50.0f);
    // Row 1 starts 12 bytes into the table. The two amounts differ so that a test can tell which
    // branch of PanicUpdate drained the value.
    mem_write_f32(kRecoveryAt + 12 + panic_recovery::kPanicDown, 300.0f);
    mem_write16(kRecoveryAt + 12 + panic_recovery::kTime, 4);
    // Tests compare the whole list of recorded names, so each one has to start with an empty
    // record.
    doubles.clear_calls();
  }
  static float value() { return mem_read_f32(kPanicInfoData + kValue); }
  static void set_value(float v) { mem_write_f32(kPanicInfoData + kValue, v); }
  static void set_gauge(uint32_t k, float v) { mem_write_f32(kPanicInfoData + kGauge + 4 * k, v); }
  static bool panicking() { return (mem_read8(kPanicInfoData + kFlag) & kPanicking) != 0; }
  // Writes only the flag byte. The running and shown events stay as they were, which is how a test
  // gets a panic whose shown event is missing.
  static void set_panicking() { mem_write8(kPanicInfoData + kFlag, kPanicking); }
  void update() { call_game(&ctx, PanicUpdate); }

  test::GameDoubles doubles;
};

TEST_F(PanicMachineTest, CalmValueTakesTheFirstActiveGaugeAndDecaysWithoutInput) {
  // The calm decay is 3.5 a frame: 10 to 6.5 to 3, and then 3 - 3.5 = -0.5 is raised to 0.
  set_value(10.0f);
  update();
  EXPECT_EQ(value(), 6.5f);
  update();
  EXPECT_EQ(value(), 3.0f);
  update();
  EXPECT_EQ(value(), 0.0f);

  // Gauges 0-2 by priority, 6 and 7 always (event 58), no decay in a frame with input.
  set_value(100.0f);
  // Gauge 0 is not zero, so gauge 1 is passed over: 100 + 5 = 105. The 50 is not kept for later,
  // because the end of the frame zeroes all eight gauges.
  set_gauge(0, 5.0f), set_gauge(1, 50.0f);
  update();
  EXPECT_EQ(value(), 105.0f);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(gauge(k), 0.0f) << "gauges zeroed";
  // With gauge 0 empty, gauge 1 is next in line: 105 + 50 = 155.
  set_gauge(1, 50.0f);
  update();
  EXPECT_EQ(value(), 155.0f);
  EXPECT_FALSE(event(58));
  set_gauge(6, 2.0f);
  update();
  EXPECT_EQ(value(), 157.0f);
  EXPECT_TRUE(event(58));
  // The level is the value divided by 100 with the fraction dropped: 157 / 100 = 1.57 gives 1.
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 1);
}

TEST_F(PanicMachineTest, Event4MultipliesTheGainByVariable40) {
  set_event(4);
  struct Case {
    int32_t var40;
    float gain;
  };
  // The element is variable 40 plus one: -1 picks 1.0, 0 picks 1.5 and 2 picks 2.5. Both 5 and -7
  // fall outside that range and use the last element, 3.0. With a gauge of 10 the gains are ten
  // times these factors.
  for (const Case& c : {Case{0, 15.0f}, Case{-1, 10.0f}, Case{2, 25.0f}, Case{5, 30.0f}, Case{-7, 30.0f}}) {
    GlobalVariable.set(kVarHidePointLevel, static_cast<uint32_t>(c.var40));
    // The value and the gauge are set again for each case, since the frame before changed the one
    // and zeroed the other.
    set_value(1000.0f);
    set_gauge(0, 10.0f);
    update();
    EXPECT_EQ(value(), 1000.0f + c.gain) << c.var40;
  }
}

TEST_F(PanicMachineTest, PassiveInputNeverStartsAPanic) {
  set_value(9950.0f);
  // Gauge 4 is passive input: 9950 + 100 = 10050 reaches the maximum of 10000, so the value is put
  // 100 below it, at 9900, and the start condition is not met.
  set_gauge(4, 100.0f);
  update();
  EXPECT_EQ(value(), 9900.0f);
  EXPECT_FALSE(panicking());

  // Blocked: only the passive gauges count, under the same cap; timers and variable 28 stay.
  set_event(38);
  set_event(kEventInvisible);
  TransparentBodyTime = 20;
  GlobalVariable.set(kVarPanicPercent, 7);
  set_value(9950.0f);
  // With event 38 set PanicCheck gives -1. Gauge 5 takes the value to 10050 and the cap brings it
  // to 9900; the 500 in gauge 0 is not added but is still zeroed. This branch returns before the
  // timers and before variable 28 is written.
  set_gauge(0, 500.0f), set_gauge(5, 100.0f);
  update();
  EXPECT_EQ(value(), 9900.0f);
  EXPECT_EQ(TransparentBodyTime.get(), 20);
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 7);
  EXPECT_EQ(gauge(0), 0.0f);
}

TEST_F(PanicMachineTest, ReachingTheMaximumStartsAPanic) {
  set_event(72);
  set_value(9990.0f);
  // 9990 + 20 = 10010 passes the maximum, and start_panic then sets the value to exactly 10000, so
  // variable 28 reads 100.
  set_gauge(0, 20.0f);
  update();
  EXPECT_TRUE(panicking());
  EXPECT_EQ(value(), 10000.0f);
  EXPECT_TRUE(event(kEventPanicRunning));
  EXPECT_TRUE(event(kEventPanicShown));
  EXPECT_TRUE(event(211));
  EXPECT_TRUE(event(202));
  EXPECT_FALSE(event(72));
  EXPECT_EQ(mem_read32(kPanicInfoData + kFilterLevel), 0u);
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 100);
  // The order is part of the check. The two sound updates come from PanicUpdate itself, with 0 at
  // the top of the frame and 1 once the frame is known not to be frozen; the rest come from
  // start_panic.
  const std::vector<std::string> expected = {"EventSoundUpdate", "EventSoundUpdate", "ssMenuUpdate",
                                             "PlayerControlUpdate", "MonsterAIUpdate", "asMothPause",
                                             "SdReqPlaySE", "tiVibrationOn"};
  ASSERT_EQ(doubles.names(), expected);
  EXPECT_EQ(doubles.calls()[0].a[0], 0u);
  EXPECT_EQ(doubles.calls()[1].a[0], 1u);
  EXPECT_EQ(doubles.calls()[6].a[0], 4u);
  EXPECT_EQ(doubles.calls()[6].a[1], 9u);
  EXPECT_EQ(doubles.calls()[6].a[2], 1u);
  EXPECT_EQ(doubles.calls()[7].a[0], 0u);
  EXPECT_EQ(doubles.calls()[7].a[1], 0u);  // event 84 clear
  EXPECT_EQ(doubles.calls()[7].a[3], 30u);

  // The same value without input only decays; the scene's events hold back the stops, and a
  // vibrating pad takes no new vibration.
  mem_write8(kPanicInfoData + kFlag, 0);
  set_value(9990.0f);
  update();
  EXPECT_EQ(value(), 9986.5f);

  // Events 56, 55 and 54 each hold back one switch, and 204 holds back event 202. Event 599 is
  // still clear, so the moths are paused all the same.
  for (int32_t e : {56, 55, 54, 204}) set_event(e);
  // The first panic set event 202. It is cleared here so that the last check shows the second
  // panic did not register it.
  set_event(202, false);
  mem_write8(kActSmallAt, 3);
  doubles.clear_calls();
  set_value(9990.0f);
  set_gauge(0, 20.0f);
  update();
  EXPECT_TRUE(panicking());
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"EventSoundUpdate", "EventSoundUpdate", "asMothPause", "SdReqPlaySE"}));
  EXPECT_FALSE(event(202));
}

TEST_F(PanicMachineTest, APanicDecaysAndEndsAtTheEndLevel) {
  set_panicking();
  // A panic decays by 8 a frame and ends at 5000. 5012 - 8 = 5004 is still above the end; the next
  // frame gives 4996, which is put back to 5000 as the panic ends.
  set_value(5012.0f);
  update();
  EXPECT_EQ(value(), 5004.0f);
  EXPECT_TRUE(panicking());
  EXPECT_TRUE(event(kEventPanicShown));  // re-registered while missing
  set_event(kEventPanicRunning);
  update();
  EXPECT_EQ(value(), 5000.0f);
  EXPECT_FALSE(panicking());
  EXPECT_FALSE(event(kEventPanicShown));
  EXPECT_FALSE(event(kEventPanicRunning));

  // Held (r = 1): no decay without a recovery; variable 28 still published.
  set_event(77);
  set_panicking();
  // The published level drops the fraction and does not round: 98.765 becomes 98.
  set_value(9876.5f);
  update();
  EXPECT_EQ(value(), 9876.5f);
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 98);
}

TEST_F(PanicMachineTest, RecoveriesDrainInBothStatesAndEndAFrameAfterTheirTime) {
  // Takes kind 1 and its time of 4 frames from the table row written in SetUp, and sets the
  // recovery event.
  call_game_args(&ctx, PanicDownSet, 1);
  EXPECT_TRUE(event(kEventRecovery));
  set_value(120.0f);
  update();  // 4 -> 3 left: 120 - 50, then decay 3.5 (no input)
  EXPECT_EQ(value(), 66.5f);
  // The last frame of a recovery still drains: 1000 - 50 + 1 = 951, and the time reaches 0 while
  // the kind stays 1. Only the next frame finds the time at 0 and clears the kind and the event.
  // The gauge of 1 keeps the calm decay out of both sums.
  mem_write16(kPanicInfoData + kRecoveryTime, 1);
  set_value(1000.0f);
  set_gauge(0, 1.0f);
  update();  // drains 50, then +1
  EXPECT_EQ(value(), 951.0f);
  EXPECT_EQ(mem_read16(kPanicInfoData + kRecoveryTime), 0u);
  EXPECT_EQ(mem_read8(kPanicInfoData + kRecoveryKind), 1u);
  set_gauge(0, 1.0f);
  update();  // time is out: the recovery ends, nothing drained
  EXPECT_EQ(value(), 952.0f);
  EXPECT_EQ(static_cast<int8_t>(mem_read8(kPanicInfoData + kRecoveryKind)), -1);
  EXPECT_FALSE(event(kEventRecovery));

  // During a panic a recovery below 0 floors at 0, and the same frame ends the panic.
  call_game_args(&ctx, PanicDownSet, 1);
  set_panicking();
  // 200 - 300 is floored at 0, which is below the end level, so the value is set to 5000. Ending a
  // panic this way raises the value.
  set_value(200.0f);
  update();
  EXPECT_EQ(value(), 5000.0f);
  EXPECT_FALSE(panicking());

  // A recovery kind outside the table (a damaged saved game) ends the recovery.
  mem_write8(kPanicInfoData + kRecoveryKind, 9);
  // Time is left on purpose, so only the kind outside the table can end the recovery. Nothing is
  // drained, and the calm decay alone gives 100 - 3.5 = 96.5.
  mem_write16(kPanicInfoData + kRecoveryTime, 3);
  set_event(kEventRecovery);
  set_value(100.0f);
  update();
  EXPECT_EQ(static_cast<int8_t>(mem_read8(kPanicInfoData + kRecoveryKind)), -1);
  EXPECT_FALSE(event(kEventRecovery));
  EXPECT_EQ(value(), 96.5f);
}

TEST_F(PanicMachineTest, DeathSwitchOffAndFrozenFramesKeepTheGauges) {
  set_panicking();
  set_value(7000.0f);
  set_gauge(0, 3.0f);
  GlobalVariable.set(kVarPanicPercent, 70);
  // Death returns early: the value and the gauges stay, but the level is published as 0 and the
  // filter level goes to -1.
  mem_write32(character::record(0) + character::kHp, 0);
  update();
  EXPECT_FALSE(panicking());
  EXPECT_EQ(value(), 7000.0f);
  EXPECT_EQ(gauge(0), 3.0f);
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 0);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kPanicInfoData + kFilterLevel)), -1);

  mem_write32(character::record(0) + character::kHp, 5);
  // Switching panic off clears the value and ends a running effect and recovery at once, putting
  // the effect's timer back to its full 360 frames. The gauge of 3 set above is still there, as
  // this branch returns before the gauges are zeroed.
  GlobalVariable.set(kVarPanicOff, 1);
  set_event(kEventInvisible);
  TransparentBodyTime = 4;
  call_game_args(&ctx, PanicDownSet, 1);
  update();
  EXPECT_EQ(value(), 0.0f);
  EXPECT_FALSE(event(kEventInvisible));
  EXPECT_EQ(TransparentBodyTime.get(), 360);
  EXPECT_FALSE(event(kEventRecovery));
  EXPECT_EQ(gauge(0), 3.0f);

  // The switch is tested before the freeze, so left on it would set the value to 0 in the loop
  // below.
  GlobalVariable.set(kVarPanicOff, 0);
  set_value(50.0f);
  // One cause of freezing at a time: the pause, a reserved pause, then the bank name. Only the
  // first sound update is recorded, because the frame returns before the second.
  for (int frozen = 0; frozen < 3; ++frozen) {
    pause_ = frozen == 0 ? 1 : 0;
    pause_reservation = frozen == 1 ? 1 : 0;
    put_text(kBankInfo + kBankName, frozen == 2 ? "FREEZE01" : "r001");
    doubles.clear_calls();
    update();
    EXPECT_EQ(value(), 50.0f) << frozen;
    EXPECT_EQ(gauge(0), 3.0f) << frozen;
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{"EventSoundUpdate"})) << frozen;
  }
}

TEST_F(PanicMachineTest, TimedEffectsCountDownAndReset) {
  set_event(kEventAdvantage);
  // The effect ends on the frame that finds the timer already at 0, so a timer of 1 lasts two
  // updates: 1 to 0 with the event still set, then the event is removed and the timer goes back to
  // 90.
  AdvantageousTimeTime = 1;
  update();
  EXPECT_EQ(AdvantageousTimeTime.get(), 0);
  EXPECT_TRUE(event(kEventAdvantage));
  update();
  EXPECT_EQ(AdvantageousTimeTime.get(), 90);
  EXPECT_FALSE(event(kEventAdvantage));
  set_event(77);  // held frames still count the timers
  set_event(kEventAdvantage);
  update();
  EXPECT_EQ(AdvantageousTimeTime.get(), 89);
}

// ---- Sounds and filter ---------------------------------------------------------------

class PanicSoundTest : public PanicTest {
 protected:
  void SetUp() override {
    PanicTest::SetUp();
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";  // the tables are its code's
    call_game(&ctx, PanicModeInit);
    const int32_t intervals[5] = {60, 50, 40, 30, 20};
    for (uint32_t i = 0; i < 5; ++i) {
      mem_write32(beat_interval_at() + 4 * i, static_cast<uint32_t>(intervals[i]));
      // Each level gets its own parameter, 0x100 to 0x104, so the value passed to SdSetParamSE
      // tells which level was used.
      mem_write32(beat_param_at() + 4 * i, 0x100 + i);
    }
    // The returned 0x55 is the handle that the tests look for in the sound words and in the
    // SdSetParamSE call.
    doubles.stub("SdReqPlaySE", 0x55);
    for (const char* name : {"SdSetParamSE", "tiVibrationOn", "SdStopSE", "SdStopSESDT", "SSStopSE"}) {
      doubles.stub(name);
    }
  }
  // Words 0 to 4 are sPanicBeforeFlg, sBeatCount and the three held sound handles, in the order in
  // which the fixture places them.
  static uint32_t sound_word(uint32_t i) { return mem_read32(kSoundWordsAt + 4 * i); }
  // Runs PanicSound once with the timer at the given frame and the last beat at another. Earlier
  // calls are dropped first, so the record holds this run alone.
  void beat_at(float v, int32_t timer, int32_t last) {
    mem_write_f32(kPanicInfoData + kValue, v);
    ga_main_timer = timer;
    mem_write32(kSoundWordsAt + 4, static_cast<uint32_t>(last));
    doubles.clear_calls();
    call_game(&ctx, PanicSound);
  }
  test::GameDoubles doubles;
};

TEST_F(PanicSoundTest, TheHeartbeatBeatsAtTheLevelsInterval) {
  beat_at(7500.0f, 1040, 1000);  // level 2, interval 40: not yet
  EXPECT_TRUE(doubles.calls().empty());
  // The distance must exceed the interval: 1040 - 1000 = 40 gives no beat, 41 does, and the beat's
  // own time becomes the new last beat.
  beat_at(7500.0f, 1041, 1000);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"SdReqPlaySE", "SdSetParamSE", "tiVibrationOn"}));
  EXPECT_EQ(doubles.calls()[0].a[1], 35u);
  const auto& param = doubles.calls()[1];
  EXPECT_EQ(param.a[0], 0x55u);
  EXPECT_EQ(param.a[1], 0xA0000000u);
  EXPECT_EQ(param.a[2], 0x102u);
  EXPECT_EQ(param.a[3], 1u);
  const auto& pulse = doubles.calls()[2];
  EXPECT_EQ((std::vector<uint32_t>{pulse.a[0], pulse.a[1], pulse.a[2], pulse.a[3]}),
            (std::vector<uint32_t>{0, 1, 18, 5}));
  EXPECT_EQ(sound_word(1), 1041u);

  beat_at(10000.0f, 2000, 1000);  // level 4 while calm, as during a panic
  EXPECT_EQ(doubles.calls()[1].a[2], 0x104u);
  EXPECT_EQ(doubles.calls()[1].a[3], 2u);

  mem_write8(kActLargeAt, 1);  // a vibrating pad: the beat without a pulse
  beat_at(5500.0f, 2000, 1000);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"SdReqPlaySE", "SdSetParamSE"}));
  EXPECT_EQ(doubles.calls()[1].a[2], 0x100u);

  // Below the end level the held panic sound stops and nothing beats.
  mem_write32(kSoundWordsAt + 8, 0x99);
  // 5000 frames have passed since the last beat, so only the value just under 5000 can keep the
  // heartbeat quiet.
  beat_at(4999.0f, 5000, 0);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"SdStopSESDT"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 4u);
  EXPECT_EQ(doubles.calls()[0].a[1], 36u);
  EXPECT_EQ(sound_word(2), 0u);
}

// Without the heartbeat tables and the bank file (code the reader did not take) no beat sounds
// and the sound end stops nothing by name, but the held panic sound still plays.
TEST_F(PanicSoundTest, WithoutItsTablesNoBeatSounds) {
  sound_sites::reset();
  test::LogCapture log;
  mem_write8(kPanicInfoData + kFlag, kPanicking);
  beat_at(9500.0f, 2000, 1000);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"SdReqPlaySE"}));
  EXPECT_EQ(doubles.calls()[0].a[1], 36u);
  EXPECT_EQ(sound_word(1), 1000u);
  // A second beat falls due without the tables, yet the message is expected only once for both
  // runs.
  beat_at(9500.0f, 3000, 1000);
  EXPECT_EQ(log.count("PanicSound: the heartbeat tables are not known; no heartbeat sounds"), 1) << log.text();
  doubles.clear_calls();
  call_game(&ctx, EventSoundEnd);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(sound_word(0), 1u);
}

TEST_F(PanicSoundTest, HeldSoundsFollowThePanicAndTheirEvents) {
  mem_write8(kPanicInfoData + kFlag, kPanicking);
  beat_at(9000.0f, 0, 0);  // no beat, the held sound starts
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"SdReqPlaySE"}));
  EXPECT_EQ(doubles.calls()[0].a[1], 36u);
  EXPECT_EQ(sound_word(2), 0x55u);

  set_event(kEventInvisible);
  doubles.clear_calls();
  // Called twice with the event still set: the sound is requested once and not restarted.
  call_game(&ctx, InvisibleSound);
  call_game(&ctx, InvisibleSound);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"SdReqPlaySE"}));
  EXPECT_EQ(doubles.calls()[0].a[1], 69u);
  set_event(kEventRecovery);
  call_game(&ctx, LavenderSound);
  EXPECT_EQ(sound_word(4), 0x55u);

  // A run after a run stops nothing; a 0 after a 0 stops the three held sounds in order.
  call_game_args(&ctx, EventSoundUpdate, 1);
  doubles.clear_calls();
  // PanicUpdate sends 0 and then 1 on a normal frame, so a single 0 after a 1 must leave the held
  // sounds alone. A frozen frame sends only the 0, and the 0 of the frame after it is then the
  // second in a row, which stops them.
  call_game_args(&ctx, EventSoundUpdate, 0);
  EXPECT_TRUE(doubles.calls().empty());
  // Three different handles show which word each stop call took its argument from.
  mem_write32(kSoundWordsAt + 8, 0x11);
  mem_write32(kSoundWordsAt + 12, 0x22);
  mem_write32(kSoundWordsAt + 16, 0x33);
  call_game_args(&ctx, EventSoundUpdate, 0);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"SdStopSE", "SdStopSE", "SdStopSE"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0x11u);
  EXPECT_EQ(doubles.calls()[1].a[0], 0x22u);
  EXPECT_EQ(doubles.calls()[2].a[0], 0x33u);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(sound_word(i), 0u);

  // The end stops all three by the bank's file name.
  doubles.clear_calls();
  // The handles are already 0 here, so these stops do not depend on them.
  call_game(&ctx, EventSoundEnd);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"SSStopSE", "SSStopSE", "SSStopSE"}));
  EXPECT_EQ(doubles.calls()[0].a[0], sound_bank_file_at());
  EXPECT_EQ(doubles.calls()[0].a[1], 36u);
  EXPECT_EQ(doubles.calls()[1].a[1], 67u);
  EXPECT_EQ(doubles.calls()[2].a[1], 69u);
  EXPECT_EQ(sound_word(0), 1u);
}

TEST_F(PanicSoundTest, TheFilterFadesInDuringAPanicAndOutAfterIt) {
  std::vector<uint64_t> setup_args;
  // Keeps the arguments after the first: seven from registers and 22 from the stack, 29 in all
  // like the expected list. The list is cleared on each call, so it holds those of the latest
  // draw.
  doubles.stub("gaSetupDrawCtrlData", [&](Ctx* c, test::RecordedCall&) {
    setup_args.clear();
    const int regs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (int r : regs) setup_args.push_back(c->r64(r));
    for (uint32_t k = 0; k < 22; ++k) setup_args.push_back(mem_read64(c->sp() + 8 * k));
  });
  doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1");
  set_event(72);
  const auto level = [] { return static_cast<int32_t>(mem_read32(kPanicInfoData + kFilterLevel)); };

  call_game(&ctx, PanicFilter);  // level -1: nothing drawn
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(level(), -1);

  mem_write8(kPanicInfoData + kFlag, kPanicking);
  mem_write32(kPanicInfoData + kFilterLevel, 0);
  std::vector<int32_t> drawn;
  // Byte 75 is the drawn strength. The level is drawn first and stepped after, so the first frame
  // shows 0; it grows by 4 a frame, reaches 32 on the ninth and stays there.
  for (int i = 0; i < 11; ++i) {
    call_game(&ctx, PanicFilter);
    drawn.push_back(static_cast<int32_t>(mem_read8(kScreenFilterObj + 75)));
    if (i == 1) {
      EXPECT_EQ(mem_read64(kScreenFilterObj + 72), 0x3F80000004170000ull);
    }
  }
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, 4, 8, 12, 16, 20, 24, 28, 32, 32, 32}));
  EXPECT_EQ(mem_read64(kScreenFilterObj + 56), 0x3F80000000640000ull);
  EXPECT_EQ(mem_read64(kScreenFilterObj + 136), mem_read64(kScreenFilterObj + 72));
  const std::vector<uint64_t> expected = {1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 127, 1, 0, 0, 0,
                                          2, 0, 1, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0};
  EXPECT_EQ(setup_args, expected);
  const auto& calls = doubles.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].a[0], kScreenFilterDrawCtrl);
  EXPECT_EQ(calls[1].name, "gaBGT_ExecDrawCtrlData_VIF1");
  EXPECT_EQ(calls[2].name, "gaBGT_ExecDrawCommandData_VIF1");
  EXPECT_EQ(calls[2].a[0], kScreenFilterObj);

  mem_write8(kPanicInfoData + kFlag, 0);
  // After the panic the level falls by 8 a frame: 2 is drawn, then 2 - 8 = -6 is stored without
  // being raised to 0.
  mem_write32(kPanicInfoData + kFilterLevel, 2);
  call_game(&ctx, PanicFilter);
  EXPECT_EQ(mem_read8(kScreenFilterObj + 75), 2u);
  EXPECT_EQ(level(), -6);

  // Paused, or event 72 clear: neither drawn nor stepped.
  mem_write32(kPanicInfoData + kFilterLevel, 8);
  doubles.clear_calls();
  pause_ = 1;
  call_game(&ctx, PanicFilter);
  // The pause is lifted before the event is cleared, so each of the two calls is held back by one
  // condition alone.
  pause_ = 0;
  set_event(72, false);
  call_game(&ctx, PanicFilter);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(level(), 8);
}

}  // namespace
}  // namespace gm3::game
