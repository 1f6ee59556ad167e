/*
 * Runs the three index rebuilds on small objects laid out in guest memory, with the VU0 results
 * for each run set beforehand by the test. The fixture writes the vertex records and the polygon
 * list, then passes the object in a0 and the index block in a2. The tests afterwards check the
 * block's frame and records, the used marks, the two split lists and the log of VU0 runs. Loops
 * that need a fresh state call SetUp themselves, because split-list fill words, marks and logged
 * runs would otherwise carry over from one case to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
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
#include "tests/support/log_capture.h"
#include "tests/support/object_draw_vu0.h"

namespace gm3::game {
namespace {

using namespace object_draw;
namespace vu0 = test::object_draw_vu0;

constexpr GuestAddr kObject = 0x00100000, kList = 0x00120000;
constexpr GuestAddr kVertexBlockAt = kPacketBufferA + 0x40;
constexpr GuestAddr kFirstVertex = kVertexBlockAt + 32;
constexpr GuestAddr kIndex = kPacketBufferA + 0xA00;
// Background byte of the index block and of guarded memory: a byte that still reads 0xEE was not
// written by the rebuild.
constexpr uint8_t kUntouched = 0xEE;
// The VU0 result that keeps an unmirrored polygon. The clipping variants shift it left by 3 and
// merge it with the clip bits, so 0x80 gives 0x400 and 0x3F0 | 0x400 meets the wanted 0x7F0; the
// pair routine compares it with 0x80 directly.
constexpr uint32_t kShown = 0x80;

// Where a judged polygon ends up: in the index block, in the large-polygon list, in the near-plane
// list, or nowhere.
enum Outcome { kKept, kBig, kNear, kDropped };

// Corners are vertex numbers and attr is a block number. Each must stay below 0x1000, or the
// multiplication by 16 in record_of spills into the next halfword.
struct Polygon {
  uint16_t c[3];
  uint16_t attr;
};

// The list form, with byte offsets in place of numbers, since a vertex record is 16 bytes. Corners
// {1, 2, 3} with attribute 5 give 0x0050003000200010.
uint64_t record_of(const Polygon& p) {
  return uint64_t{p.c[0]} * 16 | uint64_t{p.c[1]} * 16 << 16 | uint64_t{p.c[2]} * 16 << 32 |
         uint64_t{p.attr} * 16 << 48;
}
// The form a kept polygon must have in the index block, each halfword of the list form shifted
// right by 4: corners {1, 2, 3} with attribute 5 give 0x0005000300020001.
uint64_t index_of(const Polygon& p) {
  return uint64_t{p.c[0]} | uint64_t{p.c[1]} << 16 | uint64_t{p.c[2]} << 32 | uint64_t{p.attr} << 48;
}
// A distinct x for each vertex, so that a logged VU0 run shows which corner had been loaded into
// its first register.
uint32_t vertex_x(uint32_t v) { return 0x00300000 + v; }

class IndexRebuildTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    vu0::install();
    ctx_.clear();
    // Both fill words must point at the start of their lists before a rebuild: append writes at
    // the fill address and measures the room left from it, and the rebuild itself does not reset
    // them.
    mem_write32(kBigdivIndexFill, kBigdivIndexWork);
    mem_write32(kNeardivIndexFill, kNeardivIndexWork);
    mem_write32(kVertexBlock, kVertexBlockAt);
    std::vector<uint8_t> fill(0x800, kUntouched);
    guest_write_bytes(kIndex, fill.data(), fill.size());
  }

  // Vertex i: x marks it, the fourth word its clip bits (byte 14 clear).
  void vertices(const std::vector<uint32_t>& clip_bits) {
    for (uint32_t i = 0; i < clip_bits.size(); ++i) {
      const GuestAddr r = kFirstVertex + 16 * i;
      mem_write32(r, vertex_x(i));
      mem_write32(r + 4, 0);
      mem_write32(r + 8, 0);
      mem_write32(r + 12, clip_bits[i]);
    }
  }
  // The n polygons and what follows them in the list.
  void polygons(uint8_t flags, const std::vector<Polygon>& list, uint32_t n) {
    mem_write8(kObject + ga_object::kFlags, flags);
    mem_write32(kObject + ga_object::kPolygonCount, n);
    mem_write32(kObject + ga_object::kPolygons, kList);
    for (uint32_t i = 0; i < list.size(); ++i) mem_write64(kList + 8 * i, record_of(list[i]));
  }
  void run(GuestFn fn) {
    ctx_.set_a0(kObject);
    ctx_.set_a2(kIndex);
    ctx_.set_r32(kT9, kScratchpadBase);
    // A value that is not the vertex address, so a logged run can show the right vi13 only if the
    // rebuild has set it.
    ctx_.vi[13] = 0x4321;
    test::GameDoubles doubles;
    call_game(&ctx_, fn);
    EXPECT_TRUE(doubles.calls().empty());
  }
  uint8_t mark(uint32_t v) const { return mem_read8(kFirstVertex + 16 * v + 14); }
  uint32_t k() const { return mem_read32(kIndexCount); }
  // Reads from the list's start up to its fill word, which points just past the last record; equal
  // addresses give an empty vector.
  std::vector<uint64_t> list_at(GuestAddr start, uint32_t fill_word) const {
    std::vector<uint64_t> out;
    for (GuestAddr a = start; a < mem_read32(fill_word); a += 8) out.push_back(mem_read64(a));
    return out;
  }

  Ctx ctx_{};
};

TEST_F(IndexRebuildTest, ClipBitsAndTheTestResultDecideEachPolygon) {
  struct Case {
    const char* what;
    bool near;
    uint8_t flags;
    uint32_t bits[3];
    uint16_t result;
    Outcome outcome;
  };
  // With flags 0 the wanted value is 0x7F0, and the mirror flag turns it into 0x3F0, so result 0
  // is then the one that keeps. Corner bits 0x3F0, 0x1F0, 0x3F0 have the AND 0x1F0; a shown result
  // makes it 0x5F0, and only with the side bits 0x3C0 added does it reach 0x7F0, which sends the
  // polygon to the large list. The near list is chosen before that comparison, so its rows give
  // the same outcome for either result.
  const Case cases[] = {
      {"inside, shown", false, 0, {0x3F0, 0x3F0, 0x3F0}, kShown, kKept},
      {"inside, shown, mirrored", false, 0x01, {0x3F0, 0x3F0, 0x3F0}, kShown, kDropped},
      {"inside, culled, mirrored", false, 0x01, {0x3F0, 0x3F0, 0x3F0}, 0, kKept},
      {"inside, culled", false, 0, {0x3F0, 0x3F0, 0x3F0}, 0, kDropped},
      {"outside one side plane", false, 0, {0x3F0, 0x1F0, 0x3F0}, kShown, kBig},
      {"outside one side plane, culled", false, 0, {0x3F0, 0x1F0, 0x3F0}, 0, kDropped},
      {"outside the near plane, no near list", false, 0, {0x3F0, 0x3D0, 0x3F0}, kShown, kDropped},
      {"across the near plane", true, 0, {0x3F0, 0x3D0, 0x3F0}, 0, kNear},
      {"across the near plane, shown", true, 0, {0x3F0, 0x3D0, 0x3F0}, kShown, kNear},
      {"wholly outside the near plane", true, 0, {0x3D0, 0x3D0, 0x3D0}, 0, kDropped},
      {"near variant, outside one side plane", true, 0, {0x3F0, 0x1F0, 0x3F0}, kShown, kBig},
      {"near variant, inside", true, 0, {0x3F0, 0x3F0, 0x3F0}, kShown, kKept},
      {"test off, inside", false, 0x02, {0x3F0, 0x3F0, 0x3F0}, kShown, kKept},
      {"test off, beyond 0x3F0", false, 0x02, {0x7F0, 0x7F0, 0x7F0}, kShown, kDropped},
      {"test off, outside one side plane", false, 0x02, {0x3F0, 0x1F0, 0x3F0}, 0, kBig},
  };
  const Polygon p{{1, 2, 3}, 5};
  const Polygon after{{0, 0, 0}, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Vertex 0 belongs only to the record after the list. It is inside and its result is shown, so
    // judging that record by mistake would raise the count and mark vertex 0.
    vertices({0x3F0, c.bits[0], c.bits[1], c.bits[2]});
    polygons(c.flags, {p, after}, 1);
    vu0::set_result(0, c.result);
    vu0::set_result(1, kShown);  // the record after the list: never judged
    run(c.near ? gaDrawObject_RemakeIndexWithClippingCheck_WithNear : gaDrawObject_RemakeIndexWithClippingCheck);

    EXPECT_EQ(k(), c.outcome == kKept ? 1u : 0u);
    if (c.outcome == kKept) {
      EXPECT_EQ(mem_read64(kIndex + 32), index_of(p));
    }
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(mark(v), c.outcome == kKept && v != 0 ? 0xFF : 0) << v;
    // The split lists take the record as it stood in the polygon list, with byte offsets, not the
    // shifted index form.
    const std::vector<uint64_t> one{record_of(p)}, none;
    EXPECT_EQ(list_at(kBigdivIndexWork, kBigdivIndexFill), c.outcome == kBig ? one : none);
    EXPECT_EQ(list_at(kNeardivIndexWork, kNeardivIndexFill), c.outcome == kNear ? one : none);

    // Tested: both records handed over in turn (the one after the list too), vi13 = t1.
    const uint32_t t1 = kFirstVertex & 0xFFFF;
    const std::vector<vu0::Run> runs{{0xB08, t1, vertex_x(1)}, {0xAA8, t1, vertex_x(0)}};
    EXPECT_EQ(vu0::runs(), (c.flags & 2) ? std::vector<vu0::Run>{} : runs);
  }
}

TEST_F(IndexRebuildTest, TheBlockFrameFollowsTheKeptCount) {
  for (uint32_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    SetUp();
    vertices(std::vector<uint32_t>(8, 0x3F0));
    std::vector<Polygon> list;
    // Neighbouring polygons share corners, so n kept polygons mark vertices 0 to n + 1. The extra
    // entry at i = n is the one loaded and run but not judged, which is why n + 1 runs are
    // expected below.
    for (uint32_t i = 0; i <= n; ++i) list.push_back({{uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)}, uint16_t(i)});
    polygons(0, list, n);
    for (uint32_t r = 0; r <= n; ++r) vu0::set_result(r, kShown);
    run(gaDrawObject_RemakeIndexWithClippingCheck);

    const uint32_t kept = n;
    const GuestAddr a3 = kIndex + 32 + 8 * kept;
    EXPECT_EQ(k(), kept);
    EXPECT_EQ(ctx_.a1(), kept);
    EXPECT_EQ(ctx_.a3(), a3);
    // Two 8-byte records fill a quadword, so the count is halved and rounded up: 3 kept records
    // add 2 and give 0x10000003.
    EXPECT_EQ(mem_read32(kIndex), 0x10000001 + ((kept + 1) >> 1));
    for (uint32_t w = 4; w < 7; ++w) EXPECT_EQ(mem_read32(kIndex + 4 * w), 0u) << w;
    EXPECT_EQ(mem_read32(kIndex + 28), 0x6D00017F | kept << 16);
    for (uint32_t i = 0; i < kept; ++i) EXPECT_EQ(mem_read64(kIndex + 32 + 8 * i), index_of(list[i])) << i;
    EXPECT_EQ(mem_read64(a3), 0u) << "the zero word";
    // Odd k: the zero word fills the last quadword; even k: it starts the closing block.
    EXPECT_EQ(mem_read32(kCloseBlock), (a3 + 8) & ~15u);
    // For 3 records a3 is kIndex + 56 and the closing block starts at kIndex + 64; for 2 records
    // a3 is kIndex + 48 and the closing block starts right there, over the zero word.
    EXPECT_EQ(mem_read32(kCloseBlock), kept % 2 ? a3 + 8 : a3);
    EXPECT_EQ(mem_read8(a3 + 8), kUntouched);
    EXPECT_EQ(vu0::run_count(), n + 1);
    for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(mark(v), v < n + 2 ? 0xFF : 0) << v;
  }
}

TEST_F(IndexRebuildTest, PairsAreJudgedAfterTheNextPairRan) {
  // n = 5, every result shown: records 0-5 are judged and kept, pairs 3 and 4 only run.
  vertices(std::vector<uint32_t>(16, 0));
  std::vector<Polygon> list;
  for (uint32_t i = 0; i < 10; ++i) list.push_back({{uint16_t(i), uint16_t(i + 2), uint16_t(i + 4)}, uint16_t(i + 1)});
  // The pair count is ((8 * 5 + 8) & ~15) / 16 = 3, so record 5 is judged although the object
  // counts only five polygons. Two more pairs are staged ahead, which makes five runs and needs
  // ten records in the list.
  polygons(0, list, 5);
  for (uint32_t r = 0; r < 5; ++r) vu0::set_result(r, kShown, kShown);
  run(gaDrawObject_RemakeIndex);

  EXPECT_EQ(k(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem_read64(kIndex + 32 + 8 * i), index_of(list[i])) << i;
  EXPECT_EQ(mem_read64(kIndex + 32 + 48), 0u);
  EXPECT_EQ(mem_read32(kIndex), 0x10000004u);
  EXPECT_EQ(mem_read32(kIndex + 28), 0x6D06017Fu);
  // Record i has corners i, i + 2 and i + 4, so records 0 to 5 reach vertex 9 at most. The clip
  // bits are all 0 here and do not matter, as this routine does not read them.
  for (uint32_t v = 0; v < 12; ++v) EXPECT_EQ(mark(v), v < 10 ? 0xFF : 0) << v;
  const uint32_t t1 = kFirstVertex & 0xFFFF;
  std::vector<vu0::Run> runs;
  // VU0 receives vertex numbers here, not loaded vertices, so the logged first lane is the first
  // corner of record 2 * j. Programs alternate between the even and the odd register set.
  for (uint32_t j = 0; j < 5; ++j) runs.push_back({j % 2 ? 0xC18u : 0xB68u, t1, 2 * j});
  EXPECT_EQ(vu0::runs(), runs);
  // The staging quadwords hold the last pair, four zero-extended lanes each.
  EXPECT_EQ(mem_read32(kViewCentre), 8u);
  // The fourth lane is the attribute of record 8, which is 8 + 1; the next check reads the second
  // corner of record 9, which is 9 + 2.
  EXPECT_EQ(mem_read32(kViewCentre + 12), 9u);
  EXPECT_EQ(mem_read32(kStaging1 + 4), 11u);
}

TEST_F(IndexRebuildTest, PairResultsPickRecordsByTheMirrorFlag) {
  // n = 3: pairs 0 and 1 judged (record 3 too), results per record.
  struct Case {
    // Bit 0 changes the wanted result from 0x80 to 0, so the same four results keep exactly the
    // other two records.
    uint8_t flags;
    uint16_t results[4];
    std::vector<uint32_t> kept;
  };
  const Case cases[] = {
      {0, {kShown, 0, 0, kShown}, {0, 3}},
      {0x01, {kShown, 0, 0, kShown}, {1, 2}},
      {0, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    vertices(std::vector<uint32_t>(16, 0));
    std::vector<Polygon> list;
    // All three corners are the same vertex, so a mark identifies the one polygon that set it.
    for (uint32_t i = 0; i < 8; ++i) list.push_back({{uint16_t(i), uint16_t(i), uint16_t(i)}, 0});
    polygons(c.flags, list, 3);
    vu0::set_result(0, c.results[0], c.results[1]);
    vu0::set_result(1, c.results[2], c.results[3]);
    run(gaDrawObject_RemakeIndex);
    ASSERT_EQ(k(), c.kept.size());
    for (uint32_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(mem_read64(kIndex + 32 + 8 * i), index_of(list[c.kept[i]]));
      EXPECT_EQ(mark(c.kept[i]), 0xFF);
    }
    // Two judged pairs plus the two staged ahead of them.
    EXPECT_EQ(vu0::run_count(), 4u);
  }
}

TEST_F(IndexRebuildTest, TheCopyPathCopiesWholeBlocksWithoutMarks) {
  vertices(std::vector<uint32_t>(16, 0));
  std::vector<Polygon> list;
  for (uint32_t i = 0; i < 9; ++i) list.push_back({{uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)}, uint16_t(i)});
  // Flag 0x02 turns the rotation test off, and the routine then copies without looking at corners,
  // so there are no marks and no runs. For n = 3 the block count is ((24 + 56) & 0xFFC0) / 64 = 1,
  // which brings eight records along.
  polygons(0x02, list, 3);
  run(gaDrawObject_RemakeIndex);

  EXPECT_EQ(k(), 3u);
  EXPECT_EQ(mem_read32(kIndex), 0x10000003u);
  EXPECT_EQ(mem_read32(kIndex + 28), 0x6D03017Fu);
  // The frame follows the object's count of 3, not the eight records copied. No zero word is
  // written on this path, so record 3 stays in place at a3.
  EXPECT_EQ(ctx_.a3(), kIndex + 32 + 24);
  EXPECT_EQ(mem_read32(kCloseBlock), kIndex + 64);
  // One 64-byte block: records 0-7, record 3 in the second half of the last quadword.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mem_read64(kIndex + 32 + 8 * i), index_of(list[i])) << i;
  EXPECT_EQ(mem_read8(kIndex + 32 + 64), kUntouched);
  for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(mark(v), 0) << v;
  EXPECT_EQ(vu0::run_count(), 0u);
}

TEST_F(IndexRebuildTest, NoPolygonsGiveAnEmptyBlock) {
  vertices(std::vector<uint32_t>(4, 0x3F0));
  polygons(0, {{{0, 1, 2}, 0}}, 0);
  for (GuestFn fn : {gaDrawObject_RemakeIndexWithClippingCheck, gaDrawObject_RemakeIndexWithClippingCheck_WithNear,
                     gaDrawObject_RemakeIndex}) {
    // A stale count, to prove that an empty object still stores 0.
    mem_write32(kIndexCount, 99);
    run(fn);
    EXPECT_EQ(k(), 0u);
    EXPECT_EQ(mem_read32(kIndex), 0x10000001u);
    EXPECT_EQ(mem_read32(kCloseBlock), kIndex + 32);
  }
  EXPECT_EQ(vu0::run_count(), 0u);
}

// 200 polygons that all belong in one split list, then 100 for the other: 64 are kept in
// each, the rest dropped with one log line for the object; the view block that follows the
// near-plane list is left alone.
TEST_F(IndexRebuildTest, TheSplitListsStopAtSixtyFourRecords) {
  struct Case {
    uint32_t big, near, log_lines;
  };
  // 64 is the last count that fits, and the 65th record is the first one dropped. In the 200 and
  // 100 case both lists overflow, yet one line is logged, because the two lists share one report
  // flag within a rebuild.
  for (const Case& c : {Case{64, 64, 0}, Case{65, 0, 1}, Case{200, 100, 1}, Case{0, 70, 1}}) {
    SCOPED_TRACE(std::to_string(c.big) + " big, " + std::to_string(c.near) + " near");
    SetUp();
    std::vector<uint8_t> view(64, kUntouched);
    guest_write_bytes(kView3dLibWork, view.data(), view.size());
    // Vertex 1 is outside a side plane and vertex 2 outside the near plane, so corners {0, 1, 0}
    // go to the large list and {0, 2, 0} to the near list.
    vertices({0x3F0, 0x1F0, 0x3D0});
    std::vector<Polygon> list;
    for (uint32_t i = 0; i < c.big; ++i) list.push_back({{0, 1, 0}, uint16_t(i)});
    for (uint32_t i = 0; i < c.near; ++i) list.push_back({{0, 2, 0}, uint16_t(i)});
    const uint32_t n = static_cast<uint32_t>(list.size());
    list.push_back({{0, 0, 0}, 0});
    polygons(0, list, n);
    for (uint32_t r = 0; r < 64; ++r) vu0::set_result(r, kShown);
    test::LogCapture log;
    run(gaDrawObject_RemakeIndexWithClippingCheck_WithNear);

    EXPECT_EQ(mem_read32(kBigdivIndexFill), kBigdivIndexWork + 8 * std::min(c.big, 64u));
    EXPECT_EQ(mem_read32(kNeardivIndexFill), kNeardivIndexWork + 8 * std::min(c.near, 64u));
    const std::vector<uint64_t> big = list_at(kBigdivIndexWork, kBigdivIndexFill);
    // The attribute numbers the records, so this also checks that the first 64 are the ones kept,
    // in list order.
    for (uint32_t i = 0; i < big.size(); ++i) EXPECT_EQ(big[i], record_of(list[i]));
    const std::vector<uint64_t> near = list_at(kNeardivIndexWork, kNeardivIndexFill);
    for (uint32_t i = 0; i < near.size(); ++i) EXPECT_EQ(near[i], record_of(list[c.big + i]));
    EXPECT_EQ(mem_read8(kView3dLibWork), kUntouched);
    EXPECT_EQ(log.count("object draw: object 00100000: more than 64 split polygons, the rest dropped"),
              static_cast<int>(c.log_lines));
  }
}

// Random polygon lists, clip bits, results and flags, corner offsets anywhere in 16 bits: the
// routines stay inside what the guest address space gives them.
TEST_F(IndexRebuildTest, RandomPolygonListsCauseNoHostFault) {
  // The fixed seed makes each run of the test use the same sequence of inputs.
  std::mt19937 rng(40);
  const GuestFn fns[] = {gaDrawObject_RemakeIndexWithClippingCheck, gaDrawObject_RemakeIndexWithClippingCheck_WithNear,
                         gaDrawObject_RemakeIndex};
  for (int round = 0; round < 60; ++round) {
    SetUp();
    // Vertex block, index block and lists as a draw leaves them; the vertex records random.
    for (GuestAddr a = kFirstVertex; a < kFirstVertex + 16 * 255; a += 4) mem_write32(a, rng() & 0x07F007F0);
    const uint32_t n = 1 + rng() % 256;
    mem_write8(kObject + ga_object::kFlags, static_cast<uint8_t>(rng()));
    mem_write32(kObject + ga_object::kPolygonCount, n);
    mem_write32(kObject + ga_object::kPolygons, kList);
    for (uint32_t i = 0; i < n + 8; ++i) {
      const uint64_t r = static_cast<uint64_t>(rng()) << 32 | rng();
      // Odd rounds use raw offsets, unaligned and up to 0xFFFF; even rounds keep multiples of 16
      // up to 0xFF0. As the routine changes with round % 3, each of the three meets both kinds.
      mem_write64(kList + 8 * i, round % 2 ? r : r & 0x0FF00FF00FF00FF0ull);
    }
    for (uint32_t r = 0; r < 64; ++r) vu0::set_result(r, rng() % 2 ? kShown : 0, rng() % 2 ? kShown : 0);
    run(fns[round % 3]);
    // One above n is allowed because the pair routine rounds an odd count up to a whole pair.
    EXPECT_LE(mem_read32(kIndexCount), n + 1);
    EXPECT_LE(mem_read32(kBigdivIndexFill) - kBigdivIndexWork, kSplitListBytes);
    EXPECT_LE(mem_read32(kNeardivIndexFill) - kNeardivIndexWork, kSplitListBytes);
  }
}

// An index block that cannot hold the records is no block: no polygon is kept, nothing is
// written there, and the fault is logged once.
TEST_F(IndexRebuildTest, AnIndexBlockPastMemoryKeepsNoPolygon) {
  const GuestFn fns[] = {gaDrawObject_RemakeIndexWithClippingCheck, gaDrawObject_RemakeIndexWithClippingCheck_WithNear,
                         gaDrawObject_RemakeIndex};
  // One polygon needs 32 + 8 + 64 = 104 bytes, and the second address leaves only 64 before the
  // end of guest RAM.
  for (GuestAddr block : {GuestAddr{0x00000200}, GuestAddr{kGuestRamBytes - 0x40}}) {
    for (GuestFn fn : fns) {
      SCOPED_TRACE(block);
      SetUp();
      // Clears the logged-once state, so that each combination of block and routine can expect its
      // own single line.
      reset_object_draw_reports_for_tests();
      vertices({0x3F0, 0x3F0, 0x3F0});
      polygons(0, {{{0, 1, 2}, 0}, {{0, 0, 0}, 0}}, 1);
      for (uint32_t r = 0; r < 4; ++r) vu0::set_result(r, kShown);
      mem_write32(kIndexCount, 7);
      std::vector<uint8_t> before(0x40), after(0x40);
      guest_read_bytes(block, before.data(), before.size());
      test::LogCapture log;
      ctx_.set_a0(kObject);
      ctx_.set_a2(block);
      ctx_.set_r32(kT9, kScratchpadBase);
      call_game(&ctx_, fn);
      // The second call meets the same fault and must add no further line to the log.
      call_game(&ctx_, fn);
      guest_read_bytes(block, after.data(), after.size());
      EXPECT_EQ(after, before);
      EXPECT_EQ(k(), 0u);
      EXPECT_EQ(mark(0), 0u);
      // The block is checked before anything is handed to VU0, so a refused block leaves the run
      // log empty.
      EXPECT_EQ(vu0::run_count(), 0u);
      EXPECT_EQ(log.count("object draw: an object's index block does not fit"), 1);
    }
  }
}

// A polygon count past the walk's budget judges the first 1024 polygons only.
TEST_F(IndexRebuildTest, APolygonCountPastTheBudgetEndsTheWalk) {
  reset_object_draw_reports_for_tests();
  vertices({0x3F0, 0x3F0, 0x3F0});
  // With the rotation test off no VU0 results are needed. The count is cut to 1024 before the
  // index block is checked, so the room asked for is 32 + 8 * 1024 + 64 bytes rather than a size
  // taken from the huge count.
  polygons(ga_object::kFlagRotateTestOff, {}, 0xFFFFFFF0u);
  test::LogCapture log;
  run(gaDrawObject_RemakeIndexWithClippingCheck);
  EXPECT_EQ(k(), kPolygonWalkBudget);  // every (zero) record's corners share the clip bits 0x3F0
  EXPECT_EQ(log.count("object draw: an object's polygon count is above 1024"), 1);
}

}  // namespace
}  // namespace gm3::game
