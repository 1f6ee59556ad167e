#include "runtime/core/hle.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/game_frame.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/core/pad_state.h"
#include "runtime/core/startup.h"
#include "runtime/core/wrappers.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using test::guest_bytes;
using test::LogCapture;
using test::put_guest_string;

constexpr uint32_t kGp = 0x0193F5F0;
constexpr uint32_t kPath = 0x00200000, kBuf = 0x00300000, kRec = 0x00280000;

class HleTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_for_tests();
    ctx.set_gp(kGp);
  }
  void TearDown() override {
    disc_close();
    startup_options().trace_hle = false;
    pad_state() = PadState{};
    install_guest_tables({});
  }
  // A folder disc: A.BIN of one sector at 1000, the gap 1001-1016, B.BIN of three sectors at 1017.
  void open_disc() {
    a_bytes = std::string(2048, 'a');
    b_bytes = std::string(2048, 'b') + std::string(2048, 'c') + std::string(1000, 'd');
    dir.write("DATA/A.BIN", a_bytes);
    dir.write("DATA/B.BIN", b_bytes);
    ASSERT_TRUE(disc_open(dir.str()));
  }
  int64_t call(void (*fn)(Ctx*)) {
    fn(&ctx);
    return static_cast<int64_t>(ctx.r64(kV0));
  }

  test::TempDir dir;
  std::string a_bytes, b_bytes;
};

TEST_F(HleTest, ReplacedFunctionsAreReachedThroughTheTable) {
  // The SDK functions get their addresses from the executable's symbols at start-up.
  install_guest_tables({{0x01880000, 8, 1, "sceSifQueryMemSize"},
                        {0x01880010, 8, 1, "sceCdSync"},
                        {0x01880020, 8, 1, "sceCdInit"},
                        {0x01880030, 8, 1, "scePadGetPortMax"},
                        {0x01880040, 8, 1, "sceSifDmaStat"},
                        {0x01880050, 8, 1, "sceMcGetEntSpace"}});
  const std::pair<uint32_t, int64_t> cases[] = {{0x01880000, 0x200000}, {0x01880010, 0}, {0x01880020, 1},
                                                {0x01880030, 2},        {0x01880040, -1}, {0x01880050, 0}};
  for (const auto& [addr, want] : cases) {
    ctx.set_v0_64(0x1234567812345678ull);
    test::call_guest_at(&ctx, addr);
    EXPECT_EQ(static_cast<int64_t>(ctx.r64(kV0)), want) << std::hex << addr;
  }
  ASSERT_NE(find_guest_function(0x01880000), nullptr);
  EXPECT_STREQ(find_guest_function(0x01880000)->name, "sceSifQueryMemSize");

  // The empty copies of _DmaVIF1_Sync_error keep v0.
  ctx.set_v0_64(77);
  call_guest(&ctx, 0x018A1738);
  EXPECT_EQ(ctx.r64(kV0), 77u);

  // A wrapped game function runs its wrapper, which runs the game's body.
  static int body_calls;
  body_calls = 0;
  set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, [](Ctx*) { ++body_calls; });
  const uint64_t frames = game_frame_counter();
  call_guest(&ctx, kGaWaitVSyncAddr);
  EXPECT_EQ(body_calls, 1);
  EXPECT_EQ(game_frame_counter(), frames + 1);
  set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, nullptr);
}

TEST_F(HleTest, IopMemoryModulesAndDmaWithTheEmulationOff) {
  ctx.set_a0(100);
  EXPECT_EQ(call(hle_sceSifAllocIopHeap), 0x100000);
  EXPECT_EQ(call(hle_sceSifAllocIopHeap), 0x100080);
  ctx.set_a1(1);
  EXPECT_EQ(call(hle_sceSifAllocSysMemory), 0x100100);
  ctx.set_a0(0);
  EXPECT_EQ(call(hle_sceSifAllocIopHeap), 0x100200);
  ctx.set_a0(0x100000);
  EXPECT_EQ(call(hle_sceSifFreeIopHeap), 0);

  LogCapture log;
  put_guest_string(kPath, "cdrom0:\\MODULES\\SIO2MAN.IRX");
  guest_write_bytes(kBuf, "a\0b\0", 4);
  ctx.set_a0(kPath);
  ctx.set_a1(4);
  ctx.set_a2(kBuf);
  EXPECT_EQ(call(hle_sceSifLoadModule), 1);
  EXPECT_EQ(call(hle_sceSifLoadStartModule), 2);
  EXPECT_EQ(call(hle_sceSifLoadModule), 3);
  EXPECT_EQ(log.count("IOP module: cdrom0:\\MODULES\\SIO2MAN.IRX (HLE, not loaded)"), 3);

  ctx.set_a0(kBuf);
  ctx.set_a1(2);
  EXPECT_EQ(call(hle_sceSifSetDma), 1);
  EXPECT_EQ(call(hle_sceSifSetDma), 2);
  EXPECT_EQ(call(hle_sceSifDmaStat), -1);
  EXPECT_EQ(call(hle_sceSifQueryMaxFreeMemSize), 0x180000);
}

TEST_F(HleTest, BindAndTheFileServersGetSize) {
  open_disc();
  const uint32_t client = 0x00250000;
  ctx.set_a0(client);
  ctx.set_a1(kFileServerGetSize);
  EXPECT_EQ(call(hle_sceSifBindRpc), 0);
  EXPECT_EQ(mem_read32(client + 16), kFileServerGetSize);
  EXPECT_EQ(mem_read32(client + 36), 4096u);

  struct Case {
    const char* path;
    uint32_t recv_size;
    uint32_t word0, word1;  // word1 is left at its sentinel for a 4-byte reply
  };
  const Case cases[] = {{"cdrom0:\\DATA\\B.BIN;1", 16, 5096, 1017},
                        {"\\DATA\\NONE.BIN", 8, 0xFFFFFFFF, 0},
                        {"\\DATA\\NONE.BIN", 4, 0xFFFFFFFF, 0xEEEEEEEE}};
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 16; ++k) mem_write8(kBuf + k, 0xEE);
    put_guest_string(kPath, c.path);
    ctx.set_a0(client);
    ctx.set_a1(kFileServerGetSize);
    ctx.set_a3(kPath);
    ctx.set_r32(kT0, 64);
    ctx.set_r32(kT1, kBuf);
    ctx.set_r32(kT2, c.recv_size);
    ctx.set_r32(kT3, 0);
    EXPECT_EQ(call(hle_sceSifCallRpc), 0);
    EXPECT_EQ(mem_read32(kBuf), c.word0) << c.path;
    EXPECT_EQ(mem_read32(kBuf + 4), c.word1) << c.path;
    EXPECT_EQ(mem_read32(kBuf + 12), c.recv_size == 16 ? 0u : 0xEEEEEEEEu) << c.path;
  }
}

TEST_F(HleTest, UnhandledCallsGetZeroRepliesAndOneLine) {
  LogCapture log;
  const uint32_t client = 0x00250000;
  mem_write32(client + 16, 0x12345678);
  for (int round = 0; round < 2; ++round) {
    for (uint32_t k = 0; k < 8; ++k) mem_write8(kBuf + k, 0xEE);
    ctx.set_a0(client);
    ctx.set_a1(7);
    ctx.set_r32(kT0, 12);
    ctx.set_r32(kT1, kBuf);
    ctx.set_r32(kT2, 8);
    EXPECT_EQ(call(hle_sceSifCallRpc), 0);
    EXPECT_EQ(mem_read64(kBuf), 0u);
  }
  ctx.set_a1(8);
  call(hle_sceSifCallRpc);
  EXPECT_EQ(log.count("IOP RPC sid=12345678 fno=7 send=12 bytes recv=8 bytes (unhandled, zero reply)"), 1);
  EXPECT_EQ(log.count("IOP RPC sid=12345678 fno=8"), 1);
}

// Damaged data naming a new server and function at each call: each call still gets its zero
// reply, the first 256 pairs are said once each, the first past them says the cap once, and no
// later new pair is said (nor kept), while a pair said before stays said.
TEST_F(HleTest, UnhandledCallsSaidStopAtTheirCapAndStillGetZeroReplies) {
  LogCapture log;
  const uint32_t client = 0x00250000;
  constexpr uint32_t kPairs = 5000;
  for (uint32_t k = 0; k < kPairs; ++k) {
    mem_write32(kBuf, 0xEEEEEEEE);
    mem_write32(client + 16, 0x13000000u + (k & 0xFFu));
    ctx.set_a0(client);
    ctx.set_a1(k >> 8);
    ctx.set_r32(kT0, 0);
    ctx.set_r32(kT1, kBuf);
    ctx.set_r32(kT2, 4);
    ASSERT_EQ(call(hle_sceSifCallRpc), 0);
    ASSERT_EQ(mem_read32(kBuf), 0u) << "call " << k;
  }
  mem_write32(client + 16, 0x13000000u);
  ctx.set_a1(0);
  call(hle_sceSifCallRpc);  // the first pair again
  EXPECT_EQ(log.count("bytes (unhandled, zero reply)"), 256);
  EXPECT_EQ(log.count("IOP RPC sid=13000000 fno=0 send=0 bytes recv=4 bytes (unhandled, zero reply)"), 1);
  EXPECT_EQ(log.count("IOP RPC sid=13000000 fno=1 (unhandled, zero reply): 256 distinct unhandled calls said"), 1);
  EXPECT_EQ(log.count("distinct unhandled calls said"), 1);
}

TEST_F(HleTest, ReceiveSizesStopAtTheEndOfGuestRam) {
  const uint32_t client = 0x00250000;
  constexpr uint32_t kNearEnd = kGuestRamBytes - 16;
  struct Case {
    const char* what;
    uint32_t sid, fno;
  };
  const Case cases[] = {{"unhandled", 0x12345678, 7}, {"get size", 0x51454C41, 0x51454C41}};
  put_guest_string(kPath, "\\NONE.BIN");
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 16; ++k) mem_write8(kNearEnd + k, 0xEE);
    mem_write32(0x1000, 0xDEADBEEF);
    mem_write32(client + 16, c.sid);
    ctx.set_a0(client);
    ctx.set_a1(c.fno);
    ctx.set_a3(kPath);
    ctx.set_r32(kT1, kNearEnd);
    ctx.set_r32(kT2, 0xFFFFFFFF);
    EXPECT_EQ(call(hle_sceSifCallRpc), 0) << c.what;
    EXPECT_EQ(mem_read64(kNearEnd + 8), 0u) << c.what;
    EXPECT_EQ(mem_read32(0x1000), 0xDEADBEEFu) << c.what;  // nothing wrapped round
  }
}

// A zero reply and a CD read whose buffer a damaged pointer puts off plain memory (VU1's data
// window here) write a byte at a time through the slow paths: they take a slow byte's units each
// from the frame's work share first, and one the share cannot give writes nothing.
TEST_F(HleTest, RepliesAndCdReadsOffPlainMemoryTakeASlowByteEach) {
  constexpr uint32_t kWindow = 0x1100C000, kBytes = 0x4000, kSectors = kBytes / 2048;
  const uint32_t client = 0x00250000;
  mem_write32(client + 16, 0x12345678);
  struct Case {
    const char* what;
    GuestFn call;
  };
  const auto zero_reply = [](Ctx* c) {
    c->set_a0(0x00250000);
    c->set_a1(7);
    c->set_r32(kT0, 0);
    c->set_r32(kT1, kWindow);
    c->set_r32(kT2, kBytes);
    hle_sceSifCallRpc(c);
  };
  const auto cd_read = [](Ctx* c) {
    c->set_a0(0);
    c->set_a1(kSectors);
    c->set_a2(kWindow);
    hle_sceCdRead(c);
  };
  const Case cases[] = {{"a zero reply", +zero_reply}, {"a CD read", +cd_read}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t k = 0; k < kBytes; k += 4) mem_write32(kWindow + k, 0xEEEEEEEEu);
    work_share_reset_for_tests();
    work_share_open(uint64_t{kBytes} * 4);
    c.call(&ctx);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(mem_read32(kWindow), 0xEEEEEEEEu);
    EXPECT_EQ(mem_read32(kWindow + kBytes - 4), 0xEEEEEEEEu);
    work_share_open();
    c.call(&ctx);
    EXPECT_FALSE(work_share_spent());
    EXPECT_GE(kWorkShareUnits - work_share_left(), uint64_t{kBytes} * kFileSlowByteUnits);
    EXPECT_NE(mem_read32(kWindow + kBytes - 4), 0xEEEEEEEEu);
  }
  work_share_reset_for_tests();
}

TEST_F(HleTest, SoundDriverStreamStartIsAcknowledged) {
  const uint32_t callback = kGp + kGpVtEeIopCallBack, status = kGp + kGpEeStat + 0x40;
  mem_write32(callback, 0xF7);
  mem_write32(status, 0x10);
  mem_write32(0x00250000 + 16, 0x77777777);
  ctx.set_a0(0x00250000);
  ctx.set_a1(0x2B0000);
  call(hle_sceSifCallRpc);
  EXPECT_EQ(mem_read32(callback), 0xF4u);
  EXPECT_EQ(mem_read32(status), 0x12u);
  // Another driver call clears the callback bits only.
  mem_write32(callback, 0x3);
  mem_write32(status, 0);
  ctx.set_a1(0x10);
  call(hle_sceSifCallRpc);
  EXPECT_EQ(mem_read32(callback), 0u);
  EXPECT_EQ(mem_read32(status), 0u);
}

TEST_F(HleTest, EndFunctionRunsWithTheStackWordAndLeavesNoTrace) {
  static uint32_t seen_a0;
  const uint32_t end_fn = 0x01890000;
  install_guest_function_table({{end_fn,
                                 [](Ctx* c) {
                                   seen_a0 = c->a0();
                                   for (int r = 1; r < 32; ++r) c->set_r64(r, 0xBAD);
                                   c->fpr[3] = 0xBAD;
                                   c->vf[5].u[1] = 0xBAD;
                                 },
                                 "end"}});
  mem_write32(0x00250000 + 16, 0x0BADC0DE);
  mem_write32(ctx.sp(), 0xCAFE);
  ctx.set_a0(0x00250000);
  ctx.set_a1(1);
  ctx.set_r32(kT3, end_fn);
  ctx.set_r64(kS3, 0x1122334455667788ull);
  ctx.fpr[3] = 42;
  Ctx before = ctx;
  call(hle_sceSifCallRpc);
  EXPECT_EQ(seen_a0, 0xCAFEu);
  EXPECT_EQ(ctx.r64(kV0), 0u);
  before.set_v0_64(0);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(Ctx)), 0);
}

// The end function is a word the game gave the call: one that names no code runs nothing, said
// once, and the call returns with the caller's registers as they were.
TEST_F(HleTest, AnEndFunctionThatNamesNoCodeRunsNothing) {
  constexpr uint32_t kNoCode = 0x0181000C;  // inside the entry's code
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  ASSERT_FALSE(guest_code_at(kNoCode));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(0x00250000 + 16, 0x0BADC0DE);
  ctx.set_a0(0x00250000);
  ctx.set_a1(1);
  ctx.set_r32(kT3, kNoCode);
  Ctx before = ctx;
  call(hle_sceSifCallRpc);
  call(hle_sceSifCallRpc);
  EXPECT_EQ(ctx.r64(kV0), 0u);
  before.set_v0_64(0);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(Ctx)), 0);
  EXPECT_EQ(log.count("sceSifCallRpc's end function: game data names 0181000C, where no code starts; that call is left "
                      "out"),
            1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

uint64_t g_sound_clock_us = 0;
uint64_t sound_clock() { return g_sound_clock_us; }

class SoundRemoteTest : public HleTest {
 protected:
  void SetUp() override {
    HleTest::SetUp();
    g_sound_clock_us = 5000000;
    host_time_set_source_for_tests(sound_clock);
  }
  void TearDown() override {
    host_time_set_source_for_tests(nullptr);
    HleTest::TearDown();
  }
  // sceSdRemote(1, command, a, b, c, d, e)'s result.
  uint32_t remote(uint32_t command, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint32_t e = 0) {
    ctx.set_a0(1);
    ctx.set_a1(command);
    ctx.set_a2(a);
    ctx.set_a3(b);
    ctx.set_r32(kT0, c);
    ctx.set_r32(kT1, d);
    ctx.set_r32(kT2, e);
    hle_sceSdRemote(&ctx);
    return ctx.v0();
  }
  static constexpr uint32_t kRing = 0x00120000, kLength = 0x6000;
  // The first microsecond by which the input has played `units` 1024-byte units (192,000 bytes
  // a second).
  static uint64_t us_for(uint64_t units) { return (units * 1024 * 1000000 + 191999) / 192000; }
};

TEST_F(SoundRemoteTest, WithTheEmulationOffTheLoopingInputTransferPlaysTheRingAtTheHostClocksPace) {
  EXPECT_EQ(remote(0x8100), 0u);  // nothing started yet
  EXPECT_EQ(remote(0x80E0, 0, 0x13, kRing, kLength, kRing + 0x1000), 0u);
  struct Step {
    uint64_t at_us;
    uint32_t address;
  };
  // Whole units only; past the ring's end it goes round to its start.
  const Step steps[] = {{0, kRing + 0x1000},           {us_for(1) - 1, kRing + 0x1000},
                        {us_for(1), kRing + 0x1400},   {us_for(19), kRing + 0x5C00},
                        {us_for(20), kRing},           {us_for(21) + 100, kRing + 0x400},
                        {us_for(24 * 1000 + 3), kRing + 0x1C00}};
  for (const Step& s : steps) {
    g_sound_clock_us = 5000000 + s.at_us;
    EXPECT_EQ(remote(0x8100), s.address) << s.at_us;
  }
  // Stopping answers the address reached; the status stays there until the next start.
  g_sound_clock_us = 5000000 + us_for(24 * 1000 + 5);
  EXPECT_EQ(remote(0x80E0, 0, 2), kRing + 0x2400);
  g_sound_clock_us += us_for(7);
  EXPECT_EQ(remote(0x8100), kRing + 0x2400);
  // A start at the pause offset goes on from there; the end-of-movie stop holds it as well.
  EXPECT_EQ(remote(0x80E0, 0, 0x13, kRing, kLength, kRing + 0x2400), 0u);
  g_sound_clock_us += us_for(2);
  EXPECT_EQ(remote(0x8180), 0u);
  g_sound_clock_us += us_for(5);
  EXPECT_EQ(remote(0x8100), kRing + 0x2C00);
}

TEST_F(SoundRemoteTest, WithTheEmulationOffOtherCommandsAnswerZeroAndLeaveTheTransferAlone) {
  EXPECT_EQ(remote(0x80E0, 0, 0x13, kRing, kLength, kRing), 0u);
  g_sound_clock_us += us_for(3);
  EXPECT_EQ(remote(0x8010, 0x0F80, 0x7FFF), 0u);
  EXPECT_EQ(remote(0x80D0, 0, 0, 0x00130000, 0x4000, 0x800), 0u);
  EXPECT_EQ(remote(0x80E0, 1, 0x13, 0x00140000, kLength, 0x00140000), 0u);  // core 1's input
  EXPECT_EQ(remote(0x80E0, 0, 0x13, kRing, 0, kRing), 0u);                  // an empty ring
  EXPECT_EQ(remote(0x8100, 1), 0u);
  EXPECT_EQ(remote(0x8100), kRing + 0xC00);
  EXPECT_EQ(remote(0x80E0, 0, 2), kRing + 0xC00);
  EXPECT_EQ(remote(0x8180), 0u);
  // The reset forgets the transfer.
  hle_reset_for_tests();
  EXPECT_EQ(remote(0x8100), 0u);
}

TEST_F(HleTest, CdSearchReadAndStream) {
  open_disc();
  LogCapture log;
  put_guest_string(kPath, "cdrom0:\\DATA\\B.BIN;1");
  ctx.set_a0(kRec);
  ctx.set_a1(kPath);
  EXPECT_EQ(call(hle_sceCdSearchFile), 1);
  EXPECT_EQ(mem_read32(kRec), 1017u);
  EXPECT_EQ(mem_read32(kRec + 4), 5096u);
  put_guest_string(kPath, "\\DATA\\NONE.BIN;1");
  mem_write32(kRec, 0x55);
  EXPECT_EQ(call(hle_sceCdSearchFile), 0);
  EXPECT_EQ(mem_read32(kRec), 0x55u);
  EXPECT_EQ(log.count("sceCdSearchFile: \\DATA\\NONE.BIN;1 not found"), 1);

  ctx.set_a0(1018);
  ctx.set_a1(2);
  ctx.set_a2(kBuf);
  EXPECT_EQ(call(hle_sceCdRead), 1);
  EXPECT_EQ(guest_bytes(kBuf, 4096), b_bytes.substr(2048, 1000 + 2048) + std::string(4096 - 3048, '\0'));
  // A read in the gap fails and leaves zeros.
  ctx.set_a0(1005);
  ctx.set_a1(1);
  EXPECT_EQ(call(hle_sceCdRead), 0);
  EXPECT_EQ(guest_bytes(kBuf, 2048), std::string(2048, '\0'));
  // A wild sector count fails without writing past guest RAM.
  ctx.set_a0(1000);
  ctx.set_a1(0xFFFFFFFF);
  ctx.set_a2(0x01FFF000);
  EXPECT_EQ(call(hle_sceCdRead), 0);

  ctx.set_a0(0);
  call(hle_sceCdStInit);
  EXPECT_EQ(call(hle_sceCdStStat), 64);
  ctx.set_a0(16);
  call(hle_sceCdStInit);
  EXPECT_EQ(call(hle_sceCdStStat), 16);
  // Four sectors from 1013 lie in the gap: the read fails, the stream still moves on to 1017.
  ctx.set_a0(1013);
  EXPECT_EQ(call(hle_sceCdStStart), 1);
  mem_write32(kRec, 0x99);
  ctx.set_a0(4);
  ctx.set_a1(kBuf);
  ctx.set_a3(kRec);
  EXPECT_EQ(call(hle_sceCdStRead), 0);
  EXPECT_EQ(mem_read32(kRec), 0u);
  ctx.set_a0(2);
  EXPECT_EQ(call(hle_sceCdStRead), 2);
  EXPECT_EQ(guest_bytes(kBuf, 4096), b_bytes.substr(0, 4096));
  ctx.set_a0(1000);
  EXPECT_EQ(call(hle_sceCdStSeek), 1);
  ctx.set_a0(1);
  ctx.set_a3(0);
  EXPECT_EQ(call(hle_sceCdStRead), 1);
  EXPECT_EQ(guest_bytes(kBuf, 2048), a_bytes);
}

TEST_F(HleTest, FileCalls) {
  open_disc();
  LogCapture log;
  put_guest_string(kPath, "cdrom0:\\DATA\\B.BIN;1");
  ctx.set_a0(kPath);
  EXPECT_EQ(call(hle_sceOpen), 3);
  // A huge length reads the rest of the file and no more.
  ctx.set_a0(3);
  ctx.set_a1(kBuf);
  ctx.set_a2(0xFFFFFFFF);
  mem_write8(kBuf + 5096, 0x5A);
  EXPECT_EQ(call(hle_sceRead), 5096);
  EXPECT_EQ(guest_bytes(kBuf, 5096), b_bytes);
  EXPECT_EQ(mem_read8(kBuf + 5096), 0x5A);
  EXPECT_EQ(call(hle_sceRead), 0);
  ctx.set_a1(static_cast<uint32_t>(-10));
  ctx.set_a2(2);
  EXPECT_EQ(call(hle_sceLseek), 5086);
  ctx.set_a1(kBuf);
  ctx.set_a2(100);
  EXPECT_EQ(call(hle_sceRead), 10);
  ctx.set_a0(200);
  EXPECT_EQ(call(hle_sceRead), -1);
  ctx.set_a0(3);
  EXPECT_EQ(call(hle_sceClose), 0);
  EXPECT_EQ(call(hle_sceRead), 0);  // a closed slot inside the table reads nothing

  put_guest_string(kPath, "\\DATA\\NONE.BIN");
  ctx.set_a0(kPath);
  EXPECT_EQ(call(hle_sceOpen), -1);
  EXPECT_EQ(log.count("sceOpen(\\DATA\\NONE.BIN) failed"), 1);

  for (uint32_t k = 0; k < 64; ++k) mem_write8(kRec + k, 0x77);
  ctx.set_a1(kRec);
  EXPECT_EQ(call(hle_sceGetstat), -1);
  EXPECT_EQ(mem_read8(kRec), 0x77);
  put_guest_string(kPath, "data/a.bin");
  EXPECT_EQ(call(hle_sceGetstat), 0);
  EXPECT_EQ(mem_read32(kRec + 4), 2048u);
  EXPECT_EQ(guest_bytes(kRec + 8, 56), std::string(56, '\0'));
  EXPECT_EQ(mem_read32(kRec), 0u);
}

// A read whose span is not plain memory all through goes a chunk at a time, each chunk paid
// before it is read: a share that cannot give the next chunk ends the read there with what it
// read (its count returned, the file's position just past it), and the next read goes on from
// there. Spans that run off main memory's end, and spans in the VU memory windows (one access a
// byte); a length of 4 GiB asks for the whole file.
TEST_F(HleTest, AReadThroughTheSlowPathsEndsWhereTheShareIsSpentWithWhatItRead) {
  constexpr uint32_t kChunk = 64 * 1024, kFileBytes = 5 * kChunk + 123;
  std::string big(kFileBytes, '\0');
  for (uint32_t i = 0; i < kFileBytes; ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  dir.write("DATA/BIG.BIN", big);
  open_disc();
  constexpr uint32_t kNearEnd = kGuestRamBytes - 8 * kChunk, kWindow = 0x11000000;
  const uint64_t plain_chunk = file_bytes_units(kNearEnd, kChunk), slow_chunk = file_bytes_units(kWindow, kChunk);
  ASSERT_LT(plain_chunk, slow_chunk);
  struct Case {
    const char* what;
    uint32_t buf;
    uint64_t share;
    uint32_t read;  // the bytes the read gives
  } cases[] = {
      {"plain memory, a share for two chunks", kNearEnd, 2 * plain_chunk + 1, 2 * kChunk},
      {"plain memory, a share for none", kNearEnd, plain_chunk - 1, 0},
      {"plain memory, a whole share", kNearEnd, kWorkShareUnits, kFileBytes},
      {"the VU windows, a share for one chunk", kWindow, slow_chunk + plain_chunk, kChunk},
      {"the VU windows, a whole share", kWindow, kWorkShareUnits, kFileBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_guest_string(kPath, "cdrom0:\\DATA\\BIG.BIN;1");
    ctx.set_a0(kPath);
    const int64_t slot = call(hle_sceOpen);
    ASSERT_GE(slot, 0);
    work_share_open(c.share);
    ctx.set_a0(static_cast<uint32_t>(slot));
    ctx.set_a1(c.buf);
    ctx.set_a2(0xFFFFFFFFu);
    EXPECT_EQ(call(hle_sceRead), c.read);
    EXPECT_EQ(work_share_spent(), c.read < kFileBytes);
    if (c.buf == kNearEnd) EXPECT_EQ(guest_bytes(kNearEnd, c.read), big.substr(0, c.read));
    // The rest comes with the next share, from where the read ended.
    work_share_open();
    ctx.set_a1(kBuf);
    EXPECT_EQ(call(hle_sceRead), kFileBytes - c.read);
    EXPECT_EQ(guest_bytes(kBuf, kFileBytes - c.read), big.substr(c.read));
    ctx.set_a0(static_cast<uint32_t>(slot));
    call(hle_sceClose);
  }
  work_share_reset_for_tests();
}

TEST_F(HleTest, PadReadsFromThePadState) {
  pad_state().buttons = static_cast<uint16_t>(kPadReleased & ~(kPadCross | kPadUp | kPadR2));
  pad_state().analog = 0x44332211;
  struct Case {
    uint32_t port;
    uint16_t buttons;
  };
  for (const Case& c : {Case{0, pad_state().buttons}, Case{1, kPadReleased}}) {
    ctx.set_a0(c.port);
    ctx.set_a2(kBuf);
    EXPECT_EQ(call(hle_scePadRead), 32);
    const std::string b = guest_bytes(kBuf, 32);
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(b[1]), 0x79);
    EXPECT_EQ(static_cast<uint8_t>(b[2]) | static_cast<uint8_t>(b[3]) << 8, c.buttons);
    EXPECT_EQ(b.substr(4, 4), "\x11\x22\x33\x44");
    const bool p0 = c.port == 0;
    std::string pressures(12, '\0');
    pressures[2] = p0 ? '\xFF' : 0;   // UP
    pressures[6] = p0 ? '\xFF' : 0;   // CROSS
    pressures[11] = p0 ? '\xFF' : 0;  // R2
    EXPECT_EQ(b.substr(8, 12), pressures) << c.port;
    EXPECT_EQ(b.substr(20), std::string(12, '\0'));
  }
  EXPECT_EQ(call(hle_scePadGetState), 6);
  for (const auto& [term, want] : {std::pair{1, 7}, {2, 0}, {3, 1}, {0, 1}}) {
    ctx.set_a2(static_cast<uint32_t>(term));
    EXPECT_EQ(call(hle_scePadInfoMode), want);
  }
}

TEST_F(HleTest, TraceLines) {
  open_disc();
  LogCapture log;
  startup_options().trace_hle = true;
  put_guest_string(kPath, "\\DATA\\A.BIN");
  ctx.set_a0(kRec);
  ctx.set_a1(kPath);
  call(hle_sceCdSearchFile);
  EXPECT_EQ(log.count("sceCdSearchFile(\\DATA\\A.BIN) -> lsn 1000 size 2048"), 1);
  ctx.set_a0(1000);
  ctx.set_a1(1);
  ctx.set_a2(kBuf);
  call(hle_sceCdRead);
  EXPECT_EQ(log.count("sceCdRead(lsn=1000, sectors=1, buf=00300000)"), 1);
  ctx.set_a0(kPath);
  call(hle_sceOpen);
  EXPECT_EQ(log.count("sceOpen(\\DATA\\A.BIN) = 3"), 1);
  for (int k = 0; k < 601; ++k) {
    ctx.set_a0(0);
    ctx.set_a2(kBuf);
    call(hle_scePadRead);
  }
  EXPECT_EQ(log.count("scePadRead #1 port=0 buttons=FFFF"), 1);
  EXPECT_EQ(log.count("scePadRead #601 port=0 buttons=FFFF"), 1);
  EXPECT_EQ(log.count("scePadRead #"), 2);
  ctx.set_a0(0x00250000);
  ctx.set_a1(0x51454C40);
  call(hle_sceSifBindRpc);
  EXPECT_EQ(log.count("sceSifBindRpc(sid=51454C40)"), 1);
}

TEST_F(HleTest, ConsoleOutput) {
  put_guest_string(kPath, "%d\n");
  ctx.set_a0(kPath);
  ctx.set_a1(12345);
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(hle_scePrintf), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "%d\n");

  for (uint32_t k = 0; k < 0x20000; ++k) mem_write8(kBuf + k, static_cast<uint8_t>('A' + k % 26));
  ctx.set_a0(kBuf);
  ctx.set_a1(0x20000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(hle_sceTtyWrite), 0x10000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), guest_bytes(kBuf, 0x10000));

  for (const auto& [fd, shown] : {std::pair{1, true}, {2, true}, {5, false}}) {
    ctx.set_a0(static_cast<uint32_t>(fd));
    ctx.set_a1(kBuf);
    ctx.set_a2(7);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(hle_sceWrite), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), shown ? "ABCDEFG" : "") << fd;
  }
  // A console write whose buffer runs out of memory shows the bytes up to memory's end only.
  mem_write32(kGuestRamBytes - 4, 0x44434241);
  mem_write32(kScratchpadBase + kScratchpadBytes - 2, 0x00005A59);
  struct Case {
    uint32_t buf, length, written;
    std::string shown;
  };
  for (const Case& c : {Case{kGuestRamBytes - 4, 0xFFFFFFFFu, 4, "ABCD"}, Case{kScratchpadBase + kScratchpadBytes - 2, 0x01000000, 2, "YZ"},
                        Case{0x40000000, 0x01000000, 0, ""}, Case{kBuf, 0, 0, ""}}) {
    ctx.set_a0(1);
    ctx.set_a1(c.buf);
    ctx.set_a2(c.length);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(hle_sceWrite), c.written) << c.buf;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.buf;
    // The TTY write takes the same buffer in a0 and a1.
    ctx.set_a0(c.buf);
    ctx.set_a1(c.length);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(hle_sceTtyWrite), c.written) << c.buf;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.buf;
  }
  EXPECT_EQ(call(hle_VSync), 0);
}

// A console write of as many bytes as its caller says takes them from the frame's work share
// before it writes (a unit or more a byte): a share that cannot give them writes nothing (0
// written), said once, and one that can shows every byte.
TEST_F(HleTest, ConsoleWritesTakeTheirBytesFromTheShare) {
  constexpr uint32_t kBytes = 1u << 20;
  for (uint32_t k = 0; k < kBytes; ++k) mem_write8(kBuf + k, static_cast<uint8_t>('a' + k % 26));
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the share gives it" : "the share cannot");
    work_share_reset_for_tests();
    work_share_open(given ? 2 * kBytes : kBytes / 2);
    LogCapture log;
    ctx.set_a0(1);
    ctx.set_a1(kBuf);
    ctx.set_a2(kBytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(hle_sceWrite), given ? kBytes : 0);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown.size(), given ? kBytes : 0u);
    if (given) {
      EXPECT_TRUE(shown == guest_bytes(kBuf, kBytes));
    }
    EXPECT_EQ(work_share_spent(), !given);
    if (given) {
      EXPECT_GE(2 * kBytes - work_share_left(), kBytes);
    }
    EXPECT_EQ(log.count("spent the frame's share of work"), given ? 0 : 1);
  }
  work_share_reset_for_tests();
}

// A write of no bytes shows nothing and hands the host no buffer: nothing has to have been
// written before, so the console's own text holds no storage yet.
TEST_F(HleTest, ConsoleWritesOfNoBytesShowNothing) {
  testing::internal::CaptureStdout();
  console_write(nullptr, 0);
  ctx.set_a0(kBuf);
  ctx.set_a1(0);
  EXPECT_EQ(call(hle_sceTtyWrite), 0);
  ctx.set_a0(2);
  ctx.set_a1(kBuf);
  ctx.set_a2(0);
  EXPECT_EQ(call(hle_sceWrite), 0);
  put_guest_string(kPath, "");
  ctx.set_a0(kPath);
  EXPECT_EQ(call(hle_scePrintf), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace gm3
