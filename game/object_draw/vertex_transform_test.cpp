#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "game/object_draw/redraw_records.h"
#include "tests/support/object_draw_vu0.h"

namespace gm3::game {
namespace {

using namespace object_draw;
namespace vu0 = test::object_draw_vu0;

constexpr GuestAddr kObject = 0x00100000, kMatrixAt = 0x00100100, kVertexData = 0x00112340;
constexpr GuestAddr kBlock = kPacketBufferA + 0x40;
// Start values that no routine writes, so a register or word left alone can be told from one that
// was set or cleared.
constexpr uint32_t kVi13Before = 0x1234, kVi3Before = 0x77, kViewCentreWBefore = 0xDEADBEEF;
constexpr uint8_t kUntouched = 0xEE;

// The program addresses are written out again here, so a change to the routines' own tables shows
// up as a failed run list.
struct Form {
  const char* name;
  GuestFn fn;
  bool clip_flags, billboard;
  uint32_t even, odd;  // programs
};
// The order matters: the edge test picks kForms[0] as a clip-flag form and kForms[2] as a plain
// one.
const Form kForms[] = {
    {"clip flags", gaDrawObject_VertexLocalViewWithClippingFlagSet, true, false, 0x3C8, 0x508},
    {"clip flags billboard", gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard, true, true, 0x748, 0x890},
    {"plain", gaDrawObject_VertexLocalView, false, false, 0x6C8, 0x648},
    {"plain billboard", gaDrawObject_VertexLocalView_Billboard, false, true, 0xA40, 0x9D8},
};

// Word k of vertex quadword q: distinct integers, no 0xFF in byte 14 of any record.
uint32_t vertex_word(uint32_t q, uint32_t k) { return 0x00400000 + q * 16 + k; }
// The quadwords used here differ in the low 12 bits of their addresses, so no two share a word,
// and the base keeps them apart from the vertex words.
uint32_t const_word(GuestAddr at, uint32_t k) { return 0x00500000 + (at & 0xFFF) * 4 + k; }

void put_quad(GuestAddr at, const uint32_t w[4]) {
  for (uint32_t k = 0; k < 4; ++k) mem_write32(at + 4 * k, w[k]);
}

std::vector<uint32_t> quad(GuestAddr at) {
  std::vector<uint32_t> w(4);
  for (uint32_t k = 0; k < 4; ++k) w[k] = mem_read32(at + 4 * k);
  return w;
}
std::vector<uint32_t> reg(const Ctx& ctx, int r) { return {ctx.vf[r].u, ctx.vf[r].u + 4}; }

class VertexTransformTest : public test::GuestMemoryTest {
 protected:
  // The tests call this again inside their loops, since the run list and register checks are meant
  // for a single call.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    vu0::install();
    ctx_.clear();
  }

  // An object of n vertices, the constants the routines load, and a vertex block full of
  // kUntouched.
  void make_object(uint32_t n) {
    mem_write32(kObject + ga_object::kVertexCount, n);
    mem_write32(kObject + ga_object::kVertices, kVertexData);
    mem_write32(kObject + ga_object::kMatrix, kMatrixAt);
    // The vertex data and the two groups that the pipeline reads past it.
    for (uint32_t q = 0; q < 4 * (n / 4 + 4); ++q) {
      // For n = 255 this lays out 67 groups: 64 are stored as records, and the clip-flag forms
      // load two more.
      const uint32_t w[4] = {vertex_word(q, 0), vertex_word(q, 1), vertex_word(q, 2), vertex_word(q, 3)};
      put_quad(kVertexData + 16 * q, w);
    }
    for (GuestAddr at : {kMatrixAt, kMatrixAt + 16, kMatrixAt + 32, kMatrixAt + 48, kGuardScale, kGuardOffset,
                         kViewCentre, kBillboardConst0, kBillboardConst1}) {
      const uint32_t w[4] = {const_word(at, 0), const_word(at, 1), const_word(at, 2), const_word(at, 3)};
      put_quad(at, w);
    }
    // Must follow the loop above, because this word is the w of the kViewCentre quadword written
    // there.
    mem_write32(kViewCentreW, kViewCentreWBefore);
    // Room for the header and 260 records: 255 vertices fill 256, which leaves filler behind them
    // to reveal an overrun.
    std::vector<uint8_t> fill(0x20 + 16 * 260, kUntouched);
    guest_write_bytes(kBlock, fill.data(), fill.size());
  }

  void run(const Form& f) {
    ctx_.set_a0(kObject);
    ctx_.set_a2(kBlock);
    ctx_.set_r32(kT9, kScratchpadBase);
    ctx_.set_ra(0x018A0008);
    ctx_.vi[13] = kVi13Before;
    ctx_.vi[3] = kVi3Before;
    call_game(&ctx_, f.fn);
  }

  Ctx ctx_{};
};

// What the pass-through stand-ins make of vertex record i.
std::vector<uint32_t> expected_record(const Form& f, uint32_t i) {
  const uint32_t group = i / 4, k = i % 4;
  if (f.billboard && k >= 2) {
    const GuestAddr c = k == 2 ? kBillboardConst0 : kBillboardConst1;
    return {const_word(c, 0), const_word(c, 1), const_word(c, 2), const_word(c, 3)};
  }
  // Billboard groups also lie four quadwords apart, though only two are loaded: record 5 comes
  // from quadword 5, records 6 and 7 from the constants.
  const uint32_t q = 4 * group + k;
  return {vertex_word(q, 0), vertex_word(q, 1), vertex_word(q, 2), vertex_word(q, 3)};
}

// The program runs: even and odd groups alternate; the clip-flag forms run two groups past
// the data and set vi13 to the group loaded in the first half of each loop pass, the plain
// forms one group past it.
std::vector<vu0::Run> expected_runs(const Form& f, uint32_t n) {
  const uint32_t groups = (n + 3) / 4;
  // For n = 5 there are two groups, hence four runs with clip flags and three without.
  const uint32_t count = groups + (f.clip_flags ? 2 : 1);
  std::vector<vu0::Run> runs;
  for (uint32_t r = 0; r < count; ++r) {
    uint32_t vi13 = kVi13Before;
    if (!f.clip_flags && f.billboard) vi13 = n;
    // The first two runs precede the loop and see the old vi13. Runs 2 and 3 both see the low 16
    // bits of kVertexData + 0x80, which is 0x23C0.
    if (f.clip_flags && r >= 2) vi13 = (kVertexData + 0x80 * (r / 2)) & 0xFFFF;
    runs.push_back({r % 2 == 0 ? f.even : f.odd, vi13, vertex_word(4 * r, 0)});
  }
  return runs;
}

TEST_F(VertexTransformTest, EveryFormWritesItsBlockInGroupsOfFour) {
  for (const Form& f : kForms) {
    for (uint32_t n : {1u, 4u, 5u, 8u, 255u}) {
      SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(n));
      SetUp();
      make_object(n);
      test::GameDoubles doubles;  // leaf routines: any game call would show here
      run(f);
      EXPECT_TRUE(doubles.calls().empty());

      EXPECT_EQ(mem_read32(kVertexEnd), kBlock + 0x20 + 16 * n);
      // The tag counts the UNPACK quadword and n records, not the padding of the last group: for n
      // = 5 eight records are stored, but the tag says 6.
      EXPECT_EQ(mem_read32(kBlock), 0x10000000 + n + 1);
      EXPECT_EQ(quad(kBlock + 0x10), (std::vector<uint32_t>{0, 0, 0, 0x6C000000 | n << 16}));
      const uint32_t records = 4 * ((n + 3) / 4);
      for (uint32_t i = 0; i < records; ++i) ASSERT_EQ(quad(kBlock + 0x20 + 16 * i), expected_record(f, i)) << i;
      EXPECT_EQ(mem_read8(kBlock + 0x20 + 16 * records), kUntouched) << "a record past the groups";
      EXPECT_EQ(vu0::runs(), expected_runs(f, n));

      // The constants handed over; the clip-flag forms set the w of view_centre first.
      for (int r = 0; r < 4; ++r) EXPECT_EQ(reg(ctx_, 4 + r), quad(kMatrixAt + 16 * r));
      EXPECT_EQ(mem_read32(kViewCentreW), f.clip_flags ? 0x29E12E13 : kViewCentreWBefore);
      if (f.clip_flags) {
        EXPECT_EQ(reg(ctx_, 1), quad(kGuardScale));
        EXPECT_EQ(reg(ctx_, 2), quad(kGuardOffset));
        EXPECT_EQ(reg(ctx_, 3), quad(kViewCentre));
        // Had vf3 been loaded before the word was written, its w would still be 0xDEADBEEF.
        EXPECT_EQ(ctx_.vf[3].u[3], 0x29E12E13u);
      }
      if (f.billboard) {
        EXPECT_EQ(reg(ctx_, 8), quad(kBillboardConst0));
        EXPECT_EQ(reg(ctx_, 9), quad(kBillboardConst1));
      }
      // The plain billboard form puts the vertex count into vi13 and leaves vi3 alone; the other
      // three clear vi3.
      EXPECT_EQ(ctx_.vi[3], !f.clip_flags && f.billboard ? kVi3Before : 0u);
      if (!f.clip_flags && f.billboard) {
        EXPECT_EQ(ctx_.vi[13], n);
      }
    }
  }
}

TEST_F(VertexTransformTest, ShortCountsAndLongOnesHaveTheirEdges) {
  struct Case {
    uint32_t n, stop_offset, end_offset;
  };
  // The stop is rounded up to whole groups, the end is not. For n = 5, 0x50 + 0x30 is 0x80, so
  // storing stops at 0x20 + 0x80 = 0xA0, while the end is 0x20 + 0x50 = 0x70.
  for (const Case& c : {Case{1, 0x60, 0x30}, Case{4, 0x60, 0x60}, Case{5, 0xA0, 0x70}, Case{255, 0x1020, 0x1010}}) {
    SCOPED_TRACE(c.n);
    SetUp();
    make_object(c.n);
    run(kForms[0]);
    EXPECT_EQ(mem_read32(kVertexEnd), kBlock + c.end_offset);
    // Byte 14 of the last stored record; the next line looks at the first byte behind it.
    EXPECT_NE(mem_read8(kBlock + c.stop_offset - 2), kUntouched);
    EXPECT_EQ(mem_read8(kBlock + c.stop_offset), kUntouched);
  }
  // n = 1: three runs with clip flags (12 quadwords), two without (8 quadwords).
  SetUp();
  make_object(1);
  run(kForms[0]);
  EXPECT_EQ(vu0::run_count(), 3u);
  SetUp();
  make_object(1);
  run(kForms[2]);
  EXPECT_EQ(vu0::run_count(), 2u);
}

TEST_F(VertexTransformTest, ACountWithoutGroupsGetsAHeaderAndNoRecords) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    SetUp();
    // The rounded size, 0x30 & 0xFFFC0, is 0, so the loops are skipped, and the tag's count of 1
    // covers just the UNPACK quadword.
    make_object(0);
    run(f);
    EXPECT_EQ(vu0::run_count(), 0u);
    EXPECT_EQ(mem_read32(kVertexEnd), kBlock + 0x20);
    EXPECT_EQ(mem_read32(kBlock), 0x10000001u);
    EXPECT_EQ(mem_read32(kBlock + 0x1C), 0x6C000000u);
    EXPECT_EQ(mem_read8(kBlock + 0x20), kUntouched);
  }
}

// A count that the UNPACK code cannot carry, or a block that cannot hold the records, is no
// vertex list: nothing is transformed or written, and the fault is logged once.
TEST_F(VertexTransformTest, ACountPastTheLimitOrABlockPastMemoryWritesNothing) {
  struct Case {
    const char* name;
    uint32_t n;
    GuestAddr block;
  };
  // 256 shifted into the UNPACK code would spill out of its count byte and give 0x6D000000. The
  // last block has 0x40 bytes left, but eight vertices need 0x20 + 0x80.
  const Case cases[] = {
      {"256 vertices", 256, kBlock},
      {"count 0xFFFFFFFF", 0xFFFFFFFFu, kBlock},
      {"block in the kernel's memory", 4, 0x00000300},
      {"block at the end of RAM", 8, kGuestRamBytes - 0x40},
  };
  for (const Form& f : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      SetUp();
      // A fault is logged once until this reset; without it, the second count case would find its
      // fault already reported.
      reset_object_draw_reports_for_tests();
      // Refused counts get the data of four vertices, and the bad count is put in afterwards.
      make_object(c.n == 256 || c.n == 0xFFFFFFFFu ? 4 : c.n);
      mem_write32(kObject + ga_object::kVertexCount, c.n);
      mem_write32(kVertexEnd, 0x12345678);
      const auto bytes_at = [](GuestAddr a) {
        // Covers the header and two records, which is all the memory left behind the block at the
        // end of RAM.
        std::vector<uint8_t> v(0x40);
        guest_read_bytes(a, v.data(), v.size());
        return v;
      };
      const std::vector<uint8_t> before = bytes_at(c.block & ~15u);
      test::LogCapture log;
      ctx_.set_a0(kObject);
      ctx_.set_a2(c.block);
      ctx_.set_r32(kT9, kScratchpadBase);
      call_game(&ctx_, f.fn);
      // The second call meets the same fault and must add no log line.
      call_game(&ctx_, f.fn);
      EXPECT_EQ(vu0::run_count(), 0u);
      EXPECT_EQ(mem_read32(kVertexEnd), 0x12345678u);
      EXPECT_EQ(bytes_at(c.block & ~15u), before);
      // Holds for the clip-flag forms too, since the checks come before their write of this word.
      EXPECT_EQ(mem_read32(kViewCentreW), kViewCentreWBefore);
      EXPECT_EQ(log.count("object draw: an object's vertex"), 1);
    }
  }
}

}  // namespace
}  // namespace gm3::game
