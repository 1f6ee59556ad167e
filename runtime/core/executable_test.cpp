/*
 * Checks how a game executable gets from a file on disk into guest RAM and a symbol list. Tests
 * build an ELF or raw image as a byte string, write it to a temporary folder and pass the path to
 * load_game_executable or examine_game_executable, then compare the returned record and read guest
 * memory back. The damaged section table cases skip the disk and give their bytes straight to
 * read_elf_symbols.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/elf_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

class ExecutableTest : public test::GuestMemoryTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
  test::TempDir dir;
};

std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> b) { return b; }

TEST_F(ExecutableTest, ElfSegmentsLoadAtTheirMaskedAddresses) {
  test::ElfSegment text{.vaddr = 0x01810000, .bytes = bytes_of({1, 2, 3, 4, 5, 6, 7, 8})};
  // Masked to 32 MB, 0x81900010 becomes 0x01900010, where the two bytes are read back below.
  test::ElfSegment mirrored{.vaddr = 0x81900010, .bytes = bytes_of({0xAA, 0xBB}), .memsz = 0x100};
  test::ElfSegment note{.type = 4, .vaddr = 0x01A00000, .bytes = bytes_of({9, 9})};
  test::ElfSegment empty{.vaddr = 0x01B00000, .bytes = {}, .memsz = 0x40};
  const std::string path = write("game.elf", test::build_elf({text, note, mirrored, empty}));
  const LoadedExecutable exe = load_game_executable(path);
  ASSERT_TRUE(exe.ok);
  EXPECT_TRUE(exe.elf);
  // Only bytes copied from the file count: 8 from text and 2 from mirrored. The memsz values 0x100
  // and 0x40 add nothing, nor does the note.
  EXPECT_EQ(exe.loaded_bytes, 10u);
  // Guest words are little-endian, so the bytes 5, 6, 7, 8 at offset 4 read as 0x08070605.
  EXPECT_EQ(mem_read32(0x01810004), 0x08070605u);
  EXPECT_EQ(mem_read16(0x01900010), 0xBBAAu);
  EXPECT_EQ(mem_read8(0x01A00000), 0u);  // not PT_LOAD
}

TEST_F(ExecutableTest, BrokenElfFilesFailWithoutTouchingOutsideRam) {
  struct Case {
    const char* what;
    std::string file;
  };
  const std::string good = test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1, 2, 3, 4})}});
  std::string first_header_past_end = good;
  const uint32_t far_phoff = 0x100000;
  // Offset 28 of a 32-bit ELF header holds the file offset of the program headers; 0x100000 lies
  // far beyond the end of this small file.
  std::memcpy(&first_header_past_end[28], &far_phoff, 4);
  // RAM ends at 0x02000000. The third case reaches 0x01FFFFF0 + 0x20 = 0x02000010 by its memory
  // size. The fourth has a memory size of 1, which just fits, but 64 file bytes, so both sizes
  // need a bound. The last keeps 60 bytes: the 52-byte header is whole, so the file is still taken
  // for an ELF and not a raw image, but the 8 bytes left cannot hold a 32-byte program header.
  const Case cases[] = {
      {"segment past the file", test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1}), .filesz_override = 4096}})},
      {"offset past the file", test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1}), .offset_override = 0x7FFFFFF0}})},
      {"segment past 32 MB", test::build_elf({{.vaddr = 0x01FFFFF0, .bytes = bytes_of({1}), .memsz = 0x20}})},
      {"file bytes past 32 MB", test::build_elf({{.vaddr = 0x01FFFFFF, .bytes = std::vector<uint8_t>(64, 7), .memsz = 1}})},
      {"no loadable bytes", test::build_elf({{.type = 6, .vaddr = 0x01810000, .bytes = bytes_of({1})}})},
      {"program headers past the end", first_header_past_end},
      {"truncated after the header", good.substr(0, 60)},
  };
  for (const Case& c : cases) {
    const LoadedExecutable exe = load_game_executable(write("bad.elf", c.file));
    EXPECT_FALSE(exe.ok) << c.what;
  }
  EXPECT_FALSE(load_game_executable((dir.path() / "missing").string()).ok);
}

TEST_F(ExecutableTest, UnreadableAndEmptyFilesAreRefused) {
  const std::string cases[] = {(dir.path() / "missing").string(), write("empty.bin", ""), dir.path().string()};
  for (const std::string& path : cases) {
    const LoadedExecutable exe = load_game_executable(path);
    EXPECT_FALSE(exe.ok) << path;
    EXPECT_EQ(exe.loaded_bytes, 0u) << path;
  }
}

TEST_F(ExecutableTest, AShortElfHeaderIsARawImage) {
  // Fewer than 52 bytes: not an ELF file even with the magic.
  const std::string path = write("short", std::string("\x7F" "ELF", 4) + std::string(20, 'x'));
  const LoadedExecutable exe = load_game_executable(path);
  ASSERT_TRUE(exe.ok);
  EXPECT_FALSE(exe.elf);
  // The 24 bytes are copied as they are, so the magic 7F 45 4C 46 itself is the first guest word.
  EXPECT_EQ(mem_read32(kRawImageBase), 0x464C457Fu);
}

TEST_F(ExecutableTest, RawImagesLoadAt01810000AndTooLargeOnesAreRefused) {
  // The largest image that fits: 0x01810000 + 0x7F0000 = 0x02000000, which puts its last byte at
  // 0x01FFFFFF. One more byte must be refused.
  std::string image(kRawImageMaxBytes, '\0');
  image[0] = 0x11;
  image[image.size() - 1] = 0x22;
  LoadedExecutable exe = load_game_executable(write("image.bin", image));
  ASSERT_TRUE(exe.ok);
  EXPECT_EQ(mem_read8(kRawImageBase), 0x11);
  EXPECT_EQ(mem_read8(0x01FFFFFF), 0x22);
  image.push_back(0);
  exe = load_game_executable(write("big.bin", image));
  EXPECT_FALSE(exe.ok);
}

TEST_F(ExecutableTest, SymbolsAreReadFromTheSymbolTable) {
  const std::string path = write(
      "sym.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1, 2, 3, 4})}},
                                 {{"tnRand", 0x0185C320, 0x40, true}, {"tnRandSeed", 0x01942390, 4, false}}));
  const LoadedExecutable exe = load_game_executable(path);
  ASSERT_TRUE(exe.ok);
  ASSERT_EQ(exe.symbols.size(), 2u);
  EXPECT_STREQ(exe.symbols[0].name, "tnRand");
  // Kind 1 is a function and 0 is data, following the builder's last argument for each symbol.
  EXPECT_EQ(exe.symbols[0].kind, 1u);
  EXPECT_EQ(exe.symbols[1].guest_addr, 0x01942390u);
  EXPECT_EQ(exe.symbols[1].kind, 0u);
}

// Examining a program reads and judges it as loading does, and leaves guest memory alone.
TEST_F(ExecutableTest, ExaminingJudgesAsLoadingWithoutTouchingGuestMemory) {
  const std::string good = write(
      "sym.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1, 2, 3, 4})}}, {{"tnRand", 0x0185C320, 0x40, true}}));
  const std::string raw = write("image.bin", std::string(16, '\x5A'));
  const std::string outside =
      write("outside.elf", test::build_elf({{.vaddr = 0x01FFFFF0, .bytes = bytes_of({1}), .memsz = 0x20}}));
  LoadedExecutable exe = examine_game_executable(good);
  EXPECT_TRUE(exe.found && exe.ok && exe.elf && exe.fault.empty());
  EXPECT_EQ(exe.symbols.size(), 1u);
  exe = examine_game_executable(raw);
  EXPECT_TRUE(exe.found && exe.ok && !exe.elf && exe.symbols.empty());
  exe = examine_game_executable(outside);
  EXPECT_TRUE(exe.found && !exe.ok);
  // The count is the segment's memory size, 0x20 = 32, not its single file byte.
  EXPECT_EQ(exe.fault, "has a bad program segment: 32 bytes at 01FFFFF0 run past the end of the 32 MB of guest memory");
  exe = examine_game_executable(dir.path().string());
  EXPECT_TRUE(exe.found && !exe.ok);
  EXPECT_EQ(exe.fault, "is a folder, not a file");
  exe = examine_game_executable((dir.path() / "missing").string());
  EXPECT_FALSE(exe.found || exe.ok);
  // Loading either accepted file would leave a nonzero word here (0x04030201 or 0x5A5A5A5A), so
  // zero shows that nothing was copied.
  EXPECT_EQ(mem_read32(0x01810000), 0u);
  EXPECT_EQ(mem_read32(kRawImageBase), 0u);
}

TEST_F(ExecutableTest, DamagedSectionTablesKeepSymbolsAndBoundTheWork) {
  const std::string good = test::build_elf({{.vaddr = 0x01810000, .bytes = bytes_of({1, 2, 3, 4})}},
                                           {{"tnRand", 0x0185C320, 0x40, true}, {"tnRandSeed", 0x01942390, 4, false}});
  struct Case {
    const char* what;
    std::string file;
    // A max_symbols of 0 means no fixed count: the limit is then the file size divided by 16, the
    // size of one 32-bit ELF symbol entry, so overlapping tables cannot yield more symbols than
    // the file has room for.
    size_t min_symbols, max_symbols;
  };
  const Case cases[] = {
      {"section table past the end", test::claim_section_count(good, 0xFFFF), 2, 2},
      {"one table named 60000 times", test::name_symbol_table_again(good, 60000), 2, 2},
      {"60000 overlapping tables", test::name_symbol_table_again(good, 60000, 16), 2, 0},
  };
  for (const Case& c : cases) {
    LoadedExecutable exe;
    read_elf_symbols(std::vector<uint8_t>(c.file.begin(), c.file.end()), &exe);
    ASSERT_GE(exe.symbols.size(), c.min_symbols) << c.what;
    EXPECT_LE(exe.symbols.size(), c.max_symbols ? c.max_symbols : c.file.size() / 16) << c.what;
    EXPECT_STREQ(exe.symbols[0].name, "tnRand") << c.what;
    EXPECT_STREQ(exe.symbols[1].name, "tnRandSeed") << c.what;
    ASSERT_EQ(exe.symbols.size(), exe.symbol_names.size()) << c.what;
    // This compares pointers, not text: each name must point into the string at the same index of
    // symbol_names. Pointers taken before that vector last reallocated would fail here.
    for (size_t i = 0; i < exe.symbols.size(); ++i) EXPECT_EQ(exe.symbols[i].name, exe.symbol_names[i].c_str());
  }
}

#ifdef GM3_TINY_MIPS_ELF
// An executable made by the MIPS cross toolchain, not by our own builder.
TEST_F(ExecutableTest, ARealMipsExecutableLoads) {
  const LoadedExecutable exe = load_game_executable(GM3_TINY_MIPS_ELF);
  ASSERT_TRUE(exe.ok);
  // lui v0, 0x1234 at the entry 0x01810008.
  EXPECT_EQ(mem_read32(0x01810008), 0x3C021234u);
  // With the lui two words earlier, this completes the constant 0x12345678 in v0.
  EXPECT_EQ(mem_read32(0x01810010), 0x34425678u);  // ori in the delay slot
  bool found_entry = false, found_marker = false;
  for (const GuestSymbol& s : exe.symbols) {
    // Both flags start false, so a missing symbol fails the test just as a wrong address, kind or
    // size does.
    if (std::string(s.name) == "ENTRYPOINT") found_entry = s.guest_addr == 0x01810008 && s.kind == 1;
    if (std::string(s.name) == "marker_word") {
      found_marker = s.kind == 0 && s.size == 4;
      // Reading through the symbol's own address ties the symbol table to the bytes loaded from
      // the segments.
      EXPECT_EQ(mem_read32(s.guest_addr), 0xC0FFEE42u);
    }
  }
  EXPECT_TRUE(found_entry);
  EXPECT_TRUE(found_marker);
}
#endif

}  // namespace
}  // namespace gm3
