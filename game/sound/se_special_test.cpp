// The special slot: the entry a request fills and its first effect, the stops, and the saved
// table kept in step while a letterbox demo runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/life_cycle.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_test_support.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;
namespace sp = se_sp1;

// A guest address that SetUp ties to callback() below, so that a call through this number reaches
// the test.
constexpr uint32_t kCallback = 0x00170000;
// Holds the a0 of each callback call, which should be the handle of the new effect.
std::vector<uint32_t> g_callback_calls;
void callback(Ctx* ctx) { g_callback_calls.push_back(ctx->a0()); }

class SESpecial : public test::SoundTest {
 protected:
  // The rows already installed are copied and one is added, so the game's own functions still
  // resolve. The list of calls is global and outlives a test, so it is emptied here.
  void SetUp() override {
    SoundTest::SetUp();
    std::vector<GuestFunction> rows(guest_function_table().begin(), guest_function_table().end());
    rows.push_back({kCallback, &callback, "callback"});
    install_guest_function_table(std::move(rows));
    g_callback_calls.clear();
  }
  // SdReqPlaySESp1 with its ninth and tenth arguments in the caller's 64-bit stack slots.
  void request(Words regs, uint32_t factor, uint32_t p10) {
    main_ctx.set_sp(main_ctx.sp() - 16);
    // The upper half is filled with ones so that the expected factor comes out only if the low
    // word alone is read.
    mem_write64(main_ctx.sp(), 0xFFFFFFFF00000000ull | factor);
    mem_write64(main_ctx.sp() + 8, p10);
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t k = 0; k < regs.size(); ++k) main_ctx.set_r32(kRegs[k], regs[k]);
    call_game(&main_ctx, SdReqPlaySESp1);
    // The stack pointer is put back so that repeated requests in one test don't creep downwards.
    main_ctx.set_sp(main_ctx.sp() + 16);
  }
  // Returns the whole record as words, so a comparison also catches a field that should have
  // stayed 0. Word 6 is the callback.
  Words entry(uint32_t i) {
    Words w;
    for (uint32_t off = 0; off < sp::kBytes; off += 4) w.push_back(mem_read32(se_sp1_record(i) + off));
    return w;
  }
};

TEST_F(SESpecial, ARequestFillsAnEntryAndStartsItsFirstEffectAtOnce) {
  ga_main_timer = 1234;
  test::GameDoubles d;
  d.stub("SdRnd", 7).stub("SdReqPlaySE", 61).stub("SdSetParamSE");
  // The first word of a record is its bank id; a non-zero value makes record 0 taken, and the
  // request must land in record 1.
  mem_write32(se_sp1_record(0), 9);  // in use
  request({5, 10, 3, 3, 90, 2, 8, kCallback}, 6, 44);
  // Entry 1: bank, base, tag, p10, p6, p7, callback, count, factor, interval, time, handle, hold.
  EXPECT_EQ(entry(1), (Words{5, 10, 3, 44, 2, 8, kCallback, 3, 6, 90, 1234, 61, 0}));
  // The order matters: the random number selects the effect, and the parameters need the handle
  // that SdReqPlaySE returns.
  EXPECT_EQ(d.names(), (Names{"SdRnd", "SdReqPlaySE", "SdSetParamSE"}));
  const auto play = d.calls_of("SdReqPlaySE")[0];
  EXPECT_EQ((Words{play.a[0], play.a[1], play.a[2]}), (Words{5, 11, 3}));  // 10 + 7 mod 3
  const auto set = d.calls_of("SdSetParamSE")[0];
  EXPECT_EQ((Words{set.a[0], set.a[1], set.a[2], set.a[3], set.t[0], set.t[1], set.t[2]}),
            (Words{61, 0x101D0000, 6, 44, 2, 8, kCallback}));
  // The callback ran once, with the handle 61 given by the double.
  EXPECT_EQ(g_callback_calls, (Words{61}));

  // Not positional: no callback kept, no parameters, no call. A count of 0 starts variant 0.
  d.clear_calls();
  // The sixth argument is 0 here while a callback is still passed, which shows that the callback
  // is dropped because of the missing part.
  request({5, 10, 3, 0, 90, 0, 8, kCallback}, 6, 44);
  EXPECT_EQ(entry(2)[6], 0u);
  EXPECT_EQ(d.names(), (Names{"SdRnd", "SdReqPlaySE"}));
  EXPECT_EQ(d.calls_of("SdReqPlaySE")[0].a[1], 10u);
  // Still the one call from the first request.
  EXPECT_EQ(g_callback_calls.size(), 1u);

  // A full table takes nothing.
  request({5, 10, 3, 3, 90, 0, 8, 0}, 6, 44);
  // Records 0 to 2 were in use before these two extra requests, which leave no free entry. The
  // next request must then make no call at all, not even for a random number.
  request({5, 10, 3, 3, 90, 0, 8, 0}, 6, 44);
  d.clear_calls();
  request({5, 10, 3, 3, 90, 0, 8, 0}, 6, 44);
  EXPECT_TRUE(d.calls().empty());
}

TEST_F(SESpecial, StopsMatchBankBaseAndTagOrTheHandle) {
  // Columns are bank id, base, tag and handle. Rows 0 and 1 differ only in handle, rows 2 and 3
  // differ from them in tag or bank, and the last row is a free entry with a handle left in it.
  const uint32_t rows[5][4] = {{5, 10, 3, 71}, {5, 10, 3, 72}, {5, 10, 4, 73}, {6, 10, 3, 74}, {0, 0, 0, 75}};
  for (uint32_t i = 0; i < 5; ++i) {
    mem_write32(se_sp1_record(i) + sp::kJls, rows[i][0]);
    mem_write32(se_sp1_record(i) + sp::kFirstSe, rows[i][1]);
    mem_write32(se_sp1_record(i) + sp::kGroup, rows[i][2]);
    mem_write32(se_sp1_record(i) + sp::kHandle, rows[i][3]);
  }
  test::GameDoubles d;
  d.stub("SdStopSE");
  // Returns the handles passed to SdStopSE in call order and clears the record, so each check sees
  // just the stops of its own step.
  auto stopped = [&] {
    Words w;
    for (const auto& c : d.calls()) w.push_back(c.a[0]);
    d.clear_calls();
    return w;
  };
  run(SdStopSESp1, {5, 10, 3});
  EXPECT_EQ(stopped(), (Words{71, 72}));
  // The same stop again finds nothing, because the first one set the bank ids of both entries to
  // 0.
  run(SdStopSESp1, {5, 10, 3});
  EXPECT_EQ(stopped(), (Words{}));
  // By handle, free entries too.
  run(SdStopSESp1ByHandle, {75});
  EXPECT_EQ(stopped(), (Words{75}));
  run(SdStopSEAllSp1);
  // 71 and 72 are missing because their entries are already free, and 75 because its entry never
  // had a bank id.
  EXPECT_EQ(stopped(), (Words{73, 74}));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem_read32(se_sp1_record(i)), 0u) << i;
}

TEST_F(SESpecial, ScriptEntriesUseTheSavedTableDuringADemoAndNothingWhileSkipping) {
  test::GameDoubles d;
  d.stub("GetJLSbySEFileName", 5).stub("SdStopSESp1");
  Words stacked;
  d.stub("SdReqPlaySESp1", [&](Ctx* c, test::RecordedCall& rc) {
    // The two stack words are read inside the call, while the frame made by SSPlaySESp1 still
    // exists.
    stacked = {mem_read32(c->sp()), mem_read32(c->sp() + 8)};
    // The live table holds the saved one while the change is made.
    rc.extra.push_back(mem_read32(gPlaySESp1.addr() + 100));
    // A marker written to the live table during the request; finding it in the saved table later
    // proves the copy back.
    mem_write32(gPlaySESp1.addr() + 4, 0xABCD);
  });
  const uint32_t sp_before = main_ctx.sp();
  // Calls SSPlaySESp1 with its ninth argument on the stack. The last register value, 7, is the
  // factor.
  auto play = [&] {
    main_ctx.set_sp(sp_before - 16);
    mem_write64(main_ctx.sp(), 33);  // the ninth argument
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    const Words regs{0x00601000, 10, 3, 4, 90, 2, 8, 7};
    for (size_t k = 0; k < regs.size(); ++k) main_ctx.set_r32(kRegs[k], regs[k]);
    call_game(&main_ctx, SSPlaySESp1);
    main_ctx.set_sp(sp_before);
  };

  // Different values at offset 100 tell the two tables apart, so each step below can show which
  // one was in use.
  mem_write32(gSavePlaySESp1.addr() + 100, 0x5555);
  mem_write32(gPlaySESp1.addr() + 100, 0x1111);
  DemoSkip = 1;
  play();
  // Skipping returns before the bank name is even looked up, and neither table is copied.
  EXPECT_TRUE(d.calls().empty());
  EXPECT_EQ(mem_read32(gPlaySESp1.addr() + 100), 0x1111u);
  EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + 100), 0x5555u);

  DemoSkip = 0;
  play();  // no demo: the live table only
  ASSERT_EQ(d.calls_of("SdReqPlaySESp1").size(), 1u);
  const auto r = d.calls_of("SdReqPlaySESp1")[0];
  EXPECT_EQ((Words{r.a[0], r.a[1], r.a[2], r.a[3], r.t[0], r.t[1], r.t[2], r.t[3]}),
            (Words{5, 10, 3, 4, 90, 2, 8, sound_entry<&SetPositionalParam_Mari_Sp1>()}));
  EXPECT_NE(r.t[3], 0u);
  // The factor 7 has moved from t3 to the first stack slot and the ninth argument 33 to the
  // second.
  EXPECT_EQ(stacked, (Words{7, 33}));
  EXPECT_EQ(r.extra[0], 0x1111u);
  // The marker went into the live table, but without a demo nothing is copied to the saved one.
  EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + 4), 0u);

  gDemoStartFlg = 1;
  d.clear_calls();
  play();
  // With the demo flag set, the saved 0x5555 has replaced the live 0x1111 before the request runs;
  // afterwards the marker 0xABCD is in the saved table.
  EXPECT_EQ(d.calls_of("SdReqPlaySESp1")[0].extra[0], 0x5555u);
  EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + 4), 0xABCDu);
  EXPECT_EQ(mem_read32(gPlaySESp1.addr() + 100), 0x5555u);

  // The stop works the same way and has no skip test.
  DemoSkip = 1;
  // The value is put in the saved table alone, so seeing it in the live one afterwards shows that
  // the stop brought the saved table in, although DemoSkip is set.
  mem_write32(gSavePlaySESp1.addr() + 8, 0x77);
  run(SSStopSESp1, {0x00601000, 10, 3});
  const auto s = d.calls_of("SdStopSESp1").at(0);
  EXPECT_EQ((Words{s.a[0], s.a[1], s.a[2]}), (Words{5, 10, 3}));
  EXPECT_EQ(mem_read32(gPlaySESp1.addr() + 8), 0x77u);
}

}  // namespace
}  // namespace gm3::game
