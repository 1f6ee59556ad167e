/*
 * These tests drive the IOP export table as IOP code would: they look up a handler by library name
 * and index, run it on a register set, then check v0, IOP memory and the captured log. Strings and
 * tables are written to IOP memory first, because arguments carry only addresses. Handlers share
 * state across calls within a test, such as the heap, the pending console line, the stream
 * position and the work share, so the order of calls in a test matters. The later tests limit the
 * work share to check that long walks stop once it is spent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// Stack pointer for the calls. The fifth argument, k = 4, lands at 0x10010, clear of the texts and
// buffers the tests place elsewhere.
constexpr uint32_t kSp = 0x10000;

class IopExportsTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    iop_init();
  }
  void TearDown() override {
    // Runs even after tests that opened no disc, so a disc opened by one test does not carry over
    // into the next.
    disc_close();
    IopTest::TearDown();
  }
  static const IopExport& exp(const char* lib, int index) {
    const int32_t id = iop_find_export(lib, index);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a reference. A failed lookup falls back to export 0, so -1 is not cast to a
    // huge index; the test is already marked failed.
    EXPECT_GE(id, 0) << lib << " " << index;
    return iop_export(static_cast<uint32_t>(id < 0 ? 0 : id));
  }
  // Calls an export with arguments a0, a1, ... (the fifth and later on the stack at sp + 16).
  uint32_t call(const char* lib, int index, std::initializer_list<uint32_t> args) {
    // Clearing the registers makes an omitted register argument read as 0. Stack slots are not
    // cleared and keep what an earlier call wrote there.
    regs_ = IopRegs{};
    regs_.gpr[kIopSp] = kSp;
    // A marker no test expects back: a handler that leaves v0 alone returns it and fails the
    // comparison.
    regs_.gpr[kIopV0] = 0xDEADDEAD;
    int k = 0;
    for (uint32_t a : args) {
      if (k < 4) regs_.gpr[kIopA0 + k] = a;
      else iop_write_u32(kSp + 4 * k, a);
      ++k;
    }
    exp(lib, index).handler(regs_);
    return regs_.gpr[kIopV0];
  }
  static void put_text(uint32_t addr, const std::string& s) {
    // The loop runs one step past the text to write the terminating zero, so an empty string still
    // writes one byte.
    for (size_t k = 0; k <= s.size(); ++k) iop_write_u8(addr + static_cast<uint32_t>(k), k < s.size() ? s[k] : 0);
  }
  static std::string text_at(uint32_t addr) {
    std::string s;
    // The bound ends the read when the terminator is missing; a longer text comes back cut to 4096
    // characters.
    for (uint32_t k = 0; k < 4096; ++k) {
      const char c = static_cast<char>(iop_read_u8(addr + k));
      if (c == 0) break;
      s.push_back(c);
    }
    return s;
  }
  // Kept after a call so that a test can inspect it, and filled directly by tests whose arguments
  // come from a vector, which cannot be passed as call()'s initializer_list.
  IopRegs regs_{};
};

TEST_F(IopExportsTest, TheTableHas130ExportsInOrderWithSharedHandlers) {
  EXPECT_EQ(iop_export_count(), 130u);
  EXPECT_EQ(iop_find_export("loadcore", 4), 0);
  EXPECT_EQ(iop_export(0).name, "FlushIcache");
  EXPECT_EQ(iop_find_export("intrman", 4), 10);
  EXPECT_EQ(iop_find_export("thbase", 4), 19);
  EXPECT_EQ(iop_find_export("sifman", 7), 76);
  EXPECT_EQ(iop_find_export("stdio", 4), 85);
  EXPECT_EQ(iop_find_export("timrman", 24), 129);
  EXPECT_EQ(iop_export(129).name, "StopHardTimer");
  // An index the library does not export gives -1, just like an unknown library name on the next
  // line.
  EXPECT_EQ(iop_find_export("thbase", 18), -1);
  EXPECT_EQ(iop_find_export("nolib", 4), -1);
  const IopHandler zero = exp("loadcore", 4).handler;
  // Only the first element spells out std::pair: the element type is deduced from it, and the bare
  // braces convert to that type.
  for (auto [lib, index] : {std::pair{"loadcore", 5}, {"thbase", 12}, {"thbase", 29}, {"thbase", 41},
                            {"sifcmd", 14}, {"sifcmd", 18}, {"cdvdman", 11}}) {
    EXPECT_EQ(exp(lib, index).handler, zero) << lib << index;
  }
  EXPECT_EQ(exp("cdvdman", 7).handler, exp("cdvdman", 56).handler);
  EXPECT_EQ(exp("sifman", 8).handler, exp("ioman", 5).handler);
  // Without this check, the equalities above would also pass if the whole table pointed at one
  // handler.
  EXPECT_NE(exp("cdvdman", 7).handler, zero);
  // i-forms and the other shared handlers.
  const std::pair<std::pair<const char*, int>, std::pair<const char*, int>> same[] = {
      {{"thsemap", 6}, {"thsemap", 7}},   {{"thevent", 6}, {"thevent", 7}},  {{"thbase", 6}, {"thbase", 7}},
      {{"thbase", 8}, {"thbase", 9}},     {{"thbase", 35}, {"thbase", 36}},  {{"stdio", 4}, {"sysmem", 14}},
      {{"timrman", 10}, {"thbase", 43}}, {{"cdvdman", 58}, {"cdvdman", 59}},
  };
  for (const auto& [x, y] : same) EXPECT_EQ(exp(x.first, x.second).handler, exp(y.first, y.second).handler) << x.first << x.second;
}

TEST_F(IopExportsTest, EveryHandlerWritesV0) {
  EXPECT_EQ(call("loadcore", 4, {}), 0u);
  EXPECT_EQ(call("cdvdman", 61, {}), 1u);
  EXPECT_EQ(call("sifman", 8, {}), 0xFFFFFFFFu);
  EXPECT_EQ(call("ioman", 6, {}), 0xFFFFFFFFu);
  EXPECT_EQ(call("sysmem", 6, {}), 0x200000u);
  EXPECT_EQ(call("cdvdman", 60, {}), 64u);
}

// The name field is eight bytes at offset 12. Here it holds "lib", a zero, "sd" and two zeros, and
// the library is registered as "libsd": a zero does not end the name. A second table with the same
// name replaces the first.
TEST_F(IopExportsTest, RegisterLibraryEntriesSkipsEveryZeroNameByte) {
  const uint32_t t1 = 0x8000, t2 = 0x9000;
  for (uint32_t t : {t1, t2}) {
    iop_write_u32(t, 0x41C00000u);
    const uint8_t name[8] = {'l', 'i', 'b', 0, 's', 'd', 0, 0};
    for (int k = 0; k < 8; ++k) iop_write_u8(t + 12 + k, name[k]);
  }
  EXPECT_EQ(call("loadcore", 6, {t1}), 0u);
  EXPECT_EQ(iop_registered_library("libsd"), t1);
  EXPECT_EQ(call("loadcore", 6, {t2}), 0u);
  EXPECT_EQ(iop_registered_library("libsd"), t2);
  EXPECT_EQ(log_.count("IOP: library libsd registered"), 2);
  // Nothing was written at 0xA000, so the first word that the two tables above carry is absent and
  // the table is refused.
  EXPECT_EQ(call("loadcore", 6, {0xA000}), 0xFFFFFFFFu);
  EXPECT_EQ(log_.count("IOP: RegisterLibraryEntries: bad table 0000A000"), 1);
}

TEST_F(IopExportsTest, SysmemAllocatesFromTheHeap) {
  // Mode 0 takes the lowest free address and mode 1 the highest: 0x1F7F00 + 0x100 is 0x1F8000, the
  // heap's end. Mode 2 asks for a given address, and 0x40080 is rounded down to 0x40000.
  EXPECT_EQ(call("sysmem", 4, {0, 1, 0}), 0x20000u);
  EXPECT_EQ(call("sysmem", 4, {1, 0x100, 0}), 0x1F7F00u);
  EXPECT_EQ(call("sysmem", 4, {2, 0x100, 0x40080}), 0x40000u);
  EXPECT_EQ(call("sysmem", 4, {0, 0x300000, 0}), 0u);
  EXPECT_EQ(log_.count("IOP: out of memory (3145728 bytes)"), 1);
  // The heap spans 0x20000 to 0x1F8000, which is 0x1E0000 - 0x8000 bytes. The three successful
  // requests cost 0x100 each, even the one for a single byte, as sizes round up to 256.
  const uint32_t total = 0x1E0000 - 0x8000 - 0x300;
  EXPECT_EQ(call("sysmem", 8, {}), total);
  // The largest free block lies between the end of the block at 0x40000 and the start of the one
  // at the top.
  EXPECT_EQ(call("sysmem", 7, {}), 0x1F7F00u - 0x40100);
  EXPECT_EQ(call("sysmem", 5, {0x40000}), 0u);
  // This address lies inside the block just freed. The call still returns 0, but the free total
  // below rises by one block's 0x100 only.
  EXPECT_EQ(call("sysmem", 5, {0x40004}), 0u);
  EXPECT_EQ(call("sysmem", 8, {}), total + 0x100);
}

TEST_F(IopExportsTest, FormatQuirks) {
  struct Case {
    const char* format;
    std::vector<uint32_t> args;  // after the format; strings at 0x7000
    const char* expected;
  };
  put_text(0x7000, "hello");
  // An unknown conversion prints nothing yet uses up an argument: "%q%d" with 1 and 2 gives "2".
  // "%5%" uses one too, while a plain "%%" does not. "*" is no width, so the "d" after it is
  // ordinary text. "%llu" takes a single 32-bit word, "%c" keeps the low byte (0x141 is 'A'), and
  // an unfinished conversion at the end prints nothing.
  const Case cases[] = {
      {"[%5.2s]", {0x7000}, "[   he]"},
      {"%*d|x", {7, 9}, "d|x"},
      {"%lx %hd %llu", {0xAB, 5, 6}, "ab 5 6"},
      {"%p", {0xBEEF}, "beef"},
      {"abc%", {}, "abc"},
      {"abc%-5", {}, "abc"},
      {"%%|%d", {3}, "%|3"},
      {"%5%|%d", {3, 4}, "%|4"},
      {"%c%c", {0x141, 0x42}, "AB"},
      {"%d %u %i", {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u}, "-1 4294967295 -2147483648"},
      {"%o %X %#x", {8, 255, 255}, "10 FF 0xff"},
      {"%q%d", {1, 2}, "2"},
      {"%d %d %d %d", {1, 2, 3, 4}, "1 2 3 4"},  // the last two from sp + 16 on
      {"%5d|%-5d|%05d|%+d", {42, 42, 42, 42}, "   42|42   |00042|+42"},
  };
  for (const Case& c : cases) {
    put_text(0x6000, c.format);
    // The destination and the format take a0 and a1, so the values start at a2 and the third one
    // is already on the stack.
    std::vector<uint32_t> all = {0x5000, 0x6000};
    all.insert(all.end(), c.args.begin(), c.args.end());
    regs_ = IopRegs{};
    regs_.gpr[kIopSp] = kSp;
    for (size_t k = 0; k < all.size(); ++k) {
      if (k < 4) regs_.gpr[kIopA0 + k] = all[k];
      else iop_write_u32(kSp + 4 * static_cast<uint32_t>(k), all[k]);
    }
    exp("sysclib", 19).handler(regs_);
    EXPECT_EQ(text_at(0x5000), c.expected) << c.format;
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(regs_.gpr[kIopV0], std::string(c.expected).size()) << c.format;
  }
  // Kprintf numbers its arguments from a1.
  put_text(0x6000, "%5%|%d");
  IopRegs r{};
  r.gpr[kIopA0] = 0x6000;
  r.gpr[kIopA1] = 5;
  r.gpr[kIopA2] = 6;
  // The last argument, 1, is the index of the first value, so "%5%" uses up the 5 in a1 and "%d"
  // reads the 6 in a2.
  EXPECT_EQ(iop_format_printf(r, 0x6000, 1), "%|6");
}

TEST_F(IopExportsTest, ConsoleLinesGoToTheLogAtLineFeeds) {
  put_text(0x6000, "abc");
  call("sysmem", 14, {0x6000});
  EXPECT_EQ(log_.count("IOP: abc"), 0);
  // Both exports feed one pending line: "abc" from the earlier call joins "def" here, and the
  // carriage return is dropped.
  put_text(0x6000, "d\ref\n%d\n");
  call("stdio", 4, {0x6000, 12});
  EXPECT_EQ(log_.count("IOP: abcdef"), 1);
  EXPECT_EQ(log_.count("IOP: 12"), 1);
  // A long line without a line feed is not held back for ever: 500 characters are logged at once,
  // while the 400 below still wait.
  put_text(0x6000, std::string(500, 'z'));
  call("stdio", 4, {0x6000});
  EXPECT_EQ(log_.count("IOP: " + std::string(500, 'z')), 1);
  put_text(0x6000, std::string(400, 'y'));
  call("stdio", 4, {0x6000});
  EXPECT_EQ(log_.count("yyyy"), 0);  // 400 characters wait for more
}

TEST_F(IopExportsTest, StringAndMemoryLibrary) {
  const uint32_t s = 0x6000, t = 0x6800, d = 0x7000;
  put_text(s, "hello, world");
  put_text(t, "hello, there");
  struct Case {
    int index;
    std::vector<uint32_t> args;
    uint32_t expected;
  };
  // Case conversion looks at the low byte, so 0x17A gives 'Z', and 0xE1 stays as it is.
  // Comparisons return the byte difference, not just a sign: the texts agree for 7 bytes, then
  // give 'w' - 't' = 3. strncmp does not take 0x80000000 as negative. Searching for 0 finds the
  // terminator at s + 12, and an empty needle matches at s.
  const Case cases[] = {
      {6, {'a'}, 'A'},       {6, {0x17A}, 'Z'},         {6, {0xE1}, 0xE1},        {7, {'Q'}, 'q'},
      {7, {'['}, '['},       {8, {'A'}, 0x41},          {8, {'g'}, 0x02},         {8, {'5'}, 0x44},
      {8, {' '}, 0x88},      {8, {'!'}, 0x10},          {8, {'\n'}, 0x28},        {8, {0xC8}, 0},
      {11, {s, t, 7}, 0},    {11, {s, t, 8}, 'w' - 't'}, {11, {t, s, 8}, static_cast<uint32_t>('t' - 'w')},
      {21, {s, 'o'}, s + 4}, {21, {s, 0}, s + 12},      {21, {s, 'q'}, 0},        {22, {s, t}, 'w' - 't'},
      {22, {s, s}, 0},       {27, {s}, 12},             {29, {s, t, 7}, 0},       {29, {s, t, 0x80000000u}, 'w' - 't'},
      {32, {s, 'o'}, s + 8}, {32, {s, 0}, s + 12},      {34, {s, t + 12}, s},     {34, {s, 0x6900}, 0},
  };
  // Must be in memory before the loop, since the last row searches for it; strcat and strncpy
  // below use it as well.
  put_text(0x6900, "xyz");
  for (const Case& c : cases) {
    regs_ = IopRegs{};
    for (size_t k = 0; k < c.args.size(); ++k) regs_.gpr[kIopA0 + k] = c.args[k];
    exp("sysclib", c.index).handler(regs_);
    EXPECT_EQ(regs_.gpr[kIopV0], c.expected) << "sysclib " << c.index << " " << c.args[0];
  }
  put_text(0x6A00, "wor");
  EXPECT_EQ(call("sysclib", 34, {s, 0x6A00}), s + 7);

  EXPECT_EQ(call("sysclib", 23, {d, s}), d);  // strcpy
  EXPECT_EQ(text_at(d), "hello, world");
  EXPECT_EQ(call("sysclib", 20, {d, 0x6900}), d);  // strcat
  EXPECT_EQ(text_at(d), "hello, worldxyz");
  EXPECT_EQ(call("sysclib", 30, {d, 0x6900, 6}), d);  // strncpy fills the rest with zeros
  EXPECT_EQ(text_at(d), "xyz");
  EXPECT_EQ(iop_read_u8(d + 5), 0);
  // The count of 6 ends at offset 5, so the space left from "hello, worldxyz" survives here.
  EXPECT_EQ(iop_read_u8(d + 6), ' ');
  EXPECT_EQ(call("sysclib", 14, {d, 0x1AB, 4}), d);  // memset with the low byte
  EXPECT_EQ(iop_read_u32(d), 0xABABABABu);
  EXPECT_EQ(call("sysclib", 14, {d, 0, 0xFFFFFFFFu}), d);  // a negative count does nothing
  EXPECT_EQ(iop_read_u32(d), 0xABABABABu);
  EXPECT_EQ(call("sysclib", 17, {d, 2}), 0u);  // bzero
  // IOP words are little-endian, so clearing the first two bytes zeroes the low half.
  EXPECT_EQ(iop_read_u32(d), 0xABAB0000u);
  EXPECT_EQ(call("sysclib", 12, {d, s, 5}), d);  // memcpy
  EXPECT_EQ(text_at(d).substr(0, 5), "hello");
  // memmove copies overlapping ranges in the safe direction.
  put_text(d, "abcdefgh");
  // The destination is above the source, so the copy must run backwards; going forwards would
  // reread bytes already overwritten and give "abababgh".
  call("sysclib", 13, {d + 2, d, 4});
  EXPECT_EQ(text_at(d), "ababcdgh");
  put_text(d, "abcdefgh");
  // Here the copy must run forwards; going backwards would give "efefefgh".
  call("sysclib", 13, {d, d + 2, 4});
  EXPECT_EQ(text_at(d), "cdefefgh");
  // wmemcopy copies whole words while the offset is below the count.
  for (uint32_t k = 0; k < 12; ++k) iop_write_u8(d + k, 0);
  // Offsets 0 and 4 are below 6, so two words, 8 bytes, are copied. The zeros written beforehand
  // end the text and expose a third word.
  call("sysclib", 40, {d, s, 6});
  EXPECT_EQ(text_at(d), "hello, w");
  EXPECT_EQ(iop_read_u8(d + 8), 0);
  call("sysclib", 41, {d, 0x11223344u, 5});
  EXPECT_EQ(iop_read_u32(d + 4), 0x11223344u);
  EXPECT_EQ(iop_read_u32(d + 8), 0u);
  // strtol with its end pointer.
  put_text(0x6B00, "  -1fz");
  EXPECT_EQ(call("sysclib", 36, {0x6B00, 0x6C00, 16}), static_cast<uint32_t>(-0x1F));
  // The end pointer names the first character not parsed: two spaces, the sign and "1f" make 5,
  // which leaves it on the 'z'.
  EXPECT_EQ(iop_read_u32(0x6C00), 0x6B00u + 5);
  // Too large for 32 signed bits, so the result stops at the largest positive value instead of
  // wrapping.
  put_text(0x6B00, "99999999999");
  EXPECT_EQ(call("sysclib", 36, {0x6B00, 0, 10}), 0x7FFFFFFFu);
}

TEST_F(IopExportsTest, FileCallsAreRefused) {
  put_text(0x6000, "host:sound.bin");
  EXPECT_EQ(call("ioman", 4, {0x6000, 1}), 0xFFFFFFFFu);
  EXPECT_EQ(log_.count("IOP: open(host:sound.bin) refused"), 1);
  // These return -1 without logging, which is why the count below stays at two.
  for (int index : {5, 6, 7, 8, 10}) EXPECT_EQ(call("ioman", index, {3, 0x6000, 4}), 0xFFFFFFFFu);
  EXPECT_EQ(log_.count("IOP:"), 1 + 1);  // the start-up line and the refused open
}

TEST_F(IopExportsTest, CdCallsReadTheDisc) {
  test::TempDir dir;
  // The file is 2148 bytes, one full sector of 'q' and 100 bytes of 'r', so reads have to cross a
  // sector boundary and end in a partly filled sector.
  dir.write("SOUND/BANK.BD", std::string(2048, 'q') + std::string(100, 'r'));
  ASSERT_TRUE(disc_open(dir.str()));
  put_text(0x6000, "\\SOUND\\BANK.BD;1");
  EXPECT_EQ(call("cdvdman", 10, {0x6100, 0x6000}), 1u);
  const uint32_t lsn = iop_read_u32(0x6100);
  EXPECT_EQ(iop_read_u32(0x6104), 2148u);
  put_text(0x6000, "\\SOUND\\NONE.BD");
  EXPECT_EQ(call("cdvdman", 10, {0x6100, 0x6000}), 0u);
  EXPECT_EQ(log_.count("IOP: sceCdSearchFile(\\SOUND\\NONE.BD): not found"), 1);

  EXPECT_EQ(call("cdvdman", 6, {lsn, 2, 0x40000, 0}), 1u);
  EXPECT_EQ(iop_read_u8(0x40000), 'q');
  EXPECT_EQ(iop_read_u8(0x40800), 'r');
  // Offset 0x864 is 2048 + 100, the first byte past the file's end; the rest of the sector reads
  // as zeros.
  EXPECT_EQ(iop_read_u8(0x40864), 0);
  // A failed read still copies: zeros.
  iop_write_u32(0x50000, 0xFFFFFFFFu);
  EXPECT_EQ(call("cdvdman", 6, {999999, 1, 0x50000, 0}), 0u);
  EXPECT_EQ(iop_read_u32(0x50000), 0u);

  // Streaming: 16 sectors at an unreadable position report 16 and move on by 16.
  EXPECT_EQ(call("cdvdman", 58, {900000}), 1u);
  // A nonzero filler proves that the stream read writes its error word, and that it reports 0 even
  // for unreadable sectors.
  iop_write_u32(0x6200, 0x77);
  EXPECT_EQ(call("cdvdman", 57, {16, 0x50000, 0, 0x6200}), 16u);
  EXPECT_EQ(iop_read_u32(0x6200), 0u);
  EXPECT_EQ(call("cdvdman", 59, {lsn}), 1u);
  EXPECT_EQ(call("cdvdman", 57, {1, 0x60000, 0, 0}), 1u);
  EXPECT_EQ(iop_read_u8(0x60000), 'q');
  // The same arguments return the next sector, so the position moved on by one after the previous
  // read.
  EXPECT_EQ(call("cdvdman", 57, {1, 0x60000, 0, 0}), 1u);
  EXPECT_EQ(iop_read_u8(0x60000), 'r');
}

// The calls sized by a register or by IOP memory, given 2^31 - 1 bytes (or a text without an
// end) and a share that pays for 4 KiB of their walks: each ends there, what it did so far
// left as it stands, the share spent; with the share whole again the same call on a valid size
// runs whole.
TEST_F(IopExportsTest, SizedCallsEndWhereTheShareIsSpent) {
  // The largest count that is still positive as a signed number; memset, for one, does nothing
  // with a negative count.
  constexpr uint32_t kAll = 0x7FFFFFFF, kPaid = 4096;
  struct Case {
    const char* name;
    const char* lib;
    int index;
    std::initializer_list<uint32_t> args;
    uint32_t first_untouched;  // the first byte from 0x100000 on that the cut call left as it was (0: none)
  };
  // The share is charged per step, and a word costs the same as a byte, so the two word calls get
  // four times as far: 16384 bytes instead of 4096. The comparisons are given the same address
  // twice, so they find no difference that would end them early.
  const Case cases[] = {
      {"memset", "sysclib", 14, {0x100000, 0x5A, kAll}, 0x100000 + kPaid},
      {"bzero", "sysclib", 17, {0x100000, kAll}, 0x100000 + kPaid},
      {"memcpy", "sysclib", 12, {0x100000, 0x40000, kAll}, 0x100000 + kPaid},
      {"memmove", "sysclib", 13, {0x100000, 0x140000, kAll}, 0x100000 + kPaid},  // forward: dst below src
      {"strncpy", "sysclib", 30, {0x100000, 0x40000, kAll}, 0x100000 + kPaid},
      {"strcpy", "sysclib", 23, {0x100000, 0x40000}, 0x100000 + kPaid},
      {"wmemset", "sysclib", 41, {0x100000, 0x5A5A5A5A, kAll}, 0x100000 + 4 * kPaid},
      {"wmemcopy", "sysclib", 40, {0x100000, 0x40000, kAll}, 0x100000 + 4 * kPaid},
      {"memcmp", "sysclib", 11, {0x40000, 0x40000, kAll}, 0},
      {"strlen", "sysclib", 27, {0x40000}, 0},
      {"strcmp", "sysclib", 22, {0x40000, 0x40000}, 0},
      {"strncmp", "sysclib", 29, {0x40000, 0x40000, kAll}, 0},
      {"strchr", "sysclib", 21, {0x40000, 0x21}, 0},
      {"strrchr", "sysclib", 32, {0x40000, 0x21}, 0},
      {"sceCdRead", "cdvdman", 6, {0, 1024, 0x100000}, 0x100000 + 2 * kDiscSectorBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A source text of 'A's without an end (over the rest of RAM, which holds nothing else here).
    for (uint32_t a = 0x40000; a < 0x100000; a += 4) iop_write_u32(a, 0x41414141);
    // Refilled for each case, so the border between changed and unchanged bytes comes from this
    // call alone.
    for (uint32_t a = 0x100000; a < 0x140000; a += 4) iop_write_u32(a, 0xEEEEEEEE);
    // The disc row is recognised by its expected end and gets a share for two whole sectors; the
    // others get 4096 steps.
    work_share_open(c.first_untouched == 0x100000 + 2 * kDiscSectorBytes ? 2 * kDiscSectorBytes * kIopUnitsPerWalkByte
                                                                         : kPaid * kIopUnitsPerWalkByte);
    const uint32_t result = call(c.lib, c.index, c.args);
    EXPECT_TRUE(work_share_spent());
    if (c.first_untouched != 0) {
      // Together these two checks fix the stopping point to the byte: the last paid byte was
      // written and the next was not.
      EXPECT_NE(iop_read_u8(c.first_untouched - 1), 0xEE);
      EXPECT_EQ(iop_read_u8(c.first_untouched), 0xEE);
    }
    if (std::string(c.name) == "strlen") EXPECT_EQ(result, kPaid);
    if (std::string(c.name) == "memcmp" || std::string(c.name) == "strcmp") EXPECT_EQ(result, 0u);
    if (std::string(c.name) == "sceCdRead") EXPECT_EQ(result, 0u);  // a read cut short fails
  }
  work_share_open();
  put_text(0x40000, "whole");
  EXPECT_EQ(call("sysclib", 27, {0x40000}), 5u);
  EXPECT_FALSE(work_share_spent());
}

// Console lines and refused allocations that the IOP's data can make without end: the log says
// the first of them, then a line at each power of two with the count.
TEST_F(IopExportsTest, ConsoleLinesAndRefusedAllocationsWithoutEndKeepTheLogBounded) {
  put_text(0x2000, "line %d\n");
  for (uint32_t k = 0; k < 100000; ++k) call("sysmem", 14, {0x2000, k});
  // 100000 - 1024 leaves 98976 unsaid lines. The powers of two up to that run from 1 to 65536,
  // which makes 17 summaries.
  EXPECT_EQ(log_.count("IOP: line "), 1024);
  EXPECT_EQ(log_.count("IOP: console: 1024 lines said, and "), 17);  // 1, 2, 4, ... 65536 more
  // The size changes on each call, so the bound cannot depend on the same message repeating. The
  // first refusal is logged in full, and summaries start with the second.
  for (uint32_t k = 0; k < 100000; ++k) EXPECT_EQ(call("sysmem", 4, {0, 0x300000 + k, 0}), 0u);
  EXPECT_EQ(log_.count("IOP: out of memory (3145728 bytes)"), 1);
  EXPECT_EQ(log_.count("allocations refused so far"), 16);  // 2, 4, ... 65536
}

// A heap cut into thousands of blocks (every other 256 bytes kept): each allocation and free
// walks the blocks, and takes from the share for each, so a loop of them ends with the share.
TEST_F(IopExportsTest, AHeapCutIntoThousandsOfBlocksIsWalkedAtItsCost) {
  std::vector<uint32_t> kept;
  // Fills the heap until a request fails: 0x1D8000 bytes in blocks of 256 make 7552 blocks.
  for (uint32_t a; (a = call("sysmem", 4, {0, 256, 0})) != 0;) kept.push_back(a);
  // Each freed block keeps allocated neighbours, so free blocks cannot merge and the block count
  // stays high.
  for (size_t k = 0; k < kept.size(); k += 2) call("sysmem", 5, {kept[k]});
  const size_t blocks = iop_heap_blocks().size();
  ASSERT_GT(blocks, 7000u);
  work_share_open();
  const uint64_t before = work_share_taken_total();
  // About half the heap is free, but in separate pieces of 256 bytes, so the search has to walk
  // the blocks and still fails.
  EXPECT_EQ(call("sysmem", 4, {0, 512, 0}), 0u);  // no free block of 512 bytes
  EXPECT_GE(work_share_taken_total() - before, blocks);
  // Each call takes at least one unit per block, so about 100 calls use this up. The limit of 1000
  // ends the loop if the share is never charged.
  work_share_open(100 * blocks);
  uint32_t calls = 0;
  while (!work_share_spent() && calls < 1000) {
    call("sysmem", 4, {0, 512, 0});
    ++calls;
  }
  EXPECT_LE(calls, 101u);
  // Restores a whole share, so that what runs next does not start with a spent one.
  work_share_open();
}

}  // namespace
}  // namespace gm3
