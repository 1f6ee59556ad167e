// The SIF command layer: sending packets, the receive handler's dispatch, the handler tables
// and the software registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

// Drives the SIF command functions through guest registers and memory, with the DMA, cache and
// interrupt calls replaced by recording doubles. The fixture writes table addresses, bounds and
// buffers into the SifCmdData block that the functions read. Send tests examine the packet header
// and the transfer list seen by the DMA double; receive tests place a packet in the EE buffer, run
// the interrupt handler and look at what the registered guest handler recorded. The addresses here
// are spaced so that the regions the tests write do not overlap.
constexpr uint32_t kPacket = 0x00200000, kExtra = 0x00201000;
// Appears only as a transfer destination; with the DMA call stubbed, nothing is copied there.
constexpr uint32_t kIopReceive = 0x000F0000;
constexpr uint32_t kSysTable = 0x00202000, kUserTable = 0x00203000;
constexpr uint32_t kEeReceive = 0x00204000;
// Guest address under which the host function `handler` is installed, so a table entry can hold it
// like any guest function pointer.
constexpr uint32_t kHandler = 0x00180000;

// Fields stand in the order of a descriptor's four words at +0, +4, +8 and +12; the defaulted
// comparison lets whole lists be compared at once.
struct Transfer {
  uint32_t src, dest, size, attr;
  bool operator==(const Transfer&) const = default;
};

struct Handled {
  uint32_t a0, a1;
  std::vector<uint8_t> copy;
};
// Global because a guest function is a plain function pointer and cannot carry test state. It
// outlives a test, so SetUp and the dispatch loop clear it.
std::vector<Handled> g_handled;
void handler(Ctx* ctx) {
  Handled h{ctx->a0(), ctx->a1(), {}};
  // Reads the bytes now, since a0 points into the interrupt handler's stack frame, which is gone
  // after it returns. 128 bytes reach 16 past the 112-byte copy, so the oversized-packet test can
  // see what lies behind it.
  for (uint32_t k = 0; k < 128; ++k) h.copy.push_back(mem_read8(ctx->a0() + k));
  g_handled.push_back(h);
}

class SifCmd : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    // Follows the base SetUp and makes kHandler callable; without it a dispatched entry would not
    // lead to `handler`.
    install_with_locals({{kHandler, &handler, "handler"}});
    g_handled.clear();
    mem_write32(kSifCmdData + sif_cmd_data::kEeReceiveBuffer, kEeReceive);
    mem_write32(kSifCmdData + sif_cmd_data::kIopReceiveBuffer, kIopReceive);
    mem_write32(kSifCmdData + sif_cmd_data::kSysTable, kSysTable);
    // The two bounds differ, 32 system and 16 user entries, so an id between them, such as 20,
    // shows which bound was applied.
    mem_write32(kSifCmdData + sif_cmd_data::kSysCount, 32);
    mem_write32(kSifCmdData + sif_cmd_data::kUserTable, kUserTable);
    mem_write32(kSifCmdData + sif_cmd_data::kUserCount, 16);
  }
  // Stubs the DMA and cache calls; the DMA double keeps the transfer list it was given.
  void stub_dma(test::GameDoubles& d, uint32_t result = 7) {
    // `result` is captured by value because the double runs after stub_dma has returned. The list
    // itself must be read during the call, as it sits in _sceSifSendCmd's frame.
    auto keep = [this, result](Ctx* c, test::RecordedCall&) {
      transfers_.clear();
      for (uint32_t k = 0; k < c->a1(); ++k) {
        const uint32_t at = c->a0() + 16 * k;
        transfers_.push_back({mem_read32(at), mem_read32(at + 4), mem_read32(at + 8), mem_read32(at + 12)});
      }
      c->set_v0(result);
    };
    d.stub("sceSifSetDma", keep).stub("isceSifSetDma", keep).stub("sceSifWriteBackDCache");
  }
  // Fills the registers for sceSifSendCmd and isceSifSendCmd, which take no mode. _sceSifSendCmd
  // expects the mode in a1 and everything after it one register later, so it cannot be called
  // through this helper.
  uint32_t send(GuestFn fn, uint32_t id, uint32_t size, uint32_t extra_src = 0, uint32_t extra_dest = 0,
                uint32_t extra_size = 0) {
    main_ctx.set_a0(id);
    main_ctx.set_a1(kPacket);
    main_ctx.set_a2(size);
    main_ctx.set_a3(extra_src);
    main_ctx.set_r32(kT0, extra_dest);
    main_ctx.set_r32(kT1, extra_size);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }
  std::vector<Transfer> transfers_;
};

TEST_F(SifCmd, PacketSizesOutside16To112SendNothing) {
  struct Case {
    uint32_t size;
    uint32_t result;
  };
  // One unsigned comparison refuses both ends: size - 16 must be below 97. 112 gives 96 and
  // passes, 113 gives 97, and 15 wraps to 0xFFFFFFFF. 7 is the DMA double's result, so a nonzero
  // value shows the call was reached.
  const Case cases[] = {{15, 0}, {16, 7}, {112, 7}, {113, 0}, {0, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    test::GameDoubles d;
    stub_dma(d);
    EXPECT_EQ(send(game::sceSifSendCmd, 0x12, c.size), c.result);
    EXPECT_EQ(d.calls_of("sceSifSetDma").size(), c.result != 0 ? 1u : 0u);
  }
}

TEST_F(SifCmd, APacketWithoutExtraDataClearsTheExtraWordsAndKeepsTheOption) {
  // Stale header words: the low byte gives way to the packet size and the upper 24 bits, the extra
  // size, must become 0, leaving exactly 48.
  mem_write32(kPacket + 0, 0xABCDEF99);
  mem_write32(kPacket + 4, 0x12345678);
  mem_write32(kPacket + 12, 0x0BADCAFE);
  test::GameDoubles d;
  stub_dma(d);
  const uint32_t sp = main_ctx.sp();
  EXPECT_EQ(send(game::sceSifSendCmd, 0x80000002, 48), 7u);
  EXPECT_EQ(mem_read32(kPacket + 0), 48u);
  EXPECT_EQ(mem_read32(kPacket + 4), 0u);
  EXPECT_EQ(mem_read32(kPacket + 8), 0x80000002u);
  EXPECT_EQ(mem_read32(kPacket + 12), 0x0BADCAFEu);
  EXPECT_EQ(transfers_, (std::vector<Transfer>{{kPacket, kIopReceive, 48, 0x44}}));
  // The cache is written back before the DMA starts, because DMA reads memory and would miss
  // packet bytes still held in the cache.
  EXPECT_EQ(d.names(), (Names{"sceSifWriteBackDCache", "sceSifSetDma"}));
  EXPECT_EQ(d.calls()[0].a[0], kPacket);
  EXPECT_EQ(d.calls()[0].a[1], 48u);
  EXPECT_EQ(main_ctx.sp(), sp);
}

TEST_F(SifCmd, ExtraDataIsQueuedBeforeThePacketInOneCall) {
  struct Case {
    GuestFn fn;
    // Bit 0 selects the isce variant of the DMA call and bit 2 asks for a write-back of the extra
    // data; 5 sets both.
    uint32_t mode;  // through _sceSifSendCmd when not 0 or 1
    const char* dma;
    bool extra_written_back;
  };
  const Case cases[] = {{game::sceSifSendCmd, 0, "sceSifSetDma", false},
                        {game::isceSifSendCmd, 1, "isceSifSetDma", false},
                        {game::_sceSifSendCmd, 4, "sceSifSetDma", true},
                        {game::_sceSifSendCmd, 5, "isceSifSetDma", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The upper 24 bits are filled with ones, so an extra size merely ORed in, without clearing
    // the old one, would show up.
    mem_write32(kPacket + 0, 0xFFFFFF20);
    test::GameDoubles d;
    stub_dma(d, 3);
    if (c.fn == game::_sceSifSendCmd) {
      main_ctx.set_a0(0x1234);
      main_ctx.set_a1(c.mode);
      main_ctx.set_a2(kPacket);
      main_ctx.set_a3(32);
      // With the mode in a1, the extra source, destination and size move to t0, t1 and t2.
      main_ctx.set_r32(kT0, kExtra);
      main_ctx.set_r32(kT1, 0x000E0000);
      main_ctx.set_r32(kT2, 0x300);
      call_game(&main_ctx, c.fn);
    } else {
      send(c.fn, 0x1234, 32, kExtra, 0x000E0000, 0x300);
    }
    EXPECT_EQ(main_ctx.v0(), 3u);
    // The header packs both sizes into one word: 0x300 << 8 | 0x20 = 0x00030020.
    EXPECT_EQ(mem_read32(kPacket + 0), 32u | 0x300u << 8);
    EXPECT_EQ(mem_read32(kPacket + 4), 0x000E0000u);
    EXPECT_EQ(transfers_, (std::vector<Transfer>{{kExtra, 0x000E0000, 0x300, 0}, {kPacket, kIopReceive, 32, 0x44}}));
    Names expected;
    if (c.extra_written_back) expected.push_back("sceSifWriteBackDCache");
    expected.push_back("sceSifWriteBackDCache");
    expected.push_back(c.dma);
    EXPECT_EQ(d.names(), expected);
    if (c.extra_written_back) EXPECT_EQ(d.calls()[0].a[0], kExtra);
  }
}

TEST_F(SifCmd, TheReceiveHandlerDispatchesByTableAndBound) {
  // An entry is 8 bytes, function first and argument at +4, so system command 3 starts at +24.
  mem_write32(kSysTable + 8 * 3, kHandler);
  mem_write32(kSysTable + 8 * 3 + 4, 0x5555);
  mem_write32(kUserTable + 8 * 5, kHandler);
  mem_write32(kUserTable + 8 * 5 + 4, 0x6666);
  mem_write32(kUserTable + 8 * 20, kHandler);  // beyond the user table's 16 entries
  struct Case {
    uint32_t id;
    bool handled;
    uint32_t argument;
  };
  // Three refusals with different causes: 0x80000005 and 4 are within bounds but have no function,
  // while 20 has one but lies beyond the user table's 16 entries.
  const Case cases[] = {{0x80000003, true, 0x5555}, {5, true, 0x6666}, {0x80000005, false, 0},
                        {20, false, 0},           {4, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_handled.clear();
    for (uint32_t k = 0; k < 48; ++k) mem_write8(kEeReceive + k, static_cast<uint8_t>(k));
    // Size 40 rounds up to (40 + 15) / 16 = 3 quadwords, so 48 bytes are copied and byte 47 still
    // arrives.
    mem_write8(kEeReceive, 40);
    mem_write32(kEeReceive + 8, c.id);
    // Starts from 0 so that the enable bit found afterwards can only come from this call.
    cop0_write(&main_ctx, kCop0Status, 0);
    test::GameDoubles d;
    d.stub("EIntr").stub("isceSifSetDChain");
    call_game(&main_ctx, game::_sceSifCmdIntrHdlr);
    EXPECT_EQ(main_ctx.v0(), 0u);
    EXPECT_EQ(d.names(), (Names{"EIntr", "isceSifSetDChain"}));
    EXPECT_EQ(mem_read8(kEeReceive), 0);  // the slot is free again
    EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), kStatusEIE);  // the ei step runs for every packet
    ASSERT_EQ(g_handled.size(), c.handled ? 1u : 0u);
    if (!c.handled) continue;
    EXPECT_EQ(g_handled[0].a1, c.argument);
    // The copy lies at the bottom of the handler's 144-byte frame, and sp is back at its old value
    // by now.
    EXPECT_EQ(g_handled[0].a0, main_ctx.sp() - 144);
    EXPECT_EQ(g_handled[0].copy[0], 0);  // copied after the size byte was cleared
    EXPECT_EQ(g_handled[0].copy[47], 47);
  }
}

// A size byte of 0 means no packet: only EIntr runs, the receive chain is not set up again and the
// Status register keeps its 0.
TEST_F(SifCmd, AnEmptyReceiveBufferReturnsBeforeTheEiStep) {
  mem_write8(kEeReceive, 0);
  test::GameDoubles d;
  d.stub("EIntr").stub("isceSifSetDChain");
  call_game(&main_ctx, game::_sceSifCmdIntrHdlr);
  EXPECT_EQ(d.names(), (Names{"EIntr"}));
  EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), 0u);
}

TEST_F(SifCmd, AnOversizedPacketCopiesOnly112Bytes) {
  mem_write32(kUserTable + 8 * 1, kHandler);
  // Fills well past 112 bytes, so a copy that ran too far would carry 0xA5 into byte 112.
  for (uint32_t k = 0; k < 256; ++k) mem_write8(kEeReceive + k, 0xA5);
  // 0xF0 is 240 bytes, or 15 quadwords, which the handler cuts to 7.
  mem_write8(kEeReceive, 0xF0);
  mem_write32(kEeReceive + 8, 1);
  // ra and s0 are saved in the same frame as the copy. Recognisable values reveal an overrun when
  // they are restored.
  main_ctx.set_ra(0x01234560);
  main_ctx.set_r32(kS0, 0x0BEEF000);
  const uint32_t sp = main_ctx.sp();
  test::GameDoubles d;
  d.stub("EIntr").stub("isceSifSetDChain");
  call_game(&main_ctx, game::_sceSifCmdIntrHdlr);
  ASSERT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(g_handled[0].copy[111], 0xA5);
  EXPECT_NE(g_handled[0].copy[112], 0xA5);  // the frame's saved registers stay as they were
  EXPECT_EQ(main_ctx.ra(), 0x01234560u);
  EXPECT_EQ(main_ctx.r32(kS0), 0x0BEEF000u);
  EXPECT_EQ(main_ctx.sp(), sp);
}

TEST_F(SifCmd, HandlerEntriesAreChosenByBit31AndTheShiftedId) {
  struct Case {
    uint32_t id, entry;
  };
  // The shift drops bit 31 in 32-bit arithmetic: 0x80000003 << 3 is 24, the same offset as for id
  // 3, so only the choice of table differs.
  const Case cases[] = {{0x80000003, kSysTable + 24}, {3, kUserTable + 24}, {0x80000000, kSysTable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    main_ctx.set_a0(c.id);
    main_ctx.set_a1(0x00190000);
    main_ctx.set_a2(0x77);
    call_game(&main_ctx, game::sceSifAddCmdHandler);
    EXPECT_EQ(mem_read32(c.entry), 0x00190000u);
    EXPECT_EQ(mem_read32(c.entry + 4), 0x77u);
    main_ctx.set_a0(c.id);
    call_game(&main_ctx, game::sceSifRemoveCmdHandler);
    EXPECT_EQ(mem_read32(c.entry), 0u);
    EXPECT_EQ(mem_read32(c.entry + 4), 0x77u);  // the argument stays
  }
}

TEST_F(SifCmd, InstallingATableReturnsThePreviousOne) {
  struct Case {
    GuestFn fn;
    uint32_t table_word, count_word, old;
  };
  // Each function changes its own pair of words, so the second case still finds the table from
  // SetUp without a reset.
  const Case cases[] = {{game::sceSifSetCmdBuffer, sif_cmd_data::kUserTable, sif_cmd_data::kUserCount, kUserTable},
                        {game::sceSifSetSysCmdBuffer, sif_cmd_data::kSysTable, sif_cmd_data::kSysCount, kSysTable}};
  for (const Case& c : cases) {
    main_ctx.set_a0(0x00250000);
    main_ctx.set_a1(9);
    call_game(&main_ctx, c.fn);
    EXPECT_EQ(main_ctx.v0(), c.old);
    EXPECT_EQ(mem_read32(kSifCmdData + c.table_word), 0x00250000u);
    EXPECT_EQ(mem_read32(kSifCmdData + c.count_word), 9u);
  }
  call_game(&main_ctx, game::sceSifGetDataTable);
  // A literal address rather than kSifCmdData, so a changed constant is noticed.
  EXPECT_EQ(main_ctx.v0(), 0x01945A98u);
}

TEST_F(SifCmd, SoftwareRegistersAreWordsFromTheirArray) {
  main_ctx.set_a0(5);
  main_ctx.set_a1(0xCAFEF00D);
  call_game(&main_ctx, game::sceSifSetSreg);
  EXPECT_EQ(main_ctx.v0(), 0xCAFEF00Du);
  // Register 5 is the word at 5 * 4 = 20 bytes into the array, again checked against a literal
  // address.
  EXPECT_EQ(mem_read32(0x01945BC0 + 20), 0xCAFEF00Du);
  main_ctx.set_a0(5);
  call_game(&main_ctx, game::sceSifGetSreg);
  EXPECT_EQ(main_ctx.v0(), 0xCAFEF00Du);

  // The set-register command writes through SifCmdData +28; the change-address command
  // sets the IOP receive buffer.
  mem_write32(kSifCmdData + sif_cmd_data::kSregs, 0x00260000);
  // Both commands read the word at +16: _set_sreg as a register index, giving 0x00260000 + 3 * 4 =
  // 0x0026000C, and _change_addr as the new buffer address, hence the 3 expected at the end.
  mem_write32(kPacket + 16, 3);
  mem_write32(kPacket + 20, 0x42);
  main_ctx.set_a0(kPacket);
  main_ctx.set_a1(kSifCmdData);
  call_game(&main_ctx, game::_set_sreg);
  EXPECT_EQ(mem_read32(0x0026000C), 0x42u);
  main_ctx.set_a0(kPacket);
  main_ctx.set_a1(kSifCmdData);
  call_game(&main_ctx, game::_change_addr);
  EXPECT_EQ(mem_read32(kSifCmdData + sif_cmd_data::kIopReceiveBuffer), 3u);
}

TEST_F(SifCmd, ExitRemovesTheChannel5HandlerAndClearsTheFlag) {
  // The handler id is taken from this variable, so 4 has to turn up as RemoveDmacHandler's second
  // argument.
  sif_cmd_dmac_handler_id = 4;
  sif_cmd_initialised = 1;
  test::GameDoubles d;
  d.stub("DisableDmac").stub("RemoveDmacHandler");
  call_game(&main_ctx, game::sceSifExitCmd);
  // The channel is disabled before its handler is removed; ASSERT also guards the indexing of the
  // two calls below.
  ASSERT_EQ(d.names(), (Names{"DisableDmac", "RemoveDmacHandler"}));
  EXPECT_EQ(d.calls()[0].a[0], 5u);
  EXPECT_EQ(d.calls()[1].a[0], 5u);
  EXPECT_EQ(d.calls()[1].a[1], 4u);
  EXPECT_EQ(sif_cmd_initialised.get(), 0u);
}

}  // namespace
}  // namespace gm3::game
