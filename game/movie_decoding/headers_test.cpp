#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_ipu.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace mpeg_state;

constexpr GuestAddr kMp = 0x00300000;  // above the work area
constexpr GuestAddr kWork = 0x00100000;
constexpr uint32_t kWorkBytes = 0x180000;
constexpr GuestAddr kTimeStampFn = 0x018C1680;  // the movie player's time-stamp callback
constexpr GuestAddr kExtensionParsers = 0x01931528;

// Most significant bit first, padded with zeros to the next byte at each start code.
class BitWriter {
 public:
  BitWriter& put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
      ++bit_;
    }
    return *this;
  }
  BitWriter& start(uint32_t code) {
    bit_ = (bit_ + 7) / 8 * 8;
    return put(0x00000100 | code, 32);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = bytes_;
    b.resize(b.size() + 16, 0);  // room for the last looks
    return b;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_ = 0;
};

class MpegHeadersTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_mpeg_for_tests();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    for (uint32_t code : {0u, 2u, 5u, 7u}) mem_write32(kIsDirty + 4 * code, 1);
    // The extension parsers by identifier: unknown, sequence, sequence display, quant matrix,
    // copyright, sequence scalable, unknown, picture display, picture coding, spatial, temporal.
    const uint32_t addrs[11] = {0x01819EE8, 0x01819D18, 0x01819E48, 0x01816110, 0x018162D0, 0x01819ED8,
                                0x01819EE8, 0x018161D8, 0x01815DC0, 0x01819EF8, 0x01819F08};
    for (uint32_t i = 0; i < 11; ++i) mem_write32(kExtensionParsers + 4 * i, addrs[i]);
    {
      test::GameDoubles quiet;
      quiet.stub("scePrintf");
      call_game_args(&ctx, hle_sceMpegCreate, kMp, kWork, kWorkBytes);
    }
    hle_reset_mpeg_for_tests();  // no runtime decoder takes the matrices the library sends
    st = mpeg_state_of(kMp);
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }
  int32_t word(uint32_t field) const { return static_cast<int32_t>(mem_read32(st + field)); }
  // A sequence of 64 pixels by v after its extension, progressive or interlaced.
  void put_fields(int32_t v, bool progressive) {
    mem_write32(st + kIsMpeg2, 1);
    mem_write32(st + kProgressiveSequence, progressive ? 1 : 0);
    mem_write32(st + kHorizontalSize, 64);
    mem_write32(st + kVerticalSize, static_cast<uint32_t>(v));
  }
  int32_t next_header() {
    call_game_args(&ctx, _nextHeader, st);
    return ctx.v0_s32();
  }

  GuestAddr st = 0;
  test::GameDoubles doubles;
};

BitWriter sequence_720x480() {
  BitWriter w;
  w.start(0xB3).put(720, 12).put(480, 12).put(2, 4).put(4, 4);
  w.put(15000, 18).put(1, 1).put(112, 10).put(0, 1).put(0, 1).put(0, 1);
  w.start(0xB5).put(1, 4).put(0x48, 8).put(0, 1).put(1, 2).put(0, 2).put(0, 2).put(0, 12).put(1, 1);
  w.put(0, 8).put(0, 1).put(0, 2).put(0, 5);
  w.start(0xB5).put(2, 4).put(5, 3).put(1, 1).put(1, 8).put(1, 8).put(1, 8).put(704, 14).put(1, 1).put(480, 14);
  return w;
}

TEST_F(MpegHeadersTest, OneStreamUpToItsFirstSlice) {
  BitWriter w = sequence_720x480();
  w.start(0xB8).put(0, 25).put(1, 1).put(0, 1);
  w.start(0x00).put(3, 10).put(2, 3).put(0xFFFF, 16).put(0, 1).put(7, 3).put(0, 1);
  w.start(0xB5).put(8, 4).put(1, 4).put(2, 4).put(15, 4).put(15, 4).put(2, 2).put(3, 2).put(1, 1).put(0, 1);
  w.put(0, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 1).put(0, 1).put(0, 1);
  w.start(0xB5).put(7, 4).put(0x1234, 16).put(1, 1).put(0xFFF0, 16).put(1, 1).put(5, 16).put(1, 1).put(6, 16).put(1, 1);
  w.start(0xB2).put(0x55AA55AA, 32);
  w.start(0x01).put(0xABCDEF, 24);
  test::ScriptedIpu ipu(w.bytes());
  mem_write32(st + callback_entry(mpeg_callback::kTimeStamp), kTimeStampFn);
  doubles.stub("AA_mpegTS", [](Ctx* c, RecordedCall&) { mem_write64(c->a1() + mpeg_callback::kPts, 3003); });
  std::vector<std::string> callbacks;
  doubles.stub("_dispatchMpegCallback", [&](Ctx* c, RecordedCall&) {
    callbacks.push_back(std::to_string(mem_read32(c->a1())));
    _dispatchMpegCallback(c);
  });

  EXPECT_EQ(next_header(), 2);
  EXPECT_EQ(callbacks, (std::vector<std::string>{"2", "3", "2", "3", "5"})) << "two default matrices, then the time stamp";
  EXPECT_EQ(word(kHorizontalSize), 720);
  EXPECT_EQ(word(kVerticalSize), 480);
  EXPECT_EQ(word(kBitRate), 15000);
  EXPECT_EQ(word(kVbvBufferSize), 112);
  EXPECT_EQ(word(kIsMpeg2), 1);
  EXPECT_EQ(word(kProgressiveSequence), 0);
  EXPECT_EQ(word(kChromaFormat), 1);
  EXPECT_EQ(word(kMatrixCoefficients), 1);
  EXPECT_EQ(word(kDisplayHorizontalSize), 704);
  EXPECT_EQ(word(kDisplayVerticalSize), 480);
  EXPECT_EQ(word(kMbWidth), 45);
  EXPECT_EQ(word(kMbHeight), 30);
  EXPECT_EQ(word(kClosedGop), 1);
  EXPECT_EQ(word(kBrokenLink), 0);
  EXPECT_EQ(word(kGopStart), 0);
  EXPECT_EQ(word(kDisplayIndex), 3);
  EXPECT_EQ(word(kPictureCodingType), 2);
  EXPECT_EQ(word(kForwardFCode), 7);
  EXPECT_EQ((std::vector<int32_t>{word(kFCode), word(kFCode + 4), word(kFCode + 8), word(kFCode + 12)}),
            (std::vector<int32_t>{1, 2, 15, 15}));
  EXPECT_EQ(word(kPictureStructure), 3);
  EXPECT_EQ(word(kFirstPictureStructure), 3);
  EXPECT_EQ(word(kTopFieldFirst), 1);
  EXPECT_EQ(word(kFrameCentreHorizontalOffset), 0x1234);
  EXPECT_EQ(word(kFrameCentreVerticalOffset), 0xFFF0) << "zero-extended";
  EXPECT_EQ(word(kFrameCentreHorizontalOffset + 4), 5);
  EXPECT_EQ(word(kFrameCentreVerticalOffset + 4), 6);
  EXPECT_EQ(static_cast<int64_t>(mem_read64(st + kPicturePts)), 3003);
  EXPECT_EQ(static_cast<int64_t>(mem_read64(st + kPictureDts)), -1);

  // Three frame buffers of 720 x 480 and the nine records over them.
  EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kWidth), 720u);
  EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kHeight), 480u);
  const uint32_t buf0 = mem_read32(st + kRefBuffers);
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t b = mem_read32(st + kRefBuffers + 4 * k);
    EXPECT_EQ(b % 64, 0u);
    EXPECT_EQ(b, buf0 + k * 518400) << k;
    const GuestAddr frame = st + kRefFrames + k * ref_picture::kBytes;
    const GuestAddr top = st + kRefFields + k * ref_picture::kBytes;
    const GuestAddr bottom = st + kRefFields + (3 + k) * ref_picture::kBytes;
    const uint32_t u = (b & 0x0FFFFFFF) | 0x20000000;
    EXPECT_EQ(mem_read32(frame + ref_picture::kImage), u);
    EXPECT_EQ(mem_read32(top + ref_picture::kImage), u);
    EXPECT_EQ(mem_read32(bottom + ref_picture::kImage), u + 259200);
    EXPECT_EQ(mem_read32(frame + ref_picture::kMbHeight), 30u);
    EXPECT_EQ(mem_read32(bottom + ref_picture::kHeight), 240u);
    EXPECT_EQ(mem_read32(bottom + ref_picture::kMbHeight), 15u);
    EXPECT_EQ(mem_read32(bottom + ref_picture::kMbWidth), 45u);
  }
  call_game_args(&ctx, _peepBit, st, 32);
  EXPECT_EQ(ctx.v0(), 0x00000101u) << "the slice start code is left for the slice layer";
}

// 4,097 one-macroblock slices, a picture header and the next slice's start code.
std::vector<uint8_t> slices_then_a_picture() {
  BitWriter w;
  for (int k = 0; k < 4097; ++k) w.start(0x01).put(0xAB, 8);
  w.start(0x00).put(0, 10).put(1, 3).put(0xFFFF, 16).put(0, 1);
  w.start(0x01).put(0xABCDEF, 24);
  return w.bytes();
}

// A skipped picture of one-macroblock slices has more start codes than 4,096 (a 1920 x 1088
// picture has 8,160 macroblocks): the search passes them all to the next picture.
TEST_F(MpegHeadersTest, TheSearchPassesEverySliceOfAPicture) {
  test::ScriptedIpu ipu(slices_then_a_picture());
  EXPECT_EQ(next_header(), 1);
  call_game_args(&ctx, _peepBit, st, 32);
  EXPECT_EQ(ctx.v0(), 0x00000101u);
}

// The search takes its start codes from the frame's work share: a spent share ends it as a
// sequence end does, the rest of the stream left where it stands, and the next share's search
// goes on from there to the picture.
TEST_F(MpegHeadersTest, ASpentShareEndsTheSearchWhereItStands) {
  test::ScriptedIpu ipu(slices_then_a_picture());
  work_share_open(100'000);
  const int32_t cut = next_header();
  const bool spent = work_share_spent();
  const uint64_t at = ipu.position();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(cut, 0) << "as at a sequence end";
  EXPECT_GT(at, 0u);
  EXPECT_LT(at, 8u * 5 * 4097) << "the slices past the share are left unread";
  EXPECT_EQ(next_header(), 1);
  call_game_args(&ctx, _peepBit, st, 32);
  EXPECT_EQ(ctx.v0(), 0x00000101u);
}

// Extra-information bytes and user data run as long as the stream says: a stream of set bits
// after a picture's header, or of user-data start codes back to back, is read a byte or a code
// at a time from the frame's work share, and a spent share leaves the rest unread.
TEST_F(MpegHeadersTest, EndlessExtraBytesAndUserDataEndWithTheShare) {
  struct Case {
    const char* what;
    GuestFn fn;
    std::vector<uint8_t> unit;
    uint64_t units_a_step;
  };
  const Case cases[] = {{"_extrainfo", _extrainfo, {0xFF}, kMpegExtraInformationByteUnits},
                        {"_extensionAndUserData", _extensionAndUserData, {0x00, 0x00, 0x01, 0xB2}, kMpegHeaderCodeUnits}};
  constexpr uint64_t kSteps = 2'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stream;
    while (stream.size() < (1u << 20)) stream.insert(stream.end(), c.unit.begin(), c.unit.end());
    test::ScriptedIpu ipu(stream);
    mem_write32(st + kBitWindowValid, 0);  // no window left from the case before
    work_share_open(kSteps * c.units_a_step);
    call_game_args(&ctx, c.fn, st);
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_GT(ipu.position(), 8u * (kSteps - 1) * c.unit.size()) << "every step the share gave was read";
    EXPECT_LT(ipu.position(), 8u * (kSteps + 2) * (c.unit.size() + 1)) << "the rest of the stream is left unread";
  }
}

TEST_F(MpegHeadersTest, DefaultMatricesAndOneFromTheStream) {
  for (bool intra_loaded : {false, true}) {
    SCOPED_TRACE(intra_loaded);
    BitWriter w;
    w.start(0xB3).put(352, 12).put(240, 12).put(0x24, 8).put(0, 30).put(intra_loaded, 1);
    for (int i = 0; i < 64; ++i) if (intra_loaded) w.put(16, 8);
    w.put(0, 1);
    w.start(0xB7);
    test::ScriptedIpu ipu(w.bytes());
    doubles.clear_calls();
    doubles.stub("_setDefaultQM", [](Ctx* c, RecordedCall&) { _setDefaultQM(c); });
    call_game_args(&ctx, _nextBit, st, 32);
    call_game_args(&ctx, _sequenceHeader, st);
    std::vector<uint32_t> setiq;
    for (uint32_t c : ipu.commands)
      if ((c >> 28) == 5) setiq.push_back(c);
    EXPECT_EQ(setiq, (std::vector<uint32_t>{0x50000000, 0x58000000}));
    std::vector<test::Words> defaults = {{st, 0x50000000, 0x01906BC0}, {st, 0x58000000, 0x01906C00}};
    if (intra_loaded) defaults.erase(defaults.begin());
    EXPECT_EQ(doubles.args_of("_setDefaultQM", 3), defaults);
    EXPECT_EQ(word(kPictureStructure), 3) << "MPEG-1 values";
    EXPECT_EQ(word(kMbHeight), 15);
    EXPECT_EQ(next_header(), 0) << "the sequence end";
  }
}

TEST_F(MpegHeadersTest, MacroblockRowsBySequenceKind) {
  struct Case {
    int32_t v;
    bool progressive;
    int32_t rows;
  };
  const Case cases[] = {{1080, false, 68}, {1080, true, 68}, {1081, true, 68}, {1081, false, 68},
                        {1089, true, 69}, {1089, false, 70}, {576, true, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v * 10 + c.progressive);
    mem_write32(kMp + mpeg_decoder::kWidth, 0);
    put_fields(c.v, c.progressive);
    call_game_args(&ctx, _initSeq, kMp);
    EXPECT_EQ(word(kMbHeight), c.rows);
  }
  // The same size again allocates nothing; another frees and allocates three buffers.
  auto allocations = [&](int32_t v) {
    doubles.clear_calls();
    doubles.stub("_alalcAlloc", [](Ctx* c, RecordedCall&) { _alalcAlloc(c); });
    doubles.stub("_alalcFree", [](Ctx* c, RecordedCall&) { _alalcFree(c); });
    put_fields(v, true);
    call_game_args(&ctx, _initSeq, kMp);
    return doubles.names();
  };
  EXPECT_EQ(allocations(576), std::vector<std::string>{});
  EXPECT_EQ(allocations(480), (std::vector<std::string>{"_alalcFree", "_alalcAlloc", "_alalcAlloc", "_alalcAlloc"}));
  // An MPEG-1 sequence keeps its sizes and gets the MPEG-1 picture fields.
  mem_write32(st + kIsMpeg2, 0);
  mem_write32(st + kPictureStructure, 1);
  call_game_args(&ctx, _initSeq, kMp);
  EXPECT_EQ(word(kPictureStructure), 3);
  EXPECT_EQ(word(kProgressiveFrame), 1);
  EXPECT_EQ(word(kVerticalSize), 480);
}

TEST_F(MpegHeadersTest, FrameBuffersThatDoNotFitLeaveNoBuffers) {
  test::GameDoubles quiet;
  quiet.stub("scePrintf");
  put_fields(1088, true);
  mem_write32(st + kHorizontalSize, 1920);
  call_game_args(&ctx, _initSeq, kMp);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read32(st + kRefBuffers + 4 * k), 0u);
  EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kWidth), 0u);
  EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kHeight), 0u);
  EXPECT_EQ(mem_read32(st + kRefFrames + ref_picture::kWidth), 0u) << "no record written";
  call_game_args(&ctx, _alalcRest, st + kAllocator);
  EXPECT_EQ(ctx.v0(), kWorkBytes - kBytes - 1536) << "nothing kept of a partial allocation";
}

// A sequence whose frame buffers do not fit, after one whose pictures were decoded: none of
// the nine records counts as a decoded picture any more, so the old picture is not put out
// again for the pictures of the new sequence.
TEST_F(MpegHeadersTest, ASequenceWithoutRoomLeavesNoRecordDecoded) {
  test::GameDoubles quiet;
  quiet.stub("scePrintf");
  put_fields(480, true);
  call_game_args(&ctx, _initSeq, kMp);
  ASSERT_NE(mem_read32(st + kRefBuffers), 0u);
  std::vector<GuestAddr> records;
  for (uint32_t k = 0; k < 3; ++k) records.push_back(st + kRefFrames + k * ref_picture::kBytes);
  for (uint32_t k = 0; k < 6; ++k) records.push_back(st + kRefFields + k * ref_picture::kBytes);
  for (GuestAddr r : records) mem_write32(r + ref_picture::kDecoded, 1);

  put_fields(1088, true);
  mem_write32(st + kHorizontalSize, 1920);
  call_game_args(&ctx, _initSeq, kMp);
  for (GuestAddr r : records) EXPECT_EQ(mem_read32(r + ref_picture::kDecoded), 0u) << std::hex << r - st;

  // A P picture of the new sequence: not decoded, and nothing is put out.
  doubles.stub("_csc_storeRefImage").stub("_cpr8").stub("_markOutput");
  mem_write32(st + kPictureStructure, 3);
  mem_write32(st + kPictureCodingType, 2);
  mem_write32(st + kImageHeight, 0);
  mem_write32(st + kImageMbCount, 100000);
  call_game_args(&ctx, _updateRefImage, st, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  call_game_args(&ctx, _outputFrame, st, 5, 1);
  EXPECT_TRUE(doubles.calls_of("_csc_storeRefImage").empty());
  EXPECT_TRUE(doubles.calls_of("_cpr8").empty());
  EXPECT_TRUE(doubles.calls_of("_markOutput").empty());
}

TEST_F(MpegHeadersTest, PictureLevelDetails) {
  // Temporal references 2, 0, 1, then a new group with 1, 0.
  BitWriter w;
  w.start(0xB8).put(0, 27);
  for (uint32_t tr : {2u, 0u, 1u}) w.start(0x00).put(tr, 10).put(tr == 2 ? 1 : 3, 3).put(0, 16).put(0, 1).put(1, 3).put(0, 1).put(0, 3).put(0, 1);
  w.start(0xB8).put(0, 27);
  for (uint32_t tr : {1u, 0u}) w.start(0x00).put(tr, 10).put(2, 3).put(0, 16).put(0, 1).put(1, 3).put(0, 1);
  w.start(0xB7);
  test::ScriptedIpu ipu(w.bytes());
  std::vector<int32_t> indexes;
  for (int k = 0; k < 5; ++k) {
    EXPECT_NE(next_header(), 0);
    indexes.push_back(word(kDisplayIndex));
  }
  EXPECT_EQ(indexes, (std::vector<int32_t>{2, 0, 1, 4, 3}));
  EXPECT_EQ(next_header(), 0) << "the end code, no callback";
}

TEST_F(MpegHeadersTest, CodingExtensionFieldsGoToIpuCtrl) {
  BitWriter w;
  w.put(0x1111, 16).put(2, 2).put(3, 2).put(0, 3).put(1, 1).put(1, 1).put(1, 1).put(0, 4);
  test::ScriptedIpu ipu(w.bytes());
  ipu.ctrl = 0x0F01000F;
  call_game_args(&ctx, _pictureCodingExtension, st);
  EXPECT_EQ(ipu.ctrl, 0x0F72000Fu);
  EXPECT_EQ(ipu.ctrl_writes.size(), 4u) << "each field its own write";
}

TEST_F(MpegHeadersTest, OffsetCountsAndSmallParsers) {
  struct Case {
    int32_t progressive, structure, rff, tff, pairs;
  };
  const Case cases[] = {{1, 3, 1, 0, 2}, {1, 3, 1, 1, 3}, {1, 3, 0, 0, 1}, {0, 1, 1, 1, 1}, {0, 3, 1, 0, 3}, {0, 3, 0, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progressive * 1000 + c.structure * 100 + c.rff * 10 + c.tff);
    test::ScriptedIpu ipu(std::vector<uint8_t>(64, 0xFF));
    mem_write32(st + kProgressiveSequence, static_cast<uint32_t>(c.progressive));
    mem_write32(st + kPictureStructure, static_cast<uint32_t>(c.structure));
    mem_write32(st + kRepeatFirstField, static_cast<uint32_t>(c.rff));
    mem_write32(st + kTopFieldFirst, static_cast<uint32_t>(c.tff));
    call_game_args(&ctx, _pictureDisplayExtension, st);
    EXPECT_EQ(ipu.position(), 34u * static_cast<uint64_t>(c.pairs));
  }
  // Extra information: a 1 bit, a byte, a 0 bit.
  test::ScriptedIpu ipu({0x80, 0x00, 0x00, 0, 0, 0, 0, 0, 0});
  call_game_args(&ctx, _extrainfo, st);
  EXPECT_EQ(ipu.position(), 10u);
}

TEST_F(MpegHeadersTest, UnknownExtensionsGoToEntryZero) {
  BitWriter w;
  w.start(0xB5).put(12, 4).start(0x01);
  test::ScriptedIpu ipu(w.bytes());
  doubles.stub("_unknown_extension");
  call_game_args(&ctx, _extensionAndUserData, st);
  EXPECT_EQ(doubles.calls_of("_unknown_extension").size(), 1u);
  call_game_args(&ctx, _peepBit, st, 32);
  EXPECT_EQ(ctx.v0(), 0x00000101u);
}

// A parser word that names no code (the table overwritten) calls nothing, said once: the
// extension's bits stay unread and the search goes on to the next start code.
TEST_F(MpegHeadersTest, AnExtensionParserThatNamesNoCodeCallsNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kExtensionParsers, kNoCode);
  BitWriter w;
  w.start(0xB5).put(12, 4).start(0xB5).put(0, 4).start(0x01);
  test::ScriptedIpu ipu(w.bytes());
  call_game_args(&ctx, _extensionAndUserData, st);
  call_game_args(&ctx, _peepBit, st, 32);
  EXPECT_EQ(ctx.v0(), 0x00000101u);
  EXPECT_EQ(
      log.count("_extensionAndUserData: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

}  // namespace
}  // namespace gm3::game
