// The DMA library on the runtime's DMA controller, and on register blocks in RAM where a test
// looks at exactly what a function writes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Write = std::pair<uint32_t, uint64_t>;
using namespace dma_reg;

// A file-level vector, because the recorder's lambdas capture nothing and can reach only globals.
// It outlives a test, so SetUp empties it.
std::vector<Write> g_writes;
// Turns register writes that leave the GIF into (address, value) pairs in arrival order, which
// lets a test compare a whole transfer with one list. The second callback drops its bytes.
const GifOutput kRecorder = {[](uint32_t addr, uint64_t value) { g_writes.emplace_back(addr, value); },
                             [](const uint8_t*) {}};

// The channel and code tables live in guest memory, so SetUp lays them down again before each
// test; GetChanReadsTheChannelTable overwrites an entry and relies on this.
class DmaLibrary : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    put_dma_tables();
    g_writes.clear();
  }
};

// The library takes a channel as a plain address, so RAM serves as a block whose CHCR starts
// nothing when written and whose STR clears only when code clears it.
constexpr GuestAddr kBlock = 0x00300000;  // a register block in RAM: writes stay visible
constexpr GuestAddr kEnv = 0x00310000;

// A GIF packet at `at`: a PACKED A+D tag with two register writes.
void put_gif_packet(GuestAddr at) {
  // Loop count 2 in the low bits, the end-of-packet flag in bit 15 and a register count of 1 from
  // bit 60. The tag and its two loops make 3 quadwords, the count the transfers below use.
  mem_write64(at, 2 | 1ull << 15 | 1ull << 60);
  mem_write64(at + 8, 0xE);
  // An A+D quadword holds the value in its low half and the register's address in its high half,
  // so this pair arrives at the recorder as {0x3F, 0xAAAA}.
  mem_write64(at + 16, 0xAAAA);
  mem_write64(at + 24, 0x3F);  // TEXFLUSH
  mem_write64(at + 32, 0xBBBB);
  mem_write64(at + 40, 0x45);  // DTHE
}

TEST_F(DmaLibrary, GetChanReadsTheChannelTable) {
  const uint32_t blocks[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                               0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
  for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(run(game::sceDmaGetChan, {id}), blocks[id]);
  // Byte offset 8 is entry 2, at four bytes an entry.
  mem_write32(kDmaChannelTable + 8, 0x01234560);  // the table is data, read each time
  EXPECT_EQ(run(game::sceDmaGetChan, {2}), 0x01234560u);
  // The number is compared unsigned, so 0xFFFFFFFF and 0x80000000 count as too large instead of
  // passing as negative and reading before the table.
  for (uint32_t id : {10u, 11u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(run(game::sceDmaGetChan, {id}), 0u);
}

TEST_F(DmaLibrary, CheckAddressGivesTheScratchpadItsDmaForm) {
  // 0x70001000 loses its top four bits (0x1000), gains bit 31 (0x80001000) and comes back
  // sign-extended to 64 bits. An address outside the scratchpad is copied as a whole register, so
  // 0x80001000 with a zero upper half keeps that zero half.
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0x70001000, 0xFFFFFFFF80001000ull}, {0x7FFFFFF0, 0xFFFFFFFF8FFFFFF0ull}, {0x00100000, 0x00100000},
      {0x20100000, 0x20100000},            {0x80001000, 0x80001000},             // left as it is, all 64 bits
      {0x1234567800100000ull, 0x1234567800100000ull},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    main_ctx.set_r64(kA0, in);
    call_game(&main_ctx, game::CheckAddress);
    EXPECT_EQ(main_ctx.r64(kV0), out);
  }
}

// Starting from 0x00F000FF, the mode bits (0xC) are cleared and the start's own bits set: SendN
// gives 0xF3 | 0x101 = 0x1F3, while RecvN also drops the direction bit and gives 0x1F2. The upper
// half, 0x00F0, must survive in all six.
TEST_F(DmaLibrary, TransferStartsWriteAddressAndCountBeforeChcr) {
  struct Case {
    const char* name;
    GuestFn fn;
    uint32_t address_reg;  // 0: none
    bool counted;
    uint32_t chcr;
  } cases[] = {
      {"sceDmaSend", &game::sceDmaSend, kTadr, false, 0x00F001F7},
      {"sceDmaSendN", &game::sceDmaSendN, kMadr, true, 0x00F001F3},
      {"sceDmaSendI", &game::sceDmaSendI, kMadr, true, 0x00F001FB},
      {"sceDmaRecv", &game::sceDmaRecv, 0, false, 0x00F001F6},
      {"sceDmaRecvN", &game::sceDmaRecvN, kMadr, true, 0x00F001F2},
      {"sceDmaRecvI", &game::sceDmaRecvI, kMadr, true, 0x00F001FA},
  };
  // The stubs pass straight on to the real functions: the calls are recorded, yet the address is
  // still converted and the wait still runs.
  doubles.stub("CheckAddress", [](Ctx* c, test::RecordedCall&) { game::CheckAddress(c); });
  doubles.stub("WaitDma", [](Ctx* c, test::RecordedCall&) { game::WaitDma(c); });
  for (const Case& c : cases) {
    for (bool untouched : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (untouched ? ", address register all ones" : ""));
      doubles.clear_calls();
      // Bit 8 (STR) is clear here, so the wait before the start returns at its first read.
      mem_write32(kBlock + kChcr, 0x00F000FF);
      mem_write32(kBlock + kMadr, untouched ? 0xFFFFFFFF : 0xAAAA);
      mem_write32(kBlock + kTadr, untouched ? 0xFFFFFFFF : 0xAAAA);
      mem_write32(kBlock + kQwc, 0x77);
      run(c.fn, {kBlock, 0x70001000, 0x12345});
      EXPECT_EQ(mem_read32(kBlock + kChcr), c.chcr);
      // Chain starts store 0 over the old 0x77, since their counts come from the tags. 0x12345
      // shows that a given count is stored without being cut to 16 bits.
      EXPECT_EQ(mem_read32(kBlock + kQwc), c.counted ? 0x12345u : 0u);
      for (uint32_t reg : {kMadr, kTadr}) {
        const uint32_t kept = untouched ? 0xFFFFFFFF : 0xAAAA;
        // Just the start's own address register changes, and not even that one if it read all
        // ones; the other keeps its old value.
        EXPECT_EQ(mem_read32(kBlock + reg), reg == c.address_reg && !untouched ? 0x80001000u : kept);
      }
      EXPECT_EQ(doubles.names(), c.address_reg != 0 ? (Names{"CheckAddress", "WaitDma"}) : (Names{"WaitDma"}));
      // CheckAddress takes its argument in a0 too, so the channel has to be put back there before
      // the wait.
      EXPECT_EQ(doubles.calls().back().a[0], kBlock);
    }
  }
}

TEST_F(DmaLibrary, SendNFromTheScratchpadReachesTheGs) {
  // The real GIF channel is used here: writing its CHCR runs the transfer at once, so the output
  // must be in place before the send.
  gif_set_output(&kRecorder);
  put_gif_packet(0x70000200);
  run(game::sceDmaSendN, {0x1000A000, 0x70000200, 3});
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x3F, 0xAAAA}, {0x45, 0xBBBB}}));
  EXPECT_EQ(mem_read32(kD2Chcr) & kChcrStr, 0u);
}

TEST_F(DmaLibrary, ChannelsThatNeverFinishArePausedAfterThePollLimit) {
  doubles.stub("scePrintf");
  // An idle channel: no message.
  mem_write32(kBlock + kChcr, 0x101 & ~0x100u);
  run(game::WaitDma, {kBlock});
  EXPECT_TRUE(doubles.calls().empty());
  // STR that stays set: after 0x1000000 busy reads the message and the pause end the wait.
  mem_write32(kBlock + kChcr, 0x145);
  // The pause is not stubbed, so it runs for real and leaves no name in the list; its effect shows
  // in CHCR, where 0x145 becomes 0x45.
  run(game::WaitDma, {kBlock});
  EXPECT_EQ(doubles.names(), (Names{"scePrintf"}));
  EXPECT_EQ(doubles.calls()[0].a[0], kDmaTimeoutMessage);
  EXPECT_EQ(mem_read32(kBlock + kChcr), 0x45u);
  // A "channel" whose busy bit no write clears: one message and one pause, then the wait ends.
  doubles.clear_calls();
  // The status register stands in for CHCR. The pause writes the value back with bit 8 as 0, and a
  // 0 written to a status bit does not clear it, so the wait must leave by its own check after the
  // pause.
  ee_register(kDStat) = 0x100;
  run(game::sceDmaSync, {kDStat, 0, 0});
  EXPECT_EQ(doubles.names(), (Names{"scePrintf"}));
  EXPECT_EQ(ee_register(kDStat) & 0x100, 0x100u);
}

TEST_F(DmaLibrary, AWaitTakesItsPollsFromTheShareAndASpentShareEndsItAsTheLimitDoes) {
  doubles.stub("scePrintf");
  // Forwarded, not replaced: the pause has to be recorded and still clear STR for the last check
  // of each case.
  doubles.stub("sceDmaPause", [](Ctx* c, test::RecordedCall&) { game::sceDmaPause(c); });
  struct Case {
    uint32_t chcr;
    uint64_t share;
    bool times_out;
  } cases[] = {
      {0x045, 1'000, false},          // idle: no poll, nothing taken
      {0x145, 1'000, true},           // busy: 40 polls, then the message and the pause
      {0x145, kWorkShareUnits, true}, // busy to the poll limit: 0x1000000 polls paid, the share holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.chcr << " " << std::dec << c.share);
    doubles.clear_calls();
    mem_write32(kBlock + kChcr, c.chcr);
    // A poll costs 25 units, so 1,000 units pay for 40 polls and the 41st is refused.
    work_share_open(c.share);
    run(game::WaitDma, {kBlock});
    // Both figures are read before the share is opened again, which would replace them.
    const bool spent = work_share_spent();
    const uint64_t left = work_share_left();
    work_share_open();
    EXPECT_EQ(spent, c.times_out && c.share < kWorkShareUnits);
    if (!c.times_out) EXPECT_EQ(left, c.share);
    // The poll that finds the limit passed takes nothing, because the limit is tested before the
    // share is asked; exactly 0x1000000 polls are paid.
    if (c.times_out && !spent) EXPECT_EQ(c.share - left, uint64_t{0x1000000} * 25);
    EXPECT_EQ(doubles.names(), c.times_out ? (Names{"scePrintf", "sceDmaPause"}) : Names{});
    EXPECT_EQ(mem_read32(kBlock + kChcr), 0x45u);
  }
}

// MADR sits in RAM and never moves, so each case is decided at the first comparison: already
// reached, or polled until the limit or the share runs out. A limit of 10 counts from 9 down to 0,
// ten paid polls, and gives up at -1.
TEST_F(DmaLibrary, WatchWaitsForMadrAndGivesUpAfterItsLimit) {
  doubles.stub("scePrintf");
  doubles.stub("sceDmaPause", [](Ctx* c, test::RecordedCall&) { game::sceDmaPause(c); });
  struct Case {
    uint32_t madr;
    uint64_t addr;
    uint32_t limit;
    bool times_out;
  } cases[] = {
      {0x2000, 0x2000, 10, false},           // reached
      {0x1000, 0x2000, 10, true},            // never reached
      {0x1000, 0x2000, 0, true},             // limit 0 stands for 0x1000000
      {0x80001000, 0x00100000, 10, false},   // MADR sign-extended is above
      {0x00001000, 0xFFFFFFFF80000000ull, 10, true},  // compared with the whole register
      {0x1000, 0x2000, 0x7FFFFFFF, true},    // a limit past the share's polls ends with the share
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.madr << " " << c.addr);
    doubles.clear_calls();
    // STR starts set so that a pause can be seen: CHCR ends at 0 after a time-out and stays 0x100
    // otherwise.
    mem_write32(kBlock + kChcr, 0x100);
    mem_write32(kBlock + kMadr, c.madr);
    // The address goes in as 64 bits because the comparison uses the whole register;
    // 0xFFFFFFFF80000000 would otherwise lose its upper half.
    main_ctx.set_r64(kA1, c.addr);
    main_ctx.set_a0(kBlock);
    main_ctx.set_a2(1);
    call_game(&main_ctx, game::sceDmaWatch);  // the query first
    // The query answers 1 while MADR is still below the address, which with a fixed MADR is the
    // same as timing out later.
    EXPECT_EQ(main_ctx.v0(), c.times_out ? 1u : 0u);
    main_ctx.set_r64(kA1, c.addr);
    main_ctx.set_a0(kBlock);
    main_ctx.set_a2(0);
    // The limit arrives in a3, since a2 holds the mode; sceDmaWatch moves it to a2 for WatchDma.
    main_ctx.set_a3(c.limit);
    // 1,000,000 units allow 40,000 polls, far fewer than the limit, so the share ends this watch.
    if (c.limit == 0x7FFFFFFF) work_share_open(1'000'000);
    call_game(&main_ctx, game::sceDmaWatch);
    EXPECT_EQ(work_share_spent(), c.limit == 0x7FFFFFFF);
    work_share_open();
    // The waiting form returns 0 whether the address was reached or the watch gave up, so v0
    // cannot tell a caller which happened.
    EXPECT_EQ(main_ctx.v0(), 0u);
    EXPECT_EQ(doubles.names(), c.times_out ? (Names{"scePrintf", "sceDmaPause"}) : Names{});
    EXPECT_EQ(mem_read32(kBlock + kChcr), c.times_out ? 0u : 0x100u);
  }
}

TEST_F(DmaLibrary, SyncQueryReadsStr) {
  mem_write32(kBlock + kChcr, 0x1FF);
  EXPECT_EQ(run(game::sceDmaSync, {kBlock, 1, 0}), 1u);
  // 0xEFF has the neighbours of bit 8 set but not bit 8 itself, which proves that the query masks
  // the single bit.
  mem_write32(kBlock + kChcr, 0xEFF);
  EXPECT_EQ(run(game::sceDmaSync, {kBlock, 1, 0}), 0u);
  EXPECT_EQ(run(game::sceDmaSync, {kBlock, 0, 0}), 0u);
}

TEST_F(DmaLibrary, PauseClearsStrInsideACriticalSectionAndRestartWritesTheValueBack) {
  doubles.stub("DIntr", [](Ctx* c, test::RecordedCall&) { game::DIntr(c); });
  doubles.stub("EIntr", [](Ctx* c, test::RecordedCall&) { game::EIntr(c); });
  // Interrupts and suspension must both come back as they were found: EIntr is called only if
  // DIntr reported them enabled, and the enable value read at the start is written back even when
  // the channels were already suspended.
  for (uint32_t suspended : {0u, kSuspendAll}) {
    for (bool eie : {true, false}) {
      SCOPED_TRACE(testing::Message() << "suspended " << suspended << " eie " << eie);
      doubles.clear_calls();
      ee_register(kDEnableR) = suspended;
      cop0_write(&main_ctx, kCop0Status, eie ? kStatusEIE : 0);
      mem_write32(kBlock + kChcr, 0x185);
      EXPECT_EQ(run(game::sceDmaPause, {kBlock}), 0x185u);
      EXPECT_EQ(mem_read32(kBlock + kChcr), 0x85u);
      EXPECT_EQ(doubles.names(), eie ? (Names{"DIntr", "EIntr"}) : (Names{"DIntr"}));
      EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), eie ? kStatusEIE : 0u);
      EXPECT_EQ(ee_register(kDEnableR), suspended);
    }
  }
  EXPECT_EQ(run(game::sceDmaRestart, {kBlock, 0x185}), 0u);  // the paused value's STR was clear
  EXPECT_EQ(mem_read32(kBlock + kChcr), 0x185u);
  // The result describes the value replaced (0x185, STR set), not the 0x85 being written.
  EXPECT_EQ(run(game::sceDmaRestart, {kBlock, 0x85}), 1u);
}

TEST_F(DmaLibrary, RestartingAPausedGifTransferSendsIt) {
  gif_set_output(&kRecorder);
  put_gif_packet(0x00320000);
  // Set through ee_register, the registers take their values without starting anything; the empty
  // list after the pause depends on that.
  ee_register(kD2Chcr + kMadr) = 0x00320000;
  ee_register(kD2Chcr + kQwc) = 3;
  ee_register(kD2Chcr) = 0x101;  // running, as the pause finds it
  doubles.stub("DIntr").stub("EIntr");
  const uint32_t paused = run(game::sceDmaPause, {kD2Chcr});
  EXPECT_EQ(paused, 0x101u);
  EXPECT_TRUE(g_writes.empty());
  // The value the pause returned still has STR set, so writing it back starts the transfer. The
  // result is 0 because the pause had cleared STR in the register.
  EXPECT_EQ(run(game::sceDmaRestart, {kD2Chcr, paused}), 0u);
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x3F, 0xAAAA}, {0x45, 0xBBBB}}));
}

// An all-zero environment takes 0x7F2 to 0x700: the stall, drain and MFIFO fields and the release
// bit go, while bits 8 to 10 stay because a release cycle of 0 leaves them alone. Mode 1 then sets
// bit 0; mode 0 keeps whatever it was, hence 0x701 from 0x7F3.
TEST_F(DmaLibrary, ResetClearsTheMarkedChannelsTheStatusAndTheEnvironment) {
  struct Case {
    uint32_t mode, ctrl_before, result, ctrl_after;
  } cases[] = {{1, 0x7F2, 0, 0x701}, {1, 0x7F3, 1, 0x701}, {0, 0x7F3, 1, 0x701}, {0, 0x7F2, 0, 0x700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ctrl " << std::hex << c.ctrl_before);
    for (uint32_t i = 0; i < 10; ++i) mem_write32(kDmaResetFlags + 4 * i, i == 1 || i == 9 ? 1 : 0);
    for (uint32_t b : {0x10008000u, 0x10009000u, 0x1000D400u})
      for (uint32_t reg : {kChcr, kMadr, kQwc, kTadr, kAsr0, kAsr1, kSadr}) ee_register(b + reg) = 0x40 + reg;
    ee_register(kDCtrl) = c.ctrl_before;
    // Writing 0xFF1F clears the low status bits it names, leaving 0x00E0. The value read back,
    // masked to 0x031F0000, is then written to flip those mask bits off: 0x03FF becomes 0x00E0. A
    // second write with the same mask bits would turn them on again.
    ee_register(kDStat) = 0x03FF03FF;
    for (uint32_t r : {kDPcr, kDSqwc, kDRbor, kDRbsr}) ee_register(r) = 0x5555;
    // Filled with a non-zero byte, so zeros afterwards can only come from an accepted environment
    // being copied.
    for (uint32_t k = 0; k < dma_env::kSize; ++k) mem_write8(kDmaEnvCopy + k, 0xEE);
    doubles.clear_calls();
    doubles.stub("memclr", [](Ctx* ctx, test::RecordedCall& call) {
      // Notes the stack pointer during the call, which is compared below with the address being
      // cleared: the environment lies at the bottom of the reset's own frame.
      call.extra.push_back(ctx->sp());
      game::memclr(ctx);
    });
    doubles.stub("sceDmaPutEnv", [](Ctx* ctx, test::RecordedCall&) { game::sceDmaPutEnv(ctx); });
    const uint32_t sp = main_ctx.sp();
    EXPECT_EQ(run(game::sceDmaReset, {c.mode}), c.result);
    EXPECT_EQ(main_ctx.sp(), sp);
    EXPECT_EQ(ee_register(kDCtrl), c.ctrl_after);
    for (uint32_t b : {0x10009000u, 0x1000D400u}) {
      for (uint32_t reg : {kChcr, kMadr, kTadr, kAsr0, kAsr1, kSadr}) EXPECT_EQ(ee_register(b + reg), 0u);
      // QWC is not among the registers the reset clears, so it keeps its old count even on a
      // marked channel.
      EXPECT_EQ(ee_register(b + kQwc), 0x40u + kQwc);
    }
    EXPECT_EQ(ee_register(0x10008000), 0x40u);  // not marked
    // Status bits of channels 5-7 stay; the mask bits written back toggle off, those of 5-7 stay.
    EXPECT_EQ(ee_register(kDStat), 0x00E000E0u);
    for (uint32_t r : {kDPcr, kDSqwc, kDRbor, kDRbsr}) EXPECT_EQ(ee_register(r), 0u);
    for (uint32_t k = 0; k < dma_env::kSize; ++k) EXPECT_EQ(mem_read8(kDmaEnvCopy + k), 0u);
    EXPECT_EQ(doubles.names(), (Names{"memclr", "sceDmaPutEnv"}));
    EXPECT_EQ(doubles.calls()[0].a[0], doubles.calls()[0].extra[0]);  // the bottom of its frame
    EXPECT_EQ(doubles.calls()[0].a[1], 20u);
    EXPECT_EQ(doubles.calls()[1].a[0], doubles.calls()[0].a[0]);
  }
}

// The four arguments are the fields that get range-checked. The rest is fixed, little-endian:
// 0x03FF channel enable, 0x1234 priority control, 0x0010 SQWC, 0x0020 TQWC, then ring base
// 0x00400000 and ring mask 0x0000FFF0. Writing bytes lets the environment start at an odd address.
void put_env(GuestAddr env, uint8_t ss, uint8_t sd, uint8_t mf, uint8_t rc) {
  const uint8_t bytes[20] = {ss, sd, mf, rc, 0xFF, 0x03, 0x34, 0x12, 0x10, 0x00, 0x20, 0x00,
                             0x00, 0x00, 0x40, 0x00, 0xF0, 0xFF, 0x00, 0x00};
  for (uint32_t k = 0; k < 20; ++k) mem_write8(env + k, bytes[k]);
}

TEST_F(DmaLibrary, PutEnvChecksThenWritesTheControllerAndKeepsACopy) {
  // First case traced: 0x401 gains 1 << 4, 2 << 6 and 2 << 2 to make 0x499, then the release bit
  // for 0x49B, then (3 - 1) << 8 for 0x69B. The results 0xFFFFFFFF down to 0xFFFFFFFC are -1 to
  // -4.
  struct Case {
    uint8_t ss, sd, mf, rc;
    uint32_t ctrl_before, result, ctrl_after;
  } cases[] = {
      // SIF0 stall source (code 1), GIF drain (2), VIF1 MFIFO (2), release cycle 3: RCYC 2, bit 10 kept.
      {5, 2, 1, 3, 0x401, 0, 0x69B},
      {5, 2, 1, 1, 0x3F1, 0, 0x09B},  // cycle 1: RCYC 0
      {8, 1, 2, 0, 0x302, 0, 0x36C},  // release off: RELE cleared, RCYC left
      {10, 0, 0, 0, 0x401, 0xFFFFFFFF, 0x401},
      {0, 10, 0, 0, 0x401, 0xFFFFFFFE, 0x401},
      {0, 0, 200, 0, 0x401, 0xFFFFFFFD, 0x401},
      {0, 0, 0, 7, 0x401, 0xFFFFFFFC, 0x401},
      {255, 255, 255, 255, 0x401, 0xFFFFFFFF, 0x401},  // the first bad field decides
  };
  for (const Case& c : cases) {
    for (GuestAddr env : {kEnv, kEnv + 0x103}) {  // any alignment
      SCOPED_TRACE(testing::Message() << int(c.ss) << " " << int(c.sd) << " " << int(c.mf) << " " << int(c.rc)
                                      << " at " << std::hex << env);
      put_env(env, c.ss, c.sd, c.mf, c.rc);
      ee_register(kDCtrl) = c.ctrl_before;
      for (uint32_t r : {kDPcr, kDSqwc, kDRbor, kDRbsr}) ee_register(r) = 0x5555;
      for (uint32_t k = 0; k < 20; ++k) mem_write8(kDmaEnvCopy + k, 0xEE);
      EXPECT_EQ(run(game::sceDmaPutEnv, {env}), c.result);
      EXPECT_EQ(ee_register(kDCtrl), c.ctrl_after);
      // A refused environment must leave no trace, neither in the registers nor in the copy
      // sceDmaGetEnv hands out.
      if (c.result != 0) {
        for (uint32_t r : {kDPcr, kDSqwc, kDRbor, kDRbsr}) EXPECT_EQ(ee_register(r), 0x5555u);
        EXPECT_EQ(mem_read8(kDmaEnvCopy), 0xEEu);
        continue;
      }
      EXPECT_EQ(ee_register(kDPcr), 0x03FF1234u);
      EXPECT_EQ(ee_register(kDSqwc), 0x00200010u);
      EXPECT_EQ(ee_register(kDRbor), 0x00400000u);
      EXPECT_EQ(ee_register(kDRbsr), 0x0000FFF0u);
      for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(mem_read8(kDmaEnvCopy + k), mem_read8(env + k));
      // GetEnv hands the copy back, to any alignment.
      for (uint32_t k = 0; k < 20; ++k) mem_write8(0x00330001 + k, 0);
      main_ctx.set_r64(kA0, 0x00330001);
      call_game(&main_ctx, game::sceDmaGetEnv);
      EXPECT_EQ(main_ctx.r64(kV0), 0x00330001u);
      for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(mem_read8(0x00330001 + k), mem_read8(env + k));
    }
  }
}

TEST_F(DmaLibrary, StallAddressSwapsTheRegister) {
  ee_register(kDStadr) = 0x1234;
  EXPECT_EQ(run(game::sceDmaPutStallAddr, {0x00500000}), 0x1234u);
  EXPECT_EQ(ee_register(kDStadr), 0x00500000u);
}

TEST_F(DmaLibrary, MemclrClearsExactlyItsBytesAndStaysInGuestMemory) {
  for (uint32_t k = 0; k < 16; ++k) mem_write8(kBlock + k, 0xAB);
  // A count of 0 never enters the loop, so the byte at the address itself stays.
  run(game::memclr, {kBlock + 3, 0});
  EXPECT_EQ(mem_read8(kBlock + 3), 0xABu);
  run(game::memclr, {kBlock + 3, 5});
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(mem_read8(kBlock + k), k >= 3 && k < 8 ? 0u : 0xABu) << k;
  // Across the end of RAM and of the scratchpad: the bytes past them are unmapped.
  mem_write32(0x01FFFFFC, 0xFFFFFFFF);
  mem_write32(0x70003FFC, 0xFFFFFFFF);
  test::LogCapture log;
  // Two bytes fit before the end of RAM and go in one stretch; the other two are tried singly as
  // unmapped writes, each at its own cost in work units. Only the upper half of the last word is
  // cleared, hence 0x0000FFFF.
  run(game::memclr, {0x01FFFFFE, 4});
  run(game::memclr, {0x70003FFE, 4});
  EXPECT_EQ(mem_read32(0x01FFFFFC), 0x0000FFFFu);
  EXPECT_EQ(mem_read32(0x70003FFC), 0x0000FFFFu);
  // A whole segment's mirror at once.
  mem_write32(0x20100000, 0x12345678);
  // The range crosses 0x20100000 by 16 bytes. The room left in RAM is worked out without the top
  // four address bits, so the mirror is cleared as one stretch and the zero shows at 0x00100000.
  run(game::memclr, {0x200FFFF0, 0x20});
  EXPECT_EQ(mem_read32(0x00100000), 0u);
}

// The count is the caller's: the stretch takes its bytes from the work share before it is
// cleared, and one the share cannot give is left as it is.
TEST_F(DmaLibrary, MemclrOfMoreThanTheShareGivesLeavesTheMemoryAsItIs) {
  constexpr uint32_t kFrom = 0x00800000, kBytes = 0x100000;
  mem_write32(kFrom, 0xABABABAB);
  mem_write32(kFrom + kBytes - 4, 0xABABABAB);
  for (const bool enough : {false, true}) {
    work_share_reset_for_tests();
    // A unit pays for 4 bytes, so kBytes / 4 is exactly enough and kBytes / 8 covers half. The
    // stretch is paid for as a whole before clearing, so half a payment clears nothing, not the
    // first half.
    work_share_open(enough ? kBytes / 4 : kBytes / 8);
    run(game::memclr, {kFrom, kBytes});
    EXPECT_EQ(mem_read32(kFrom), enough ? 0u : 0xABABABABu);
    EXPECT_EQ(mem_read32(kFrom + kBytes - 4), enough ? 0u : 0xABABABABu);
  }
  // Leaves a fresh share behind, whatever this test has used up.
  work_share_reset_for_tests();
}

}  // namespace
}  // namespace gm3::game
