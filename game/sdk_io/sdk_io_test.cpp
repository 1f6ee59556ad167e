/*
 * Runs the pad, CD and memory-card library routines against guest memory, with the kernel and SIF
 * calls they make replaced by doubles that record arguments and supply results. A test writes
 * words at the fixed guest addresses a routine reads, sets argument registers, calls it, then
 * checks v0, memory and the recorded calls. Register context, memory and doubles carry over from
 * step to step within a test, so later steps often lean on earlier ones. Tests that install other
 * guest function rows put the build-time rows back before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sdk_io/packet_runs.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// gtest builds a new fixture object for every test, so each test has its own doubles member.
class SdkIoTest : public test::GuestCallTest {
 protected:
  // Gives registers 1 to 31 recognisable contents: each byte holds the register's number, so
  // register 4 becomes 0x0404... over all 128 bits. Register 0 is left out because it is hardwired
  // to zero on MIPS.
  void garbage(Ctx* c) {
    for (int r = 1; r < 32; ++r) c->gpr[r].ud[0] = c->gpr[r].ud[1] = 0x0101010101010101ull * static_cast<uint64_t>(r);
    // Has to follow the loop, which put 0x1D1D1D1D into the stack pointer (register 29); a called
    // routine needs a real stack address there.
    c->set_sp(0x01F00000);
  }
  test::GameDoubles doubles;
};

// The entry points the runtime answers with a constant: called by their game names, they give
// the constant in v0 and leave every other register and all memory as they were.
TEST_F(SdkIoTest, ConstantEntryPointsGiveTheirConstantAndNothingElse) {
  struct Row {
    const char* name;
    uint32_t v0;
  };
  const Row rows[] = {
      {"scePadGetPortMax", 2}, {"sceCdDiskReady", 2}, {"sceCdNcmdDiskReady", 2},
      {"scePadInit", 1}, {"scePadInit2", 1}, {"scePadEnd", 1}, {"scePadPortOpen", 1}, {"scePadPortClose", 1},
      {"scePadSetReqState", 1}, {"scePadSetMainMode", 1}, {"scePadSetActDirect", 1}, {"scePadSetActAlign", 1},
      {"scePadInfoPressMode", 1}, {"scePadEnterPressMode", 1}, {"scePadExitPressMode", 1}, {"scePadGetSlotMax", 1},
      {"scePadGetReqState", 0}, {"scePadInfoAct", 0}, {"scePadInfoComb", 0},
      {"sceCdInit", 1}, {"sceCdMmode", 1}, {"sceCdBreak", 1}, {"sceCdStStop", 1}, {"sceCdStPause", 1},
      {"sceCdStResume", 1}, {"sceCdDelayThread", 0}, {"sceCdCallback", 0}, {"sceCdInitEeCB", 0},
      {"sceCdPOffCallback", 0}, {"sceCdSync", 0}, {"sceCdSyncS", 0}, {"sceCdGetError", 0}, {"sceCdStream", 0},
      {"sceMcInit", 0}, {"sceMcEnd", 0}, {"sceMcChangeThreadPriority", 0}, {"sceMcUdCheckNewCard", 0},
      {"sceMcGetSlotMax", 1}, {"sceIoctl", 0}, {"sceDevctl", 0}};
  // The memory check covers 64 KiB with the stack pointer in the middle, 0x01EF8000 to 0x01F07FFF,
  // so writes both below and above it show.
  std::vector<uint8_t> before(0x10000), after(0x10000);
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats; a cleared or
  // overwritten stretch stands out.
  for (uint32_t k = 0; k < before.size(); ++k) before[k] = static_cast<uint8_t>(k * 7);
  guest_write_bytes(0x01F00000 - 0x8000, before.data(), before.size());
  for (const Row& row : rows) {
    const GuestFn fn = find_game_function_by_name(row.name);
    // ASSERT and not EXPECT: a null function must end the test here, before the call below uses
    // it.
    ASSERT_NE(fn, nullptr) << row.name;
    Ctx c;
    c.clear();
    garbage(&c);
    // The expected state is taken after the registers are filled and differs from the input in v0
    // alone.
    Ctx want = c;
    want.set_v0(row.v0);
    call_game(&c, fn);
    // Compares the whole context byte by byte, upper register halves included, so the entry point
    // must also write v0 with the same width as set_v0.
    EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0) << row.name;
    // The pattern was written once before the loop, so a row that damages it makes the rows after
    // it fail too; look at the first failing name.
    guest_read_bytes(0x01F00000 - 0x8000, after.data(), after.size());
    EXPECT_EQ(after, before) << row.name;
  }
}

// The entry points bound to replacements answer as the replacement does, on the same state.
TEST_F(SdkIoTest, BoundEntryPointsAnswerAsTheirReplacements) {
  struct Row {
    const char* name;
    GuestFn replacement;
    uint32_t a0, a1, a2, a3;
  };
  // scePadInfoMode appears three times to cover different a2 values. For sceMcSync, a1 and a2 are
  // guest addresses of two result words, the same two words that are compared below.
  const Row rows[] = {{"scePadGetState", hle_scePadGetState, 0, 0, 0, 0},
                      {"scePadInfoMode", hle_scePadInfoMode, 0, 0, 1, 0},
                      {"scePadInfoMode", hle_scePadInfoMode, 0, 0, 2, 0},
                      {"scePadInfoMode", hle_scePadInfoMode, 0, 0, 3, 0},
                      {"scePadGetFrameCount", hle_scePadGetFrameCount, 0, 0, 0, 0},
                      {"sceCdStInit", hle_sceCdStInit, 64, 0, 0, 0},
                      {"sceCdStStat", hle_sceCdStStat, 0, 0, 0, 0},
                      {"sceMcGetEntSpace", hle_sceMcGetEntSpace, 0, 0, 0, 0},
                      {"sceMcSync", hle_sceMcSync, 0, 0x00100000, 0x00100004, 0}};
  for (const Row& row : rows) {
    Ctx a, b;
    a.clear();
    b.clear();
    for (Ctx* c : {&a, &b}) {
      c->set_sp(0x01F00000);
      c->set_a0(row.a0);
      c->set_a1(row.a1);
      c->set_a2(row.a2);
      c->set_a3(row.a3);
    }
    // The card's outcome is handed out once: each side collects one of its own.
    const bool sync = std::string(row.name) == "sceMcSync";
    Ctx scratch;
    scratch.clear();
    // The call is made for its side effect: it leaves an outcome for the following sceMcSync to
    // collect. It uses a scratch context so that the arguments in a and b stay equal.
    if (sync) hle_sceMcGetEntSpace(&scratch);
    call_game(&a, find_game_function_by_name(row.name));
    // Taken between the two runs: for rows other than sceMcSync, the replacement's run must leave
    // these words as the run by name left them.
    const uint32_t w0 = mem_read32(0x00100000), w1 = mem_read32(0x00100004);
    if (sync) hle_sceMcGetEntSpace(&scratch);
    row.replacement(&b);
    EXPECT_EQ(a.v0(), b.v0()) << row.name << " " << row.a2;
    if (!sync) {
      EXPECT_EQ(mem_read32(0x00100000), w0) << row.name;
      EXPECT_EQ(mem_read32(0x00100004), w1) << row.name;
    }
  }
}

TEST_F(SdkIoTest, FileOperationsThroughTheirGuestAddressesWithoutSymbols) {
  install_guest_tables({});  // a raw image: only the addresses built into the program
  for (uint32_t addr : {0x0181EA50u, 0x0181ECD8u, 0x0181EE58u, 0x0181F090u, 0x0181F2F0u, 0x018205D8u,
                        0x0181F5B0u, 0x01821228u}) {
    EXPECT_NE(test::guest_row_at(addr), nullptr) << std::hex << addr;
  }
  // sceIoctl answers 0 with nothing else changed.
  ctx.set_v0(9);
  // This is sceIoctl's address. v0 was set to 9 just before, so the 0 expected below has to come
  // from the call.
  call_guest(&ctx, 0x0181F5B0);
  EXPECT_EQ(ctx.v0(), 0u);
  // Installs the build-time rows again, so that tests run later do not depend on the tables set up
  // here.
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
}

// ---- The pad library's own routines -------------------------------------------------------

constexpr GuestAddr kSlotTable = 0x0194A390;

TEST_F(SdkIoTest, PadDmaFramesAndTheSendCounter) {
  // Port 1 and slot 2 exercise both strides of the slot table: 0x0194A390 + 112 + 56 = 0x0194A438.
  const GuestAddr record = kSlotTable + 1 * 112 + 2 * 28;
  const GuestAddr area = 0x00200000;
  mem_write32(record + 0, area);
  struct Counts {
    int32_t first, second;
    uint32_t want;
  };
  doubles.stub("SyncDCache", 0);
  // The words at +88 and +216 are the same field in the two 128-byte halves, and the half with the
  // larger value wins. A tie, 3 and 3, stays with the first half. The pair -1 and 0 shows that the
  // comparison is signed: read as unsigned, 0xFFFFFFFF would win and give the first half.
  for (const Counts& c : {Counts{3, 3, area}, Counts{5, 6, area + 128}, Counts{-1, 0, area + 128}, Counts{7, 2, area}}) {
    mem_write32(area + 88, static_cast<uint32_t>(c.first));
    mem_write32(area + 216, static_cast<uint32_t>(c.second));
    ctx.set_a0(1);
    ctx.set_a1(2);
    call_game(&ctx, scePadGetDmaStr);
    EXPECT_EQ(ctx.v0(), c.want) << c.first << " " << c.second;
  }
  // SyncDCache takes an end address, not a length; area + 256 covers both halves, so neither is
  // read from stale cache lines.
  EXPECT_EQ(doubles.calls_of("SyncDCache").at(0).a[1], area + 256);

  // The counter in the first word here is not preset: the values expected below rely on guest
  // memory starting at zero.
  const GuestAddr send = 0x00210000;
  mem_write32(record + 4, send);
  mem_write32(record + 8, 0x00080000);
  std::vector<uint32_t> destinations;
  uint32_t next_id = 0x55;
  // The descriptor lies in the guest stack frame that _send_to_iop opens for the call, so the
  // double reads it during the call and keeps the destination in a vector.
  doubles.stub("sceSifSetDma", [&](Ctx* x, test::RecordedCall&) {
    destinations.push_back(mem_read32(x->a0() + 4));
    EXPECT_EQ(mem_read32(x->a0() + 8), 32u);
    x->set_v0(next_id);
  });
  doubles.stub("sceSifDmaStat", static_cast<uint32_t>(-1));  // the last transfer is done
  doubles.stub("scePrintf", 0);
  // In the first round the record holds no transfer id, so sceSifDmaStat is not asked. The second
  // round finds 0x55 at +12, asks, and goes on because the answer is negative.
  for (int k = 0; k < 2; ++k) {
    ctx.set_a0(1);
    ctx.set_a1(2);
    call_game(&ctx, _send_to_iop);
    EXPECT_EQ(ctx.v0(), 1u);
  }
  EXPECT_EQ(destinations, (std::vector<uint32_t>{0x00080020, 0x00080000}));  // counter 1 is odd
  EXPECT_EQ(mem_read32(send), 2u);
  EXPECT_EQ(mem_read32(record + 12), 0x55u);
  // A transfer still running: nothing sent; the warning with isWarning set.
  doubles.stub("sceSifDmaStat", 0);
  // This word is isWarning; a refused send prints its message while it is non-zero.
  mem_write32(0x0190839C, 1);
  ctx.set_a0(1);
  ctx.set_a1(2);
  call_game(&ctx, _send_to_iop);
  EXPECT_EQ(ctx.v0(), 0u);
  // The busy check comes before the counter is advanced, so a refused send leaves it at 2 and the
  // next one still uses the other half of the destination.
  EXPECT_EQ(mem_read32(send), 2u);
  EXPECT_EQ(doubles.calls_of("scePrintf").at(0).a[0], 0x01931BA8u);
  // An id of 0 from the send: the counter was advanced all the same.
  doubles.stub("sceSifDmaStat", static_cast<uint32_t>(-1));
  // With id 0 the routine returns 0 without storing the id, so record + 12 keeps the earlier 0x55.
  next_id = 0;
  ctx.set_a0(1);
  ctx.set_a1(2);
  call_game(&ctx, _send_to_iop);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(mem_read32(send), 3u);
}

TEST_F(SdkIoTest, PadStateTextsAndTheButtonMask) {
  // Fills the 8-entry table of text addresses that scePadStateIntToStr looks up; the 3-entry table
  // for request states follows.
  for (uint32_t k = 0; k < 8; ++k) {
    test::put_guest_string(0x00300000 + 32 * k, "state" + std::to_string(k));
    mem_write32(0x019083A0 + 4 * k, 0x00300000 + 32 * k);
  }
  for (uint32_t k = 0; k < 3; ++k) {
    test::put_guest_string(0x00301000 + 32 * k, "req" + std::to_string(k));
    mem_write32(0x019083C0 + 4 * k, 0x00301000 + 32 * k);
  }
  mem_write8(0x01931CC8, '?');
  // Copies up to and including the terminator, as the C function does; the routine under test
  // leaves the in-range copy to it.
  doubles.stub("strcpy", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0;; ++k) {
      const uint8_t b = mem_read8(c->a1() + k);
      mem_write8(c->a0() + k, b);
      if (!b) break;
    }
  });
  struct Case {
    GuestFn fn;
    uint32_t state;
    std::string want;
  };
  // The last valid index and the first one past it are tried for both tables. The state is
  // compared as unsigned, so 0xFFFFFFFF is past the table and not a negative index.
  for (const Case& c : {Case{scePadStateIntToStr, 7, "state7"}, Case{scePadStateIntToStr, 8, "?XXXXX"},
                        Case{scePadStateIntToStr, 0xFFFFFFFF, "?XXXXX"}, Case{scePadReqIntToStr, 2, "req2"},
                        Case{scePadReqIntToStr, 3, "?XXXXX"}}) {
    // The buffer is refilled before each case. A state past the table writes one byte and no
    // terminator, so "XXXXXX" turns into "?XXXXX".
    test::put_guest_string(0x00400000, "XXXXXX");
    ctx.set_a0(c.state);
    ctx.set_a1(0x00400000);
    call_game(&ctx, c.fn);
    EXPECT_EQ(test::guest_bytes(0x00400000, c.want.size()), c.want) << c.state;
  }

  const GuestAddr record = kSlotTable;
  const GuestAddr area = 0x00200000;
  mem_write32(record + 0, area);
  doubles.stub("SyncDCache", 0);
  ctx.set_a0(0);
  ctx.set_a1(0);
  call_game(&ctx, scePadGetButtonMask);
  EXPECT_EQ(ctx.v0(), 0u);  // +16 is 0
  // A mask is given when this word is non-zero, the byte at +114 is exactly 1, and the bytes at
  // +100 and +102 are at least 2.
  mem_write32(record + 16, 1);
  mem_write8(area + 114, 1);
  mem_write8(area + 100, 2);
  mem_write8(area + 102, 2);
  const uint8_t mask[4] = {0xFF, 0x7F, 0x00, 0x00};
  // The four mask bytes start at an odd offset and are joined lowest first: FF 7F 00 00 gives
  // 0x00007FFF. They are placed in the first half because both frame counters are still 0 and a
  // tie selects it.
  guest_write_bytes(area + 121, mask, 4);
  call_game(&ctx, scePadGetButtonMask);
  EXPECT_EQ(ctx.v0(), 0x7FFFu);
  mem_write8(area + 100, 1);
  call_game(&ctx, scePadGetButtonMask);
  EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(SdkIoTest, PadModuleRequests) {
  std::vector<uint32_t> sent;
  int32_t answer = 0;
  uint32_t result_word = 0;
  // Plays the I/O processor's module: it keeps the first six request words, then overwrites the
  // buffer with the answer. Filling eight words reaches every result offset in use, +8, +12, +16
  // and +28, so one result_word serves all four requests.
  doubles.stub("sceSifCallRpc", [&](Ctx* c, test::RecordedCall& call) {
    // Must be read during the call, while the routine's stack frame is still open and sp points at
    // the argument.
    call.extra.push_back(mem_read32(c->sp()));  // the ninth argument
    sent.clear();
    for (uint32_t k = 0; k < 6; ++k) sent.push_back(mem_read32(0x0194A580 + 4 * k));
    for (uint32_t k = 0; k < 8; ++k) mem_write32(0x0194A580 + 4 * k, result_word);
    c->set_v0(static_cast<uint32_t>(answer));
  });
  doubles.stub("scePadSetReqState", 1);
  // A result of 1 from either setter leads to scePadSetReqState with state 2, which is checked
  // through its recorded a2 below.
  result_word = 1;
  ctx.set_a0(1);
  ctx.set_a1(3);
  ctx.set_a2(0xABCD);
  call_game(&ctx, scePadSetButtonInfo);
  // Request number, port, slot and the a2 value; the routine does not write the last two words,
  // which are still zero from the start.
  EXPECT_EQ(sent, (std::vector<uint32_t>{10, 1, 3, 0xABCD, 0, 0}));
  // This value is read from the buffer a second time after the state request; the stub's own
  // return of 1 is not what is passed on.
  EXPECT_EQ(ctx.v0(), 1u);
  const auto req = doubles.calls_of("scePadSetReqState").at(0);
  EXPECT_EQ(req.a[2], 2u);
  const auto rpc = doubles.calls_of("sceSifCallRpc").at(0);
  EXPECT_EQ(rpc.a[0], 0x0194A340u);
  EXPECT_EQ(rpc.a[1], 1u);
  EXPECT_EQ(rpc.a[3], 0x0194A580u);
  EXPECT_EQ(rpc.t[0], 128u);
  EXPECT_EQ(rpc.t[2], 128u);
  EXPECT_EQ(rpc.extra.at(0), 0u);

  const uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // An address that is not a multiple of 4 shows that the block is copied byte by byte and not
  // with aligned word reads.
  guest_write_bytes(0x00500003, block, 12);  // any byte address
  result_word = 7;
  ctx.set_a0(0);
  ctx.set_a1(1);
  ctx.set_a2(0x00500003);
  call_game(&ctx, scePadSetVrefParam);
  EXPECT_EQ(sent[0], 11u);
  // Word 3 is the start of the copied block at +12; bytes 1, 2, 3, 4 read back as a little-endian
  // word.
  EXPECT_EQ(sent[3], 0x04030201u);
  EXPECT_EQ(sent[5], 0x0C0B0A09u);
  // A result other than 1 is returned as it is, without a state request.
  EXPECT_EQ(ctx.v0(), 7u);
  answer = -1;  // a failed call gives 0
  call_game(&ctx, scePadGetModVersion);
  EXPECT_EQ(sent[0], 18u);
  // The double still filled the buffer with 7, so this 0 shows that a negative call result is
  // acted on before the result word is looked at.
  EXPECT_EQ(ctx.v0(), 0u);
  answer = 0;
  ctx.set_a0(3);
  call_game(&ctx, scePadSetWarningLevel);
  EXPECT_EQ(sent[0], 20u);
  EXPECT_EQ(sent[1], 3u);
  EXPECT_EQ(ctx.v0(), 7u);
}

// ---- The CD library's own routines ---------------------------------------------------------

TEST_F(SdkIoTest, CdCommandLocksAndBinding) {
  // All ones, -1, stands for a semaphore that has not been created; the check is expected to
  // create what is missing and store the new ids.
  mem_write32(0x01908428, 0xFFFFFFFF);
  mem_write32(0x0190842C, 0xFFFFFFFF);
  mem_write32(0x01908438, 0xFFFFFFFF);  // not bound yet
  int32_t next_sema = 10;
  std::vector<uint32_t> counts;
  doubles.stub("CreateSema", [&](Ctx* c, test::RecordedCall&) {
    // The word at +8 of the semaphore parameters is the initial count.
    counts.push_back(mem_read32(c->a0() + 8));
    c->set_v0(static_cast<uint32_t>(next_sema++));
  });
  int held = 0;
  // The first poll succeeds by returning the semaphore's id; later polls return -1, as if the lock
  // were still held.
  doubles.stub("PollSema", [&](Ctx* c, test::RecordedCall&) { c->set_v0(held++ == 0 ? c->a0() : 0xFFFFFFFF); });
  doubles.stub("ReferThreadStatus", 0).stub("SignalSema", 0).stub("scePrintf", 0);
  // A non-zero word at +36 of the client record marks the bind as completed.
  doubles.stub("sceSifBindRpc", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a0() + 36, 1); });
  ctx.set_a0(5);
  call_game(&ctx, _sceCd_ncmd_prechk);
  EXPECT_EQ(ctx.v0(), 1u);
  // The two command locks start free with a count of 1. The third semaphore starts at 0, so
  // whoever waits on it sleeps until the first signal.
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_EQ(mem_read32(0x01908428), 10u);
  // Ids are handed out from 10 upwards, so 12 shows that the third semaphore created, the one with
  // count 0, is stored here.
  EXPECT_EQ(mem_read32(0x01908420), 12u);
  EXPECT_EQ(mem_read32(0x0190841C), 5u);
  EXPECT_EQ(mem_read32(0x01908438), 0u);
  EXPECT_EQ(doubles.calls_of("sceSifBindRpc").at(0).a[1], 0x80000595u);
  // A second check without release: busy, the kept command stays.
  ctx.set_a0(6);
  call_game(&ctx, _sceCd_ncmd_prechk);
  EXPECT_EQ(ctx.v0(), 0u);
  // Still 5 and not 6: a refused check must not overwrite the command that holds the lock.
  EXPECT_EQ(mem_read32(0x0190841C), 5u);
  EXPECT_EQ(doubles.calls_of("CreateSema").size(), 3u);  // created once
}

TEST_F(SdkIoTest, CdCallbacksAndThePacketCopy) {
  doubles.stub("iSignalSema", 0);
  mem_write32(0x01908428, 20);  // N-command lock
  mem_write32(0x01908420, 21);  // cb_semid
  mem_write32(0x00600000, 11);
  ctx.set_a0(0x00600000);
  call_game(&ctx, _sceCd_cd_callback);
  EXPECT_TRUE(doubles.calls().empty());  // 11 releases nothing
  mem_write32(0x00600000, 4);
  mem_write32(0x01908414, 3);           // a callback thread
  mem_write32(0x0194A600, 0x00700000);  // and a user callback
  call_game(&ctx, _sceCd_cd_callback);
  std::vector<uint32_t> signalled;
  for (const auto& c : doubles.calls()) signalled.push_back(c.a[0]);
  // Order matters here: the command lock is released first, then the semaphore for the callback
  // thread is signalled.
  EXPECT_EQ(signalled, (std::vector<uint32_t>{20, 21}));
  EXPECT_EQ(mem_read32(0x01908458), 4u);
  EXPECT_EQ(mem_read32(0x01908454), 0u);

  // Counts 0 and 5: nothing of the first run, five bytes from packet + 80.
  const GuestAddr packet = 0x00610000;
  mem_write32(packet + 0, 0);
  mem_write32(packet + 4, 5);
  mem_write32(packet + 8, 0x00620000);
  mem_write32(packet + 12, 0x00630000);
  // Sixteen bytes are laid out although the count is 5, so a copy that runs on would bring 0xA5
  // into the sixth byte checked below.
  for (uint32_t k = 0; k < 16; ++k) mem_write8(packet + 80 + k, static_cast<uint8_t>(0xA0 + k));
  ctx.set_a0(packet);
  call_game(&ctx, _sceCd_cd_read_intr);
  EXPECT_EQ(test::guest_bytes(0x00630000, 6), std::string("\xA0\xA1\xA2\xA3\xA4\0", 6));
  EXPECT_EQ(mem_read8(0x00620000), 0u);
  mem_write32(packet + 0, 0xFFFFFFFF);  // negative: nothing
  mem_write32(packet + 4, 0);
  // A marker is needed because the packet's first run holds zeros; without it, a wrong copy would
  // look the same as none.
  mem_write8(0x00620000, 0x77);
  call_game(&ctx, _sceCd_cd_read_intr);
  EXPECT_EQ(mem_read8(0x00620000), 0x77u);
}

// The argument the test's power-off handler was called with; 0 until it is called in a run.
int g_poff_called = 0;

TEST_F(SdkIoTest, CdExitPowerOffAndTheDelayHandler) {
  doubles.stub("DeleteSema", 0).stub("SignalSema", 0).stub("sceSifRemoveCmdHandler", 0).stub("EIntr", 0);
  doubles.stub("DIntr", 1);
  mem_write32(0x01908428, 1);
  mem_write32(0x0190842C, 2);
  mem_write32(0x01908420, 3);
  mem_write32(0x01908454, 9);
  // The thread id at 0x01908414 is still 0, so there is no thread to stop and the word at
  // 0x01908454 keeps its 9.
  call_game(&ctx, cdvd_exit);  // no callback thread
  std::vector<std::string> names = doubles.names();
  // The three semaphores go first; the command handler is then removed between DIntr and EIntr, so
  // no interrupt can arrive halfway through its removal.
  EXPECT_EQ(names, (std::vector<std::string>{"DeleteSema", "DeleteSema", "DeleteSema", "DIntr",
                                             "sceSifRemoveCmdHandler", "EIntr"}));
  EXPECT_EQ(mem_read32(0x01908454), 9u);
  EXPECT_EQ(mem_read32(0x01908428), 1u);  // the ids stay

  g_poff_called = 0;
  // A table row holds a plain function, so the lambda cannot capture anything and reports through
  // the global instead.
  install_guest_function_table({{0x00F10000, [](Ctx* c) { g_poff_called = static_cast<int>(c->a0()); }, "poff"}});
  mem_write32(0x0194A604, 0x00F10000);
  mem_write32(0x0194A608, 42);
  // While this word is non-zero the handler must not call out, although address and argument are
  // already in place.
  mem_write32(0x01908424, 1);  // Init_seq: installing
  call_game(&ctx, _sceCd_Poff_Intr);
  EXPECT_EQ(g_poff_called, 0);
  mem_write32(0x01908424, 0);
  call_game(&ctx, _sceCd_Poff_Intr);
  EXPECT_EQ(g_poff_called, 42);
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});

  doubles.stub("iSignalSema", 0);
  ctx.cop0[12] = 0;
  // The third argument of an alarm handler is the value given when the alarm was set, here the
  // semaphore to signal.
  ctx.set_a2(17);
  call_game(&ctx, CB_DelayTh);
  EXPECT_EQ(doubles.calls_of("iSignalSema").at(0).a[0], 17u);
  // Bit 16 of the COP0 Status register is the R5900's interrupt enable bit. It was cleared above,
  // so the handler itself must have set it.
  EXPECT_EQ(ctx.cop0[12], 0x10000u);
}

TEST_F(SdkIoTest, CdCallbackThreadRunsTheUserCallbackThenEnds) {
  static uint32_t got = 0;
  install_guest_function_table({{0x00F20000, [](Ctx* c) { got = c->a0(); }, "user_callback"}});
  struct Ended {};
  int waits = 0;
  doubles.stub("WaitSema", [&](Ctx*, test::RecordedCall&) {
    // The first wake-up carries callback 4; the second is cdvd_exit's -1.
    mem_write32(0x01908454, ++waits == 1 ? 4 : 0xFFFFFFFF);
    mem_write32(0x01908458, 4);
  });
  // On the console this call does not return. Throwing is how the double gets out of the routine's
  // endless loop.
  doubles.stub("ExitDeleteThread", [](Ctx*, test::RecordedCall&) { throw Ended{}; });
  mem_write32(0x0194A600, 0x00F20000);
  mem_write32(0x01908414, 9);  // cb_thid
  EXPECT_THROW(call_game(&ctx, _Cdvd_cbLoop), Ended);
  // Reached even though the routine ended by an exception, because EXPECT_THROW catches it; the
  // build-time rows are therefore restored.
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(mem_read32(0x01908414), 0u);  // cb_thid cleared
  EXPECT_EQ(mem_read32(0x01908454), 0u);
}

// The user callback and the power-off callback are words of the library's memory: one that
// names no code calls nothing, said once, and the thread and the handler go on.
TEST_F(SdkIoTest, CdCallbacksThatNameNoCodeCallNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  // Guards the premise: if code did start at this address, the rest of the test would prove
  // nothing.
  ASSERT_FALSE(guest_code_at(kNoCode));
  // An address is reported once, so a report left from an earlier test would keep the expected
  // line out of this log.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  struct Ended {};
  int waits = 0;
  doubles.stub("WaitSema", [&](Ctx*, test::RecordedCall&) {
    // Callback 4 twice, then cdvd_exit's -1.
    mem_write32(0x01908454, ++waits <= 2 ? 4 : 0xFFFFFFFF);
    mem_write32(0x01908458, 4);
  });
  doubles.stub("ExitDeleteThread", [](Ctx*, test::RecordedCall&) { throw Ended{}; });
  mem_write32(0x0194A600, kNoCode);
  mem_write32(0x01908414, 9);  // cb_thid
  EXPECT_THROW(call_game(&ctx, _Cdvd_cbLoop), Ended);
  EXPECT_EQ(waits, 3);
  // The bad callback came up in two wake-ups but is logged once, and the third wait shows that the
  // loop carried on after it.
  EXPECT_EQ(log.count("_Cdvd_cbLoop: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  mem_write32(0x0194A604, kNoCode);
  mem_write32(0x01908424, 0);  // Init_seq: installed
  ctx.set_v0(0x55);
  call_game(&ctx, _sceCd_Poff_Intr);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(log.count("_sceCd_Poff_Intr: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

// ---- The memory-card library's own routines ------------------------------------------------

TEST_F(SdkIoTest, McStorePwdCopiesAtMostTheBuffer) {
  doubles.stub("strlen", [](Ctx* c, test::RecordedCall&) {
    uint32_t n = 0;
    while (mem_read8(c->a0() + n) != 0 && n < 5000) ++n;
    c->set_v0(n);
  });
  doubles.stub("memcpy", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, mem_read8(c->a1() + k));
  });
  // The destination has room for 1023 characters and a terminator: 1023 just fits, 1024 is one too
  // many, 1500 is far over, and 0 is the empty text.
  for (uint32_t length : {1023u, 1024u, 1500u, 0u}) {
    guest_memory_init();
    const std::string text(length, 'd');
    test::put_guest_string(0x0194AE80, text);
    // Fills past the 1024-byte buffer. With length 1500, 1023 characters are kept, the terminator
    // lands at +1023, and the 0xEE at +1024 must survive.
    for (uint32_t k = 0; k < 1100; ++k) mem_write8(0x00700000 + k, 0xEE);
    ctx.set_a0(0x00700000);
    call_game(&ctx, mceStorePwd);
    const uint32_t kept = length > 1023 ? 1023 : length;
    EXPECT_EQ(test::guest_bytes(0x00700000, kept), text.substr(0, kept)) << length;
    EXPECT_EQ(mem_read8(0x00700000 + kept), 0u) << length;
    EXPECT_EQ(mem_read8(0x00700000 + 1024), 0xEEu) << length;
  }
  // Forgets the calls of the loop above, so that the empty list below speaks for the null
  // destination alone.
  doubles.clear_calls();
  ctx.set_a0(0);
  call_game(&ctx, mceStorePwd);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(SdkIoTest, McDelayAndTheReceivedData) {
  doubles.stub("GetThreadId", 5).stub("SetAlarm", 0).stub("SleepThread", 0);
  ctx.set_a0(0x12345);
  call_game(&ctx, mcDelayThread);
  const auto alarm = doubles.calls_of("SetAlarm").at(0);
  // The alarm time is a 16-bit value, so 0x12345 loses its upper part and becomes 0x2345.
  EXPECT_EQ(alarm.a[0], 0x2345u);
  EXPECT_EQ(alarm.a[2], 5u);
  // The alarm must be set before the thread goes to sleep; the thread id passed to it identifies
  // whom to wake.
  EXPECT_EQ(doubles.names().back(), "SleepThread");

  // The pointer for the first result stays 0 and that result is skipped; the second result is the
  // packet word at +4.
  mem_write32(0x0194A8C0 + 44, 0x00710000);  // only the second result wanted
  mem_write32(0x00720000 + 4, 0xCAFE);
  mem_write32(0x00710000 + 4, 0x1111);
  ctx.set_a0(0x00720000);
  call_game(&ctx, mceGetInfoApdx);
  EXPECT_EQ(mem_read32(0x00710000), 0xCAFEu);
  // The neighbouring word keeps its old value, so exactly one word is stored per wanted result.
  EXPECT_EQ(mem_read32(0x00710004), 0x1111u);

  const GuestAddr packet = 0x00730000;
  mem_write32(packet + 0, 0);
  mem_write32(packet + 4, 3);
  mem_write32(packet + 12, 0x00740000);
  for (uint32_t k = 0; k < 4; ++k) mem_write8(packet + 80 + k, static_cast<uint8_t>(k + 1));
  ctx.set_a0(packet);
  call_game(&ctx, mceIntrReadFixAlign);
  // Four bytes were available and three were asked for; the trailing zero shows that the copy
  // stopped at the count.
  EXPECT_EQ(test::guest_bytes(0x00740000, 4), std::string("\1\2\3\0", 4));

  mem_write32(0x01909E8C, 77);
  ctx.set_a0(0x00750000);
  ctx.set_a1(0x00750004);
  call_game(&ctx, _lmcGetClientPtr);
  EXPECT_EQ(ctx.v0(), 0x0194A8C0u);
  EXPECT_EQ(mem_read32(0x00750000), 0x0194BE80u);
  EXPECT_EQ(mem_read32(0x00750004), 0x01909E88u);
  // The call also copies the word preset at 0x01909E8C into offset 60 of the block whose address
  // it hands out.
  EXPECT_EQ(mem_read32(0x0194BE80 + 60), 77u);
}

// A received packet holds 64 bytes for each run (the head and the tail of a read that fill no
// whole 64-byte line): a larger count copies those 64 bytes and no more, in both libraries.
TEST_F(SdkIoTest, APacketRunIsAtMostTheSixtyFourBytesThePacketHolds) {
  // The note about a too long count is given once, so its state is reset before and after the
  // test.
  reset_packet_runs_said();
  doubles.stub("_sceCd_cd_callback");
  const GuestAddr packet = 0x00610000, first = 0x00620000, second = 0x00630000;
  for (GuestFn fn : {&_sceCd_cd_read_intr, &mceIntrReadFixAlign}) {
    // Exactly full, one byte over, and the largest positive signed count.
    for (uint32_t count : {64u, 65u, 0x7FFFFFFFu}) {
      // Numbers both runs as one stretch, 1 to 64 and 65 to 128. If the first copy ran over, it
      // would put 65 where the marker 0xEE is expected.
      for (uint32_t k = 0; k < 128; ++k) mem_write8(packet + 16 + k, static_cast<uint8_t>(k + 1));
      for (GuestAddr to : {first, second})
        for (uint32_t k = 0; k < 80; ++k) mem_write8(to + k, 0xEE);
      mem_write32(packet + 0, count);
      mem_write32(packet + 4, count);
      mem_write32(packet + 8, first);
      mem_write32(packet + 12, second);
      ctx.set_a0(packet);
      call_game(&ctx, fn);
      for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(mem_read8(first + k), k + 1) << count << " " << k;
        EXPECT_EQ(mem_read8(second + k), k + 65) << count << " " << k;
      }
      EXPECT_EQ(mem_read8(first + 64), 0xEEu) << count;
      EXPECT_EQ(mem_read8(second + 64), 0xEEu) << count;
    }
  }
  reset_packet_runs_said();
}

}  // namespace
}  // namespace gm3::game
