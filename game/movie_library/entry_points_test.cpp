/*
 * Runs the MPEG library's entry points as guest calls and checks the result register, guest memory
 * and the calls recorded by stubs. Before each test the fixture resets the library and creates one
 * decoder, kMp, whose state the tests read and write by byte offset at kSt. Stubs stand in for the
 * error callback and scePrintf, so the recorded names show which way an error went. Transfers to
 * the IPU are judged by the register log and by the runtime decoder's running count of received
 * bytes. The last test plants unusable state addresses in a second decoder record and compares
 * memory before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/ipu_register_log.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace mpeg_state;

constexpr GuestAddr kMp = 0x00080000;
constexpr GuestAddr kWork = 0x00100000;
// The state takes the first bytes of the work area, so both share one address; SetUp asserts this
// before a test relies on it.
constexpr GuestAddr kSt = kWork;
constexpr GuestAddr kErrorCallback = 0x018C1730;  // the movie player's error callback
constexpr GuestAddr kMessage = 0x00090000;

// Reads up to the NUL, or stops at 1000 characters so that a message without a terminator cannot
// keep the loop running.
std::string guest_text(GuestAddr at) {
  std::string s;
  for (char c; (c = static_cast<char>(mem_read8(at))) != 0 && s.size() < 1000; ++at) s += c;
  return s;
}

class MpegEntryPointsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_mpeg_for_tests();
    movie_library_reset_for_tests();
    {
      // Creation runs against a double of its own that lives only for this block, so `doubles`
      // starts each test with no recorded calls.
      test::GameDoubles quiet;
      quiet.stub("scePrintf");
      call_game_args(&ctx, hle_sceMpegCreate, kMp, kWork, 0x4000);
    }
    // A fatal failure here keeps the test body from running; every kSt offset below would
    // otherwise point at unrelated memory.
    ASSERT_EQ(mpeg_state_of(kMp), kSt);
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }
  // The error callback's calls: (mp, type, message, data) as it saw them.
  void record_error_callback() {
    // The record's words are copied while the callback runs, because a dispatcher may build the
    // record on the guest stack and it is gone once the call returns. The result 0x77 lets a test
    // see whether the callback's answer is passed on.
    doubles.stub("AA_mpegError", [](Ctx* c, RecordedCall& call) {
      call.extra = {mem_read32(c->a1() + mpeg_callback::kType), mem_read32(c->a1() + mpeg_callback::kMessage)};
      c->set_v0(0x77);
    });
  }
  test::GameDoubles doubles;
};

TEST_F(MpegEntryPointsTest, ErrorsGoToTheCallbackOrArePrintedNeverBoth) {
  record_error_callback();
  doubles.stub("scePrintf");
  // The fourth argument is the callback's data word; it comes back as the third argument of each
  // call.
  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, mpeg_callback::kError, kErrorCallback, 0x1234);
  EXPECT_EQ(ctx.v0(), 0u) << "nothing was registered before";

  call_game_args(&ctx, _Error, kSt, kMessage);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"AA_mpegError"}));
  const RecordedCall& cb = doubles.calls()[0];
  // _Error is given only the state, so kMp here must come from the state's decoder field. Argument
  // 1, the record's address, is left out because it depends on the stack.
  EXPECT_EQ((test::Words{cb.a[0], cb.a[2]}), (test::Words{kMp, 0x1234}));
  EXPECT_EQ(cb.extra, (std::vector<uint64_t>{0, kMessage}));

  // A state whose decoder is 0 prints even with a callback registered.
  doubles.clear_calls();
  // Callbacks are reached through the decoder, so clearing this link leaves printing as the only
  // way out although the entry is still registered.
  mem_write32(kSt + kDecoder, 0);
  call_game_args(&ctx, _Error, kSt, kMessage);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"scePrintf"}));
  EXPECT_EQ(doubles.args_of("scePrintf", 2)[0], (test::Words{kMpegErrorFormat, kMessage}));
  mem_write32(kSt + kDecoder, kMp);

  // Registration returns the function it replaces.
  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, mpeg_callback::kError, 0x018C1790, 0);
  EXPECT_EQ(ctx.v0(), kErrorCallback);
  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, mpeg_callback::kStopDma, 0, 0);
  EXPECT_EQ(ctx.v0(), 0x01819F18u) << "the default stop-DMA callback";
}

TEST_F(MpegEntryPointsTest, DispatchCallsOnlyWhatIsThere) {
  record_error_callback();
  constexpr GuestAddr kRecord = 0x00090100;
  // Only the type word matters for these two calls: neither gets as far as a callback that would
  // read the rest.
  mem_write32(kRecord, mpeg_callback::kError);
  call_game_args(&ctx, _dispatchMpegCallback, 0, kRecord);
  EXPECT_EQ(ctx.v0(), 0u) << "no decoder";
  // The decoder is valid now, but its entry for type 0 is still empty, so this takes a different
  // way to the same result 0.
  call_game_args(&ctx, _dispatchMpegCallback, kMp, kRecord);
  EXPECT_EQ(ctx.v0(), 0u) << "no callback of the type";
  call_game_args(&ctx, _dispatchMpegCbNodata, kMp);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.calls().empty());

  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, mpeg_callback::kNodata, kErrorCallback, 9);
  // The dispatcher makes room for its record on the guest stack; the pointer must be back at this
  // value afterwards or the caller's frame is lost.
  const uint32_t sp = ctx.sp();
  call_game_args(&ctx, _dispatchMpegCbNodata, kMp);
  // The callback's own result reaches the caller unchanged.
  EXPECT_EQ(ctx.v0(), 0x77u);
  EXPECT_EQ(ctx.sp(), sp);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].extra[0], mpeg_callback::kNodata);
  EXPECT_EQ(doubles.calls()[0].a[2], 9u);
  EXPECT_LT(doubles.calls()[0].a[1], sp) << "the record lies on the guest stack";
}

TEST_F(MpegEntryPointsTest, FormattedErrorsAreCutToTheBuffer) {
  record_error_callback();
  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, mpeg_callback::kError, kErrorCallback, 0);
  // With "!5" the formatted text would be 302 characters; the 256-byte message buffer holds 255
  // and the NUL, so even the "!" is cut.
  const std::string long_text(300, 'x');
  test::put_guest_string(0x00090000, "%s!%d");
  test::put_guest_string(0x00090100, long_text);
  std::string seen;
  // Replaces the recording stub. The text is read inside the callback, while the formatted message
  // is sure to be in place.
  doubles.stub("AA_mpegError", [&](Ctx* c, RecordedCall&) {
    seen = guest_text(mem_read32(c->a1() + mpeg_callback::kMessage));
  });
  call_game_args(&ctx, _Error1, kSt, 0x00090000, 0x00090100, 5);
  EXPECT_EQ(seen, long_text.substr(0, 255));
  // A short text after the long one shows that the new message is terminated properly and that
  // both arguments are used.
  test::put_guest_string(0x00090100, "short");
  call_game_args(&ctx, _Error1, kSt, 0x00090000, 0x00090100, 5);
  EXPECT_EQ(seen, "short!5");
}

TEST_F(MpegEntryPointsTest, CallbackTypesOutsideTheTableAreRefused) {
  const uint32_t table = mem_read32(kSt + kStreamCallbackTable);
  // Type 7 is the first beyond the table. Its entry would lie at 0x0C + 7 * 8 = 0x44, which is the
  // stream callback table's pointer, and its data word at 0x48, the stream count; an unchecked
  // store would overwrite both.
  call_game_args(&ctx, hle_sceMpegAddCallback, kMp, 7, 0x11111111, 0x22222222);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(mem_read32(kSt + kStreamCallbackTable), table) << "the field after the table is kept";
  EXPECT_EQ(mem_read32(kSt + kStreamCallbackCount), 0u);
}

TEST_F(MpegEntryPointsTest, BitStreamTagsAndChannelFour) {
  // Tags must be 16-byte aligned for the DMA controller, so the list starts at the first such
  // boundary: 0x00100880 for this state.
  const GuestAddr list = (kSt + kBsTagList + 15) & ~15u;
  struct Case {
    const char* what;
    int32_t n;
    std::vector<uint64_t> tags;
  };
  constexpr uint64_t kBs = 0x00200000;
  // A tag holds the quadword count in its low 16 bits, the id in bits 28 to 30 and the address in
  // the upper word. One tag carries at most 0xFFF4 quadwords, which is 0xFFF40 bytes. So 0xFFF50
  // bytes need a first tag with id 3 (ref, go on) and a second with id 0 (refe, the end) for the
  // remaining 16 bytes; 20 bytes round up to 2 quadwords.
  const Case cases[] = {
      {"one full tag", 0xFFF40, {0x0000FFF4u | (kBs << 32)}},
      {"a second tag for the last quadword", 0xFFF50,
       {0x3000FFF4u | (kBs << 32), 0x00000001u | ((kBs + 0xFFF40) << 32)}},
      {"a partial quadword rounds up", 20, {0x00000002u | (kBs << 32)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four slots are filled but no case uses more than two, so the slot after the last tag shows
    // whether too much was written.
    for (uint32_t t = 0; t < 4; ++t) mem_write64(list + 16 * t, 0xABABABABABABABABull);
    doubles.clear_calls();
    doubles.stub("FlushCache");
    test::IpuRegisterLog log;
    call_game_args(&ctx, _sendDataToIPU, kSt, static_cast<uint32_t>(kBs), c.n);
    for (size_t t = 0; t < c.tags.size(); ++t) EXPECT_EQ(mem_read64(list + 16 * t), c.tags[t]) << t;
    EXPECT_EQ(mem_read64(list + 16 * c.tags.size()), 0xABABABABABABABABull);
    // The tags are written through the data cache, and FlushCache(0) writes it back so that the
    // DMA controller finds them in RAM.
    EXPECT_EQ(doubles.args_of("FlushCache", 1), (std::vector<test::Words>{{0}}));
    using namespace dma_reg;
    // With QWC 0 the channel begins by fetching the tag at TADR. 0x105 is the start bit 0x100,
    // chain mode 0x004 and the direction from memory 0x001.
    EXPECT_EQ(log.writes_to({kD4Tadr, kD4Qwc, kD4Chcr}),
              (std::vector<test::IpuRegisterLog::Access>{{kD4Tadr, list}, {kD4Qwc, 0}, {kD4Chcr, 0x105}}));
    EXPECT_EQ(mem_read32(kD4Chcr), 0x005u) << "the chain has run";
  }
  // Nothing to send starts nothing: stale tags are not sent again.
  const uint64_t before = mpeg2_total_received(current_ipu_decoder());
  // Cleared first, so that a start with the old list would show up as a nonzero TADR.
  mem_write32(dma_reg::kD4Tadr, 0);
  call_game_args(&ctx, _sendDataToIPU, kSt, static_cast<uint32_t>(kBs), 0);
  // As a signed size this is -16: negative sizes are turned away like 0.
  call_game_args(&ctx, _sendDataToIPU, kSt, static_cast<uint32_t>(kBs), 0xFFFFFFF0u);
  EXPECT_EQ(mem_read32(dma_reg::kD4Tadr), 0u);
  EXPECT_EQ(mpeg2_total_received(current_ipu_decoder()), before);
}

TEST_F(MpegEntryPointsTest, TagListThatWouldOverflowEndsWithTheLastTagThatFits) {
  const GuestAddr list = (kSt + kBsTagList + 15) & ~15u;
  // The list has 0x10C0 - 0x880 = 0x840 bytes, room for 132 tags; the size below asks for 137.
  const uint32_t fits = (kSt + kBytes - list) / 16;
  const int32_t n = static_cast<int32_t>((fits + 5) * 0xFFF40u);
  mem_write64(kSt + kBytes, 0x5555555555555555ull);  // the heap's first bytes
  doubles.stub("FlushCache");
  call_game_args(&ctx, _sendDataToIPU, kSt, 0, n);
  // The id is in bits 28 to 30. The tag before the last must go on to the next one, and only the
  // last may end the chain; without an end the controller would read whatever follows as tags.
  EXPECT_EQ(mem_read64(list + 16 * (fits - 2)) >> 28 & 7, 3u);
  EXPECT_EQ(mem_read64(list + 16 * (fits - 1)) >> 28 & 7, 0u) << "the last tag that fits ends the chain";
  EXPECT_EQ(mem_read64(kSt + kBytes), 0x5555555555555555ull);
}

TEST_F(MpegEntryPointsTest, AddBsRoundsTheSizeAndFeedsTheRuntimeDecoder) {
  // The expected counts equal size + 4 rounded up to a multiple of 16: 12 gives 16, while 13 gives
  // 17 and so 32.
  const std::pair<int32_t, uint64_t> cases[] = {{0, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}};
  for (auto [size, bytes] : cases) {
    SCOPED_TRACE(size);
    // The decoder's count runs on from case to case, so only the difference belongs to this call.
    const uint64_t before = mpeg2_total_received(current_ipu_decoder());
    call_game_args(&ctx, sceMpegAddBs, kMp, 0x00200000, size);
    EXPECT_EQ(mpeg2_total_received(current_ipu_decoder()) - before, bytes);
  }
}

TEST_F(MpegEntryPointsTest, OptionSettersAndGetters) {
  ctx.set_a0(kMp);
  // The gap is 64 bits wide; this value has a bit above bit 31 that a 32-bit store would lose.
  ctx.set_r64(kA1, 0x123456789ull);
  call_game(&ctx, sceMpegSetDefaultPtsGap);
  EXPECT_EQ(mem_read64(kSt + kDefaultPtsGap), 0x123456789ull);
  EXPECT_EQ(mem_read32(kSt + kDefaultPtsGapSet), 1u);
  call_game_args(&ctx, sceMpegResetDefaultPtsGap, kMp);
  EXPECT_EQ(mem_read64(kSt + kDefaultPtsGap), 0u);
  EXPECT_EQ(mem_read32(kSt + kDefaultPtsGapSet), 0u);

  ctx.set_a0(kMp);
  // The upper half is not the sign extension of the lower one, so a value passed or stored as 32
  // bits would come back different.
  ctx.set_r64(kA1, 0xFFFFFFFF00000005ull);
  call_game(&ctx, sceSetPtm);
  EXPECT_EQ(mem_read64(kSt + kPtm), 0xFFFFFFFF00000005ull);
  EXPECT_EQ(mem_read32(kSt + kPtmSet), 1u);

  call_game_args(&ctx, sceMpegSetImageBuff, kMp, 0x20345670);
  EXPECT_EQ(mem_read32(kSt + kImageBuffer), 0x20345670u);

  mem_write32(kSt + kDispWidth, 720);
  mem_write32(kSt + kDispHeight, 0xFFFFFFFF);
  call_game_args(&ctx, sceMpegDispWidth, kMp);
  EXPECT_EQ(ctx.v0(), 720u);
  call_game_args(&ctx, sceMpegDispHeight, kMp);
  EXPECT_EQ(ctx.r64(kV0), ~0ull) << "sign-extended";
  // Both calls give the guest address of the state's centre offsets (kDispCentreOffsets, 0xB4),
  // not an offset's value.
  call_game_args(&ctx, sceMpegDispCenterOffX, kMp);
  EXPECT_EQ(ctx.v0(), kSt + 0xB4);
  call_game_args(&ctx, sceMpegDispCenterOffY, kMp);
  EXPECT_EQ(ctx.v0(), kSt + 0xB4);

  // The setter returns the value it replaces: 0 at first, then the 1 stored by this call.
  call_game_args(&ctx, sceSetBrokenLink, kMp, 1);
  EXPECT_EQ(ctx.v0(), 0u);
  call_game_args(&ctx, sceSetBrokenLink, kMp, 0);
  EXPECT_EQ(ctx.v0(), 1u);
}

// A decoder record whose state word names no record of the game's memory (never created, or
// overwritten): the setters, the stream registration, the bit-stream feed, the raw getters and
// the DMA park write nothing, the kernel's low memory least of all, and answer as for no record.
TEST_F(MpegEntryPointsTest, DecoderWithoutAStateWritesNothing) {
  constexpr GuestAddr kStray = 0x00200000;  // a decoder record of the game's memory
  // Loaded into v0 before each call; finding it there afterwards means the function left the
  // result register alone.
  constexpr GuestAddr kNoV0 = 0x5A5A5A5A;
  struct Call {
    const char* name;
    // Both addresses are passed because _sendDataToIPU and sceIpuStopDMA take the state or a part
    // of it, while the others find it through the decoder record.
    void (*run)(Ctx*, GuestAddr mp, GuestAddr st);
    uint32_t v0;  // kNoV0: the function gives no result
  };
  const Call calls[] = {
      {"sceMpegSetDefaultPtsGap", [](Ctx* c, GuestAddr mp, GuestAddr) {
         c->set_a0(mp);
         c->set_r64(kA1, 0x123456789ull);
         call_game(c, sceMpegSetDefaultPtsGap);
       }, kNoV0},
      {"sceMpegResetDefaultPtsGap", [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceMpegResetDefaultPtsGap, mp); }, kNoV0},
      {"sceMpegSetImageBuff", [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceMpegSetImageBuff, mp, 0x20345670); }, kNoV0},
      {"sceSetBrokenLink", [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceSetBrokenLink, mp, 1); }, 0},
      {"sceSetPtm", [](Ctx* c, GuestAddr mp, GuestAddr) {
         c->set_a0(mp);
         c->set_r64(kA1, 5);
         call_game(c, sceSetPtm);
       }, kNoV0},
      {"sceMpegAddStrCallback",
       [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceMpegAddStrCallback, mp, 0, 0, 0x018C1730, 0x44); }, 0},
      {"_sendDataToIPU", [](Ctx* c, GuestAddr, GuestAddr st) { call_game_args(c, _sendDataToIPU, st, 0x00300000, 64); }, kNoV0},
      {"sceMpegGetPictureRAW8", [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceMpegGetPictureRAW8, mp, 0x00400000, 4); }, 0xFFFFFFFFu},
      {"sceMpegGetPictureRAW8xy", [](Ctx* c, GuestAddr mp, GuestAddr) { call_game_args(c, sceMpegGetPictureRAW8xy, mp, 0x00400000, 2, 2); }, 0xFFFFFFFFu},
      // The state's save record, or for the last state one that runs past the end of RAM.
      {"sceIpuStopDMA", [](Ctx* c, GuestAddr, GuestAddr st) {
         call_game_args(c, sceIpuStopDMA, st < 0x01000000 ? st + kIpuDmaSave : 0x01FFFFF0);
       }, kNoV0},
  };
  // No state at all, one that would lie in the kernel's low memory, one that runs past the end of RAM.
  const GuestAddr states[] = {0, 0x000FF000, 0x01FFF000};
  doubles.stub("FlushCache").stub("_getpic").stub("setD3_CHCR");
  // Stubbed by function, since two channel-4 writers share this name; this is the one that
  // sceIpuStopDMA calls.
  doubles.stub(setD4_CHCR_01819FA0, "setD4_CHCR", [](Ctx*, RecordedCall&) {});
  std::vector<uint8_t> low(kGameMemoryBase), tail(0x1000), after(kGameMemoryBase);
  // With 0x10C0 bytes, a state at 0x000FF000 ends at 0x001000C0 and one at 0x01FFF000 at
  // 0x020000C0, past the 32 MiB of RAM. A check of the start address alone would not catch the
  // last one.
  for (GuestAddr st : states) {
    mem_write32(kStray + mpeg_decoder::kState, st);
    // Both copies are taken after the state word is planted and before any call, so each
    // difference comes from a library function.
    guest_read_bytes(0, low.data(), low.size());
    guest_read_bytes(0x01FFF000, tail.data(), tail.size());
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " with the state at " + std::to_string(st));
      doubles.clear_calls();
      ctx.set_v0(kNoV0);
      call.run(&ctx, kStray, st);
      EXPECT_EQ(ctx.v0(), call.v0);
      guest_read_bytes(0, after.data(), after.size());
      EXPECT_TRUE(after == low) << "the kernel's low memory was written";
      std::vector<uint8_t> tail_after(tail.size());
      guest_read_bytes(0x01FFF000, tail_after.data(), tail_after.size());
      EXPECT_TRUE(tail_after == tail) << "the end of RAM was written";
      EXPECT_TRUE(doubles.calls_of("_getpic").empty());
      EXPECT_TRUE(doubles.calls_of("FlushCache").empty()) << "no chain was started";
      // sceIpuStopDMA must test the save record before its first step, which is this call;
      // otherwise channel 4 would be stopped with nowhere to keep its registers.
      EXPECT_TRUE(doubles.calls_of("setD4_CHCR").empty()) << "no channel was parked";
    }
  }
}

}  // namespace
}  // namespace gm3::game
