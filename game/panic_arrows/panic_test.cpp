/*
 * Exercises the panic state, the stop switches, the pause reservation and the mashing slots by
 * writing guest memory and event bits, placing arguments in ctx and running the functions through
 * call_game. Results are read back from v0, from the raw records and from the events, so layout
 * offsets are checked along with behaviour. Where a function calls on into the game, GameDoubles
 * stands in by name and records the order and arguments of the calls. The mashing tests build on
 * the same fixture, adding the slot initialisation and a helper that plays one frame of pad input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/pad_layer.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"
#include "tests/support/guest_fixture.h"
#include "game/panic_arrows/panic_test_fixture.h"

namespace gm3::game {
namespace {

using namespace test_panic;

// Every word is dirtied or left to differ from its start value first where a plain zero could hide
// a missed write. Offset 12 in the gauges is gauge 3, and event 2 is set as a control that the
// reset has to leave alone.
TEST_F(PanicTest, ModeInitPutsEverythingCalmWithTheFilterOff) {
  mem_write8(kPanicInfoData + panic_info::kFlag, 0xFF);
  mem_write_f32(kPanicInfoData + panic_info::kValue, 1234.0f);
  mem_write_f32(kPanicInfoData + panic_info::kGauge + 12, 9.0f);
  GlobalVariable.set(kVarPanicPercent, 55);
  for (int32_t e : {3, 38, 72, 2}) set_event(e);

  call_game(&ctx, PanicModeInit);

  EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kFlag), 0u);  // the whole byte
  EXPECT_EQ(static_cast<int8_t>(mem_read8(kPanicInfoData + panic_info::kRecoveryKind)), -1);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kPanicInfoData + panic_info::kFilterLevel)), -1);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kMax), 10000.0f);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 0.0f);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(gauge(k), 0.0f) << k;
  EXPECT_EQ(TransparentBodyTime.get(), 360);
  EXPECT_EQ(AdvantageousTimeTime.get(), 90);
  EXPECT_EQ(mem_read_f32(kPanicdefAt + panic_def::kCalmDecay), 3.5f);
  EXPECT_EQ(mem_read_f32(kPanicdefAt + panic_def::kPanicDecay), 8.0f);
  EXPECT_EQ(mem_read_f32(kPanicdefAt + panic_def::kPanicEnd), 5000.0f);
  EXPECT_EQ(mem_read_f32(kPanicdefAt + panic_def::kSpare), 2.0f);
  EXPECT_EQ(mem_read32(kPanicdefAt + panic_def::kFilterMax), 30u);
  EXPECT_EQ(mem_read32(kPanicdefAt + panic_def::kFilterUp), 4u);
  EXPECT_EQ(mem_read32(kPanicdefAt + panic_def::kFilterDown), 8u);
  EXPECT_EQ(GlobalVariable.get(kVarPanicPercent), 0);
  EXPECT_FALSE(event(3));
  EXPECT_FALSE(event(38));
  EXPECT_FALSE(event(72));
  EXPECT_TRUE(event(2));  // not one of the three
}

// Walks the three answers of the permission test. A blocking reason has to win even when a holding
// one is present as well, which the case with events 77 and 38 pins down; the player-control bit
// alone changes nothing, because only the monster-AI bit is looked at.
TEST_F(PanicTest, CheckBlockedBeatsHeld) {
  struct Case {
    const char* what;
    std::vector<int32_t> events;
    uint32_t stop_bits;
    int32_t var11;
    uint32_t skip_main, demo_skip;
    int32_t expected;
  };
  // Columns are events, stop bits, variable 11, SkipMain, DemoSkip and the expected answer.
  // Variable 11 is -1 wherever another reason is under test, since 0 or more blocks by itself and
  // would hide it.
  const Case cases[] = {
      {"nothing set", {}, 0, -1, 0, 0, 0},
      {"event 77", {77}, 0, -1, 0, 0, 1},
      {"event 1504", {1504}, 0, -1, 0, 0, 1},
      {"monster AI stopped", {}, kStopMonsterAI, -1, 0, 0, 1},
      {"player control stopped only", {}, kStopPlayerControl, -1, 0, 0, 0},
      {"77 and 38", {77, 38}, 0, -1, 0, 0, -1},
      {"event 25", {25}, 0, -1, 0, 0, -1},
      {"variable 11 = 0", {}, 0, 0, 0, 0, -1},
      {"variable 11 = 3", {}, 0, 3, 0, 0, -1},
      {"SkipMain", {}, 0, -1, 1, 0, -1},
      {"DemoSkip", {}, 0, -1, 0, 1, -1},
  };
  for (const Case& c : cases) {
    // Memory is set up again for each case because the loop only sets events. Without this, event
    // 38 of one case would still block the next, and the expected answers after it would prove
    // nothing.
    guest_memory_init();
    for (int32_t e : c.events) set_event(e);
    TrgCharStopFlag = c.stop_bits;
    GlobalVariable.set(kVarPanicBlock, static_cast<uint32_t>(c.var11));
    SkipMain = c.skip_main;
    DemoSkip = c.demo_skip;
    EXPECT_EQ(panic_check(), c.expected) << c.what;
  }
}

// Input adds up within a gauge, so 2.0 and 0.5 give 2.5; these values are exact in binary, which
// lets the test compare floats for equality. The later steps add conditions one at a time, and the
// totals carry over from step to step.
TEST_F(PanicTest, GaugesTakeInputOnlyWhenPanicMayChange) {
  panic_set(0, 2.0f);
  panic_set(0, 0.5f);
  EXPECT_EQ(gauge(0), 2.5f);

  set_event(77);  // held: only the passive kinds 4 and 5 still take input
  panic_set(0, 1.0f);
  panic_set(4, 12.5f);
  panic_set(5, 1.0f);
  EXPECT_EQ(gauge(0), 2.5f);
  EXPECT_EQ(gauge(4), 12.5f);
  EXPECT_EQ(gauge(5), 1.0f);

  set_event(38);  // blocked
  panic_set(4, 12.5f);
  // Kind 4 skips the permission test altogether, so a block does not stop it either: 12.5 + 12.5 =
  // 25. Kind 6 takes the test and stays at 0.
  EXPECT_EQ(gauge(4), 25.0f);
  panic_set(6, 1.0f);
  EXPECT_EQ(gauge(6), 0.0f);

  // During a panic nothing takes input, not even the passive kinds.
  set_event(77, false), set_event(38, false);
  // Bit 0 is the running panic; bit 7 is set along with it to show that other bits in the byte do
  // not disturb the test.
  mem_write8(kPanicInfoData + panic_info::kFlag, 0x81);
  for (int32_t k = 0; k < 8; ++k) panic_set(k, 1.0f);
  EXPECT_EQ(gauge(0), 2.5f);
  EXPECT_EQ(gauge(4), 25.0f);
  EXPECT_EQ(gauge(7), 0.0f);

  // Kinds without a gauge change nothing around the gauges.
  mem_write8(kPanicInfoData + panic_info::kFlag, 0);
  // The neighbours of the gauge array are what an unchecked index would hit. Kind 8 would address
  // 4 + 32 = 36, the panic value, and kind -1 would address 4 - 4 = 0, the flag and recovery
  // bytes, so exactly those two places are compared.
  const float value = mem_read_f32(kPanicInfoData + panic_info::kValue);
  panic_set(8, 1.0f);
  panic_set(-1, 1.0f);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), value);
  EXPECT_EQ(mem_read32(kPanicInfoData), 0u);
}

// Unlike gauge input, a recovery is refused only by the answer -1, so being held (1) lets it
// through. The kind, its time and the event are written together, or not at all.
TEST_F(PanicTest, RecoveryStartsUnlessPanicIsBlocked) {
  // Row 2 starts at byte 24, and its time is the 16-bit value at byte 32. The 90 put there must
  // turn up in the state record.
  mem_write16(kRecoveryAt + 2 * panic_recovery::kRowBytes + panic_recovery::kTime, 90);
  const auto down = [&](int32_t kind) {
    ctx.set_a0(static_cast<uint32_t>(kind));
    call_game(&ctx, PanicDownSet);
  };
  mem_write8(kPanicInfoData + panic_info::kRecoveryKind, 0xFF);

  set_event(38);  // blocked: nothing changes, event 26 stays clear
  down(2);
  EXPECT_EQ(static_cast<int8_t>(mem_read8(kPanicInfoData + panic_info::kRecoveryKind)), -1);
  EXPECT_FALSE(event(kEventRecovery));

  set_event(38, false);
  set_event(77);  // held does not prevent a recovery
  down(2);
  EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kRecoveryKind), 2u);
  EXPECT_EQ(mem_read16(kPanicInfoData + panic_info::kRecoveryTime), 90u);
  EXPECT_TRUE(event(kEventRecovery));

  // Five rows make 0 to 4 the valid kinds. Row 5 would be read from byte 60, past the table, so
  // the call returns early and the recovery of kind 2 stays in effect.
  down(5);  // no such row
  EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kRecoveryKind), 2u);
}

// Names are matched in upper case against a list ended by a null pointer. A match always empties
// the panic value, but the flag, the filter and the events are touched only if a panic is running.
TEST_F(PanicTest, AListedMovieEndsARunningPanic) {
  put_text(kTexts + 0x00, "MOV/A.PSS");
  put_text(kTexts + 0x20, "MOV/X.PSS");
  mem_write32(kMovieListAt + 0, kTexts + 0x00);
  mem_write32(kMovieListAt + 4, kTexts + 0x20);
  mem_write32(kMovieListAt + 8, 0);
  put_text(kTexts + 0x40, "mov/x.pss");
  put_text(kTexts + 0x60, "mov/x.pss2");
  const auto stop_movie = [&](GuestAddr name) {
    ctx.set_a0(name);
    call_game(&ctx, PanicStopMovie);
  };
  // Kept to show that the function gives back the stack space it takes for its upper-cased copy.
  const uint32_t sp = ctx.r32(kSp);

  // Calm: only the value is emptied.
  mem_write_f32(kPanicInfoData + panic_info::kValue, 700.0f);
  mem_write32(kPanicInfoData + panic_info::kFilterLevel, 12);
  set_event(3), set_event(2);
  // The lower-case name differs from the first entry at its fifth character and matches the
  // second, so this also covers the walk going on past a mismatch.
  stop_movie(kTexts + 0x40);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 0.0f);
  EXPECT_EQ(mem_read32(kPanicInfoData + panic_info::kFilterLevel), 12u);
  EXPECT_TRUE(event(3));
  EXPECT_TRUE(event(2));
  EXPECT_EQ(ctx.r32(kSp), sp);
  EXPECT_STREQ(std::string(1, static_cast<char>(mem_read8(kTexts + 0x40))).c_str(), "m");  // the caller's text kept

  // Panicking: bit 0 cleared (the others kept), the filter off, events 3 then 2 removed.
  test::GameDoubles doubles;
  doubles.stub("ssTrigRemoveEvent", [](Ctx* c, test::RecordedCall&) { ssTrigRemoveEvent(c); });
  doubles.stub("UpperCase", [](Ctx* c, test::RecordedCall&) { UpperCase(c); });
  // Bit 6 is a marker next to the panic bit: 0x41 must become 0x40, not 0.
  mem_write8(kPanicInfoData + panic_info::kFlag, 0x41);
  mem_write_f32(kPanicInfoData + panic_info::kValue, 9000.0f);
  stop_movie(kTexts + 0x40);
  EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kFlag), 0x40u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kPanicInfoData + panic_info::kFilterLevel)), -1);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 0.0f);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"UpperCase", "ssTrigRemoveEvent", "ssTrigRemoveEvent"}));
  EXPECT_EQ(doubles.calls()[1].a[0], 3u);
  EXPECT_EQ(doubles.calls()[2].a[0], 2u);
  EXPECT_FALSE(event(3));
  EXPECT_FALSE(event(2));

  // A longer name with the same start is no match; nothing changes.
  mem_write8(kPanicInfoData + panic_info::kFlag, 0x01);
  mem_write_f32(kPanicInfoData + panic_info::kValue, 9000.0f);
  // After nine equal characters the listed name has its terminator where this one has a 2. The
  // comparison includes the terminator, so a listed name that is merely a prefix does not count.
  stop_movie(kTexts + 0x60);
  EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kFlag), 0x01u);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 9000.0f);
}

// Covers both limits of the search: a name that does not fit the 128-byte buffer, and a list that
// fills all six entries and so has no null pointer to end it.
TEST_F(PanicTest, AMovieNameLongerThanTheBufferIsCutAndAFullListEnds) {
  // Six listed names and no null entry: the walk stops after the sixth.
  for (uint32_t i = 0; i < kPanicOffMovieEntries; ++i) {
    put_text(kTexts + 0x20 * i, "OTHER");
    mem_write32(kMovieListAt + 4 * i, kTexts + 0x20 * i);
  }
  const GuestAddr long_name = kTexts + 0x1000;
  for (uint32_t i = 0; i < 300; ++i) mem_write8(long_name + i, 'a');
  mem_write8(long_name + 300, 0);
  // The pattern stops 128 bytes short of the stack pointer, which is the size of the buffer the
  // function reserves. Any use of the stack below that would overwrite a 0x5A.
  const GuestAddr below = ctx.r32(kSp) - 0x1000;  // what lies further down the stack
  for (uint32_t i = 0; i < 0x1000 - 128; ++i) mem_write8(below + i, 0x5A);
  mem_write_f32(kPanicInfoData + panic_info::kValue, 9000.0f);
  ctx.set_a0(long_name);
  call_game(&ctx, PanicStopMovie);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 9000.0f);
  for (uint32_t i = 0; i < 0x1000 - 128; ++i) ASSERT_EQ(mem_read8(below + i), 0x5Au) << i;
  // The last character is still lower case, so the conversion worked on the copy and not on the
  // caller's text.
  EXPECT_EQ(mem_read8(long_name + 299), 'a');

  // The same name cut to 127 characters matches a listed 127-character name.
  for (uint32_t i = 0; i < 127; ++i) mem_write8(kTexts + 0x2000 + i, 'A');
  // The terminator at index 127 matches the one that closes the cut copy, so the two are equal
  // over all 128 compared bytes. One more listed character would make them differ.
  mem_write8(kTexts + 0x2000 + 127, 0);
  mem_write32(kMovieListAt, kTexts + 0x2000);
  call_game(&ctx, PanicStopMovie);
  EXPECT_EQ(mem_read_f32(kPanicInfoData + panic_info::kValue), 0.0f);
}

// Two charges give three calls: 2 to 1, 1 to 0, then a refusal. The item list entry holds a
// non-zero marker and must survive the first call, as it is cleared only when the count reaches 0.
TEST_F(PanicTest, TheBarrierWardsOffUntilItsLastCharge) {
  const GuestAddr charges = kItemData + kBarrierChargeOffset;
  mem_write8(charges, 2);
  mem_write32(kItemList + kBarrierListEntry, 0x1234);
  const auto check = [&] {
    call_game(&ctx, Kekkai_Check);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(mem_read8(charges), 1u);
  EXPECT_EQ(mem_read32(kItemList + kBarrierListEntry), 0x1234u);
  EXPECT_TRUE(event(kEventBarrierUsed));

  // The event is cleared between calls so that finding it set again can only come from the next
  // call.
  set_event(kEventBarrierUsed, false);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(mem_read8(charges), 0u);
  EXPECT_EQ(mem_read32(kItemList + kBarrierListEntry), 0u);
  EXPECT_TRUE(event(kEventBarrierUsed));

  set_event(kEventBarrierUsed, false);
  // With no charge left the count must stay at 0; decrementing the byte would wrap it to 255 and
  // bring the barrier back.
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(mem_read8(charges), 0u);
  EXPECT_FALSE(event(kEventBarrierUsed));
}

// The upper four bits belong to none of the switches and are set throughout, so a switch that
// stored a plain value instead of combining bits would lose them.
TEST_F(PanicTest, EachSwitchChangesOnlyItsOwnBit) {
  TrgCharStopFlag = 0xF0;
  const auto run = [&](GuestFn fn, uint32_t stop) {
    ctx.set_a0(stop);
    call_game(&ctx, fn);
  };
  run(PlayerControlUpdate, 1);
  // Repeating the same stop must leave the bit set: the switch sets a state, it does not toggle
  // it.
  run(PlayerControlUpdate, 1);
  EXPECT_EQ(TrgCharStopFlag.get(), 0xF1u);
  EXPECT_TRUE(event(kEventPlayerControlStopped));
  // Any non-zero argument means stop. The 7 must not be stored as bits: it sets bit 1 only, giving
  // 0xF3, and the menu switch then makes 0xF7.
  run(PlayerControlUpdate2, 7);
  run(ssMenuUpdate, 1);
  EXPECT_EQ(TrgCharStopFlag.get(), 0xF7u);
  run(PlayerControlUpdate, 0);
  EXPECT_EQ(TrgCharStopFlag.get(), 0xF6u);
  EXPECT_FALSE(event(kEventPlayerControlStopped));
  run(PlayerControlUpdate2, 0);
  run(ssMenuUpdate, 0);
  EXPECT_EQ(TrgCharStopFlag.get(), 0xF0u);
}

// Follows one monster from its AI slot to its scene bank, first with the bank's name available and
// then without it. Losing the name must cost only the scene-bank part, not the monster's own
// pause.
TEST_F(PanicTest, CharacterTwosSceneBankIsTheOneItsTextNamesAndNoneWithoutIt) {
  const int16_t slots[9] = {2, -1, -1, -1, -1, -1, -1, -1, -1};
  for (uint32_t s = 0; s < 9; ++s) mem_write16(kAiSlotsAt + 2 * s, static_cast<uint16_t>(slots[s]));
  // A shape bank of -1 makes a character count as not loaded, and it is skipped. Marking all of
  // them so first leaves character 2 as the only one that produces calls.
  for (uint32_t c = 0; c < character::kCount; ++c) mem_write16(character::record(c) + character::kShapeBank, 0xFFFF);
  mem_write16(character::record(2) + character::kShapeBank, 12);
  test::GameDoubles doubles;
  doubles.stub("asForceOperateAnimation_Character").stub("SSEnemyPauseOnOff").stub("asForceOperateAnimation_Scene");
  doubles.stub("ssGetBankID", 40);
  ctx.set_a0(1);
  call_game(&ctx, MonsterAIUpdate);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"asForceOperateAnimation_Character", "SSEnemyPauseOnOff",
                                                       "ssGetBankID", "asForceOperateAnimation_Scene"}));
  EXPECT_EQ(doubles.calls()[2].a[0], kBankNamesAt);  // @1969
  // An executable that does not name @1969: the monster still stops, its bank is never found.
  std::vector<std::string> names;
  std::vector<GuestSymbol> table;
  for (const GuestSymbol& g : guest_symbol_table()) names.emplace_back(g.name);
  // The names vector is complete before the first c_str is taken. Pushing into it while the table
  // already pointed at its strings could move them and leave those pointers dangling.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "@1969") continue;
    GuestSymbol g = guest_symbol_table()[i];
    g.name = names[i].c_str();
    table.push_back(g);
  }
  install_guest_tables(std::move(table));
  test::LogCapture log;
  doubles.clear_calls();
  call_game(&ctx, MonsterAIUpdate);
  // The second run shows that the missing name is reported once and not for each call, while the
  // character and sound calls are made both times.
  call_game(&ctx, MonsterAIUpdate);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asForceOperateAnimation_Character", "SSEnemyPauseOnOff",
                                                       "asForceOperateAnimation_Character", "SSEnemyPauseOnOff"}));
  EXPECT_EQ(log.count("the executable does not name the bank name @1969; that boss bank is never found"), 1)
      << log.text();
}

// One pass over mixed slots, checked as a single ordered list of calls. The two slots that name no
// usable character must be passed over without ending the loop, since character 5 comes after
// them.
TEST_F(PanicTest, StoppingTheMonstersSwitchesTheirAnimationsSoundsAndSceneBanks) {
  // AI slots: character 4 (two scene banks), character 7 (none), a slot not loaded,
  // one outside the character table, then character 5 (the shared bank).
  const int16_t slots[9] = {4, 7, 9, 40, 5, -1, -1, -1, -1};
  for (uint32_t s = 0; s < 9; ++s) mem_write16(kAiSlotsAt + 2 * s, static_cast<uint16_t>(slots[s]));
  for (uint32_t c = 0; c < character::kCount; ++c) mem_write16(character::record(c) + character::kShapeBank, 0xFFFF);
  for (uint32_t c : {4u, 5u, 7u}) mem_write16(character::record(c) + character::kShapeBank, 10 + c);

  test::GameDoubles doubles;
  doubles.stub("asForceOperateAnimation_Character");
  doubles.stub("SSEnemyPauseOnOff");
  doubles.stub("asForceOperateAnimation_Scene");
  // The second bank of character 4 is not loaded.
  doubles.stub("ssGetBankID", [](Ctx* c, test::RecordedCall&) {
    // The names lie 8 bytes apart, so each gets a bank number that identifies it: offset 16 gives
    // 42 and offset 32 gives 44. Offset 24 answers -1, for which no scene animation call may
    // follow.
    c->set_v0(c->a0() == kBankNamesAt + 24 ? 0xFFFFFFFFu : 40 + (c->a0() - kBankNamesAt) / 8);
  });

  TrgCharStopFlag = 0x01;
  ctx.set_a0(1);
  call_game(&ctx, MonsterAIUpdate);
  // Bit 3 joins the player-control bit that was already there: 0x01 + 0x08 = 0x09.
  EXPECT_EQ(TrgCharStopFlag.get(), 0x09u);
  const std::vector<std::string> expected = {
      "asForceOperateAnimation_Character", "SSEnemyPauseOnOff", "ssGetBankID", "asForceOperateAnimation_Scene",
      "ssGetBankID",                                                                             // 4's second
      "asForceOperateAnimation_Character", "SSEnemyPauseOnOff",                                  // 7
      "asForceOperateAnimation_Character", "SSEnemyPauseOnOff", "ssGetBankID", "asForceOperateAnimation_Scene"};  // 5
  ASSERT_EQ(doubles.names(), expected);
  const auto& calls = doubles.calls();
  EXPECT_EQ(calls[0].a[0], 4u);
  EXPECT_EQ(calls[0].a[1], 1u);
  EXPECT_EQ(calls[1].a[0], 1u);
  EXPECT_EQ(calls[2].a[0], kBankNamesAt + 16);  // the first name first
  EXPECT_EQ(calls[3].a[0], 42u);
  EXPECT_EQ(calls[3].a[1], 1u);
  EXPECT_EQ(calls[4].a[0], kBankNamesAt + 24);
  EXPECT_EQ(calls[5].a[0], 7u);
  // Character 4 accounts for calls 0 to 4 and character 7 for 5 and 6, so character 5 starts at 7
  // and its bank lookup is call 9.
  EXPECT_EQ(calls[9].a[0], kBankNamesAt + 32);
  EXPECT_EQ(calls[10].a[0], 44u);

  doubles.clear_calls();
  ctx.set_a0(0);
  call_game(&ctx, MonsterAIUpdate);
  EXPECT_EQ(TrgCharStopFlag.get(), 0x01u);
  EXPECT_EQ(doubles.calls()[0].a[1], 0u);
  EXPECT_EQ(doubles.calls()[1].a[0], 0u);
}

// The argument works the other way round from the stop switches: 0 reserves and anything else
// releases. Bit 4 is preset to show that only bit 0 changes.
TEST_F(PanicTest, PauseReservationPutsTheCharactersBackAndAlwaysAnswersOne) {
  test::GameDoubles doubles;
  doubles.stub("asCharacterPositionReviewInPausing");
  pause_reservation = 0x10;
  ctx.set_a0(0);
  call_game(&ctx, PauseUpdate);
  EXPECT_EQ(ctx.s32(kV0), 1);
  EXPECT_EQ(pause_reservation.get(), 0x11u);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], character::kBase);

  ctx.set_a0(5);
  call_game(&ctx, PauseUpdate);
  EXPECT_EQ(ctx.s32(kV0), 1);
  EXPECT_EQ(pause_reservation.get(), 0x10u);
  // The count is still the one call from the reservation, so a release does not move the
  // characters back again.
  EXPECT_EQ(doubles.calls().size(), 1u);
}

// ---- Controller mashing -----------------------------------------------------------------

class MashingTest : public PanicTest {
 protected:
  // Initialising here leaves all slots free at the start of each test, which is why the first set
  // in a test can count on slot 0.
  void SetUp() override {
    PanicTest::SetUp();
    call_game(&ctx, ControllerClatteringInit);
    // Sticks at 0, where a fresh slot's samples start, so that no frame counts a swing
    // unless a test moves them.
    for (uint32_t i = 0; i < 4; ++i) mem_write8(kPadRecords + kPadRightX + i, 0);
  }
  // The function takes one pointer to four words, so they are laid out in guest memory first. It
  // returns the slot it took, or 10 when all are in use; a word of -1 asks for the default.
  int32_t set(int32_t time, int32_t idle, int32_t spare, int32_t goal) {
    const GuestAddr params = kData + 0x800;
    const int32_t words[4] = {time, idle, spare, goal};
    for (uint32_t i = 0; i < 4; ++i) mem_write32(params + 4 * i, static_cast<uint32_t>(words[i]));
    ctx.set_a0(params);
    call_game(&ctx, ControllerClatteringSet);
    return ctx.s32(kV0);
  }
  // One frame: newly pressed buttons and the four stick bytes (left X, left Y, right X, right Y).
  void frame(uint32_t pressed, const uint8_t* sticks = nullptr) {
    // The button word is replaced on every call, so a press lasts one frame. Stick bytes stay as
    // they were when none are passed.
    mem_write32(kPadTrgButton, pressed);
    if (sticks != nullptr) {
      mem_write8(kPadRecords + kPadLeftX, sticks[0]);
      mem_write8(kPadRecords + kPadLeftY, sticks[1]);
      mem_write8(kPadRecords + kPadRightX, sticks[2]);
      mem_write8(kPadRecords + kPadRightY, sticks[3]);
    }
    call_game(&ctx, ControllerClatteringUpdate);
  }
  // Reads the slot record directly. Unlike get, this does not free a finished slot, so a test can
  // look at the state and still collect it afterwards.
  static int32_t field(int32_t slot, uint32_t off) {
    return static_cast<int32_t>(mem_read32(kClatteringAt + clattering::kSlotBytes * slot + off));
  }
  static void put(int32_t slot, uint32_t off, int32_t v) {
    mem_write32(kClatteringAt + clattering::kSlotBytes * slot + off, static_cast<uint32_t>(v));
  }
  // Reading has a side effect: a finished slot reports its result and becomes free, so the next
  // call answers -1. A running slot is left as it is.
  int32_t get(int32_t slot) {
    ctx.set_a0(static_cast<uint32_t>(slot));
    call_game(&ctx, ControllerClatteringGet);
    return ctx.s32(kV0);
  }
  // Answers 0 when a slot was freed and 1 when there was nothing to free, be it an index outside 0
  // to 9 or a slot that is free already.
  int32_t release(int32_t slot) {
    ctx.set_a0(static_cast<uint32_t>(slot));
    call_game(&ctx, ControllerClatteringFree);
    return ctx.s32(kV0);
  }
};

TEST_F(MashingTest, SlotsStartWithDefaultsAndFillUp) {
  using namespace clattering;
  // Leaves old stick samples in the free slot to show that taking it clears them. Old samples
  // could otherwise count as a swing in the first frame.
  put(0, kStick, 0x01020304);
  EXPECT_EQ(set(-1, -1, -1, -1), 0);
  EXPECT_EQ(field(0, kTime), 150);
  EXPECT_EQ(field(0, kIdleLimit), 10);
  EXPECT_EQ(field(0, kSpare), 112);
  EXPECT_EQ(field(0, kGoal), 50);
  EXPECT_EQ(field(0, kState), kRunning);
  EXPECT_EQ(field(0, kStick), 0);
  // An idle limit of 0 is kept as given and is not taken as a request for the default.
  EXPECT_EQ(set(30, 0, 7, 5), 1);
  EXPECT_EQ(field(1, kTime), 30);
  EXPECT_EQ(field(1, kIdleLimit), 0);
  EXPECT_EQ(field(1, kGoal), 5);
  for (int32_t n = 2; n < 10; ++n) EXPECT_EQ(set(1, 1, 1, 1), n);
  EXPECT_EQ(set(1, 1, 1, 1), 10);
  EXPECT_EQ(release(10), 1);
  EXPECT_EQ(release(-1), 1);
  EXPECT_EQ(get(10), -1);
  EXPECT_EQ(get(-5), -1);
  EXPECT_EQ(release(3), 0);
  EXPECT_EQ(release(3), 1);
  EXPECT_EQ(set(1, 1, 1, 1), 3);  // the first free slot again
}

// Checks the meter from both sides with an idle limit of 10. The time of 1000 frames is far more
// than the test plays, so no slot can time out and blur the result.
TEST_F(MashingTest, PressesFillTheMeterAndIdleFramesDrainIt) {
  using namespace clattering;
  ASSERT_EQ(set(1000, 10, -1, 50), 0);
  put(0, kMeter, 3);
  for (int i = 0; i < 9; ++i) frame(0);
  EXPECT_EQ(field(0, kMeter), 3);
  frame(0);  // the tenth idle frame costs a point
  EXPECT_EQ(field(0, kMeter), 2);
  EXPECT_EQ(field(0, kIdleCount), 0);
  frame(0);  // the eleventh starts the next count
  EXPECT_EQ(field(0, kIdleCount), 1);
  EXPECT_EQ(field(0, kMeter), 2);
  put(0, kMeter, 0);
  // Starting at 9 makes the next frame the one that costs a point, this time with the meter
  // already at 0.
  put(0, kIdleCount, 9);
  frame(0);
  EXPECT_EQ(field(0, kMeter), 0);  // never below 0

  // One press a frame with goal 50: the goal is reached in the 50th frame.
  ASSERT_EQ(set(1000, 10, -1, 50), 1);
  // Stops one press short: 49 against a goal of 50 must still report running, and that read must
  // not free the slot.
  for (int i = 1; i <= 49; ++i) frame(kButtonCross);
  EXPECT_EQ(get(1), kRunning);
  frame(kButtonCross);
  EXPECT_EQ(field(1, kState), kGoalReached);
  EXPECT_EQ(get(1), kGoalReached);
  EXPECT_EQ(get(1), kFree);  // reported once
}

// Slot 0 has one frame and needs one press, so both ends fall in the same frame and the time-out
// has to win. Slot 1 starts at time 0 with a goal far out of reach.
TEST_F(MashingTest, TimeRunningOutTheFrameTheGoalIsReachedIsATimeOut) {
  using namespace clattering;
  ASSERT_EQ(set(1, 10, -1, 1), 0);
  ASSERT_EQ(set(0, 10, -1, 1000), 1);  // time 0 never times out
  frame(kButtonCircle);
  EXPECT_EQ(get(0), kTimedOut);
  EXPECT_EQ(get(0), kFree);
  for (int i = 0; i < 5; ++i) frame(0);
  EXPECT_EQ(field(1, kState), kRunning);
  // The time goes on counting below zero: one frame with the press and five idle ones take it from
  // 0 to -6 with the slot still running.
  EXPECT_EQ(field(1, kTime), -6);
}

// The slots are updated in index order, and a swing found by one also counts for those after it in
// the same pass. Three slots are needed to see the effect before, at and after the slot that finds
// it.
TEST_F(MashingTest, AStickSwingCountsForTheLaterSlotsOfThePass) {
  using namespace clattering;
  ASSERT_EQ(set(100, 10, -1, 50), 0);
  ASSERT_EQ(set(100, 10, -1, 50), 1);
  ASSERT_EQ(set(100, 10, -1, 50), 2);
  // Slot 0 has seen the sticks where they are; slot 1 has not.
  const uint8_t centre[4] = {128, 128, 128, 128};
  for (uint32_t i = 0; i < 4; ++i) mem_write8(kClatteringAt + kStick + i, 128);
  for (uint32_t i = 0; i < 4; ++i) mem_write8(kClatteringAt + 2 * kSlotBytes + kStick + i, 128);
  frame(0, centre);
  EXPECT_EQ(field(0, kMeter), 0);  // no swing of its own, no later slot's swing yet
  EXPECT_EQ(field(1, kMeter), 1);  // 128 against the 0 of a fresh start
  EXPECT_EQ(field(2, kMeter), 1);  // the swing slot 1 saw counts here too
  // Slot 1 took over the stick position in the frame before, so the same position is no longer a
  // swing. It counts an idle frame, and slot 2 gets nothing passed on.
  frame(0, centre);
  EXPECT_EQ(field(0, kMeter), 0);
  EXPECT_EQ(field(1, kMeter), 1);
  EXPECT_EQ(field(1, kIdleCount), 1);

  // A swing of 95 is no swing, 96 is; one axis is enough and all four are copied.
  const uint8_t small[4] = {128, 33, 128, 128};
  frame(0, small);
  EXPECT_EQ(field(0, kMeter), 0);
  const uint8_t big[4] = {200, 32, 10, 128};
  // Against the stored 128, left Y has moved 96 and right X 118, while left X has moved only 72.
  // The sample still takes the new left X, and the frame adds one point however many axes moved.
  frame(0, big);
  EXPECT_EQ(field(0, kMeter), 1);
  EXPECT_EQ(mem_read8(kClatteringAt + kStick + 0), 200u);
  EXPECT_EQ(mem_read8(kClatteringAt + kStick + 1), 32u);
  EXPECT_EQ(mem_read8(kClatteringAt + kStick + 2), 10u);
}

// With pause_ at 1 neither the meter nor the time moves, so a pause costs the player nothing. With
// 2 the same press counts and the time drops from 100 to 99.
TEST_F(MashingTest, APauseFreezesTheMetersUnlessItsSecondBitIsSet) {
  using namespace clattering;
  ASSERT_EQ(set(100, 10, -1, 50), 0);
  pause_ = 1;
  frame(kButtonSquare);
  EXPECT_EQ(field(0, kMeter), 0);
  EXPECT_EQ(field(0, kTime), 100);
  pause_ = 2;
  frame(kButtonSquare);
  EXPECT_EQ(field(0, kMeter), 1);
  EXPECT_EQ(field(0, kTime), 99);
}

}  // namespace
}  // namespace gm3::game
