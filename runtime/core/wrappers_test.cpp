#include "runtime/core/wrappers.h"

#include <gtest/gtest.h>

#include "runtime/core/environment.h"

#include <cstdlib>
#include <vector>

#include "runtime/core/game_frame.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

using test::LogCapture;

constexpr uint32_t kGp = 0x0193F5F0;

uint64_t g_now_us = 0;
uint64_t fake_clock() { return g_now_us; }

void set_env(const char* name, const char* value) { set_environment(name, value); }

// What the stand-in bodies saw.
struct Seen {
  std::vector<std::string> calls;
  uint64_t frame_at_body = 0;
  int stream_passes = 0;
  uint32_t phase_after = 3;  // the phase the player leaves
};
Seen g_seen;

class WrapperTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_seen = Seen{};
    g_now_us = 0;
    host_time_set_source_for_tests(&fake_clock);
    ctx.clear();
    ctx.set_gp(kGp);
    wrappers_reset_for_tests();
    set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, [](Ctx*) {
      g_seen.calls.push_back("vsync body");
      g_seen.frame_at_body = game_frame_counter();
    });
    set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, [](Ctx* c) {
      g_seen.calls.push_back("load wait body");
      c->set_v0(5);
    });
    set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, [](Ctx* c) {
      ++g_seen.stream_passes;
      mem_write32(c->gp() + kGpSdADSPhase, g_seen.phase_after);
      c->set_ra(0xDEAD);
    });
    set_wrapped_body_for_tests(WrappedBody::kVtGetEEIOPStatus, [](Ctx* c) { c->set_v0(0x21943A40); });
    install_guest_function_table({{kSceGsSyncVAddr, [](Ctx* c) {
                                     g_seen.calls.push_back(c->a0() == 0 ? "sync a0=0" : "sync");
                                     c->set_ra(0xBEEF);
                                   },
                                   "sceGsSyncV"}});
  }
  void TearDown() override {
    for (int k = 0; k < static_cast<int>(WrappedBody::kCount); ++k) {
      set_wrapped_body_for_tests(static_cast<WrappedBody>(k), nullptr);
    }
    host_time_set_source_for_tests(nullptr);
    set_env("GM3_CLIPVERIFY", nullptr);
    set_env("GM3_PROBE", nullptr);
    wrappers_reset_for_tests();
    install_guest_tables({});
  }
  void frame_at(uint64_t us) {
    g_now_us = us;
    hle_gaWaitVSync(&ctx);
  }
  Ctx ctx;
};

TEST_F(WrapperTest, WaitVSyncCountsFramesAndReportsSlowOnes) {
  LogCapture log;
  frame_at(1000000);  // the first frame never reports
  EXPECT_EQ(game_frame_counter(), 1u);
  EXPECT_EQ(g_seen.frame_at_body, 1u);  // counted before the game's body runs
  frame_at(1050000);  // exactly 50 ms: not slow
  frame_at(3200000);  // slow: 2.15 s, and the last report is long ago
  frame_at(3300000);  // slow again, 100 ms later: within two seconds of the report
  frame_at(4700000);  // slow, 1.5 s after the report: still quiet
  frame_at(5300000);  // slow, 2.1 s after the report
  EXPECT_EQ(game_frame_counter(), 6u);
  EXPECT_EQ(g_seen.calls.size(), 6u);
  // No timed section took time, so the whole frame is the game's own.
  EXPECT_EQ(log.count("slow game frame 3: 2150 ms =, other (game code) 2150 ms"), 1);
  EXPECT_EQ(log.count("slow game frame 6: 600 ms =, other (game code) 600 ms"), 1);
  EXPECT_EQ(log.count("slow game frame"), 2);
}

TEST_F(WrapperTest, LoadWaitLetsAStreamOpenFinishFirst) {
  ctx.set_ra(0x01812340);
  // No stream open: the body at once.
  hle_FSMltLoadEndWaitAll(&ctx);
  EXPECT_EQ(g_seen.calls, std::vector<std::string>{"load wait body"});
  EXPECT_EQ(ctx.v0(), 5u);

  // A stream that opens within two passes.
  g_seen = Seen{};
  mem_write32(kGp + kGpADSOpenSync, 1);
  mem_write32(kGp + kGpSdADSPhase, 2);
  g_seen.phase_after = 3;
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, [](Ctx* c) {
    ++g_seen.stream_passes;
    mem_write32(c->gp() + kGpSdADSPhase, g_seen.stream_passes >= 2 ? 5 : 3);
  });
  hle_FSMltLoadEndWaitAll(&ctx);
  EXPECT_EQ(g_seen.stream_passes, 2);
  EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"sync a0=0", "sync a0=0", "load wait body"}));

  // A stream stuck in phase 3: 600 passes, then the body, with the caller's ra.
  g_seen = Seen{};
  mem_write32(kGp + kGpSdADSPhase, 3);
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, [](Ctx*) { ++g_seen.stream_passes; });
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, [](Ctx* c) {
    g_seen.calls.push_back(c->ra() == 0x01812340 ? "body with ra" : "body without ra");
  });
  hle_FSMltLoadEndWaitAll(&ctx);
  EXPECT_EQ(g_seen.stream_passes, kLoadWaitStreamPasses);
  EXPECT_EQ(g_seen.calls.back(), "body with ra");
  EXPECT_EQ(g_seen.calls.size(), static_cast<size_t>(kLoadWaitStreamPasses) + 1);
}

// The stream player's passes take from the frame's work share: a spent share ends them before
// their 600, and the body runs after them with the caller's ra.
TEST_F(WrapperTest, ASpentShareEndsTheStreamPasses) {
  ctx.set_ra(0x01812340);
  mem_write32(kGp + kGpADSOpenSync, 1);
  mem_write32(kGp + kGpSdADSPhase, 3);
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, [](Ctx*) { ++g_seen.stream_passes; });
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, [](Ctx* c) {
    g_seen.calls.push_back(c->ra() == 0x01812340 ? "body with ra" : "body without ra");
  });
  work_share_open(1'000);
  hle_FSMltLoadEndWaitAll(&ctx);
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_GT(g_seen.stream_passes, 0);
  EXPECT_LT(g_seen.stream_passes, kLoadWaitStreamPasses);
  EXPECT_EQ(g_seen.calls.size(), static_cast<size_t>(g_seen.stream_passes) + 1);
  EXPECT_EQ(g_seen.calls.back(), "body with ra");
}

TEST_F(WrapperTest, ClipVerificationAndResultHistogram) {
  set_wrapped_body_for_tests(WrappedBody::kGaObjectClippingCheck, [](Ctx* c) {
    // x: 1 - 2 < 0, y: 0 - 0 = 0, z: NaN (not zero; sign set), w: 5 - 1 > 0.
    c->vf[11] = VuVec{{1.0f, 0.0f, 0.0f, 5.0f}};
    c->vf[13] = VuVec{{2.0f, 0.0f, 0.0f, 1.0f}};
    c->vf[11].u[2] = 0xFFC00000u;
    c->vf[12] = VuVec{{0.0f, 1.0f, -1.0f, 6.0f}};
    c->set_v0(static_cast<uint32_t>(c->vi[9]));
  });
  // Expected: vi2 = x and z = 0xA0; vi3 from vf11 - vf12: y and z (NaN) and w = 0x70.
  struct Case {
    uint32_t vi2, vi3;
    bool mismatch;
  };
  const Case cases[] = {{0xA0, 0x70, false}, {0xA5, 0x7F, false}, {0x80, 0x70, true}, {0xA0, 0xF0, true}};
  for (bool verify : {false, true}) {
    set_env("GM3_CLIPVERIFY", verify ? "1" : nullptr);
    set_env("GM3_PROBE", "1");
    wrappers_reset_for_tests();
    LogCapture log;
    for (const Case& c : cases) {
      ctx.vi[2] = c.vi2;
      ctx.vi[3] = c.vi3;
      ctx.vi[9] = c.mismatch ? static_cast<uint32_t>(-1) : 0;
      hle_gaObjectClippingCheck(&ctx);
    }
    EXPECT_EQ(log.count("clipcheck mismatch"), verify ? 2 : 0);
    EXPECT_EQ(log.count("clipcheck mismatch: vi2=80 expected A0, vi3=70 expected 70"), verify ? 1 : 0);
    EXPECT_EQ(log.count("clipcheck mismatch: vi2=A0 expected A0, vi3=F0 expected 70"), verify ? 1 : 0);
    // The histogram grows either way; the probe reports it every 200th call.
    for (int k = 0; k < 196; ++k) hle_gaObjectClippingCheck(&ctx);
    EXPECT_EQ(log.count("gaObjectClippingCheck results: -1:198 0:2  (vi2=160 vi3=240)"), 1) << log.text();
  }
}

TEST_F(WrapperTest, FlProcTracksItsSlotAndProbes) {
  set_wrapped_body_for_tests(WrappedBody::kFlProc, [](Ctx*) { g_seen.calls.push_back("flproc body"); });
  mem_write32(kGp + kGpIR, 2);
  const uint32_t slot2 = kGReqRdAddr + 2 * kReqSlotBytes;
  mem_write16(slot2 + kReqSlotState, static_cast<uint16_t>(-3));
  mem_write32(slot2 + kReqSlotSize, 0x1234);
  mem_write32(kGp + kGpADSOpenSync, 1);
  mem_write32(kGp + kGpEEStat + 80, 0x55);
  for (bool probe : {false, true}) {
    set_env("GM3_PROBE", probe ? "1" : nullptr);
    wrappers_reset_for_tests();
    LogCapture log;
    for (int k = 0; k < 4; ++k) hle_FlProc(&ctx);
    mem_write16(slot2 + kReqSlotState, 4);
    hle_FlProc(&ctx);
    mem_write16(slot2 + kReqSlotState, static_cast<uint16_t>(-3));
    EXPECT_EQ(log.count("FlProc: slot 2 state -3 (was repeated 0 times)  size=00001234  cdlock(gp+17048)=00000001 "
                        "iopstat+80=00000055"),
              probe ? 1 : 0);
    EXPECT_EQ(log.count("FlProc: slot 2 state 4 (was repeated 3 times)"), probe ? 1 : 0);
  }
  EXPECT_EQ(g_seen.calls.size(), 10u);
}

TEST_F(WrapperTest, SoundStatusQueryRunsTheBody) {
  hle_VtGetEEIOPStatus(&ctx);
  EXPECT_EQ(ctx.v0(), 0x21943A40u);
}

}  // namespace
}  // namespace gm3
