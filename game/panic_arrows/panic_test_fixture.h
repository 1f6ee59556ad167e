// The panic tests' fixture: guest memory with the panic code's game data placed where a
// test symbol table says, and helpers for global events and the gauges.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "game/code_data/sound_sites.h"
#include "game/functions.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/sound_sites_fixture.h"

namespace gm3::game::test_panic {

// Where the test places the game data that the executable's symbols name.
constexpr GuestAddr kData = 0x00500000;
constexpr GuestAddr kPanicdefAt = kData + 0x000;
constexpr GuestAddr kRecoveryAt = kData + 0x040;
constexpr GuestAddr kMovieListAt = kData + 0x080;
constexpr GuestAddr kClatteringAt = kData + 0x100;
constexpr GuestAddr kAiSlotsAt = kData + 0x280;
constexpr GuestAddr kBankNamesAt = kData + 0x300;  // five 8-byte names: @1969 to @1973
constexpr GuestAddr kHidePointAt = kData + 0x340;    // 5 floats
constexpr GuestAddr kSoundWordsAt = kData + 0x370;   // sPanicBeforeFlg, sBeatCount, three handles
// The freeze bank name ("FREEZE01"), the heartbeat tables and the panic sounds' bank file
// ("PANICS") are where the sound sites fixture's code has them.
inline GuestAddr freeze_name_at() { return sound_sites::panic_freeze_bank_name(); }
inline GuestAddr beat_interval_at() { return sound_sites::beat_interval_table(); }
inline GuestAddr beat_param_at() { return sound_sites::beat_param_table(); }
inline GuestAddr sound_bank_file_at() { return sound_sites::panic_sound_bank_file(); }
constexpr GuestAddr kActSmallAt = 0x0193F740, kActLargeAt = 0x0193F744;  // act_small, act_large
constexpr GuestAddr kTexts = kData + 0x400;

class PanicTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    sites_read_ = test::read_sound_sites_from_fixture();
    install_guest_tables({{kPanicdefAt, 28, 0, "Panicdef"},
                          {kRecoveryAt, 60, 0, "PanicRecoveryTbl"},
                          {kMovieListAt, 24, 0, "PanicOffMovieFile"},
                          {kClatteringAt, 320, 0, "ClatteringData"},
                          {kAiSlotsAt, 18, 0, "ssAtkCharaList2"},
                          {kBankNamesAt + 0, 5, 0, "@1969"},
                          {kBankNamesAt + 8, 5, 0, "@1970"},
                          {kBankNamesAt + 16, 5, 0, "@1971"},
                          {kBankNamesAt + 24, 5, 0, "@1972"},
                          {kBankNamesAt + 32, 5, 0, "@1973"},
                          {kHidePointAt, 20, 0, "HidePointUpValue"},
                          {kSoundWordsAt + 0, 4, 0, "sPanicBeforeFlg"},
                          {kSoundWordsAt + 4, 4, 0, "sBeatCount"},
                          {kSoundWordsAt + 8, 4, 0, "sHandleKeyONFinFin"},
                          {kSoundWordsAt + 12, 4, 0, "sHandleKeyONInvisible"},
                          {kSoundWordsAt + 16, 4, 0, "sHandleKeyONLavender"}});
    GlobalVariable.set(kVarPanicBlock, 0xFFFFFFFFu);  // -1: variable 11 lets panic change
  }
  void TearDown() override {
    sound_sites::reset();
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

  // Whether the sound sites were read from the fixture's code.
  bool sites_read() const { return sites_read_; }

  int32_t panic_check() {
    call_game(&ctx, PanicCheck);
    return ctx.s32(kV0);
  }
  void panic_set(int32_t kind, float amount) {
    ctx.set_a0(static_cast<uint32_t>(kind));
    ctx.set_f(12, amount);
    call_game(&ctx, PanicSet);
  }

 private:
  bool sites_read_ = false;
};

}  // namespace gm3::game::test_panic
