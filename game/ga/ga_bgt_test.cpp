#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/log_capture.h"
#include "tests/support/packet_builders.h"
#include "tests/support/hang_alarm.h"

namespace gm3::game {
namespace {

using test::gs_reg;
using test::GsEvent;

constexpr GuestAddr kRing = 0x01AD8000;
constexpr GuestAddr kGsInitPacket = 0x00300000, kDBuffer = 0x00300100, kDrawCtrl = 0x00300200, kFog = 0x00300300,
                    kSprite = 0x00300400;
constexpr GuestAddr kStack = 0x00400000;
constexpr uint32_t kRgba = 0x804020C0;

class GaBgtTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    main_ctx.set_sp(kStack);
    start_dma();
    ga_draw_fbuf_address = 0x38000;
    ga_zbuf_address = 0x70000;
  }
  void call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0) {
    main_ctx.set_a0(a0);
    main_ctx.set_a1(a1);
    call_game(&main_ctx, fn);
  }
  void start() { call(gaBGT_Start, kRing, 0x8000); }
  // A double-buffer packet of a 512 x 448 screen (frame base 0 here, patched when sent).
  void setup_dbuffer() {
    const uint32_t slots[7] = {0, 0, 511, 447, 0, 0, 0};
    for (uint32_t k = 0; k < 7; ++k) mem_write64(kStack + 8 * k, slots[k]);
    main_ctx.set_a0(kDBuffer);
    main_ctx.set_a1(0);
    main_ctx.set_a2(512);
    main_ctx.set_a3(0);             // PSMCT32
    main_ctx.set_r32(kT0, 0);
    main_ctx.set_r32(kT1, 0);
    main_ctx.set_r32(kT2, 0x31);     // PSMZ24
    main_ctx.set_r32(kT3, 1);        // no z writes
    call_game(&main_ctx, gaSetupDBufferData);
  }
  // Draw control: z test always passes; texa tells packets apart.
  void setup_drawctrl(uint32_t at, uint64_t texa) {
    for (uint32_t k = 0; k < 22; ++k) mem_write64(kStack + 8 * k, 0);
    mem_write64(kStack + 8 * (15 - 8), 1);  // ZTE
    mem_write64(kStack + 8 * (16 - 8), 1);  // ZTST always
    mem_write64(kStack + 8 * 21, texa);
    main_ctx.set_a0(at);
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) main_ctx.set_r32(r, 0);
    call_game(&main_ctx, gaSetupDrawCtrlData);
  }
  // A sprite from (8, 4) to (24, 12) in one colour: cnt tag, NOPs and DIRECT, then GIF data.
  void build_sprite() {
    test::GifPacket gif;
    gif.tag({.nloop = 1, .eop = true, .pre = true, .prim = 6, .flg = 0, .nreg = 3, .regs = test::gif_regs({1, 5, 5})});
    gif.qw((kRgba & 0xFF) | static_cast<uint64_t>((kRgba >> 8) & 0xFF) << 32,
           ((kRgba >> 16) & 0xFF) | static_cast<uint64_t>(kRgba >> 24) << 32);  // RGBAQ
    gif.qw(((2048 + 8) << 4) | static_cast<uint64_t>((2048 + 4) << 4) << 32, 0);    // XYZ2
    gif.qw(((2048 + 24) << 4) | static_cast<uint64_t>((2048 + 12) << 4) << 32, 0);  // XYZ2
    const uint32_t n = gif.qwc();
    test::put_dma_tag(kSprite, test::DmaTagId::kCnt, n + 1, 0, false, 0xEEEE0009, 0);
    test::put_words(kSprite + 16, {0, 0, 0, 0x50000000u + n});
    guest_write_bytes(kSprite + 32, gif.bytes().data(), gif.bytes().size());
  }
  void build_all() {
    call(gaSetupGSInitData, kGsInitPacket);
    setup_dbuffer();
    setup_drawctrl(kDrawCtrl, 0x1234);
    main_ctx.set_a0(kFog);
    main_ctx.set_a1(0x10);
    main_ctx.set_a2(0x20);
    main_ctx.set_a3(0x30);
    call_game(&main_ctx, gaSetupFogCtrlData);
    build_sprite();
  }
  void run_frame() {
    start();
    call(gaBGT_ExecGSInitData_VIF1, kGsInitPacket);
    call(gaBGT_ExecDBufferData_VIF1, kDBuffer);
    call(gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl);
    call(gaBGT_ExecFogCtrlData_VIF1, kFog);
    call(gaBGT_ExecDrawCommandData_VIF1, kSprite);
    call(gaBGT_End);
  }
};

TEST_F(GaBgtTest, OneFrameReachesTheGsInPacketOrderAndDrawsAtThePatchedBase) {
  build_all();
  std::vector<GsEvent> events;
  {
    test::GsRecorder recorder;
    run_frame();
    events = recorder.events;
  }
  const std::vector<GsEvent> want = {
      gs_reg(0x46, 1), gs_reg(0x1A, 0), gs_reg(0x22, 0), gs_reg(0x49, 0),
      gs_reg(0x4C, 0x70 + (8ull << 16)), gs_reg(0x4E, 0xE0 + (0x31ull << 24) + (1ull << 32)),
      gs_reg(0x40, (511ull << 16) + (447ull << 48)), gs_reg(0x18, 0x0000800000008000), gs_reg(0x45, 0),
      gs_reg(0x1B, 0), gs_reg(0x47, 0x30000), gs_reg(0x42, 0), gs_reg(0x4A, 0), gs_reg(0x14, 0), gs_reg(0x3B, 0x1234),
      gs_reg(0x3D, 0x302010),
  };
  ASSERT_GE(events.size(), want.size());
  EXPECT_EQ(std::vector<GsEvent>(events.begin(), events.begin() + want.size()), want);
  // Then the sprite: PRIM from the tag, RGBAQ, two XYZ2.
  ASSERT_EQ(events.size(), want.size() + 4);
  EXPECT_EQ(events[want.size()].reg, 0x00u);  // PRIM
  EXPECT_EQ(events[want.size() + 1].reg, 0x01u);
  EXPECT_EQ(events[want.size() + 3].reg, 0x05u);
  // Both ring channels stopped, the MFIFO off.
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);
  EXPECT_EQ(mem_read32(ga_reg::kD8Chcr) & ga_reg::kChcrStr, 0u);
  EXPECT_EQ((mem_read32(ga_reg::kDCtrl) >> 2) & 3, 0u);
  EXPECT_EQ(mem_read8(test::ga_symbols::kGaDmaEnv + 2), 0u);

  // Again on the GS itself: the sprite lands in the buffer at 0x38000 (block 0xE00), not at 0.
  run_frame();
  wait_rasteriser_idle();
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 10, 6) & 0xFFFFFF, kRgba & 0xFFFFFF);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 23, 11) & 0xFFFFFF, kRgba & 0xFFFFFF);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 24, 6), 0u);  // right edge excluded
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 8, 10, 6), 0u);
}

TEST_F(GaBgtTest, ThousandsOfPacketsWrapTheRingAndArriveWholeAndInOrder) {
  constexpr uint32_t kPackets = 3000;  // 432 KB through the 32 KB ring
  std::vector<uint32_t> buffers;
  test::GsRecorder recorder;
  start();
  buffers.push_back(mem_read32(kGaCurrentBuffer));
  for (uint32_t k = 0; k < kPackets; ++k) {
    setup_drawctrl(kDrawCtrl + 144 * (k & 1), 0x10000 + k);
    call(gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl + 144 * (k & 1));
    buffers.push_back(mem_read32(kGaCurrentBuffer));
    if (k == 1000) {
      // A packet already in the scratchpad goes where it lies and leaves the buffer word.
      mem_write64(kGaShortPacket, 0x10000001);
      test::put_words(kGaShortPacket + 16, {0, 0, 0, 0x07000000u | 0x4321});
      call(gaBGT_DmaSendN_fromSPR_VIF1, kGaShortPacket, 2);
      EXPECT_EQ(mem_read32(kGaCurrentBuffer), buffers.back());
      call_game(&main_ctx, gaGetMark_VIF1);
      EXPECT_EQ(main_ctx.v0(), 0x4321u);
    }
  }
  call(gaBGT_End);

  ASSERT_EQ(recorder.events.size(), 6 * kPackets);
  for (uint32_t k = 0; k < kPackets; ++k) {
    ASSERT_EQ(recorder.events[6 * k + 5], gs_reg(0x3B, 0x10000 + k)) << k;
    ASSERT_EQ(recorder.events[6 * k + 1], gs_reg(0x47, 0x30000)) << k;
  }
  for (size_t k = 0; k < buffers.size(); ++k) {
    EXPECT_EQ(buffers[k], k % 2 == 0 ? kGaPacketBufferA : kGaPacketBufferB) << k;
  }
  // The write position wrapped inside the ring: 3000 x 144 + 32 + 16 bytes from its base.
  EXPECT_EQ(mem_read32(ga_reg::kD8Madr), kRing + (3000u * 144 + 32 + 16) % 0x8000);
}

TEST_F(GaBgtTest, StartSetsBufferAAndTheRingPositions) {
  mem_write32(kGaCurrentBuffer, 0);
  start();
  EXPECT_EQ(mem_read32(kGaCurrentBuffer), kGaPacketBufferA);
  EXPECT_EQ(mem_read32(test::ga_symbols::kGaDmaEnv + 12), kRing);
  EXPECT_EQ(mem_read32(test::ga_symbols::kGaDmaEnv + 16), 0x7FF0u);
  EXPECT_EQ(mem_read8(test::ga_symbols::kGaDmaEnv + 2), 1u);
  EXPECT_EQ(mem_read32(ga_reg::kD8Madr), kRing);
  EXPECT_EQ(mem_read32(ga_reg::kD1Tadr), kRing);
  EXPECT_EQ(mem_read32(ga_reg::kD8Chcr) & 0x10Du, 0u);
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & 0x10Du, 0x105u);  // waiting on the empty ring
  EXPECT_EQ(mem_read32(ga_reg::kDRbsr), 0x7FF0u);
  EXPECT_EQ(mem_read32(ga_reg::kDRbor), kRing);
  EXPECT_EQ((mem_read32(ga_reg::kDCtrl) >> 2) & 3, 2u);
  EXPECT_EQ(mem_read32(ga_reg::kDCtrl) & 0x702u, 0x2u);  // RELE on, RCYC 0
  call_game(&main_ctx, gaBGT_Status);
  EXPECT_EQ(main_ctx.v0(), 0u);
  call(gaBGT_End);
}

TEST_F(GaBgtTest, DoubleBufferPatchReplacesOnlyTheLow16BitsOfFrameAndZ) {
  mem_write64(kDBuffer + 48, 0xFFFFFFFFFFFFFFFFull);
  mem_write64(kDBuffer + 64, 0x123456789ABCDEF0ull);
  ga_draw_fbuf_address = 0x38000;
  ga_zbuf_address = 0x70000;
  test::GameDoubles sends;
  sends.stub("gaBGT_DmaSendN_fromSPR_VIF1", 0);
  call(gaBGT_ExecDBufferData_VIF1, kDBuffer);
  EXPECT_EQ(mem_read64(kDBuffer + 48), 0xFFFFFFFFFFFF0070ull);
  EXPECT_EQ(mem_read64(kDBuffer + 64), 0x123456789ABC00E0ull);
  ASSERT_EQ(sends.calls().size(), 1u);
  EXPECT_EQ(sends.calls()[0].a[0], kDBuffer);
  EXPECT_EQ(sends.calls()[0].a[1], 8u);
}

TEST_F(GaBgtTest, QueueRoutinesSendTheirCounts) {
  test::GameDoubles sends;
  sends.stub("gaBGT_DmaSendN_fromSPR_VIF1", 0);
  mem_write64(kSprite, 0xFFFF10000004ull);  // QWC 4 (the upper bits are not the count)
  const struct {
    GuestFn fn;
    uint32_t qwc;
  } cases[] = {{gaBGT_ExecGSInitData_VIF1, 7}, {gaBGT_ExecDrawCtrlData_VIF1, 9}, {gaBGT_ExecFogCtrlData_VIF1, 4},
               {gaBGT_ExecTBufferData_VIF1, 8}, {qelBGT_ExecTBufferData_VIF1, 8},
               {gaBGT_ExecDrawCommandData_VIF1, 5}};
  for (const auto& c : cases) {
    sends.clear_calls();
    call(c.fn, kSprite);
    ASSERT_EQ(sends.calls().size(), 1u);
    EXPECT_EQ(sends.calls()[0].a[0], kSprite);
    EXPECT_EQ(sends.calls()[0].a[1], c.qwc);
  }
}

TEST_F(GaBgtTest, MarkPacketCarriesTheLow16Bits) {
  start();
  call(gaBGT_PutMark_VIF1, 0x12345);
  EXPECT_EQ(mem_read64(kGaShortPacket), 0x10000001ull);
  EXPECT_EQ(mem_read64(kGaShortPacket + 8), 0xEEEE0000ull);
  EXPECT_EQ(mem_read32(kGaShortPacket + 28), 0x07002345u);
  call_game(&main_ctx, gaGetMark_VIF1);
  EXPECT_EQ(main_ctx.v0(), 0x2345u);
  call(gaBGT_End);
  call(gaPutMark_VIF1, 0x77);
  call_game(&main_ctx, gaGetMark_VIF1);
  EXPECT_EQ(main_ctx.v0(), 0x77u);
}

TEST_F(GaBgtTest, HugeDrawCommandsAndGarbageStayInsideGuestMemory) {
  // A draw command whose tag claims 0xFFFF quadwords: copied through the helpers (past the
  // scratchpad's end nothing is written), the ring takes what the DMA count register holds.
  start();
  test::put_dma_tag(kSprite, test::DmaTagId::kCnt, 0xFFFF);
  call(gaBGT_ExecDrawCommandData_VIF1, kSprite);
  // Garbage in the ring: a packet of random tags.
  for (uint32_t k = 0; k < 64; ++k) mem_write32(kSprite + 4 * k, 0x9E3779B9u * (k + 1));
  call(gaBGT_DmaSendN_fromSPR_VIF1, kSprite, 16);
  // A chain stuck on garbage never drains (gaBGT_End would wait for it): close the ring.
  call_game(&main_ctx, gaDmaClose_MFIFO_VIF1);
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);
}

// The copy of a packet into the current buffer takes its quadwords' units, wherever the packet
// lies (in RAM, or in the hardware's register map, read a word at a time): a share one unit
// short leaves the buffer untouched and the current buffer as it was; a whole one copies it.
TEST_F(GaBgtTest, APacketsCopyTakesItsQuadwordsFromTheShare) {
  constexpr GuestAddr kBuffer = 0x00500000;
  struct Case {
    const char* name;
    GuestAddr packet;
    uint32_t qwc;
  };
  for (const Case& c : {Case{"from RAM", kSprite, 4000}, Case{"from the register map", 0x10000000, 64}}) {
    if (c.packet == kSprite)
      for (uint32_t k = 0; k < 4 * c.qwc; ++k) mem_write32(kSprite + 4 * k, 0x9E3779B9u * (k + 1));
    for (const bool whole : {false, true}) {
      for (uint32_t k = 0; k < 4 * c.qwc; ++k) mem_write32(kBuffer + 4 * k, 0xCCCCCCCCu);
      mem_write32(kGaCurrentBuffer, kBuffer);
      mem_write32(ga_reg::kD8Madr, 0);  // no ring: nothing is sent after the copy
      work_share_open(c.qwc * kGaCopyQwordUnits - (whole ? 0 : 1));
      call(gaBGT_DmaSendN_fromSPR_VIF1, c.packet, c.qwc);
      EXPECT_EQ(work_share_spent(), !whole) << c.name;
      EXPECT_EQ(mem_read32(kGaCurrentBuffer), whole ? kGaPacketBufferA : kBuffer) << c.name;
      if (c.packet == kSprite) {
        for (uint32_t k = 0; k < 4 * c.qwc; ++k)
          ASSERT_EQ(mem_read32(kBuffer + 4 * k), whole ? 0x9E3779B9u * (k + 1) : 0xCCCCCCCCu) << c.name << " " << k;
      } else if (!whole) {
        for (uint32_t k = 0; k < 4 * c.qwc; ++k) ASSERT_EQ(mem_read32(kBuffer + 4 * k), 0xCCCCCCCCu) << c.name << " " << k;
      }
    }
  }
  work_share_open();
}

// Draw-control packets whose DMA tags end VIF1's walk of the ring early leave the ring holding
// what follows: on the console the frame's end would wait for it for ever. The wait ends, the
// ring is left drained as a finished frame leaves it, it is said once, and the next frame's
// valid packets run as before.
TEST_F(GaBgtTest, PacketsWhoseTagsEndTheRingsWalkEarlyEndTheFrameOnceSaid) {
  test::HangAlarm alarm(60);
  work_share_open(10'000'000);
  const struct {
    const char* name;
    void (*build)(GuestAddr at);
  } cases[] = {
      {"nine zero quadwords", [](GuestAddr at) { for (uint32_t k = 0; k < 9 * 16; k += 8) mem_write64(at + k, 0); }},
      {"a ref, then zeros",
       [](GuestAddr at) {
         for (uint32_t k = 0; k < 9 * 16; k += 8) mem_write64(at + k, 0);
         test::put_dma_tag(at, test::DmaTagId::kRef, 2, 0x00310000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build_all();
    test::LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
      c.build(kDrawCtrl + 0x1000);
      start();
      call(gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl + 0x1000);
      call(gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl);  // after the stop: not read
      // The status stays busy: the frame's end would never return.
      call_game(&main_ctx, gaBGT_Status);
      EXPECT_EQ(main_ctx.v0(), 1u);
      call(gaBGT_Sync);
      EXPECT_EQ(mem_read32(ga_reg::kD1Tadr), mem_read32(ga_reg::kD8Madr));  // drained
      call_game(&main_ctx, gaBGT_Status);
      EXPECT_EQ(main_ctx.v0(), 0u);
      call(gaBGT_End);
      EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);
      EXPECT_EQ(mem_read32(ga_reg::kD8Chcr) & ga_reg::kChcrStr, 0u);
      EXPECT_EQ((mem_read32(ga_reg::kDCtrl) >> 2) & 3, 0u);
    }
    EXPECT_LE(log.count("gaBGT_Sync:"), 1);
    EXPECT_FALSE(work_share_spent());
    // The next frame of valid packets reaches the GS whole, as before.
    test::GsRecorder recorder;
    run_frame();
    EXPECT_EQ(recorder.events.size(), 16u + 4u);
  }
  EXPECT_FALSE(work_share_spent());
}

// A ring whose drain has stopped has no room for a later packet, and nothing can make room: the
// send drops what the ring held unread (said once) and goes on, rather than waiting for ever.
TEST_F(GaBgtTest, ASendToAStoppedRingWithNoRoomGoesOn) {
  test::HangAlarm alarm(60);
  work_share_open(10'000'000);
  build_all();
  // A cnt tag that asks for more than the ring holds: VIF1 waits for data that can never fit.
  test::put_dma_tag(kSprite + 0x1000, test::DmaTagId::kCnt, 0x1000);
  test::test_clock().step = 10;  // vertical blanks come while it polls
  test::LogCapture log;
  start();
  call(gaBGT_DmaSendN_fromSPR_VIF1, kSprite + 0x1000, 200);
  for (int k = 0; k < 40; ++k) call(gaBGT_DmaSendN_fromSPR_VIF1, kSprite + 0x1000, 200);
  call(gaBGT_End);
  EXPECT_LE(log.count("gaBGT_DmaSendN_fromSPR_VIF1:"), 1);
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);
  EXPECT_FALSE(work_share_spent());  // each stalled wait gave the handlers a vertical blank, then ended
  test::GsRecorder recorder;
  run_frame();
  EXPECT_EQ(recorder.events.size(), 16u + 4u);
}

constexpr uint32_t kHandler = 0x00100300;
// A vertical blank handler that sends the sprite's GIF data by a normal GIF transfer, as the
// movie's handler sends each picture.
void send_sprite_from_handler(Ctx*) {
  mem_write32(0x1000A010, kSprite + 32);  // D2_MADR
  mem_write32(0x1000A020, 4);             // D2_QWC: the GIF tag, RGBAQ and two XYZ2
  mem_write32(0x1000A000, 0x101);         // from memory, normal, start
}

// The work an interrupt handler gives the hardware is paid by the share of the thread it
// interrupted: with the frame's share spent, neither the frame's transfer nor the handler's is
// drawn at a blank that passes while the frame works. Blanks the guest waits for open shares (a
// movie's frame waits through blanks, its handler sending each picture), and the handler's
// sprite is drawn.
TEST_F(GaBgtTest, AnInterruptHandlersTransfersTakeFromTheShareItInterruptsAndAWaitedBlankGivesOne) {
  test::HangAlarm alarm(60);
  build_all();
  run_frame();  // the frame and depth buffers as the packets set them
  const uint32_t gif_qwc = static_cast<uint32_t>(mem_read16(kSprite)) - 1;
  ASSERT_EQ(gif_qwc, 4u);
  const auto clear = [] { for (uint32_t x = 8; x < 24; ++x) gs_write_pixel(kPsmCt32, 0xE00, 8, x, 6, 0); };
  const auto drawn = [] {
    wait_rasteriser_idle();
    return (gs_read_pixel(kPsmCt32, 0xE00, 8, 10, 6) & 0xFFFFFF) == (kRgba & 0xFFFFFF);
  };
  // From the frame, with its share spent: not drawn.
  clear();
  work_share_open(0);
  work_take(1, "a test");
  mem_write32(0x1000A010, kSprite + 32);
  mem_write32(0x1000A020, gif_qwc);
  mem_write32(0x1000A000, 0x101);
  EXPECT_FALSE(drawn());
  std::vector<GuestFunction> rows(guest_function_table().begin(), guest_function_table().end());
  rows.push_back({kHandler, &send_sprite_from_handler, "send_sprite_from_handler"});
  install(rows);
  test::guest_syscall(&main_ctx, 16, 2, kHandler, 0, 0);  // AddIntcHandler(vblank start)
  test::guest_syscall(&main_ctx, 20, 2);                  // EnableIntc
  test::test_clock().step = 1000;
  const auto next_blank = [](bool waited) {
    const uint64_t frame = vsync_frame();
    while (vsync_frame() == frame) waited ? kernel_detail::vsync_tick_waited() : vsync_tick();
  };
  // A blank that passes while the frame works: the handler's transfer is not drawn either.
  next_blank(false);
  EXPECT_FALSE(drawn());
  EXPECT_TRUE(work_share_spent());
  // A blank waited for: drawn at the latest at the second (the first after a frame of the game
  // loop opened its share renews the other threads' share only).
  bool drawn_after_wait = false;
  for (int blank = 0; blank < 2 && !drawn_after_wait; ++blank) {
    next_blank(true);
    drawn_after_wait = drawn();
  }
  EXPECT_TRUE(drawn_after_wait);
  EXPECT_FALSE(work_share_spent());
}

}  // namespace
}  // namespace gm3::game
