// The wave and vaseline starts and ends with the draw mode they share, the wave's tracked
// object, the vaseline's placement outside or inside its rectangle, its diamonds' texture
// clamps and its draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/particles_2d.h"
#include "game/utilities/utilities.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace p2d;
using Names = std::vector<std::string>;

// The tests rely on the heap double giving its first block at this address, so the i-th record of
// the first effect started is record(kHeapArea, i).
constexpr GuestAddr kHeapArea = 0x00300000;

// Shared ground for the wave and vaseline tests. Both effects keep their state in guest globals
// (DrawMode, ss2DpData, the block at kInfo), so a start made earlier in a test decides what the
// next start does, and several tests set DrawMode back to 0 by hand between starts.
class EffectStartTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The log-once flags are statics of the effect's code and outlive a test; without the reset, a
    // message said in one test would be missing in the next.
    reset_particles_2d_said();
    DrawMode = 0;
    ss2DpData = 0;
    // A fixed seed makes each run draw the same positions, radii and offsets.
    tnRandSeed = 0x12345678;
    // With each bank's table at 0, a wave that follows an object finds one only where the test
    // itself has set a bank up.
    for (uint32_t b = 0; b < kBankCount; ++b) {
      All_table_TBL.set(b, 0);
      pModelPartsHeader.set(b, 0);
    }
    doubles.stub("tnRand", [](Ctx* c, test::RecordedCall&) { tnRand(c); });  // recorded, drawn as ever
  }
  // The wave's start with its twelve arguments (the last four on the stack).
  void wave(std::vector<uint32_t> regs, uint32_t amplitude, uint32_t count, uint32_t bank, uint32_t selector) {
    // Each stack argument takes an 8-byte slot: the start reads 32 bits at sp, sp + 8, sp + 16 and
    // sp + 24. The frame has to live until the call returns, so it is a local of this helper.
    GuestStackFrame frame(&ctx, 32);
    mem_write64(frame.at(0), amplitude);
    mem_write64(frame.at(8), count);
    mem_write64(frame.at(16), bank);
    mem_write64(frame.at(24), selector);
    call_game_args(&ctx, ssTrigWaveStart, regs[0], regs[1], regs[2], regs[3], regs[4], regs[5], regs[6], regs[7]);
  }
  // The count is the eighth register argument, regs[7]; only the mode goes on the stack.
  void vaseline(std::vector<uint32_t> regs, uint32_t mode) {
    GuestStackFrame frame(&ctx, 16);
    mem_write64(frame.at(0), mode);
    call_game_args(&ctx, ssTrigVaselineStart, regs[0], regs[1], regs[2], regs[3], regs[4], regs[5], regs[6], regs[7]);
  }
  static uint32_t info16(uint32_t off) { return mem_read16(kInfo + off); }
  static uint32_t info8(uint32_t off) { return mem_read8(kInfo + off); }

  // Must stay declared before heap: members are initialised in declaration order, and the heap
  // double is built on this one.
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles, kHeapArea};
};

// Selector 255 means the rectangle as given, so no object is looked up: bank 3 has no data table
// here and the wave still starts.
TEST_F(EffectStartTest, WaveOverAFixedRectangle) {
  wave({40, 30, 200, 100, 12, 25, 10, 5}, 7, 64, 3, 255);
  ASSERT_EQ(doubles.calls_of("_QelAlloc").size(), 1u);
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3)[0], (test::Words{kHeapJunc, 64 * 352, 16}));
  EXPECT_EQ(ss2DpData.get(), kHeapArea);
  EXPECT_EQ(DrawMode.get(), 6u);
  EXPECT_EQ((std::vector<uint32_t>{info16(kRangeX), info16(kRangeY), info16(kRangeW), info16(kRangeH)}),
            (std::vector<uint32_t>{40, 30, 200, 100}));
  EXPECT_EQ(mem_read32(kInfo + kRangeSource), 0u);
  EXPECT_EQ(mem_read_f32(kInfo + kSizeDepth), 0.0f);
  EXPECT_EQ((std::vector<uint32_t>{info8(kHalfWidth), info8(kHalfWidthJitter), info8(kRiseSpeed),
                                   info8(kRiseSpeedJitter), info8(kUvAmplitude)}),
            (std::vector<uint32_t>{12, 25, 10, 5, 7}));
  // The life span is h * 10 / speed: 100 * 10 / 10 = 100. Front and back both start at 0.
  EXPECT_EQ((std::vector<uint32_t>{info16(kCapacity), info16(kFront), info16(kBack), info16(kLifeSpan)}),
            (std::vector<uint32_t>{64, 0, 0, 100}));
  EXPECT_EQ(mem_read32(kInfo + kFrameCount), 0u);
}

// Life is h * 10 / speed with h cut to 16 bits first: 0x12345 becomes 0x2345 = 9029, and 90290 / 3
// gives 30096. A speed of 0 does not trap: the console's division gives -1 for a dividend that is
// not negative, stored as 65535.
TEST_F(EffectStartTest, WaveLifeSpanIsTheRiseOverTheSpeed) {
  struct Case {
    uint32_t h, speed, life;
  };
  for (const Case& c : {Case{100, 10, 100}, Case{100, 0, 65535}, Case{0x12345, 3, 30096}, Case{448, 7, 640}}) {
    // The wave started in the round before left the mode at 6, which would turn this start away
    // and leave the old life span to be read.
    DrawMode = 0;
    wave({0, 0, 512, c.h, 10, 0, c.speed, 0}, 0, 8, 0, 255);
    EXPECT_EQ(info16(kLifeSpan), c.life) << c.h << "/" << c.speed;
    EXPECT_EQ(info16(kRangeH), c.h & 0xFFFF);
  }
}

// Follows the whole chain: table word 148 gives the list, selector 2 its third word, the object
// its part index 3, and that the matrix at kParts + 64 + 3 * 896 + 256 = 0x00600BC0.
TEST_F(EffectStartTest, WaveTracksTheBanksObjectThroughItsPartsMatrix) {
  constexpr uint32_t kBank = 9;
  constexpr GuestAddr kTable = 0x00500000, kList = 0x00500200, kObject = 0x00500300, kParts = 0x00600000;
  All_table_TBL.set(kBank, kTable);
  mem_write32(kTable + 148, kList);
  mem_write32(kList + 4 * 2, kObject);
  mem_write16(kObject + kSrPartIndex, 3);
  pModelPartsHeader.set(kBank, kParts);
  // Stands in for the projection: it fills the range at the start of kInfo with 100 to 103 and
  // returns 4.0 in f0, which the start multiplies by the half-width 12 to get the 48.0 checked
  // below.
  doubles.stub("ssGetScreenRange", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0; k < 4; ++k) mem_write16(c->a1() + 2 * k, static_cast<uint16_t>(100 + k));
    c->set_f(0, 4.0f);
  });
  wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, kBank, 2);
  EXPECT_EQ(mem_read32(kObject + kSrMatrix), kParts + 64 + 3 * 896 + 256);
  EXPECT_EQ(mem_read32(kInfo + kRangeSource), kObject);
  EXPECT_EQ(doubles.args_of("ssGetScreenRange", 2)[0], (test::Words{kObject, kInfo}));
  EXPECT_EQ((std::vector<uint32_t>{info16(kRangeX), info16(kRangeY), info16(kRangeW), info16(kRangeH)}),
            (std::vector<uint32_t>{100, 101, 102, 103}));  // x, y, w not used
  EXPECT_EQ(mem_read_f32(kInfo + kSizeDepth), 48.0f);
  // The range's height is now 103, but the life span comes from the h argument of 100; taken from
  // the range it would be 103.
  EXPECT_EQ(info16(kLifeSpan), 100u);  // h still sets it
  EXPECT_EQ(DrawMode.get(), 6u);
}

TEST_F(EffectStartTest, WaveObjectsOutsideMemoryAreNotFollowed) {
  constexpr uint32_t kBank = 9;
  constexpr GuestAddr kTable = 0x00500000, kList = 0x00500200, kObject = 0x00500300;
  struct Case {
    const char* what;
    uint32_t bank, list, object, parts;
    int16_t part;
  };
  // Each row breaks one link of the chain and leaves the others good. In the last, part 1000 puts
  // the matrix at 0x01FF0000 + 64 + 896000 + 256 = 0x020CAD40, past the end of memory.
  const Case cases[] = {
      {"bank number beyond the banks", 86, kList, kObject, 0x00600000, 0},
      {"no list", kBank, 0, kObject, 0x00600000, 0},
      {"list outside memory", kBank, 0x7FFFFFF0, kObject, 0x00600000, 0},
      {"no object", kBank, kList, 0, 0x00600000, 0},
      {"object outside memory", kBank, kList, 0x03FFFFFC, 0x00600000, 0},
      {"no model parts", kBank, kList, kObject, 0, 0},
      {"part index past memory", kBank, kList, kObject, 0x01FF0000, 1000},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + 148, c.list);
    // The object's address is written only where the list is a real one; the other rows' list
    // addresses are 0 or outside memory.
    if (c.list == kList) mem_write32(kList, c.object);
    mem_write16(kObject + kSrPartIndex, static_cast<uint16_t>(c.part));
    pModelPartsHeader.set(kBank, c.parts);
    wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, c.bank, 0);
    // The lookup comes before the heap request, so a refused object costs no buffer and
    // ssGetScreenRange is not reached.
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(DrawMode.get(), 0u);
    // The matrix address goes into the object only once the lookup and the buffer have both
    // succeeded.
    EXPECT_EQ(mem_read32(kObject + kSrMatrix), 0u);
  }
  EXPECT_EQ(log.count("ssTrigWaveStart: object 0 of bank 86 is not followed (the bank has no data table)"), 1)
      << log.text();
  EXPECT_EQ(log.count("is not followed"), 1);  // said once
}

// The kernel's memory holds no record: a data table, object list, object or part matrix there is
// not followed, as a missing one is not.
TEST_F(EffectStartTest, WaveRecordsInTheKernelsMemoryAreNotFollowed) {
  constexpr uint32_t kBank = 9;
  constexpr GuestAddr kTable = 0x00500000, kList = 0x00500200, kObject = 0x00500300, kParts = 0x00600000;
  struct Case {
    const char* what;
    GuestAddr table, list, object, parts;
  };
  const Case cases[] = {
      {"data table", 0x100, kList, kObject, kParts},
      {"object list", kTable, 0x200, kObject, kParts},
      {"object", kTable, kList, 0x300, kParts},
      {"part matrix", kTable, kList, kObject, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_memory_init();
    // Makes the message available again for each row, so the count of one at the end of the loop
    // shows that this row was refused by the lookup.
    reset_particles_2d_said();
    DrawMode = 0;
    doubles.clear_calls();
    All_table_TBL.set(kBank, c.table);
    // The chain is filled in even at the low addresses, so each link holds a usable value and only
    // where it lies can refuse it. In the last row the matrix would be at 0x40 + 64 + 256 = 0x180.
    mem_write32(c.table + 148, c.list);
    mem_write32(c.list, c.object);
    mem_write16(c.object + kSrPartIndex, 0);
    pModelPartsHeader.set(kBank, c.parts);
    test::LogCapture log;
    wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, kBank, 0);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(DrawMode.get(), 0u);
    EXPECT_EQ(mem_read32(c.object + kSrMatrix), 0u);
    EXPECT_EQ(log.count("is not followed"), 1);
  }
}

TEST_F(EffectStartTest, NoBufferLeavesTheDrawModeFree) {
  heap.fail_request(0);
  wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, 0, 255);
  EXPECT_EQ(DrawMode.get(), 0u);
  EXPECT_EQ(ss2DpData.get(), 0u);
  // The start returns on a missing buffer before it writes to kInfo, so the capacity keeps its 0.
  EXPECT_EQ(info16(kCapacity), 0u);
  vaseline({0, 0, 100, 100, 20, 0, 5, 0}, 1);  // no diamonds: _QelAlloc gives 0 for no bytes
  EXPECT_EQ(DrawMode.get(), 0u);
  EXPECT_EQ(doubles.calls_of("tnRand").size(), 0u);
  // A count whose buffer size would not fit 32 bits is refused before the heap is asked.
  test::LogCapture log;
  // 0x01000000 records of 352 bytes need 5,905,580,032 bytes, more than 32 bits hold; the largest
  // count that fits is 12,201,611.
  wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 0x01000000, 0, 255);
  // The two requests are those of the failed wave and the empty vaseline above; the refused count
  // adds none.
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 2u);
  EXPECT_EQ(log.count("ssTrigWaveStart: 16777216 particles do not fit one buffer"), 1) << log.text();
}

// A buffer the heap gives outside the game's memory is no buffer: nothing is placed in it and
// the draw mode stays free.
TEST_F(EffectStartTest, ABufferOutsideTheGamesMemoryIsNone) {
  for (uint32_t a = 0; a < 0x1000; a += 4) mem_write32(a, 0x5A5A5A5A);
  // The first block lies in the kernel's memory. The second begins inside the game's memory but
  // has only 256 bytes left before the end, while the wave needs 16 * 352 = 5632 and the vaseline
  // 4 * 352 = 1408.
  for (const GuestAddr block : {0x100u, 0x01FFFF00u}) {
    doubles.stub("_QelAlloc", block);
    wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, 0, 255);
    EXPECT_EQ(DrawMode.get(), 0u) << block;
    vaseline({0, 0, 100, 100, 20, 0, 5, 4}, 1);
    EXPECT_EQ(DrawMode.get(), 0u) << block;
    EXPECT_EQ(ss2DpData.get(), 0u) << block;
  }
  for (uint32_t a = 0; a < 0x1000; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
}

TEST_F(EffectStartTest, TheDrawModeIsHandedOverOnlyFromAndToTheEffectsOwnValue) {
  wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, 0, 255);
  const GuestAddr first = ss2DpData;
  wave({1, 2, 3, 4, 5, 0, 6, 0}, 0, 16, 0, 255);  // running: a second start changes nothing
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 1u);
  EXPECT_EQ(info16(kRangeX), 40u);
  vaseline({0, 0, 100, 100, 20, 0, 5, 4}, 1);  // nor does a vaseline start
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 1u);

  DrawMode = 3;  // another effect took the draw mode: the wave's end leaves it and the buffer
  call_game(&ctx, ssTrigWaveEnd);
  EXPECT_EQ(DrawMode.get(), 3u);
  EXPECT_EQ(ss2DpData.get(), first);
  EXPECT_TRUE(doubles.calls_of("_QelFree").empty());
  DrawMode = 6;
  call_game(&ctx, ssTrigWaveEnd);
  EXPECT_EQ(DrawMode.get(), 0u);
  EXPECT_EQ(ss2DpData.get(), 0u);
  ASSERT_EQ(doubles.calls_of("_QelFree").size(), 1u);
  // _QelFree is given the address of the pointer, not the block, and the pointer reads 0
  // afterwards. The block it held is in the recorded call's extra words.
  EXPECT_EQ(doubles.args_of("_QelFree", 2)[0], (test::Words{kHeapJunc, ss2DpData.addr()}));
  EXPECT_EQ(doubles.calls_of("_QelFree")[0].extra, (std::vector<uint64_t>{first}));

  // The vaseline's end frees the shared buffer whatever holds the draw mode.
  wave({40, 30, 200, 100, 12, 0, 10, 0}, 0, 16, 0, 255);
  const GuestAddr second = ss2DpData;
  call_game(&ctx, ssTrigVaselineEnd);
  EXPECT_EQ(DrawMode.get(), 0u);
  EXPECT_EQ(doubles.calls_of("_QelFree").back().extra, (std::vector<uint64_t>{second}));
  call_game(&ctx, ssTrigVaselineEnd);  // nothing left: frees nothing, the mode still 0
  EXPECT_EQ(doubles.calls_of("_QelFree").back().extra, (std::vector<uint64_t>{0}));
}

// ---- The vaseline --------------------------------------------------------------------------

class VaselinePlacementTest : public EffectStartTest {
 protected:
  std::pair<int32_t, int32_t> place(uint64_t rect, uint32_t mode) {
    GuestStackFrame frame(&ctx, 16);
    ctx.set_a0(frame.base());
    ctx.set_r64(kA1, rect);
    ctx.set_a2(mode);
    call_game(&ctx, ssVaselineGetScreenPos);
    // Read as signed halfwords, so that a place of -1 comes back as -1 and not 65535.
    return {static_cast<int16_t>(mem_read16(frame.base())), static_cast<int16_t>(mem_read16(frame.base() + 2))};
  }
  static uint64_t rect(uint64_t x, uint64_t y, uint64_t w, uint64_t h) { return x | y << 16 | w << 32 | h << 48; }
};

TEST_F(VaselinePlacementTest, OutsideIndicesMapAroundTheRectangle) {
  // Rectangle (100, 50) 200 x 100: 25600 pixels above, a band of 312 columns x 100 rows beside
  // it (column by column), 298 rows below.
  struct Case {
    uint32_t n;
    int32_t x, y;
  };
  // The last index is 229376 - 20000 - 1 = 209375. Index 35600 is 10000 into the band: column
  // 10000 / 100 = 100 is not left of x0, so the width is added and x is 300. Index 209375 is
  // 152575 into the rows below: 297 rows and 511 pixels, giving y = 297 + 150 = 447.
  const Case cases[] = {{0, 0, 0},         {513, 1, 1},       {25599, 511, 49},  {25600, 0, 50},
                        {25699, 0, 149},   {35599, 99, 149},  {35600, 300, 50},  {56799, 511, 149},
                        {56800, 0, 150},   {209375, 511, 447}};
  uint32_t asked = 0;
  size_t k = 0;
  // Captures k by reference, so each call gives the current case's index; it also keeps the limit
  // asked for, which must be the number of pixels outside the rectangle.
  doubles.stub("tnRand", [&](Ctx* c, test::RecordedCall&) {
    asked = c->a0();
    c->set_v0(cases[k].n);
  });
  for (k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(place(rect(100, 50, 200, 100), 0), std::make_pair(cases[k].x, cases[k].y)) << cases[k].n;
    EXPECT_EQ(asked, 229376u - 20000u);
  }
}

TEST_F(VaselinePlacementTest, RandomPlacesKeepToTheirSideOfTheRectangle) {
  mem_write64(kScreenPosStart, 0x4444333322221111ull);
  for (int i = 0; i < 3000; ++i) {
    const auto [x, y] = place(rect(200, 100, 40, 30), 0);
    ASSERT_TRUE(x >= 0 && x < 512 && y >= 0 && y < 448) << x << "," << y;
    ASSERT_FALSE(x >= 200 && x < 240 && y >= 100 && y < 130) << x << "," << y;
    const auto [ix, iy] = place(rect(200, 100, 40, 30), 1);
    ASSERT_TRUE(ix >= 200 && ix < 240 && iy >= 100 && iy < 130) << ix << "," << iy;
  }
  GuestStackFrame frame(&ctx, 16);
  ctx.set_a0(frame.base());
  ctx.set_r64(kA1, rect(0, 0, 8, 8));
  ctx.set_a2(1);
  call_game(&ctx, ssVaselineGetScreenPos);
  // The call copies eight bytes of start value to the output and then overwrites only the first
  // four with x and y, so a caller must leave room for eight.
  EXPECT_EQ(mem_read32(frame.base() + 4), 0x44443333u);  // the last two halfwords of the start value
}

TEST_F(VaselinePlacementTest, NoPixelToChooseGivesTheArithmeticsPlace) {
  // tnRand(0) gives -1.
  EXPECT_EQ(place(rect(0, 0, 512, 448), 0), std::make_pair(-1, 0));
  EXPECT_EQ(place(rect(30, 40, 0, 10), 1), std::make_pair(29, 41));
}

// A position or vertex area outside the game's memory is none: nothing is written there.
TEST_F(VaselinePlacementTest, PlacesAndVerticesOutsideTheGamesMemoryAreNone) {
  for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0x5A5A5A5A);
  mem_write32(0x01FFFFFC, 0x77);
  struct Case {
    GuestAddr at;
  };
  // At 0x01FFFFFC only four bytes are left, too few for a position or for vertices. From
  // 0xFFFFFFF0 the 288 bytes of six vertices would wrap round to address 0, into the filled range.
  const Case cases[] = {{0x0}, {0x40}, {0x01FFFFFC}, {0xFFFFFFF0}};
  for (const Case& c : cases) {
    for (uint32_t mode : {0u, 1u}) {
      ctx.set_a0(c.at);
      ctx.set_r64(kA1, rect(100, 50, 200, 100));
      ctx.set_a2(mode);
      call_game(&ctx, ssVaselineGetScreenPos);
    }
    ctx.set_f(12, 0.5f);
    ctx.set_f(13, 0.5f);
    call_game_args(&ctx, ss2DParticleSetDrawData2, c.at, 100, 100, 20);
  }
  for (uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
  EXPECT_EQ(mem_read32(0x01FFFFFC), 0x77u);
}

TEST_F(EffectStartTest, VaselineTextureClamps) {
  struct Case {
    int32_t x, y, r;
    float dx, dy;
    uint32_t u[5], v[5];  // centre, bottom, left, top, right
  };
  // Coordinates are in sixteenths of a pixel, held to 16..8176 across and 16..7152 down. In the
  // first case the centre 0 is below 16, so it becomes 32 and the near corner 16, while the far
  // corner keeps 20 * 16 = 320. In the third even the far corner is below 16, so all three are
  // replaced by 16, 32 and 48.
  const Case cases[] = {
      {0, 0, 20, 0, 0, {32, 32, 16, 32, 320}, {32, 320, 32, 16, 32}},
      {511, 447, 20, 0, 0, {8176, 8176, 7856, 8176, 8176}, {7152, 7152, 7152, 6832, 7152}},
      {-40, -40, 20, 0, 0, {32, 32, 16, 32, 48}, {32, 48, 32, 16, 32}},  // wholly off the top left
      {560, 480, 20, 0, 0, {8160, 8160, 8144, 8160, 8176}, {7136, 7152, 7136, 7120, 7136}},
      {100, 100, 10, 0.5f, -0.25f, {1608, 1608, 1448, 1608, 1768}, {1596, 1756, 1596, 1436, 1596}},
  };
  constexpr GuestAddr kVerts = 0x00500030;
  for (const Case& c : cases) {
    // Marks the word at offset 40 of each vertex, which the set-up must leave alone: it writes
    // only those at 16 and 32.
    for (uint32_t k = 0; k < 6; ++k) mem_write64(kVerts + 48 * k + 40, 0x5555);
    ctx.set_f(12, c.dx);
    ctx.set_f(13, c.dy);
    call_game_args(&ctx, ss2DParticleSetDrawData2, kVerts, c.x, c.y, c.r);
    const int32_t xs[5] = {c.x, c.x, c.x - c.r, c.x, c.x + c.r}, ys[5] = {c.y, c.y + c.r, c.y, c.y - c.r, c.y};
    for (uint32_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " vertex " << k);
      EXPECT_EQ(mem_read64(kVerts + 48 * k + 16), c.u[k] | static_cast<uint64_t>(c.v[k]) << 32);
      // Positions are not clamped as the texture coordinates are: a left corner at x = -60 is
      // stored as (-60 + 2048) * 16 = 31808.
      EXPECT_EQ(mem_read64(kVerts + 48 * k + 32),
                static_cast<uint64_t>((xs[k] + 2048) * 16) | static_cast<uint64_t>((ys[k] + 2048) * 16) << 32);
      EXPECT_EQ(mem_read64(kVerts + 48 * k + 40), 0x5555u);
    }
    // The sixth vertex repeats the second, the bottom corner, which closes the ring round the
    // centre.
    EXPECT_EQ(mem_read64(kVerts + 48 * 5 + 16), mem_read64(kVerts + 48 + 16));
    EXPECT_EQ(mem_read64(kVerts + 48 * 5 + 32), mem_read64(kVerts + 48 + 32));
  }
}

TEST_F(EffectStartTest, VaselinePlacesEveryDiamondOnceAndDrawsThemAll) {
  // Each template word carries its own offset, so a word copied to the wrong place would show.
  for (uint32_t off = 0; off < kTemplateBytes; off += 4) mem_write32(kDiamondTemplate + off, 0xD0000000u + off);
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1");
  std::vector<uint32_t> sizes;
  doubles.stub("ss2DParticleSetDrawData2", [&](Ctx* c, test::RecordedCall&) { sizes.push_back(c->a3()); });
  // The radius of 200 also shows that the 10..100 limits apply only when there is a spread.
  vaseline({100, 100, 50, 40, 200, 0, 30, 5}, 1);  // spread 0: the radius as given
  EXPECT_EQ(DrawMode.get(), 7u);
  EXPECT_EQ(info16(kCapacity), 5u);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{200, 200, 200, 200, 200}));
  // Three draws for each of the five diamonds; a spread would add a draw for the radius between
  // the position and dx.
  EXPECT_EQ(doubles.calls_of("tnRand").size(), 15u);  // position, dx, dy
  const auto set_ups = doubles.calls_of("ss2DParticleSetDrawData2");
  for (uint32_t i = 0; i < 5; ++i) {
    const GuestAddr rec = record(kHeapArea, i);
    EXPECT_EQ(set_ups[i].a[0], rec + kVertexArea);
    EXPECT_EQ(set_ups[i].a[1], mem_read16(rec + kPosX));
    EXPECT_EQ(set_ups[i].a[2], mem_read16(rec + kPosY));
    EXPECT_EQ(mem_read8(rec + kRecHalfWidth), 200u);
    EXPECT_EQ(mem_read32(rec + 4), 0xD0000004u);  // the template copied
    const int32_t x = mem_read16(rec + kPosX), y = mem_read16(rec + kPosY);
    EXPECT_TRUE(x >= 100 && x < 150 && y >= 100 && y < 140) << x << "," << y;
    const float dx = mem_read_f32(rec + kUvOffsetX);
    EXPECT_TRUE(dx >= -3.0f && dx < 3.0f) << dx;
  }
  call_game(&ctx, ssBGT_VaselineDrawDiamond);
  std::vector<uint32_t> sent;
  for (const auto& r : doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1")) sent.push_back(r.a[0]);
  EXPECT_EQ(sent, (std::vector<uint32_t>{record(kHeapArea, 0), record(kHeapArea, 1), record(kHeapArea, 2),
                                         record(kHeapArea, 3), record(kHeapArea, 4)}));
  // With a spread every radius lies in 10..100.
  DrawMode = 0;
  sizes.clear();
  vaseline({0, 0, 100, 100, 60, 90, 30, 40}, 0);
  for (uint32_t r : sizes) EXPECT_TRUE(r >= 10 && r <= 100) << r;
  // Needed beside the loop above, which would pass with no sizes at all.
  EXPECT_EQ(sizes.size(), 40u);
  // No buffer: the draw sends nothing.
  ss2DpData = 0;
  doubles.clear_calls();
  call_game(&ctx, ssBGT_VaselineDrawDiamond);
  EXPECT_TRUE(doubles.calls().empty());
}

// The count is the trigger command's 16 bits: 65,535 diamonds (the most it gives) are all
// placed and drawn; a count above 16 bits starts nothing and asks the heap for nothing.
TEST_F(EffectStartTest, VaselineCountsAre16Bits) {
  doubles.stub("tnRand", [](Ctx* c, test::RecordedCall&) { tnRand(c); });
  doubles.stub("ss2DParticleSetDrawData2");
  // Even 0x10000 records would fit a 32-bit size (65536 * 352 = 23,068,672 bytes), so it is the
  // 16-bit limit that refuses this count.
  for (const uint32_t count : {0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    vaseline({0, 0, 100, 100, 20, 0, 5, count}, 1);
    EXPECT_EQ(DrawMode.get(), 0u);
    EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
    EXPECT_TRUE(doubles.calls_of("ss2DParticleSetDrawData2").empty());
  }
  vaseline({0, 0, 100, 100, 20, 0, 5, 0xFFFF}, 1);
  EXPECT_EQ(DrawMode.get(), 7u);
  EXPECT_EQ(info16(kCapacity), 0xFFFFu);
  EXPECT_EQ(doubles.calls_of("ss2DParticleSetDrawData2").size(), 0xFFFFu);
  const GuestAddr last = record(kHeapArea, 0xFFFE);
  const int32_t x = mem_read16(last + kPosX), y = mem_read16(last + kPosY);
  EXPECT_TRUE(x >= 0 && x < 100 && y >= 0 && y < 100) << x << "," << y;
}

TEST_F(EffectStartTest, VaselineWithNoPixelOutsideStaysInItsBuffer) {
  // The first byte past three records; the marker there shows a write beyond the buffer.
  const GuestAddr end = kHeapArea + 3 * kRecordBytes;
  mem_write64(end, 0x5E5E5E5E5E5E5E5Eull);
  vaseline({0, 0, 512, 448, 20, 0, 30, 3}, 0);
  EXPECT_EQ(DrawMode.get(), 7u);
  // With no pixel outside the full screen each position is (-1, 0). It is stored as data and takes
  // no part in the record's address, so the writes stay in place.
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(kHeapArea, 2) + kPosX)), -1);
  EXPECT_EQ(mem_read64(end), 0x5E5E5E5E5E5E5E5Eull);
}

// Each diamond drawn takes its cost from the frame's share: a share that gives fewer draws than
// there are diamonds ends the draw there, the first ones sent in order, the buffer as it was.
TEST_F(EffectStartTest, ASpentShareEndsTheVaselineDrawWhereItStands) {
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1");
  ss2DpData = kHeapArea;
  mem_write16(kInfo + kCapacity, 5);
  const auto sent = [&](uint64_t share) {
    work_share_open(share);
    doubles.clear_calls();
    call_game(&ctx, ssBGT_VaselineDrawDiamond);
    return doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1").size();
  };
  ASSERT_EQ(sent(kWorkShareUnits), 5u);
  // The cost is measured, not written in, so the shares below follow a change of the step's cost.
  // At 7 units a diamond the whole is 35: a share of 34 pays for four and one of 14 for two.
  const uint64_t whole = kWorkShareUnits - work_share_left();
  ASSERT_GT(whole, 0u);
  const struct {
    uint64_t share;
    size_t sent;
  } cases[] = {{whole, 5}, {whole - 1, 4}, {whole / 5 * 2, 2}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(sent(c.share), c.sent) << c.share;
    const auto calls = doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1");
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].a[0], record(kHeapArea, static_cast<uint32_t>(i)));
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(ss2DpData.get(), kHeapArea);
  EXPECT_EQ(info16(kCapacity), 5u);
  // Opens a share of the default size again, so that later tests do not begin with a spent one.
  work_share_open();
}

// The diamonds' placing takes its cost from the frame's share in one take before the buffer is
// asked for, by the count: a share that gives it starts the effect, one a unit short leaves it
// unstarted (no buffer asked for, nothing placed, the draw mode free).
TEST_F(EffectStartTest, TheVaselinesPlacingTakesItsCountsCostBeforeItStarts) {
  doubles.stub("ss2DParticleSetDrawData2");
  const auto start = [&](uint64_t share, uint32_t count) {
    // The mode must be 0 again before each start; left at 7 by the last one, it would end the call
    // before any cost is taken.
    DrawMode = 0;
    ss2DpData = 0;
    doubles.clear_calls();
    work_share_open(share);
    const uint64_t before = work_share_taken_total();
    vaseline({0, 0, 100, 100, 20, 0, 5, count}, 1);
    return work_share_taken_total() - before;
  };
  // At 1400 units a diamond, 40 cost 56,000. They are taken all together, so a share of 55,999
  // starts nothing, where the draw would have gone on for as many diamonds as it could pay for.
  const uint64_t cost = start(kWorkShareUnits, 40);
  ASSERT_EQ(DrawMode.get(), 7u);
  ASSERT_GT(cost, 0u);
  EXPECT_EQ(start(kWorkShareUnits, 80), 2 * cost) << "twice the diamonds, twice the cost";
  const struct {
    uint64_t share;
    bool started;
  } cases[] = {{cost, true}, {cost - 1, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    start(c.share, 40);
    EXPECT_EQ(DrawMode.get(), c.started ? 7u : 0u);
    EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), c.started ? 1u : 0u);
    EXPECT_EQ(doubles.calls_of("ss2DParticleSetDrawData2").size(), c.started ? 40u : 0u);
    EXPECT_EQ(ss2DpData.get() != 0, c.started);
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
