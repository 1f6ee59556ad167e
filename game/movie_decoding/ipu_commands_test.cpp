#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/scripted_ipu.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace mpeg_state;

constexpr GuestAddr kMp = 0x00080000;
constexpr GuestAddr kSt = 0x00100000;
constexpr GuestAddr kNodataFn = 0x018C1790;  // a registered guest function standing in for the callback
constexpr uint32_t kFdec0 = 0x40000000;

class MpegIpuCommandsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    // Commands that leave the window stale: BCLR, BDEC, SETIQ and CSC.
    for (uint32_t code : {0u, 2u, 5u, 7u}) mem_write32(kIsDirty + 4 * code, 1);
    mem_write32(kMp + mpeg_decoder::kState, kSt);
    mem_write32(kSt + kDecoder, kMp);
  }
  int32_t call(GuestFn fn, int32_t n) {
    call_game_args(&ctx, fn, kSt, n);
    return ctx.v0_s32();
  }
  void count_nodata() {
    mem_write32(kSt + callback_entry(mpeg_callback::kNodata), kNodataFn);
    doubles.stub("AA_decBs0", [this](Ctx*, RecordedCall&) { ++nodata; });
  }
  test::GameDoubles doubles;
  int nodata = 0;
};

TEST_F(MpegIpuCommandsTest, ReadsUseTheWindowWhileItIsFresh) {
  std::vector<uint8_t> stream = {0xB5, 0x3C, 0x00, 0x00, 0x01};
  stream.resize(120);  // room for SETIQ's 64 bytes and the skips below
  test::ScriptedIpu ipu(stream);
  EXPECT_EQ(call(_nextBit, 5), 22);
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kFdec0, kFdec0 | 5})) << "a fresh state has no window";
  EXPECT_EQ(mem_read32(kSt + kBitWindow), 0xA7800000u);
  EXPECT_EQ(call(_peepBit, 3), 5);
  EXPECT_EQ(ipu.commands.size(), 2u) << "no command while the window is fresh";
  ctx.set_a0(kSt);
  ctx.set_a1(32);
  call_game(&ctx, _peepBit);
  EXPECT_EQ(ctx.r64(kV0), 0xFFFFFFFFA7800000ull) << "sign-extended from bit 31";

  ipu.commands.clear();
  EXPECT_EQ(static_cast<uint32_t>(call(_nextBit, 0)), 0xA7800000u) << "the whole window";
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kFdec0})) << "fresh: only the FDEC 0 that consumes nothing";

  // A command with a dirty entry makes the next look fetch the window again.
  ipu.commands.clear();
  call_game_args(&ctx, _sendIpuCommand, kSt, 0x50000000);
  EXPECT_EQ(mem_read32(kSt + kIpuDirty), 1u);
  call(_peepBit, 8);
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x50000000, kFdec0}));
  EXPECT_EQ(mem_read32(kSt + kIpuDirty), 0u);

  // Fewer valid bits than asked for fetch it too.
  ipu.commands.clear();
  mem_write32(kSt + kBitWindowValid, 7);
  call(_peepBit, 7);
  EXPECT_TRUE(ipu.commands.empty());
  call(_peepBit, 8);
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kFdec0}));

  ipu.commands.clear();
  call(_flushBuf, 40);
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{kFdec0 | 40})) << "n is ORed in unmasked";
}

TEST_F(MpegIpuCommandsTest, WaitsAskForDataOnceEvery5002Polls) {
  count_nodata();
  struct Case {
    uint32_t busy_reads;
    int callbacks;
  };
  for (const Case& c : {Case{5001, 0}, Case{5002, 1}, Case{10004, 2}}) {
    SCOPED_TRACE(c.busy_reads);
    nodata = 0;
    test::ScriptedIpu ipu;
    ipu.busy(test::ScriptedIpu::kCtrl, c.busy_reads);
    call_game_args(&ctx, _waitIpuIdle, kSt);
    EXPECT_EQ(nodata, c.callbacks);
    EXPECT_EQ(ipu.reads_of(test::ScriptedIpu::kCtrl), c.busy_reads + 1);
  }
  // The error bit ends every wait at once.
  nodata = 0;
  test::ScriptedIpu ipu;
  ipu.error = true;
  ipu.busy(test::ScriptedIpu::kCtrl, 100000);
  ipu.busy(test::ScriptedIpu::kCmd, 100000);
  call_game_args(&ctx, _waitIpuIdle, kSt);
  call_game_args(&ctx, _waitIpuIdle64, kSt);
  EXPECT_EQ(ctx.r64(kV0) >> 63, 1u) << "the last value read, busy bit and all";
  EXPECT_EQ(nodata, 0);
}

// An IPU that never finishes (a register that stays busy, input that never comes) keeps a wait
// polling: each poll takes from the frame's work share, and a spent share ends the wait where it
// stands, the no-data callback asked as often as before.
TEST_F(MpegIpuCommandsTest, AWaitTheIpuNeverEndsEndsWithTheShare) {
  count_nodata();
  constexpr uint32_t kPolls = 20'000;
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t reg;
  };
  for (const Case& c : {Case{"_waitIpuIdle", _waitIpuIdle, test::ScriptedIpu::kCtrl},
                        Case{"_waitIpuIdle64", _waitIpuIdle64, test::ScriptedIpu::kCmd},
                        Case{"_ipuVdec", _ipuVdec, test::ScriptedIpu::kCmd}}) {
    SCOPED_TRACE(c.what);
    nodata = 0;
    test::ScriptedIpu ipu;
    ipu.busy(c.reg, 0xFFFFFFFFu);
    work_share_open(kPolls * kMpegPollUnits);
    call_game_args(&ctx, c.fn, kSt, 0);
    const bool spent = work_share_spent();
    const uint64_t left = work_share_left();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_EQ(left, 0u) << "every unit given to a poll";
    EXPECT_EQ(ipu.reads_of(c.reg), kPolls + 1) << "the first look and one read a poll";
    EXPECT_EQ(nodata, static_cast<int>(kPolls / kIpuPollsPerNodata));
  }
}

TEST_F(MpegIpuCommandsTest, AStarvedIpuIsFedByTheNodataCallback) {
  test::ScriptedIpu ipu({0x12, 0x34});
  mem_write32(kSt + callback_entry(mpeg_callback::kNodata), kNodataFn);
  const std::vector<std::vector<uint8_t>> feeds = {{0x56, 0x78}, {0x9A, 0xBC}};
  doubles.stub("AA_decBs0", [&](Ctx*, RecordedCall&) {
    if (nodata < 2) ipu.append(feeds[static_cast<size_t>(nodata)]);
    ++nodata;
  });
  EXPECT_EQ(call(_nextBit, 16), 0x1234);
  EXPECT_EQ(nodata, 2) << "FDEC 0 and FDEC 16 each waited for more";
  EXPECT_EQ(static_cast<uint32_t>(call(_peepBit, 32)), 0x56789ABCu);
}

TEST_F(MpegIpuCommandsTest, StartCodeSearch) {
  test::ScriptedIpu ipu({0xFF, 0x12, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x00, 0x00});
  ipu.set_position(3);
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_EQ(ipu.commands.front(), kFdec0 | 5) << "to the byte boundary first";
  EXPECT_EQ(ipu.position(), 5u * 8) << "the prefix stays in the stream";
  EXPECT_EQ(static_cast<uint32_t>(call(_peepBit, 32)), 0x000001B3u);
  ipu.commands.clear();
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_EQ(ipu.position(), 5u * 8) << "at a start code nothing is consumed";
  for (uint32_t w : ipu.commands) EXPECT_EQ(w & 63, 0u);
}

TEST_F(MpegIpuCommandsTest, StartCodeSearchGivesUpWithoutAStream) {
  // The plain register image: FDEC reads back its own command word, never a start code.
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_TRUE(mpeg_start_code_given_up(kSt));
  test::ScriptedIpu ipu({0x00, 0x00, 0x01, 0xB3, 0, 0, 0, 0});
  mem_write32(kSt + kIpuDirty, 1);
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_FALSE(mpeg_start_code_given_up(kSt));
}

// Stuffing longer than a mebibyte is still stream: the search passes all of it, byte by byte.
TEST_F(MpegIpuCommandsTest, StartCodeSearchPassesLongStuffing) {
  constexpr size_t kStuffing = (size_t{1} << 20) + 16;
  std::vector<uint8_t> stream(kStuffing, 0x00);
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB3, 0, 0, 0, 0}) stream.push_back(b);
  test::ScriptedIpu ipu(stream);
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_FALSE(mpeg_start_code_given_up(kSt));
  EXPECT_EQ(ipu.position(), 8u * kStuffing);
  EXPECT_EQ(static_cast<uint32_t>(call(_peepBit, 32)), 0x000001B3u);
}

// The search takes its bytes from the frame's work share: a spent share ends it where it stands,
// as one that gives up, and the next share's search goes on from there to the start code.
TEST_F(MpegIpuCommandsTest, StartCodeSearchEndsWhereASpentShareEndsIt) {
  constexpr size_t kStuffing = 4096;
  std::vector<uint8_t> stream(kStuffing, 0x00);
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB3, 0, 0, 0, 0}) stream.push_back(b);
  test::ScriptedIpu ipu(stream);
  work_share_open(1000);
  call_game_args(&ctx, _nextStartCode, kSt);
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_TRUE(mpeg_start_code_given_up(kSt));
  EXPECT_LT(ipu.position(), 8u * kStuffing) << "the rest of the stuffing is left unread";
  EXPECT_EQ(ipu.position() % 8, 0u);
  call_game_args(&ctx, _nextStartCode, kSt);
  EXPECT_FALSE(mpeg_start_code_given_up(kSt));
  EXPECT_EQ(ipu.position(), 8u * kStuffing);
  EXPECT_EQ(static_cast<uint32_t>(call(_peepBit, 32)), 0x000001B3u);
}

TEST_F(MpegIpuCommandsTest, VdecResultsAndTheWindowAfterThem) {
  struct Case {
    const char* what;
    uint32_t answer;
    int32_t result;
    uint32_t zero;
  };
  const Case cases[] = {
      {"0xFFFF is -1", 0x0000FFFF, -1, 0},
      {"low half 0, high half not", 0x00010000, 0, 0},
      {"no valid code", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedIpu ipu({0xAB, 0xCD, 0xEF, 0x01, 0x23});
    ipu.vdec(c.answer, 4);
    EXPECT_EQ(call(_ipuVdec, 2), c.result);
    EXPECT_EQ(mem_read32(kSt + kVdecZero), c.zero);
    EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x38000000}));
    EXPECT_EQ(mem_read32(kSt + kBitWindow), 0xBCDEF012u);
    EXPECT_EQ(mem_read32(kSt + kBitWindowValid), 32u);
  }
  // IPU_TOP busy: as many bits as the position leaves to the next word.
  for (auto [bp, valid] : {std::pair<uint64_t, uint32_t>{19, 13}, {32, 0}}) {
    SCOPED_TRACE(bp);
    test::ScriptedIpu ipu(std::vector<uint8_t>(16, 0));
    ipu.set_position(bp);
    ipu.vdec(1, 0);
    ipu.busy(test::ScriptedIpu::kTop, 1);
    call(_ipuVdec, 0);
    EXPECT_EQ(mem_read32(kSt + kBitWindowValid), valid);
  }
  // The VDEC word is written even when the wait ended on the error bit.
  test::ScriptedIpu ipu;
  ipu.error = true;
  ipu.busy(test::ScriptedIpu::kCtrl, 10);
  call(_ipuVdec, 3);
  EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x3C000000}));
}

// Every step over a decoder state, or given a pointer into the slice's variables, the vectors or
// the samples, that does not lie whole in the game's memory: nothing in guest memory changes,
// the IPU gets no command, and the step gives its failure value.
TEST_F(MpegIpuCommandsTest, StepsGivenNoRecordWriteNothing) {
  constexpr GuestAddr kS = 0xFFFFFFFF;  // stands for the state under test
  constexpr GuestAddr kPmv = 0x00110000, kDmv = 0x00110040, kSelect = 0x00110080, kOut = 0x001100C0;
  constexpr GuestAddr kType = 0x00110100, kMotion = 0x00110104, kDct = 0x00110108, kAddress = 0x0011010C,
                      kRemaining = 0x00110110;
  constexpr GuestAddr kDst = 0x00120000, kSamples = 0x00121000, kResidual = 0x00122000;
  constexpr uint32_t kVoid = 0xA5A5A5A5;  // v0 as it was: the step gives nothing
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t regs[8];  // a0-a3, t0-t3
    uint32_t v0;
  };
  const Case state_cases[] = {
      {"_sendIpuCommand", _sendIpuCommand, {kS, 0x50000000}, kVoid},
      {"_peepBit", _peepBit, {kS, 8}, 0},
      {"_flushBuf", _flushBuf, {kS, 8}, kVoid},
      {"_nextBit", _nextBit, {kS, 8}, 0},
      {"_ipuVdec", _ipuVdec, {kS, 0}, 0},
      {"_nextHeader", _nextHeader, {kS}, 0},
      {"_groupOfPicturesHeader", _groupOfPicturesHeader, {kS}, kVoid},
      {"_pictureHeader", _pictureHeader, {kS}, kVoid},
      {"_updateTempTackData", _updateTempTackData, {kS, 3}, kVoid},
      {"_pictureCodingExtension", _pictureCodingExtension, {kS}, kVoid},
      {"_quantMatrixExtension", _quantMatrixExtension, {kS}, kVoid},
      {"_pictureDisplayExtension", _pictureDisplayExtension, {kS}, kVoid},
      {"_pictureData0", _pictureData0, {kS}, 0},
      {"_slice0", _slice0, {kS, 6}, 2},
      {"_sliceA0", _sliceA0, {kS, 6, kAddress, kRemaining, kPmv}, 2},
      {"_sliceB", _sliceB, {kS}, 0},
      {"_mbAddressIncrement", _mbAddressIncrement, {kS}, 1},
      {"_skipMB0", _skipMB0, {kS, kPmv, kMotion, kSelect, kType}, 0},
      {"_decMB0", _decMB0, {kS, kType, kMotion, kDct, kPmv, kSelect, kDmv}, 0},
      {"_waitBdecOut", _waitBdecOut, {kS}, 0},
      {"_motionComp0", _motionComp0, {kS, 4, 1, 8, 2, kPmv, kSelect, kDmv}, 0},
      {"_getAllRefs", _getAllRefs, {kS, 16, 16, 8, 2, kPmv, kSelect, kDmv}, kVoid},
      {"_getRef0", _getRef0, {kS, kSt + kRefFrames, 0, 0, 0, 16, 16, 16}, kVoid},
      {"_dualPrimeVector", _dualPrimeVector, {kS, kOut, kDmv, 3, 5}, kVoid},
      {"_motionVector", _motionVector, {kS, kPmv, kDmv, 1, 1, 1, 0, 0}, kVoid},
      {"_motionVectors", _motionVectors, {kS, kPmv, kDmv, kSelect, 0, 1, 0, 1}, kVoid},
  };
  // A valid state with pointers that are not: null, the kernel's memory, a record running past RAM.
  const Case pointer_cases[] = {
      {"a null predictor word", _decode_motion_vector, {0, 1, 1, 0, 0}, kVoid},
      {"a null vector", _motionVector, {kSt, 0, kDmv, 1, 1, 1, 0, 0}, kVoid},
      {"a null dmvector pair", _motionVector, {kSt, kPmv, 0, 1, 1, 1, 0, 0}, kVoid},
      {"a null pmv array", _motionVectors, {kSt, 0, kDmv, kSelect, 0, 1, 0, 1}, kVoid},
      {"fieldSelect in the kernel's memory", _motionVectors, {kSt, kPmv, kDmv, 0x800, 0, 2, 0, 1}, kVoid},
      {"a direction beyond backward", _motionVectors, {kSt, kPmv, kDmv, kSelect, 0x40000000, 2, 0, 1}, kVoid},
      {"a block from no reference picture", _getRef0, {kSt, 0, 0, 0, 0, 16, 16, 16}, kVoid},
      {"dual prime into null", _dualPrimeVector, {kSt, 0, kDmv, 3, 5}, kVoid},
      {"dual prime from null", _dualPrimeVector, {kSt, kOut, 0, 3, 5}, kVoid},
      {"a slice's address at null", _sliceA0, {kSt, 6, 0, kRemaining, kPmv}, 2},
      {"a skipped macroblock's pmv past RAM", _skipMB0, {kSt, 0x01FFFFF0, kMotion, kSelect, kType}, 0},
      {"a skipped macroblock's type at null", _skipMB0, {kSt, kPmv, kMotion, kSelect, 0}, 0},
      {"a coded macroblock's dmvector at null", _decMB0, {kSt, kType, kMotion, kDct, kPmv, kSelect, 0}, 0},
      {"a copy into null", _copyRefImage, {0, kSamples}, kVoid},
      {"a copy running past RAM", _copyRefImage, {0x01FFFF00, kSamples}, kVoid},
      {"a copy from null", _copyRefImage, {kDst, 0}, kVoid},
      {"a sum into null", _copyAddRefImage, {0, kSamples, kResidual}, kVoid},
      {"a sum without prediction", _copyAddRefImage, {kDst, 0x800, kResidual}, kVoid},
      {"a sum without residual", _copyAddRefImage, {kDst, kSamples, 0}, kVoid},
  };
  std::vector<Case> cases;
  for (GuestAddr absent : {0x00000000u, 0x00000800u, 0x01FFF800u, 0x10002000u}) {
    for (Case c : state_cases) {
      c.regs[0] = absent;
      cases.push_back(c);
    }
  }
  cases.insert(cases.end(), std::begin(pointer_cases), std::end(pointer_cases));
  for (uint32_t i = 0; i < 0x1000; i += 4) mem_write32(0x800 + i, 0x5A000000 + i);
  for (uint32_t i = 0; i < 0x800; i += 4) mem_write32(kSamples + i, 0x01230000 + i);
  // Where a step could write: the kernel's memory, the state and the pointers' records, the end
  // of RAM.
  auto watched = [] {
    const uint8_t* ram = guest_ram_ptr(0);
    std::vector<uint8_t> bytes(ram, ram + 0x00130000);
    bytes.insert(bytes.end(), ram + kGuestRamBytes - 0x10000, ram + kGuestRamBytes);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " at " << std::hex << c.regs[0]);
    const std::vector<uint8_t> before = watched();
    test::ScriptedIpu ipu(std::vector<uint8_t>(64, 0xFF));
    for (int r = 0; r < 8; ++r)
      ctx.set_r64(kA0 + r, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.regs[r]))));
    ctx.set_v0(kVoid);
    call_game(&ctx, c.fn);
    EXPECT_EQ(ctx.v0(), c.v0);
    EXPECT_TRUE(ipu.commands.empty());
    EXPECT_TRUE(ipu.ctrl_writes.empty());
    EXPECT_TRUE(before == watched()) << "guest memory changed";
  }
}

}  // namespace
}  // namespace gm3::game
