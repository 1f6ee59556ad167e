// The panic tests' fixture: guest memory with the panic code's game data placed where a
// test symbol table says, and helpers for global events and the gauges.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "game/functions.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game::test_panic {

// Where the test places the game data that the executable's symbols name.
constexpr GuestAddr kData = 0x00500000;
constexpr GuestAddr kPanicdefAt = kData + 0x000;
constexpr GuestAddr kRecoveryAt = kData + 0x040;
constexpr GuestAddr kMovieListAt = kData + 0x080;
constexpr GuestAddr kClatteringAt = kData + 0x100;
constexpr GuestAddr kAiSlotsAt = kData + 0x280;
constexpr GuestAddr kBankNamesAt = kData + 0x300;  // five 8-byte names
constexpr GuestAddr kHidePointAt = kData + 0x340;    // 5 floats
constexpr GuestAddr kFreezeNameAt = kData + 0x358;   // 9 bytes
constexpr GuestAddr kSoundWordsAt = kData + 0x370;   // sPanicBeforeFlg, sBeatCount, three handles
constexpr GuestAddr kBeatIntervalAt = kData + 0x390; // 5 words
constexpr GuestAddr kBeatParamAt = kData + 0x3B0;    // 5 words
constexpr GuestAddr kSoundBankFileAt = kData + 0x3D0;
constexpr GuestAddr kActSmallAt = 0x0193F740, kActLargeAt = 0x0193F744;  // act_small, act_large
constexpr GuestAddr kTexts = kData + 0x400;

class PanicTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kPanicdefAt, 28, 0, "Panicdef"},
                          {kRecoveryAt, 60, 0, "PanicRecoveryTbl"},
                          {kMovieListAt, 24, 0, "PanicOffMovieFile"},
                          {kClatteringAt, 320, 0, "ClatteringData"},
                          {kAiSlotsAt, 18, 0, "ssAtkCharaList2"},
                          {kBankNamesAt + 0, 5, 0, "MonsterSceneBankName2"},
                          {kBankNamesAt + 8, 5, 0, "MonsterSceneBankName3"},
                          {kBankNamesAt + 16, 5, 0, "MonsterSceneBankName4a"},
                          {kBankNamesAt + 24, 5, 0, "MonsterSceneBankName4b"},
                          {kBankNamesAt + 32, 5, 0, "MonsterSceneBankName56"},
                          {kHidePointAt, 20, 0, "HidePointUpValue"},
                          {kFreezeNameAt, 9, 0, "PanicFreezeBankName"},
                          {kSoundWordsAt + 0, 4, 0, "sPanicBeforeFlg"},
                          {kSoundWordsAt + 4, 4, 0, "sBeatCount"},
                          {kSoundWordsAt + 8, 4, 0, "sHandleKeyONFinFin"},
                          {kSoundWordsAt + 12, 4, 0, "sHandleKeyONInvisible"},
                          {kSoundWordsAt + 16, 4, 0, "sHandleKeyONLavender"},
                          {kBeatIntervalAt, 20, 0, "PanicBeatInterval"},
                          {kBeatParamAt, 20, 0, "PanicBeatParam"},
                          {kSoundBankFileAt, 7, 0, "PanicSoundBankFile"}});
    GlobalVariable.set(kVarPanicBlock, 0xFFFFFFFFu);  // -1: variable 11 lets panic change
  }
  void TearDown() override {
    install_guest_tables({});
    install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  }

  static void set_event(int32_t e, bool on = true) {
    const uint8_t b = GlobalEventFlag.get(static_cast<uint32_t>(e >> 3));
    const uint8_t m = static_cast<uint8_t>(1u << (e & 7));
    GlobalEventFlag.set(static_cast<uint32_t>(e >> 3), on ? (b | m) : (b & ~m));
  }
  static bool event(int32_t e) { return (GlobalEventFlag.get(static_cast<uint32_t>(e >> 3)) >> (e & 7)) & 1u; }
  static float gauge(uint32_t k) { return mem_read_f32(kPanicInfoData + panic_info::kGauge + 4 * k); }
  static void put_text(GuestAddr at, const char* s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_write8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
  }

  int32_t panic_check() {
    call_game(&ctx, PanicCheck);
    return ctx.s32(kV0);
  }
  void panic_set(int32_t kind, float amount) {
    ctx.set_a0(static_cast<uint32_t>(kind));
    ctx.set_f(12, amount);
    call_game(&ctx, PanicSet);
  }
};

}  // namespace gm3::game::test_panic
