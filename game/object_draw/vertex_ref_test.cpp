#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace object_draw;

constexpr GuestAddr kObject = 0x00100000;
constexpr GuestAddr kVertexBlockAt = kPacketBufferB + 0x40;
constexpr GuestAddr kFirst = kVertexBlockAt + 32;

uint32_t word(uint32_t record, uint32_t k) { return mem_read32(kFirst + 16 * record + 4 * k); }
// Differs for each record and word, so a table entry that strays into words 0 to 2 shows up.
uint32_t position_word(uint32_t record, uint32_t k) { return 0x41000000 + record * 4 + k; }

class VertexRefTest : public test::GuestMemoryTest {
 protected:
  // count records; the marked ones carry 0xFF in byte 14, the others clip bits and 0x00.
  void records(uint32_t count, const std::vector<uint32_t>& marked, uint8_t flags = 0) {
    mem_write8(kObject + ga_object::kFlags, flags);
    mem_write32(kObject + ga_object::kVertexCount, count);
    mem_write32(kVertexBlock, kVertexBlockAt);
    // Byte 30 lies two bytes before the first record, where the scan looks once it has passed
    // record 0. With 0xFF there, a loop that acted on the mark before testing for the first record
    // would list one vertex too many.
    mem_write32(kVertexBlockAt + 28, 0xFFFFFFFF);  // the UNPACK code: its byte 30 is read, not used
    for (uint32_t r = 0; r < count; ++r) {
      for (uint32_t k = 0; k < 3; ++k) mem_write32(kFirst + 16 * r + 4 * k, position_word(r, k));
      mem_write32(kFirst + 16 * r + 12, 0x000003F0);
    }
    // Comes after the loop above, whose write of word 3 clears byte 14.
    for (uint32_t r : marked) mem_write8(kFirst + 16 * r + 14, 0xFF);
  }
  void run(GuestFn fn) {
    Ctx ctx{};
    ctx.clear();
    ctx.set_a0(kObject);
    ctx.set_r32(kT9, kScratchpadBase);
    ctx.set_ra(0x018A1234);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.a0(), kObject);
    EXPECT_EQ(ctx.ra(), 0x018A1234u);
  }
};

TEST_F(VertexRefTest, UsedVerticesArePackedIntoTheLastRecords) {
  struct Case {
    const char* what;
    uint32_t count;
    // Has to be ascending: the table comes out lowest number first and is compared with this list
    // entry by entry.
    std::vector<uint32_t> marked;
  };
  const Case cases[] = {
      {"marks on 1, 3, 4", 6, {1, 3, 4}},
      {"all marked", 5, {0, 1, 2, 3, 4}},
      {"only the first", 4, {0}},
      {"only the last", 4, {3}},
      {"none", 3, {}},
  };
  for (const Case& c : cases) {
    // With flags 0 the no-clip entry hands over to the marked table, so both must give the same
    // result.
    for (GuestFn fn : {gaDrawObject_MakeVertexReferenceTable, gaDrawObject_MakeVertexReferenceTableNoClip}) {
      SCOPED_TRACE(c.what);
      SetUp();
      // Built anew for each entry, because a run replaces marks with table entries.
      records(c.count, c.marked);
      run(fn);
      const uint32_t m = static_cast<uint32_t>(c.marked.size());
      EXPECT_EQ(mem_read32(kVertexRefCount), m);
      for (uint32_t r = 0; r < c.count; ++r) {
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(word(r, k), position_word(r, k));
        // The table fills the last m records. With 1, 3 and 4 marked out of 6, records 3, 4 and 5
        // hold 1, 3 and 4, while record 1 still shows its mark.
        const bool table = r >= c.count - m;
        const uint32_t before = std::find(c.marked.begin(), c.marked.end(), r) != c.marked.end() ? 0x00FF03F0 : 0x3F0;
        EXPECT_EQ(word(r, 3), table ? c.marked[r - (c.count - m)] : before) << r;
      }
    }
  }
}

TEST_F(VertexRefTest, WithoutTheRotationTestEveryVertexIsListed) {
  // The single mark on record 2 must have no influence: all seven vertices are listed, each in its
  // own record.
  records(7, {2}, ga_object::kFlagRotateTestOff);
  test::GameDoubles doubles;
  doubles.stub("gaDrawObject_MakeVertexReferenceTable");
  run(gaDrawObject_MakeVertexReferenceTableNoClip);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read32(kVertexRefCount), 7u);
  for (uint32_t r = 0; r < 7; ++r) {
    EXPECT_EQ(word(r, 3), r);
    EXPECT_EQ(word(r, 0), position_word(r, 0));
  }
}

TEST_F(VertexRefTest, WithTheRotationTestTheNoClipEntryGoesOnInTheMarkedTable) {
  records(4, {1});
  test::GameDoubles doubles;
  doubles.stub("gaDrawObject_MakeVertexReferenceTable");
  run(gaDrawObject_MakeVertexReferenceTableNoClip);
  ASSERT_EQ(doubles.names(), std::vector<std::string>{"gaDrawObject_MakeVertexReferenceTable"});
  EXPECT_EQ(doubles.calls()[0].ra, 0x018A1234u) << "a jump: the caller's return address stays";
}

// The UNPACK code's count holds at most kMaxVertices: a count past it is no object, with the
// rotation test or without, and nothing is written however much memory the records would fit.
TEST_F(VertexRefTest, ACountPastTheVertexLimitListsNothing) {
  for (uint32_t flags : {0u, ga_object::kFlagRotateTestOff}) {
    for (uint32_t count : {kMaxVertices + 1, 0x00010000u}) {
      SCOPED_TRACE(std::to_string(flags) + " " + std::to_string(count));
      SetUp();
      records(4, {1}, static_cast<uint8_t>(flags));
      // Set after records(), so only four records are laid out whatever the count claims.
      mem_write32(kObject + ga_object::kVertexCount, count);
      // A value no case produces, so a 0 afterwards proves that the refusal wrote the count.
      mem_write32(kVertexRefCount, 99);
      run(gaDrawObject_MakeVertexReferenceTableNoClip);
      EXPECT_EQ(mem_read32(kVertexRefCount), 0u);
      for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(word(r, 3), r == 1 ? 0x00FF03F0u : 0x3F0u) << r;
    }
  }
  // The limit itself is still accepted, and the last record gets its own number.
  records(kMaxVertices, {}, ga_object::kFlagRotateTestOff);
  run(gaDrawObject_MakeVertexReferenceTableNoClip);
  EXPECT_EQ(mem_read32(kVertexRefCount), kMaxVertices);
  EXPECT_EQ(word(kMaxVertices - 1, 3), kMaxVertices - 1);
}

TEST_F(VertexRefTest, NoVerticesListNothing) {
  for (uint32_t flags : {0u, ga_object::kFlagRotateTestOff}) {
    SetUp();
    records(0, {}, static_cast<uint8_t>(flags));
    mem_write32(kVertexRefCount, 99);
    // records(0) lays out no record, so this word gets a known value; a loop that ran once for
    // vertex 0 would replace it with 0.
    mem_write32(kFirst + 12, 0x3F0);
    run(gaDrawObject_MakeVertexReferenceTableNoClip);
    EXPECT_EQ(mem_read32(kVertexRefCount), 0u);
    EXPECT_EQ(word(0, 3), 0x3F0u);
  }
}

}  // namespace
}  // namespace gm3::game
