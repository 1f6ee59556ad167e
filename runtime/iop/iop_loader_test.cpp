#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using namespace test::r3k;

struct Rel {
  uint32_t offset;
  uint8_t type;
};

// A little IOP module as the loader reads it: header, a program header table with the IOP
// module header and one loadable segment, the segment, REL sections and section headers.
struct IrxFile {
  std::vector<uint32_t> image;
  uint32_t memsz = 0;  // 0: the image's size
  uint32_t entry = 0;
  std::vector<std::vector<Rel>> rel_sections;

  // Offsets of the parts, for tests that spoil them.
  static constexpr uint32_t kPhoff = 52, kModHeader = 52 + 64, kSegment = kModHeader + 24;

  std::string bytes() const {
    std::string f(kSegment, '\0');
    auto put32 = [&f](size_t at, uint32_t v) {
      if (f.size() < at + 4) f.resize(at + 4);
      std::memcpy(&f[at], &v, 4);
    };
    auto put16 = [&f](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    std::memcpy(&f[0], "\x7F" "ELF\x01\x01\x01", 7);
    put16(16, 2);
    put16(18, 8);
    put32(20, 1);
    put32(28, kPhoff);
    put16(40, 52);
    put16(42, 32);
    put16(44, 2);
    // Program headers: the module header, then the segment.
    put32(kPhoff, 0x70000080u);
    put32(kPhoff + 4, kModHeader);
    put32(kPhoff + 16, 24);
    const uint32_t size = static_cast<uint32_t>(image.size() * 4);
    put32(kPhoff + 32, 1);
    put32(kPhoff + 36, kSegment);
    put32(kPhoff + 48, size);
    put32(kPhoff + 52, memsz ? memsz : size);
    put32(kModHeader, 0xFFFFFFFFu);
    put32(kModHeader + 4, entry);
    for (size_t k = 0; k < image.size(); ++k) put32(kSegment + 4 * k, image[k]);
    std::vector<std::pair<uint32_t, uint32_t>> rels;  // offset, size
    for (const std::vector<Rel>& s : rel_sections) {
      const uint32_t at = static_cast<uint32_t>(f.size());
      for (size_t k = 0; k < s.size(); ++k) {
        put32(at + 8 * k, s[k].offset);
        put32(at + 8 * k + 4, s[k].type);
      }
      rels.push_back({at, static_cast<uint32_t>(s.size() * 8)});
    }
    const uint32_t shoff = static_cast<uint32_t>(f.size());
    f.resize(shoff + 40 * (1 + rels.size()), '\0');
    for (size_t k = 0; k < rels.size(); ++k) {
      const size_t sh = shoff + 40 * (k + 1);
      put32(sh + 4, 9);
      put32(sh + 16, rels[k].first);
      put32(sh + 20, rels[k].second);
    }
    put32(32, shoff);
    put16(46, 40);
    put16(48, static_cast<uint16_t>(1 + rels.size()));
    return f;
  }
};

// Start function at 0: returns 5.
std::vector<uint32_t> returns_five() { return {addiu(v0, zero, 5), jr(ra), nop()}; }

class IopLoaderTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    iop_init();
  }
  void TearDown() override {
    disc_close();
    IopTest::TearDown();
  }
  // Serves the bytes as the disc's \IOP\<name> (besides any served before) and loads it.
  bool load(const char* name, const std::string& bytes, const std::string& args = std::string()) {
    dir_.write(std::string("IOP/") + name, bytes);
    EXPECT_TRUE(disc_open(dir_.str()));
    return iop_load_module(name, args.data(), args.size());
  }
  static std::string text_at(uint32_t addr) {
    std::string s;
    for (uint32_t k = 0; k < 0x400; ++k) {
      const char c = static_cast<char>(iop_read_u8(addr + k));
      if (c == 0) break;
      s.push_back(c);
    }
    return s;
  }
  test::TempDir dir_;
};

TEST_F(IopLoaderTest, HeapAllocationKinds) {
  struct Case {
    uint32_t size, type, address, expected;
  };
  // On a fresh heap after start-up: 0x20000 to 0x1F8000 free, the nested stacks above.
  const Case cases[] = {
      {0, kIopAllocLowest, 0, 0x20000},            // 0 counts as 256
      {1, kIopAllocLowest, 0, 0x20100},
      {257, kIopAllocLowest, 0, 0x20200},          // 512
      {0x100, kIopAllocHighest, 0, 0x1F7F00},      // ends at 0x1F8000
      {0x100, kIopAllocAtAddress, 0x80010, 0x80000},
      {0x100, kIopAllocAtAddress, 0x80000, 0},     // taken just now
      {0x100, kIopAllocAtAddress, 0x1FFF00, 0},    // inside the nested stacks
      {0x100, kIopAllocAtAddress, 0x10000, 0},     // below the heap
      {0x200000, kIopAllocLowest, 0, 0},
      {0xFFFFFFFFu, kIopAllocHighest, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iop_alloc_sys_memory(c.size, c.type, c.address), c.expected)
        << std::hex << c.size << " type " << c.type << " at " << c.address;
  }
  EXPECT_EQ(g_iop.nested_stack_base, 0x1F8000u);
  // The at-address allocation carved its block into three.
  int blocks_around = 0;
  for (const IopHeapView& b : iop_heap_blocks())
    if (b.start >= 0x20300 && b.start < 0x1F7F00) ++blocks_around;
  EXPECT_EQ(blocks_around, 3);  // free, used at 0x80000, free
}

TEST_F(IopLoaderTest, FreeMergesWithBothNeighbours) {
  const uint32_t total = iop_heap_total_free();
  const uint32_t a = iop_alloc(0x100), b = iop_alloc(0x100), c = iop_alloc(0x100);
  iop_free(b + 4);  // not the start of a block: nothing
  EXPECT_EQ(iop_heap_total_free(), total - 0x300);
  iop_free(b);
  iop_free(a);
  iop_free(c);
  EXPECT_EQ(iop_heap_total_free(), total);
  EXPECT_EQ(iop_heap_max_free(), total);
  EXPECT_EQ(iop_heap_blocks().size(), 2u);  // one free block and the nested stacks
}

TEST_F(IopLoaderTest, RelocationPairsCarryTheSignedLowHalf) {
  // A first module of 0x100 - 64 bytes makes the second one's base 0x20100, whose low half
  // pushes the low immediate 0x7F00 past 0x7FFF.
  IrxFile filler;
  filler.image = returns_five();
  filler.memsz = 0xC0;
  ASSERT_TRUE(load("LIBSD.IRX", filler.bytes()));
  IrxFile m;
  m.image = returns_five();
  m.image.insert(m.image.end(), {lui(t0, 0x1234), addiu(t0, t0, 0x7F00), lui(t1, 0x1234), addiu(t1, t1, -16),
                                 lui(t2, 0x4444), lui(t3, 0x5555), addiu(t3, t3, 0)});
  m.rel_sections = {{{12, 5}, {16, 6}, {20, 5}, {24, 6}, {28, 5}}, {{32, 5}, {36, 6}}};
  ASSERT_TRUE(load("SDRDRV.IRX", m.bytes()));
  const uint32_t base = 0x20100;
  auto pair = [&](uint32_t off) {
    return (iop_read_u32(base + off) << 16) +
           static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(iop_read_u32(base + off + 4))));
  };
  EXPECT_EQ(pair(12), 0x12347F00u + base);
  EXPECT_EQ(iop_read_u32(base + 12) & 0xFFFF, 0x1237u);  // 0x7F00 + 0x0100 + the base's 2: carry 3
  EXPECT_EQ(pair(20), 0x1233FFF0u + base);
  // The high half left open at its section's end is dropped; the next section's pair works.
  EXPECT_EQ(iop_read_u32(base + 28), lui(t2, 0x4444));
  EXPECT_EQ(pair(32), 0x55550000u + base);
  EXPECT_EQ(log_.count("IOP: SDRDRV.IRX started (result 5)"), 1);
}

TEST_F(IopLoaderTest, UnhandledRelocationTypesAreLoggedOncePerRun) {
  IrxFile m;
  m.image = returns_five();
  m.image.push_back(0x11111111u);
  m.rel_sections = {{{12, 3}, {12, 3}, {12, 7}, {12, 0}}};
  ASSERT_TRUE(load("LIBSD.IRX", m.bytes()));
  ASSERT_TRUE(load("SNDDRV.IRX", m.bytes()));
  EXPECT_EQ(log_.count("IOP: LIBSD.IRX: relocation type 3 not handled"), 1);
  EXPECT_EQ(log_.count("IOP: LIBSD.IRX: relocation type 0 not handled"), 1);
  EXPECT_EQ(log_.count("relocation type"), 2);
  EXPECT_EQ(iop_read_u32(0x20000 + 12), 0x11111111u);  // types 3, 7 and 0 change nothing
}

TEST_F(IopLoaderTest, StartFunctionThatNeverEndsIsAbandoned) {
  // The start function sleeps forever through an imported SleepThread.
  IrxFile m;
  m.image = {jal(16), nop(), jr(ra), nop(), 0x41E00000u, 0, 0x101, 0x61626874u /* thba */, 0x00006573u /* se */,
             jr(ra), 0x24000000u | 24, 0, 0};
  m.rel_sections = {{{0, 4}}};
  m.image[0] = jal(36);  // the stub at 36
  const uint64_t before = g_iop.cycle;
  ASSERT_TRUE(load("SDRDRV.IRX", m.bytes()));
  EXPECT_GE(g_iop.cycle - before, 184320000u);
  EXPECT_LT(g_iop.cycle - before, 184320000u + 36864 + 1);
  EXPECT_EQ(log_.count("IOP: SDRDRV.IRX start function did not finish"), 1);
  EXPECT_EQ(log_.count("IOP: SDRDRV.IRX started (result 0)"), 1);
  EXPECT_EQ(g_iop.threads[1].in_use, 0);
  // Only the module and the nested stacks stay allocated.
  int used = 0;
  for (const IopHeapView& b : iop_heap_blocks()) used += b.used;
  EXPECT_EQ(used, 2);
  EXPECT_FALSE(g_iop_run.busy);
}

TEST_F(IopLoaderTest, ArgumentsAreSplitAtNulsAndKeptInsideTheirBlock) {
  // The start function leaves argc and argv at 0x1000.
  IrxFile m;
  m.image = {sw(a0, 0x1000, zero), sw(a1, 0x1004, zero), jr(ra), nop()};
  ASSERT_TRUE(load("SDRDRV.IRX", m.bytes(), std::string("a\0\0b\0", 5)));
  EXPECT_EQ(iop_read_u32(0x1000), 3u);
  const uint32_t block = iop_read_u32(0x1004);
  EXPECT_EQ(text_at(iop_read_u32(block)), "SDRDRV.IRX");
  EXPECT_EQ(text_at(iop_read_u32(block + 4)), "a");
  EXPECT_EQ(text_at(iop_read_u32(block + 8)), "b");
  EXPECT_EQ(iop_read_u32(block + 12), 0u);
  EXPECT_EQ(iop_read_u32(block), block + 64);

  // Twenty texts: fifteen are passed. A text too long for the block is cut with its NUL.
  std::string many;
  for (int k = 0; k < 20; ++k) many += "arg" + std::to_string(k) + std::string(1, '\0');
  ASSERT_TRUE(load("SDRDRV.IRX", m.bytes(), many));
  EXPECT_EQ(iop_read_u32(0x1000), 15u);
  EXPECT_EQ(iop_read_u32(iop_read_u32(0x1004) + 60), 0u);
  ASSERT_TRUE(load("SDRDRV.IRX", m.bytes(), std::string(2000, 'x') + std::string(1, '\0') + "after"));
  const uint32_t b2 = iop_read_u32(0x1004);
  EXPECT_EQ(iop_read_u32(0x1000), 2u);
  const std::string cut = text_at(iop_read_u32(b2 + 4));
  EXPECT_EQ(cut, std::string(0x400 - 64 - 11 - 1, 'x'));
  EXPECT_EQ(iop_read_u8(b2 + 0x3FF), 0);
}

TEST_F(IopLoaderTest, BadFilesAreRefusedBeforeAnythingIsAllocated) {
  IrxFile good;
  good.image = returns_five();
  good.rel_sections = {{{0, 2}}};
  const std::string g = good.bytes();
  auto with32 = [&g](size_t at, uint32_t v) {
    std::string f = g;
    std::memcpy(&f[at], &v, 4);
    return f;
  };
  auto with16 = [&g](size_t at, uint16_t v) {
    std::string f = g;
    std::memcpy(&f[at], &v, 2);
    return f;
  };
  auto both = [](std::string f, size_t at, uint32_t v) {
    std::memcpy(&f[at], &v, 4);
    return f;
  };
  const uint32_t shoff = [&g] {
    uint32_t v;
    std::memcpy(&v, &g[32], 4);
    return v;
  }();
  const uint32_t rel_header = shoff + 40;
  uint32_t rel_table;
  std::memcpy(&rel_table, &g[rel_header + 16], 4);
  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {g.substr(0, 40), "IOP: SDRDRV.IRX is not an ELF file"},
      {with32(0, 0x464C457Eu), "IOP: SDRDRV.IRX is not an ELF file"},
      {with16(44, 0), "IOP: SDRDRV.IRX has no loadable segment"},
      {with16(44, 0xFFFF), "IOP: SDRDRV.IRX: program headers outside the file"},
      {with32(28, 0xFFFFFFF0u), "IOP: SDRDRV.IRX: program headers outside the file"},
      {with32(IrxFile::kPhoff + 4, 0x7FFFFFFFu), "IOP: SDRDRV.IRX: module header outside the file"},
      {with32(IrxFile::kPhoff + 36, 0xFFFFFF00u), "IOP: SDRDRV.IRX: segment outside the file or larger than IOP memory"},
      {both(with32(IrxFile::kPhoff + 48, 0x100000u), IrxFile::kPhoff + 52, 0x100000u),
       "IOP: SDRDRV.IRX: segment outside the file or larger than IOP memory"},
      {with32(IrxFile::kPhoff + 52, 0), "IOP: SDRDRV.IRX has no loadable segment"},
      {with32(IrxFile::kPhoff + 52, 0xFFFFFFF0u), "IOP: SDRDRV.IRX: segment outside the file or larger than IOP memory"},
      {with32(IrxFile::kModHeader + 4, 0x1000), "IOP: SDRDRV.IRX: start function outside the image"},
      {with32(32, 0x7FFFFFF0u), "IOP: SDRDRV.IRX: section headers outside the file"},
      {with16(48, 0xFFFF), "IOP: SDRDRV.IRX: section headers outside the file"},
      {with32(rel_header + 16, 0xFFFFFFF8u), "IOP: SDRDRV.IRX: relocation table outside the file"},
      {with32(rel_header + 20, 0x10000000u), "IOP: SDRDRV.IRX: relocation table outside the file"},
      {with32(rel_table, 10), "IOP: SDRDRV.IRX: relocation outside the image"},
      {with32(rel_table, 0xFFFFFFFEu), "IOP: SDRDRV.IRX: relocation outside the image"},
  };
  const std::vector<IopHeapView> heap = iop_heap_blocks();
  for (const Case& c : cases) {
    test::LogCapture log;
    EXPECT_FALSE(load("SDRDRV.IRX", c.bytes)) << c.message;
    EXPECT_EQ(log.count(c.message), 1) << log.text();
    EXPECT_EQ(iop_heap_blocks().size(), heap.size()) << c.message;
    EXPECT_EQ(g_iop.threads[1].in_use, 0);
    EXPECT_FALSE(g_iop_run.busy);
  }
  EXPECT_TRUE(iop_loaded_modules().empty());
  EXPECT_TRUE(load("SDRDRV.IRX", g));  // the good file itself loads
}

// The EE's system-memory requests take their ranges out of the emulated heap.
TEST_F(IopLoaderTest, SifAllocSysMemoryReservesItsRangeInTheHeap) {
  hle_reset_for_tests();
  alignas(16) Ctx ctx;
  ctx.clear();
  auto sys_alloc = [&ctx](uint32_t size) {
    ctx.set_a1(size);
    hle_sceSifAllocSysMemory(&ctx);
    return static_cast<uint32_t>(ctx.r64(kV0));
  };
  EXPECT_EQ(sys_alloc(0x1000), 0x100000u);
  EXPECT_EQ(sys_alloc(1), 0x101000u);
  EXPECT_EQ(iop_alloc_sys_memory(0x100, kIopAllocAtAddress, 0x100000), 0u);  // reserved
  // A range already in use at the bump pointer: from the top of the heap instead.
  ASSERT_EQ(iop_alloc_sys_memory(0x100, kIopAllocAtAddress, 0x101100), 0x101100u);
  EXPECT_EQ(sys_alloc(0x100), 0x1F7F00u);
  EXPECT_EQ(iop_alloc(0x100), 0x20000u);
  while (iop_alloc(0x100) != 0) {
  }
  EXPECT_EQ(sys_alloc(0x100), 0u);
}

TEST_F(IopLoaderTest, NoMemoryForTheImage) {
  while (iop_alloc_sys_memory(0x10000, kIopAllocLowest, 0) != 0) {
  }
  IrxFile m;
  m.image = returns_five();
  m.memsz = 0x20000;
  EXPECT_FALSE(load("SDRDRV.IRX", m.bytes()));
  EXPECT_EQ(log_.count("IOP: no memory for SDRDRV.IRX"), 1);
}

}  // namespace
}  // namespace gm3
