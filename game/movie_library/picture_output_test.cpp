/*
 * Runs the guest MPEG picture routines on a small decoder built by hand in guest memory and checks
 * what they leave in its state, its reference records and the image buffer. The tests follow a
 * picture's path: a header sets type and structure, _updateRefImage picks the record to decode
 * into, _decPicture marks it decoded, and the display calls stamp it and copy it out. Lower steps
 * such as header reading and macroblock decoding are replaced by doubles, so a test scripts the
 * stream and records what is output. The fixture must be set up before a call, since the routines
 * find everything through the decoder record and the state it points to. Later tests also cover
 * bad addresses, a spent work share and the public getters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/dma.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace rp = ref_picture;
namespace md = mpeg_decoder;
using Words = test::Words;

// The decoder record and its state sit 0x1000 apart at the bottom of the game's memory, so a test
// can tell a stray write below 0x00100000 from a proper one.
constexpr GuestAddr kMp = 0x00100000, kSt = 0x00101000;
constexpr GuestAddr kImages = 0x00400000, kOut = 0x00600000;
// Guest table indexed by a number built from four picture flags; its entry becomes the show count
// from which a later missing time stamp is worked out.
constexpr GuestAddr kShowCount = 0x01906AE0;

// Frame records are consecutive. Field records are interleaved, top before bottom, so pair 1 has
// its top field at index 2 and its bottom field at index 3.
GuestAddr frame_rec(uint32_t i) { return kSt + kRefFrames + rp::kBytes * i; }
GuestAddr top_rec(uint32_t i) { return kSt + kRefFields + rp::kBytes * (2 * i); }
GuestAddr bottom_rec(uint32_t i) { return kSt + kRefFields + rp::kBytes * (2 * i + 1); }
// The signed views let expectations be written as -1, the value the state uses for an unset stamp.
int32_t at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
int64_t at64(GuestAddr a) { return static_cast<int64_t>(mem_read64(a)); }
void put(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(v)); }
void put64(GuestAddr a, int64_t v) { mem_write64(a, static_cast<uint64_t>(v)); }
// Reads a guest string up to its terminator, but stops at 300 characters so that an unterminated
// string cannot send the loop through guest memory.
std::string c_string(GuestAddr a) {
  std::string s;
  for (char c; s.size() < 300 && (c = static_cast<char>(mem_read8(a + static_cast<uint32_t>(s.size())))) != 0;) s += c;
  return s;
}

// A decoder of 2 x 2 macroblocks with its three frames and six fields, the reference table as
// creation leaves it, and a RAW8 buffer of 4 macroblocks.
class MpegPictureTest : public test::GuestCallTest {
 protected:
  // Can be called again inside a test: the table-driven tests do so between cases, because an
  // update swaps reference slots and the next case must start from past = 0, future = 1, bPicture
  // = 2. It does not clear shown or the scripted headers; a test that reuses them resets them
  // itself.
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    // The two records point at each other: calls given the decoder reach the state through kState,
    // and calls given the state write their stamps and flags back through kDecoder.
    mem_write32(kMp + md::kState, kSt);
    mem_write32(kSt + kDecoder, kMp);
    mem_write32(kSt + kRefBuffers, kImages);
    for (uint32_t i = 0; i < 3; ++i) {
      const GuestAddr image = kImages + 0x10000 * i;
      record(frame_rec(i), image, 32, 32, 2, 2);
      record(top_rec(i), image, 32, 16, 2, 1);
      // The frame and its two fields share one image. A macroblock takes 384 bytes and a field
      // here has 2 x 1 of them, so the bottom field starts 2 x 384 = 768 bytes in.
      record(bottom_rec(i), image + 768, 32, 16, 2, 1);
      const uint32_t slots[3] = {kSlotPast, kSlotFuture, kSlotBPicture};
      mem_write32(kSt + ref_slot(kRowFrame, slots[i]), frame_rec(i));
      mem_write32(kSt + ref_slot(kRowTop, slots[i]), top_rec(i));
      mem_write32(kSt + ref_slot(kRowBottom, slots[i]), bottom_rec(i));
    }
    // -1 sets no limit on how many pictures of a type are decoded, so a test that leaves the modes
    // alone has none skipped by them.
    for (uint32_t m : {kDecodeModeI, kDecodeModeP, kDecodeModeB}) put(kSt + m, -1);
    // -1 in both stamps means there is no earlier time to continue from and no presentation time
    // waiting. Zero would count as a real time.
    put(kSt + kLastPtsLow, -1);
    put64(kSt + kPtm, -1);
    put(kSt + kFirstPictureStructure, 3);
    put(kSt + kIsMpeg2, 1);
    mem_write32(kSt + kImageBuffer, kOut);
    // Exactly the 2 x 2 macroblocks of one frame, so a picture of that size just fits and a count
    // of 3 is already too small.
    put(kSt + kImageMbCount, 4);
    put(kSt + kPictureStructure, 3);
  }
  static void record(GuestAddr r, GuestAddr image, int32_t w, int32_t h, int32_t mbw, int32_t mbh) {
    mem_write32(r + rp::kImage, image);
    put(r + rp::kWidth, w);
    put(r + rp::kHeight, h);
    put(r + rp::kMbWidth, mbw);
    put(r + rp::kMbHeight, mbh);
  }
  static void picture(int32_t type, int32_t structure) {
    put(kSt + kPictureCodingType, type);
    put(kSt + kPictureStructure, structure);
  }
  // Runs the real reference update and returns its answer: 1 when the picture's references allow
  // decoding, 0 when they do not.
  int32_t update(int32_t second_field = 0) {
    call_game_args(&ctx, _updateRefImage, kSt, second_field);
    return ctx.v0_s32();
  }
  // Reads the table at the time of the call, so after an update it names the record that was moved
  // into the slot.
  static GuestAddr slot(uint32_t row, uint32_t which) { return mem_read32(kSt + ref_slot(row, which)); }
  // Headers as _nextHeader would leave them: type, structure and the picture's time stamp.
  struct Header {
    int32_t type, structure;
    int64_t pts;
  };
  // Replays the headers one per _nextHeader call, writing the fields into the state and returning
  // the picture type. Once they run out it returns 0, which the picture loop takes as the end of
  // the sequence. Calling it again starts a new script from its first header.
  void script_headers(std::vector<Header> headers) {
    script_ = std::move(headers);
    next_ = 0;
    doubles.stub("_nextHeader", [this](Ctx* x, test::RecordedCall&) {
      if (next_ >= script_.size()) {
        x->set_v0(0);
        return;
      }
      const Header& h = script_[next_++];
      put(kSt + kPictureCodingType, h.type);
      put(kSt + kPictureStructure, h.structure);
      put64(kSt + kPicturePts, h.pts);
      put64(kSt + kPictureDts, h.pts);
      x->set_v0(static_cast<uint32_t>(h.type));
    });
  }
  // The records _cpr8 copied, by their time stamps.
  void record_output() {
    // The stamp is read from the record while the copy would run, so shown holds the pictures in
    // the order they are output and not the order they were decoded.
    doubles.stub("_cpr8", [this](Ctx* x, test::RecordedCall&) { shown.push_back(at64(x->a1() + rp::kPts)); });
  }
  int32_t getpic() {
    call_game_args(&ctx, _getpic, kMp);
    return ctx.v0_s32();
  }
  test::GameDoubles doubles;
  std::vector<int64_t> shown;

 private:
  std::vector<Header> script_;
  size_t next_ = 0;
};

// ---- Time stamps and flags ------------------------------------------------------------------

TEST_F(MpegPictureTest, PtsInterpolation) {
  struct Case {
    const char* what;
    int32_t gap_set;
    int64_t gap;
    int32_t last;
    int64_t show;
    int32_t odd;
    int64_t own, pts;
    int32_t odd_after;
  };
  const Case cases[] = {
      {"odd product, even count: no half period", 1, 3003, 90000, 3, 0, -1, 94504, 1},
      {"odd product, odd count: the half period", 1, 3003, 94504, 3, 1, -1, 99009, 2},
      {"an own time stamp is kept", 1, 3003, 90000, 3, 0, 5, 5, 0},
      {"no earlier stamp", 1, 3003, -1, 3, 0, -1, -1, 0},
      {"no gap set", 0, 3003, 90000, 3, 0, -1, -1, 0},
      {"the sum is cut to 32 bits", 1, 8192, 0x7FFFF000, 1, 0, -1, INT64_C(-2147483648), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(kSt + kDefaultPtsGapSet, c.gap_set);
    put64(kSt + kDefaultPtsGap, c.gap);
    put(kSt + kLastPtsLow, c.last);
    put64(kSt + kLastShowCount, c.show);
    put(kSt + kPtsOddCount, c.odd);
    put64(frame_rec(0) + rp::kPts, c.own);
    put64(frame_rec(0) + rp::kDts, 77);
    call_game_args(&ctx, _getPtsDtsFlags, kSt, frame_rec(0), kMp + md::kPts, kMp + md::kDts, kMp + md::kFlags);
    EXPECT_EQ(at64(kMp + md::kPts), c.pts);
    // The decoding stamp is passed on unchanged in every case, also when the presentation stamp is
    // worked out.
    EXPECT_EQ(at64(kMp + md::kDts), 77);
    EXPECT_EQ(at(kSt + kPtsOddCount), c.odd_after);
  }
}

TEST_F(MpegPictureTest, FrameOutputWritesStampsFlagsAndDisplayFieldsFirst) {
  const GuestAddr r = frame_rec(0);
  put(r + rp::kPictureCodingType, 2);
  put(r + rp::kPictureStructure, 3);
  put(r + rp::kRepeatFirstField, 1);
  put(r + rp::kTopFieldFirst, 0);
  put(r + rp::kProgressiveFrame, 1);
  put(r + rp::kProgressiveSequence, 1);
  put64(r + rp::kPts, 1234);
  put(r + rp::kDisplayHorizontalSize, 640);
  put(r + rp::kDisplayVerticalSize, 448);
  for (uint32_t i = 0; i < 6; ++i) put(r + rp::kCentreOffsets + 4 * i, 10 + static_cast<int32_t>(i));
  // Each entry holds its own index, so a wrong index would show up as its number. The flags set
  // here, all but top field first, select entry 13 = 8 + 4 + 1, which is then made negative to
  // check the sign extension.
  for (uint32_t i = 0; i < 16; ++i) put(kShowCount + 4 * i, static_cast<int32_t>(i));
  put(kShowCount + 4 * 13, -2);
  record_output();
  // Not decoded: nothing copied, but the stamps and display fields are written.
  call_game_args(&ctx, _dispRefImage, kSt, r, 0);
  // Bit 6 (64) is clear in 0x1BA because top field first is 0 in the record; the field pair tests
  // look at the same bit.
  EXPECT_EQ(mem_read64(kMp + md::kFlags), 0x1BAu);
  EXPECT_EQ(at64(kSt + kLastShowCount), -2) << "_showCount entry 13, sign-extended";
  EXPECT_EQ(at(kSt + kLastPtsLow), 1234);
  EXPECT_EQ(at(kSt + kDispWidth), 640);
  EXPECT_EQ(at(kSt + kDispHeight), 448);
  EXPECT_EQ(at(kSt + kDispCentreOffsets + 20), 15);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(at(kSt + kPictureOutput), 0);
  // With the same record now marked decoded the copy runs, and the current picture number is kept
  // as the index of the first output.
  put(r + rp::kDecoded, 1);
  put(kSt + kPictureNumber, 9);
  call_game_args(&ctx, _dispRefImage, kSt, r, 0);
  EXPECT_EQ(shown, (std::vector<int64_t>{1234}));
  EXPECT_EQ(at(kSt + kOutputState), 2);
  EXPECT_EQ(at(kSt + kFirstOutputIndex), 9);
  EXPECT_EQ(at(kSt + kPictureOutput), 1);
  // Colour output goes through the IPU's conversion instead of the copy.
  put(kSt + kOutputMode, 1);
  doubles.stub("_csc_storeRefImage");
  call_game_args(&ctx, _dispRefImage, kSt, r, 0);
  EXPECT_EQ(doubles.args_of("_csc_storeRefImage", 2), (std::vector<Words>{{kSt, r}}));
  // Still one entry from the earlier copy: the conversion replaced _cpr8 and did not run beside
  // it.
  EXPECT_EQ(shown.size(), 1u);
}

// A time set by sceSetPtm skips one output and replaces the stamp of the following one: the
// record's own 100 comes out first, then 5000. Giving it out resets the pending state to 0 and the
// time to -1. A negative time is never given out, so both outputs keep 100.
TEST_F(MpegPictureTest, PtmAppliesToTheOutputAfterTheNext) {
  for (int64_t ptm : {INT64_C(5000), INT64_C(-5)}) {
    SCOPED_TRACE(ptm);
    record_output();
    picture(1, 3);
    put(slot(kRowFrame, kSlotPast) + rp::kDecoded, 1);
    put64(slot(kRowFrame, kSlotPast) + rp::kPts, 100);
    call_game_args(&ctx, sceSetPtm, kMp, static_cast<uint32_t>(ptm));  // a1 sign-extended: all 64 bits
    std::vector<int64_t> pts;
    for (int n = 0; n < 2; ++n) {
      call_game_args(&ctx, _outputFrame, kSt, 1, 1);
      pts.push_back(at64(kMp + md::kPts));
    }
    if (ptm >= 0) {
      EXPECT_EQ(pts, (std::vector<int64_t>{100, 5000}));
      EXPECT_EQ(at(kSt + kPtmSet), 0);
      EXPECT_EQ(at64(kSt + kPtm), -1);
    } else {
      EXPECT_EQ(pts, (std::vector<int64_t>{100, 100}));
      EXPECT_EQ(at(kSt + kPtmSet), 2) << "a negative time stays pending";
    }
  }
}

// ---- Reference rules --------------------------------------------------------------------------

TEST_F(MpegPictureTest, ReferenceRules) {
  struct Case {
    const char* what;
    int32_t type, structure, second_field;
    std::vector<GuestAddr> decoded;  // records marked decoded before the update
    int32_t closed_gop, broken_link, i_count, p_count;
    int32_t result;
  };
  // Before the update: past = record 0, future = record 1, bPicture = record 2 in every row.
  const Case cases[] = {
      {"I frame", 1, 3, 0, {}, 0, 0, 0, 0, 1},
      {"P frame: the new past (the old future) not decoded", 2, 3, 0, {frame_rec(0)}, 0, 0, 0, 0, 0},
      {"P frame with its past decoded", 2, 3, 0, {frame_rec(1)}, 0, 0, 0, 0, 1},
      {"B frame, open GOP, only future decoded", 3, 3, 0, {frame_rec(1)}, 0, 0, 0, 0, 0},
      {"B frame, closed GOP, only future decoded", 3, 3, 0, {frame_rec(1)}, 1, 0, 0, 0, 1},
      {"B frame, both decoded", 3, 3, 0, {frame_rec(0), frame_rec(1)}, 0, 0, 0, 0, 1},
      {"B frame after a broken link: past invalidated", 3, 3, 0, {frame_rec(0), frame_rec(1)}, 0, 1, 0, 0, 0},
      {"broken link forgotten after I + P", 3, 3, 0, {frame_rec(0), frame_rec(1)}, 0, 1, 1, 1, 1},
      {"B field: both pasts and futures", 3, 1, 0,
       {top_rec(0), bottom_rec(0), top_rec(1), bottom_rec(1)}, 0, 0, 0, 0, 1},
      {"P second field from the first field", 2, 2, 1, {top_rec(1)}, 0, 0, 0, 0, 1},
      {"P second field without the first", 2, 2, 1, {}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    picture(c.type, c.structure);
    for (GuestAddr r : c.decoded) put(r + rp::kDecoded, 1);
    put(kSt + kClosedGop, c.closed_gop);
    put(kSt + kBrokenLink, c.broken_link);
    put(kSt + kIPictureCount, c.i_count);
    put(kSt + kPPictureCount, c.p_count);
    put64(kSt + kPicturePts, 4242);
    EXPECT_EQ(update(c.second_field), c.result);
    const uint32_t row = c.structure == 3 ? kRowFrame : c.structure == 1 ? kRowTop : kRowBottom;
    const GuestAddr target = slot(row, kSlotTarget);
    // The target loses its decoded mark before any data is read. If decoding then fails or is
    // skipped, the old picture in that record is not taken for a usable reference.
    EXPECT_EQ(at(target + rp::kDecoded), 0);
    EXPECT_EQ(at64(target + rp::kPts), 4242);
    EXPECT_EQ(at(target + rp::kPictureCodingType), c.type);
    EXPECT_EQ(at(kSt + kBrokenLink), c.type == 3 ? 0 : c.broken_link);
  }
}

TEST_F(MpegPictureTest, ReferenceTableMoves) {
  picture(1, 1);
  EXPECT_EQ(update(0), 1);  // a first field swaps past and future
  EXPECT_EQ(slot(kRowTop, kSlotPast), top_rec(1));
  EXPECT_EQ(slot(kRowTop, kSlotFuture), top_rec(0));
  EXPECT_EQ(slot(kRowTop, kSlotTarget), top_rec(0));
  // A top field moves the frame row as well. The rows must move together, or the second field and
  // a later frame would refer to a different image from the one the first field was put in.
  EXPECT_EQ(slot(kRowFrame, kSlotFuture), frame_rec(0));
  picture(1, 2);
  EXPECT_EQ(update(1), 1);  // its second field decodes into the same frame
  EXPECT_EQ(slot(kRowBottom, kSlotTarget), bottom_rec(0));
  picture(3, 3);
  update();
  EXPECT_EQ(slot(kRowFrame, kSlotTarget), frame_rec(2));
  // picture_structure 0 writes no record.
  put64(kSt + kPicturePts, 99);
  picture(1, 0);
  update();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(at64(frame_rec(i) + rp::kPts), 99);
  // No frame buffers: nothing decodes.
  mem_write32(kSt + kRefBuffers, 0);
  picture(1, 3);
  EXPECT_EQ(update(), 0);
}

// _decPicture chooses the target by picture structure and stores the outcome of _pictureData0 as
// its decoded mark. A structure fault is reported through _Error but decoding still goes on: a
// frame that arrives while a second field is awaited ends the wait, and structure 0 uses the frame
// target.
TEST_F(MpegPictureTest, DecPictureMarksTheTargetAndReportsStructureFaults) {
  struct Case {
    const char* what;
    int32_t structure, pending, data;
    GuestAddr record;
    std::vector<Words> errors;
  };
  const Case cases[] = {
      {"frame", 3, 0, 1, frame_rec(0), {}},
      {"frame inside a field pair", 3, 1, 1, frame_rec(0), {{kSt, 0x019315B0}}},
      {"bottom field", 2, 1, 1, bottom_rec(0), {}},
      {"invalid structure: into the frame target", 0, 0, 1, frame_rec(0), {{kSt, 0x019315D0}}},
      {"failed data", 3, 0, 0, frame_rec(0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Points the three target slots at record 0, standing in for the _updateRefImage call that
    // normally comes first.
    for (uint32_t row : {kRowFrame, kRowTop, kRowBottom}) mem_write32(kSt + ref_slot(row, kSlotTarget), slot(row, kSlotPast));
    put(c.record + rp::kDecoded, 0);
    put(kSt + kPictureStructure, c.structure);
    put(kSt + kSecondFieldPending, c.pending);
    doubles.stub("_pictureData0", static_cast<uint32_t>(c.data)).stub("_Error");
    call_game_args(&ctx, _decPicture, kSt);
    EXPECT_EQ(ctx.v0_s32(), c.data);
    EXPECT_EQ(at(c.record + rp::kDecoded), c.data);
    EXPECT_EQ(doubles.args_of("_Error", 2), c.errors);
    if (c.structure == 3) {
      EXPECT_EQ(at(kSt + kSecondFieldPending), 0);
    }
    // The recorded calls would otherwise add up, and a case without errors would see those of the
    // case before.
    doubles.clear_calls();
  }
}

// ---- Output -----------------------------------------------------------------------------------

TEST_F(MpegPictureTest, FieldPairOutputShowsBothFieldsAsOneFrame) {
  for (int32_t last : {2, 1}) {
    SCOPED_TRACE(last);
    const GuestAddr top = top_rec(0), bottom = bottom_rec(0);
    put(top + rp::kDecoded, 1);
    put(bottom + rp::kDecoded, 1);
    put64(top + rp::kPts, 10);
    put64(bottom + rp::kPts, 11);
    put(top + rp::kPictureStructure, 1);
    put(bottom + rp::kPictureStructure, 2);
    put(top + rp::kCentreOffsets, 5);
    put(bottom + rp::kCentreOffsets, 6);
    put(kSt + kPictureStructure, last);
    std::vector<int32_t> heights;
    doubles.stub("_cpr8", [&](Ctx* x, test::RecordedCall&) { heights.push_back(at(x->a1() + rp::kMbHeight)); });
    call_game_args(&ctx, _dispRefImageField, kSt, top, bottom, 0);
    const uint64_t tff = last == 2 ? 64 : 0;
    EXPECT_EQ(at64(kMp + md::kPts), last == 2 ? 10 : 11);
    EXPECT_EQ(at64(kMp + md::kPts2), last == 2 ? 11 : 10);
    EXPECT_EQ(mem_read64(kMp + md::kFlags) & 64, tff);
    EXPECT_EQ(mem_read64(kMp + md::kFlags2) & 64, tff);
    EXPECT_EQ(at64(kSt + kLastShowCount), 1);
    EXPECT_EQ(at(kSt + kLastPtsLow), last == 2 ? 11 : 10);
    EXPECT_EQ(at(kSt + kDispCentreOffsets), last == 2 ? 5 : 6);
    EXPECT_EQ(at(kSt + kDispCentreOffsets + 4), last == 2 ? 6 : 5);
    // The top record's height is doubled from 1 to 2 macroblocks during the copy, so one pass
    // covers both fields, and is put back afterwards. Left at 2, the record would describe the
    // wrong size for later use as a reference.
    EXPECT_EQ(heights, (std::vector<int32_t>{2})) << "one copy over both field images";
    EXPECT_EQ(at(top + rp::kMbHeight), 1);
    EXPECT_EQ(at(kSt + kPictureOutput), 1);
  }
}

// With width and height 0 the buffer is a plain list and only the macroblock count is compared: a
// 32 x 32 picture needs 4. Otherwise the buffer is a rectangle and its sides are compared with the
// picture's.
TEST_F(MpegPictureTest, OutputSizeCheck) {
  // The text is placed where _isOutSizeOK reads its format, so the _Error double receives the
  // finished message with the sizes filled in.
  test::put_guest_string(0x019315F0, "output too small for %d x %d");
  std::vector<std::string> messages;
  doubles.stub("_Error", [&](Ctx* x, test::RecordedCall&) { messages.push_back(c_string(x->a1())); });
  struct Case {
    const char* what;
    int32_t image_width, image_height, mb_count;
    GuestAddr ref;
    int32_t ok;
  };
  const Case cases[] = {
      {"list: exactly the picture", 0, 0, 4, frame_rec(0), 1},
      {"list: one macroblock short", 0, 0, 3, frame_rec(0), 0},
      {"rectangle: as large", 32, 32, 4, frame_rec(0), 1},
      {"rectangle: one row short", 32, 16, 2, frame_rec(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    put(kSt + kImageWidth, c.image_width);
    put(kSt + kImageHeight, c.image_height);
    put(kSt + kImageMbCount, c.mb_count);
    call_game_args(&ctx, _isOutSizeOK, kSt, c.ref);
    EXPECT_EQ(ctx.v0_s32(), c.ok);
    EXPECT_EQ(messages, c.ok ? std::vector<std::string>{} : std::vector<std::string>{"output too small for 32 x 32"});
  }
  // A field pair is checked for both of its fields: a buffer of one field's macroblocks is short.
  put(kSt + kImageWidth, 0);
  put(kSt + kImageHeight, 0);
  // One field needs 2 macroblocks and would fit; the pair needs 4 and does not. Width and height
  // are restored on this early way out too, not only after a copy.
  put(kSt + kImageMbCount, 2);
  put(kSt + kPictureStructure, 2);
  put(top_rec(0) + rp::kDecoded, 1);
  put(bottom_rec(0) + rp::kDecoded, 1);
  doubles.stub("_cpr8");
  call_game_args(&ctx, _dispRefImageField, kSt, top_rec(0), bottom_rec(0), 0);
  EXPECT_TRUE(doubles.calls_of("_cpr8").empty());
  EXPECT_EQ(at(top_rec(0) + rp::kMbHeight), 1);
  EXPECT_EQ(at(top_rec(0) + rp::kHeight), 16);
}

// Runs the real copy on real bytes. The image holds macroblocks of 384 bytes column by column, top
// to bottom, so a 2 x 2 picture is two columns of 768 bytes. The 0xEE filling makes bytes the copy
// should leave alone recognisable.
class MpegRaw8CopyTest : public MpegPictureTest {
 protected:
  // Distinct bytes in every macroblock of the images; the output buffer filled with 0xEE.
  void SetUp() override {
    MpegPictureTest::SetUp();
    std::vector<uint8_t> bytes(0x30000);
    // The i / 251 term keeps blocks apart: i * 7 alone repeats every 256 bytes, so macroblocks 768
    // bytes, or one column, from each other would be identical and a swapped column would go
    // unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    guest_write_bytes(kImages, bytes.data(), bytes.size());
    std::vector<uint8_t> fill(0x20000, 0xEE);
    guest_write_bytes(kOut, fill.data(), fill.size());
  }
  static std::vector<uint8_t> bytes_at(GuestAddr a, size_t n) {
    std::vector<uint8_t> v(n);
    guest_read_bytes(a, v.data(), n);
    return v;
  }
};

TEST_F(MpegRaw8CopyTest, ListCopyIsByteExact) {
  call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
  EXPECT_EQ(bytes_at(kOut, 4 * 384), bytes_at(kImages, 4 * 384));
  EXPECT_EQ(bytes_at(kOut + 4 * 384, 16), std::vector<uint8_t>(16, 0xEE));
}

// The buffer is 3 x 3 macroblocks and the picture 2 x 2. Columns are 3 x 384 = 1152 bytes apart in
// the buffer but 768 apart in the image, so the second one goes from 768 to 1152 and a gap of one
// macroblock stays under the first.
TEST_F(MpegRaw8CopyTest, RectangleColumnsLandAtTheirStride) {
  put(kSt + kImageWidth, 48);
  put(kSt + kImageHeight, 48);  // three rows
  put(kSt + kImageMbCount, 9);
  call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
  EXPECT_EQ(bytes_at(kOut, 768), bytes_at(kImages, 768));
  EXPECT_EQ(bytes_at(kOut + 768, 384), std::vector<uint8_t>(384, 0xEE)) << "below the picture: unwritten";
  EXPECT_EQ(bytes_at(kOut + 1152, 768), bytes_at(kImages + 768, 768));
}

// The 3 x 2 buffer of 6 x 384 = 2304 bytes is split in two halves, one per field, so the bottom
// field starts at 1152. Within a half a column is one macroblock, and the third column, which the
// picture does not reach, stays unwritten.
TEST_F(MpegRaw8CopyTest, FieldPairHalvesInTheRectangle) {
  put(kSt + kPictureStructure, 2);
  put(kSt + kImageWidth, 48);
  put(kSt + kImageHeight, 32);
  put(kSt + kImageMbCount, 6);
  put(top_rec(0) + rp::kMbHeight, 2);  // as _dispRefImageField doubles it
  call_game_args(&ctx, _cpr8, kSt, top_rec(0));
  // Top field: its two columns of one macroblock at stride 384; the bottom field from 6 x 192 on.
  EXPECT_EQ(bytes_at(kOut, 768), bytes_at(kImages, 768));
  EXPECT_EQ(bytes_at(kOut + 768, 384), std::vector<uint8_t>(384, 0xEE));
  EXPECT_EQ(bytes_at(kOut + 1152, 768), bytes_at(kImages + 768, 768));
}

// A column of 50 x 384 = 19200 bytes does not fit in the 16384 bytes of scratchpad, so the copy
// has to split it. The byte comparison over the whole column shows that the pieces join without a
// gap or overlap.
TEST_F(MpegRaw8CopyTest, TallColumnGoesThroughTheScratchpadInPieces) {
  record(frame_rec(0), kImages, 16, 800, 1, 50);  // 50 macroblocks: more than the scratchpad holds
  put(kSt + kImageMbCount, 50);
  call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
  EXPECT_EQ(bytes_at(kOut, 50 * 384), bytes_at(kImages, 50 * 384));
  EXPECT_EQ(bytes_at(kOut + 50 * 384, 16), std::vector<uint8_t>(16, 0xEE));
}

// The transfers of one channel that ended since the count was cleared (the DMAC's interrupt raise
// stood in for).
int g_transfers_ended[10] = {};
// A free function with no fixture to reach, so its tally is at file scope. A test zeroes the array
// before it installs this hook and removes the hook afterwards.
void count_transfer_end(int channel) { ++g_transfers_ended[channel]; }

// A picture damaged to hold thousands of columns takes each column's cost from the frame's work
// share before it is copied: a spent share leaves that column and those after it as the image
// buffer held them, the columns before it whole, and no transfer is started for them.
TEST_F(MpegRaw8CopyTest, ColumnsPastASpentShareAreLeftAsTheyWere) {
  constexpr uint32_t kColumns = 2'000, kGiven = 100;
  record(frame_rec(0), kImages, 16 * kColumns, 16, kColumns, 1);
  put(kSt + kImageMbCount, kColumns);
  // The units of one such column, from a picture of one.
  work_share_open(kWorkShareUnits);
  record(frame_rec(1), kImages, 16, 16, 1, 1);
  call_game_args(&ctx, _cpr8, kSt, frame_rec(1));
  const uint64_t a_column = kWorkShareUnits - work_share_left();
  ASSERT_GT(a_column, 0u);
  std::vector<uint8_t> fill(384, 0xEE);
  // The measuring copy wrote the first macroblock of the buffer. It is covered again so that the
  // final comparison can only pass on what the second copy writes.
  guest_write_bytes(kOut, fill.data(), fill.size());
  // Enough for exactly 100 of the 2000 columns; the 101st finds nothing left.
  work_share_open(kGiven * a_column);
  std::fill(std::begin(g_transfers_ended), std::end(g_transfers_ended), 0);
  dma_set_interrupt_hook_for_tests(count_transfer_end);
  call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
  dma_set_interrupt_hook_for_tests(nullptr);
  // Read before the next line opens a new share, which later tests need in place of the used up
  // one.
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  // One transfer into the scratchpad and one out of it per column, so equal counts of 100 also
  // show that no column was fetched and then dropped.
  EXPECT_EQ(g_transfers_ended[kDmaToSpr], static_cast<int>(kGiven));
  EXPECT_EQ(g_transfers_ended[kDmaFromSpr], static_cast<int>(kGiven));
  EXPECT_EQ(bytes_at(kOut, kGiven * 384), bytes_at(kImages, kGiven * 384));
  EXPECT_EQ(bytes_at(kOut + kGiven * 384, 384), std::vector<uint8_t>(384, 0xEE));
}

// The picture's macroblocks or their place in the image buffer outside the game's memory: nothing
// is copied (the kernel's low memory least of all), once said in the log.
TEST_F(MpegRaw8CopyTest, CopyOutsideTheGamesMemoryCopiesNothing) {
  struct Case {
    const char* what;
    GuestAddr image_buffer, picture;
    int32_t mb_width;
  };
  const Case cases[] = {
      {"an image buffer at 0", 0, kImages, 2},
      {"an image buffer below the game's memory", 0x000FFE00, kImages, 2},
      {"an image buffer that runs past the end of RAM", 0x01FFFE00, kImages, 2},
      {"a picture whose macroblocks lie at 0", kOut, 0, 2},
      {"a width that reaches past the end of RAM", kOut, kImages, 0x7FFFFFFF},
  };
  std::vector<uint8_t> low(kGameMemoryBase), after(kGameMemoryBase);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes the once-only log message available again, since each case expects to see it once.
    movie_library_reset_for_tests();
    test::LogCapture log;
    mem_write32(kSt + kImageBuffer, c.image_buffer);
    record(frame_rec(0), c.picture, 32, 32, c.mb_width, 2);
    guest_read_bytes(0, low.data(), low.size());
    const auto out_before = bytes_at(kOut, 4 * 384);
    call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
    // The second, identical call shows that the message is not repeated: the count below must stay
    // at 1.
    call_game_args(&ctx, _cpr8, kSt, frame_rec(0));
    guest_read_bytes(0, after.data(), after.size());
    EXPECT_TRUE(after == low) << "the kernel's low memory was written";
    EXPECT_EQ(bytes_at(kOut, 4 * 384), out_before);
    EXPECT_EQ(bytes_at(0x01FFFE00, 0x200), std::vector<uint8_t>(0x200, 0)) << "the end of RAM was written";
    EXPECT_EQ(log.count("not copied"), 1) << log.text();
  }
}

// Records that name no record of the game's memory are not written: with an absent state every
// step of the picture loop writes nothing and answers as for no picture; with a present state, an
// absent reference slot, output word or decoder record is passed over.
TEST_F(MpegPictureTest, AbsentRecordsAreNotWritten) {
  // Put into v0 before each call. A function without a result must leave it there, and one with a
  // result must replace it.
  constexpr uint32_t kNoV0 = 0x5A5A5A5A;
  struct Call {
    const char* name;
    void (*run)(Ctx*, GuestAddr st);
    uint32_t v0;  // kNoV0: the function gives no result
  };
  const Call calls[] = {
      {"_updateRefImage", [](Ctx* c, GuestAddr st) { call_game_args(c, _updateRefImage, st, 0); }, 0},
      {"_decPicture", [](Ctx* c, GuestAddr st) { call_game_args(c, _decPicture, st); }, 0},
      {"_outputFrame", [](Ctx* c, GuestAddr st) { call_game_args(c, _outputFrame, st, 1, 1); }, kNoV0},
      {"_dispRefImage", [](Ctx* c, GuestAddr st) { call_game_args(c, _dispRefImage, st, frame_rec(0)); }, kNoV0},
      {"_dispRefImageField",
       [](Ctx* c, GuestAddr st) { call_game_args(c, _dispRefImageField, st, top_rec(0), bottom_rec(0)); }, kNoV0},
      {"_getPtsDtsFlags",
       [](Ctx* c, GuestAddr st) { call_game_args(c, _getPtsDtsFlags, st, frame_rec(0), kMp + md::kPts, kMp + md::kDts, kMp + md::kFlags); },
       kNoV0},
      {"_cpr8", [](Ctx* c, GuestAddr st) { call_game_args(c, _cpr8, st, frame_rec(0)); }, kNoV0},
      {"_markOutput", [](Ctx* c, GuestAddr st) { call_game_args(c, _markOutput, st); }, kNoV0},
      {"_lastFrame", [](Ctx* c, GuestAddr st) { call_game_args(c, _lastFrame, st); }, kNoV0},
      {"_decodeOrSkipFrame", [](Ctx* c, GuestAddr) { call_game_args(c, _decodeOrSkipFrame, kMp, 0, -1); }, 0},
      {"_decodeOrSkipField", [](Ctx* c, GuestAddr) { call_game_args(c, _decodeOrSkipField, kMp, 0, -1); }, 0},
      {"_sceMpegFlush", [](Ctx* c, GuestAddr) { call_game_args(c, _sceMpegFlush, kMp); }, 0},
  };
  const char* callees[] = {"_getPtsDtsFlags", "_isOutSizeOK", "_cpr8", "_markOutput", "_pictureData0",
                           "_updateRefImage", "_decPicture", "_outputFrame", "_nextHeader", "_lastFrame",
                           "_dispRefImage", "_dispRefImageField", "_dispatchMpegCbNodata", "_Error"};
  std::vector<uint8_t> low(kGameMemoryBase), after(kGameMemoryBase);
  // No state at all, one that would lie in the kernel's low memory, one that runs past the end of RAM.
  for (GuestAddr st : {GuestAddr{0}, GuestAddr{0x000FF000}, GuestAddr{0x01FFF000}}) {
    mem_write32(kMp + md::kState, st);
    const uint64_t frames_before = mem_read64(kMp + md::kFrameCount);
    guest_read_bytes(0, low.data(), low.size());
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " with the state at " + std::to_string(st));
      test::GameDoubles callees_doubled;
      // Doubles the listed callees except the function under test, so a failure belongs to that
      // function alone. The doubles answer 1, which cannot be mistaken for the expected 0 or for
      // the marker.
      for (const char* name : callees)
        if (std::string(name) != call.name) callees_doubled.stub(name, 1);
      ctx.set_v0(kNoV0);
      call.run(&ctx, st);
      EXPECT_EQ(ctx.v0(), call.v0);
      guest_read_bytes(0, after.data(), after.size());
      EXPECT_TRUE(after == low) << "the kernel's low memory was written";
      EXPECT_EQ(mem_read64(kMp + md::kFrameCount), frames_before);
      EXPECT_TRUE(callees_doubled.calls_of("_pictureData0").empty());
    }
  }
  mem_write32(kMp + md::kState, kSt);

  // A present state whose reference slots name no record: the frame row's target is 0.
  {
    guest_read_bytes(0, low.data(), low.size());
    test::GameDoubles d;
    d.stub("_pictureData0", 1);
    for (uint32_t which : {kSlotPast, kSlotFuture, kSlotTarget, kSlotBPicture})
      mem_write32(kSt + ref_slot(kRowFrame, which), 0);
    picture(1, 3);
    EXPECT_EQ(update(), 1) << "an I picture is decodable";
    // With the link broken, the B update goes through the step that invalidates the past record,
    // which here has to notice that the slot is 0.
    put(kSt + kBrokenLink, 1);
    picture(3, 3);
    update();
    picture(1, 3);
    call_game_args(&ctx, _decPicture, kSt);
    EXPECT_EQ(ctx.v0(), 0u) << "no record to decode into";
    EXPECT_TRUE(d.calls_of("_pictureData0").empty());
    guest_read_bytes(0, after.data(), after.size());
    EXPECT_TRUE(after == low) << "a slot of 0 was written through";
  }
  // Output words outside the game's memory are not written; the state's stamp bookkeeping still runs.
  {
    // 2 is the state in which the next stamp request takes the waiting time, so this one call both
    // uses it and resets it, although the output words cannot be written.
    put(kSt + kPtmSet, 2);
    put64(kSt + kPtm, 77);
    put64(frame_rec(0) + rp::kPts, 5);
    guest_read_bytes(0, low.data(), low.size());
    // The flag word would start 4 bytes below 0x00100000 and end inside the game's memory, so
    // checking only its end would let it through.
    call_game_args(&ctx, _getPtsDtsFlags, kSt, frame_rec(0), 0x10, 0x18, 0x000FFFFC);
    guest_read_bytes(0, after.data(), after.size());
    EXPECT_TRUE(after == low);
    EXPECT_EQ(at(kSt + kPtmSet), 0) << "the time stamp was given out";
    // A field pair of a state whose decoder record is 0: no flag words at 0x20 and 0x38.
    test::GameDoubles d;
    // The size check answers 0 to keep the copy out of this; the doubled height must still be
    // restored on that way out.
    d.stub("_getPtsDtsFlags").stub("_isOutSizeOK", 0);
    mem_write32(kSt + kDecoder, 0);
    call_game_args(&ctx, _dispRefImageField, kSt, top_rec(0), bottom_rec(0));
    guest_read_bytes(0, after.data(), after.size());
    EXPECT_TRUE(after == low) << "the flag words of an absent decoder were written";
    EXPECT_EQ(at(top_rec(0) + rp::kMbHeight), 1) << "the top field's height is put back";
  }
}

// ---- Decode control ---------------------------------------------------------------------------

TEST_F(MpegPictureTest, PicturesComeOutInDisplayOrder) {
  script_headers({{1, 3, 0}, {2, 3, 3}, {3, 3, 1}, {3, 3, 2}, {2, 3, 6}, {3, 3, 4}, {3, 3, 5}});
  doubles.stub("_pictureData0", 1).stub("_dispatchMpegCbNodata");
  record_output();
  std::vector<int32_t> counts;
  for (int n = 0; n < 7; ++n) {
    EXPECT_EQ(getpic(), 1);
    counts.push_back(at(kMp + md::kFrameCount));
  }
  EXPECT_EQ(shown, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(at(kSt + kSequenceEnded), 1) << "the last one through the flush";
  EXPECT_EQ(at(kSt + kDecodedCount), 0);
  EXPECT_TRUE(doubles.calls_of("_dispatchMpegCbNodata").empty());
}

// A mode of 0 or more is the number of pictures of that type to decode before the rest are
// skipped; -2 skips them all. A picture whose reference was skipped is not shown either, but not
// every missing picture gets a callback: with P 2, both the third P and the B after it are absent
// and only one call is made.
TEST_F(MpegPictureTest, DecodeModesSkipPictures) {
  struct Case {
    const char* what;
    uint32_t mode_field;
    int32_t mode;
    std::vector<Header> headers;
    std::vector<int64_t> shown;
    size_t nodata;
  };
  const Case cases[] = {
      {"B 0: every B skipped", kDecodeModeB, 0, {{1, 3, 0}, {2, 3, 3}, {3, 3, 1}, {3, 3, 2}}, {0, 3}, 2},
      {"P 2: the third P skipped, then what needs it",
       kDecodeModeP, 2, {{1, 3, 0}, {2, 3, 1}, {2, 3, 2}, {2, 3, 3}, {3, 3, 4}}, {0, 1, 2}, 1},
      {"I 0: every I skipped", kDecodeModeI, 0, {{1, 3, 0}, {2, 3, 1}}, {}, 1},
      {"-2: every B skipped", kDecodeModeB, -2, {{1, 3, 0}, {3, 3, 1}, {2, 3, 2}}, {0, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    shown.clear();
    put(kSt + c.mode_field, c.mode);
    script_headers(c.headers);
    doubles.stub("_pictureData0", 1).stub("_dispatchMpegCbNodata");
    record_output();
    // Stops at the end of the sequence; the limit of 8 calls keeps a loop that never ends the
    // sequence from hanging the test.
    for (int n = 0; n < 8 && at(kSt + kSequenceEnded) == 0; ++n) getpic();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(doubles.calls_of("_dispatchMpegCbNodata").size(), c.nodata);
    doubles.clear_calls();
  }
}

// A stream damaged so that no picture of it is ever output (thousands of headers, each picture
// decoded or skipped without output) takes a start code's units for each header read: a share that
// cannot give the next one ends the search there, as the sequence's end, well before the search's
// own count of headers runs out.
TEST_F(MpegPictureTest, HeadersPastASpentShareEndTheSearchAsTheSequencesEnd) {
  constexpr uint64_t kGiven = 100;
  script_headers(std::vector<Header>(5000, Header{1, 3, 0}));
  // 0 from _decodeOrSkip means nothing was output, so _getpic goes on to the next header instead
  // of returning.
  doubles.stub("_decodeOrSkip", 0).stub("_sceMpegFlush");
  // Half a header's units are left over after 100. They are not enough for another, so the 101st
  // header must not be read.
  work_share_open(kGiven * kMpegHeaderCodeUnits + kMpegHeaderCodeUnits / 2);
  const int32_t result = getpic();
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(doubles.calls_of("_nextHeader").size(), kGiven);
  EXPECT_EQ(doubles.calls_of("_decodeOrSkip").size(), kGiven);
  EXPECT_EQ(doubles.calls_of("_sceMpegFlush").size(), 1u);
  EXPECT_EQ(at(kSt + kSequenceEnded), 1);
}

TEST_F(MpegPictureTest, FieldPairIsOneDispatchAndOneOutput) {
  put(kSt + kFirstPictureStructure, 1);
  script_headers({{1, 1, 0}, {1, 2, 1}, {2, 1, 2}, {2, 2, 3}});
  doubles.stub("_pictureData0", 1).stub("_dispatchMpegCbNodata");
  record_output();
  EXPECT_EQ(getpic(), 1);
  EXPECT_EQ(shown, (std::vector<int64_t>{0})) << "the I pair, output at the P pair";
  EXPECT_EQ(doubles.calls_of("_nextHeader").size(), 4u);
  EXPECT_EQ(mem_read64(kMp + md::kFlags) & 64, 64u);
  EXPECT_EQ(at(kSt + kPictureNumber), 2);
  EXPECT_EQ(at(kSt + kSecondFieldPending), 0);
}

// An offset of 0x20 puts the buffer off a 64-byte boundary. The call must fail with -1 before it
// reads a header, so the position in the stream is not lost, and the reported argument is the
// offending address.
TEST_F(MpegPictureTest, AlignmentIsCheckedFirst) {
  mem_write32(kSt + kImageBuffer, kOut + 0x20);
  doubles.stub("_Error1").stub("_nextHeader");
  EXPECT_EQ(getpic(), -1);
  ASSERT_EQ(doubles.calls_of("_Error1").size(), 1u);
  EXPECT_EQ(doubles.calls_of("_Error1")[0].a[2], kOut + 0x20);
  EXPECT_TRUE(doubles.calls_of("_nextHeader").empty());
}

TEST_F(MpegPictureTest, Raw8GettersStoreTheBufferUncached) {
  doubles.stub("_getpic", 1);
  // Both the cached address and its 0x3 alias must end up in the 0x2 segment, the uncached view of
  // the same memory: the upper bits are replaced, not merely added to.
  for (GuestAddr image : {0x00400040u, 0x30400040u}) {
    call_game_args(&ctx, sceMpegGetPictureRAW8, kMp, image, 12);
    EXPECT_EQ(mem_read32(kSt + kImageBuffer), 0x20400040u);
    EXPECT_EQ(at(kSt + kImageMbCount), 12);
    // Height 0 marks the buffer as a list of macroblocks. The xy variant below takes its size in
    // macroblocks instead, so 3 x 2 is stored as 48 x 32 pixels and a count of 6.
    EXPECT_EQ(at(kSt + kImageHeight), 0);
  }
  call_game_args(&ctx, sceMpegGetPictureRAW8xy, kMp, 0x00400000, 3, 2);
  EXPECT_EQ(at(kSt + kImageWidth), 48);
  EXPECT_EQ(at(kSt + kImageHeight), 32);
  EXPECT_EQ(at(kSt + kImageMbCount), 6);
  EXPECT_EQ(ctx.v0_s32(), 1);
}

// The action for a picture type comes from a guest jump table indexed by that type, and type 4, a
// D picture, does whatever its entry points at. With five different entries it is passed over and
// logged, and the one P picture gives a count of 1. When entry 4 repeats entry 2 it is handled as
// a P picture, so the count reaches 1 with no P header in the stream.
TEST_F(MpegPictureTest, DPictureTakesTheActionItsDispatchEntryShares) {
  constexpr GuestAddr kTable = 0x01931710;
  for (uint32_t k = 0; k < 5; ++k) mem_write32(kTable + 4 * k, 0x01819000 + 0x10 * k);
  test::LogCapture log;
  script_headers({{1, 3, 0}, {4, 3, 1}, {2, 3, 2}});
  doubles.stub("_pictureData0", 1).stub("_dispatchMpegCbNodata");
  record_output();
  getpic();
  EXPECT_EQ(at(kSt + kPPictureCount), 1) << "the D picture was passed over";
  EXPECT_NE(log.text().find("D picture"), std::string::npos);
  SetUp();
  for (uint32_t k = 0; k < 4; ++k) mem_write32(kTable + 4 * k, 0x01819000 + 0x10 * k);
  mem_write32(kTable + 16, mem_read32(kTable + 8));  // entry 4 is the P picture's code
  script_headers({{1, 3, 0}, {4, 3, 1}});
  getpic();
  EXPECT_EQ(at(kSt + kPPictureCount), 1);
}

}  // namespace
}  // namespace gm3::game
