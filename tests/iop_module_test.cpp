// IOP modules built by the MIPS cross-compiler, served from the IOP folder of a disc folder,
// loaded, relocated, bound and started; readelf of the same toolchain judges the relocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/disc.h"
#include "runtime/core/environment.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/guest_strings.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/iop_program.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

#ifdef GM3_IOP_FIXTURES
std::string fixture(const std::string& name) { return test::read_binary_file(std::string(GM3_IOP_FIXTURES) + "/" + name); }

std::string iop_text(uint32_t addr) {
  std::string s;
  for (uint32_t k = 0; k < 256; ++k) {
    const char c = static_cast<char>(iop_read_u8(addr + k));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

uint32_t file_u32(const std::string& f, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, f.data() + off, 4);
  return v;
}

struct Relocation {
  uint32_t offset;
  std::string type;
};

// The relocations as readelf lists them, in order.
std::vector<Relocation> readelf_relocations(const std::string& text) {
  std::vector<Relocation> list;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string offset, info, type;
    if (!(words >> offset >> info >> type) || type.rfind("R_MIPS_", 0) != 0) continue;
    list.push_back({static_cast<uint32_t>(std::stoul(offset, nullptr, 16)), type});
  }
  return list;
}

class IopModuleTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    libsd_ = fixture("libsd.irx");
    snddrv_ = fixture("snddrv.irx");
    ASSERT_FALSE(libsd_.empty());
    ASSERT_FALSE(snddrv_.empty());
    dir_.write("IOP/LIBSD.IRX", libsd_);
    dir_.write("IOP/SNDDRV.IRX", snddrv_);
    dir_.write("IOP/MODMIDI.IRX", libsd_);
  }
  void TearDown() override {
    disc_close();
    IopTest::TearDown();
  }
  void open_disc() {
    ASSERT_TRUE(disc_open(dir_.str()));
    iop_init();
  }
  static bool load(const char* path, const std::string& args = std::string()) {
    return iop_load_module(path, args.data(), args.size());
  }
  // The load address the log reports for a module.
  uint32_t loaded_at(const char* name, int nth = 0) const {
    std::istringstream in(log_.text());
    std::string line;
    const std::string key = std::string("IOP: ") + name + " loaded at ";
    while (std::getline(in, line)) {
      const size_t at = line.find(key);
      if (at != std::string::npos && nth-- == 0) return static_cast<uint32_t>(std::stoul(line.substr(at + key.size()), nullptr, 16));
    }
    return 0;
  }
  std::string libsd_, snddrv_;
  test::TempDir dir_;
};

TEST_F(IopModuleTest, ModulesRegisterImportAndRunTheirThreads) {
  open_disc();
  ASSERT_TRUE(load("cdrom0:\\iop\\modules\\libsd.irx;1"));
  EXPECT_EQ(log_.count("IOP: library libsd registered"), 1);
  EXPECT_EQ(log_.count("IOP: LIBSD.IRX started (result 0)"), 1);
  ASSERT_TRUE(load("host0:snddrv.irx", std::string("a\0\0bc", 5)));
  EXPECT_EQ(log_.count("IOP: SNDDRV.IRX started (result 7)"), 1);
  EXPECT_EQ(log_.count("IOP: import thbase #99 is not implemented (returns 0)"), 1);
  EXPECT_EQ(log_.count("did not finish"), 0);
  EXPECT_EQ(iop_loaded_modules(), (std::vector<std::string>{"LIBSD.IRX", "SNDDRV.IRX"}));

  EXPECT_EQ(iop_read_u32(0x1000), 3u);  // the module's name, a, bc
  EXPECT_EQ(iop_text(0x1100), "SNDDRV.IRX");
  EXPECT_EQ(iop_text(0x1140), "a");
  EXPECT_EQ(iop_text(0x1180), "bc");
  EXPECT_NE(iop_read_u32(0x1004), 0u);                    // the start thread's id
  EXPECT_EQ(iop_read_u32(0x1008), 1005u + (20u << 16));  // a_add and a_twice ran in module A
  EXPECT_EQ(iop_read_u32(0x100C), 0x55u);                // the unknown import returned 0
  ASSERT_EQ(iop_read_u32(0x1010), 8u);
  const uint32_t order[8] = {0x100, 0x200, 0x101, 0x201, 0x102, 0x202, 0x103, 0x203};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(iop_read_u32(0x1014 + 4 * k), order[k]) << k;
  EXPECT_EQ(iop_read_u32(0x1000 + 4 * 30), 0u);  // WaitEventFlag's result
  EXPECT_EQ(iop_read_u32(0x1000 + 4 * 31), 2u);  // the pattern before the clear

  // The start thread's slot, stack and arguments are free again; the module stays.
  EXPECT_EQ(g_iop.threads[iop_read_u32(0x1004)].in_use, 0);
  const std::vector<IopHeapView> heap = iop_heap_blocks();
  int used = 0;
  for (const IopHeapView& b : heap) used += b.used ? 1 : 0;
  EXPECT_EQ(used, 1 + 1 + 1 + 2);  // nested stacks, two modules, two ping-pong stacks
}

TEST_F(IopModuleTest, ReadelfJudgesThePatchedWords) {
  open_disc();
  ASSERT_TRUE(load("LIBSD.IRX"));
  // A second copy sits at a new address, so the relocation is not by chance an identity.
  ASSERT_TRUE(load("MODMIDI.IRX"));
  ASSERT_TRUE(load("SNDDRV.IRX"));
  const uint32_t base = loaded_at("SNDDRV.IRX");
  ASSERT_GT(base, loaded_at("MODMIDI.IRX"));
  const std::vector<Relocation> relocs = readelf_relocations(fixture("snddrv.relocs.txt"));
  ASSERT_GE(relocs.size(), 30u);
  // The image in the file: the one loadable segment at file offset p_offset, linked at 0.
  const std::string& f = snddrv_;
  uint32_t seg = 0;
  for (uint32_t k = 0; k < (file_u32(f, 44) & 0xFFFF); ++k) {
    const size_t ph = file_u32(f, 28) + k * 32;
    if (file_u32(f, ph) == 1) seg = file_u32(f, ph + 4);
  }
  auto original = [&](uint32_t off) { return file_u32(f, seg + off); };
  auto loaded = [&](uint32_t off) { return iop_read_u32(base + off); };
  int checked = 0;
  for (size_t i = 0; i < relocs.size(); ++i) {
    const Relocation& r = relocs[i];
    if (r.type == "R_MIPS_32") {
      EXPECT_EQ(loaded(r.offset), original(r.offset) + base) << std::hex << r.offset;
    } else if (r.type == "R_MIPS_26") {
      EXPECT_EQ(loaded(r.offset) & 0x03FFFFFFu, (original(r.offset) + base / 4) & 0x03FFFFFFu) << std::hex << r.offset;
      EXPECT_EQ(loaded(r.offset) >> 26, original(r.offset) >> 26);
    } else if (r.type == "R_MIPS_LO16") {
      EXPECT_EQ(loaded(r.offset) & 0xFFFF, (original(r.offset) + base) & 0xFFFF) << std::hex << r.offset;
    } else if (r.type == "R_MIPS_HI16") {
      // The address that the pair forms moves by the base.
      size_t lo = i + 1;
      while (lo < relocs.size() && relocs[lo].type != "R_MIPS_LO16") ++lo;
      ASSERT_LT(lo, relocs.size());
      auto pair = [](uint32_t hi, uint32_t low) {
        return (hi << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(low & 0xFFFF)));
      };
      EXPECT_EQ(pair(loaded(r.offset), loaded(relocs[lo].offset)),
                pair(original(r.offset), original(relocs[lo].offset)) + base)
          << std::hex << r.offset;
    } else {
      ADD_FAILURE() << r.type;
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(relocs.size()));
  EXPECT_EQ(log_.count("not handled"), 0);
}

TEST_F(IopModuleTest, ALoadedModuleIsPlacedAgainOnASecondLoad) {
  open_disc();
  ASSERT_TRUE(load("libsd.irx"));
  ASSERT_TRUE(load("libsd.irx"));
  EXPECT_EQ(log_.count("IOP: LIBSD.IRX loaded at "), 2);
  EXPECT_NE(loaded_at("LIBSD.IRX", 0), loaded_at("LIBSD.IRX", 1));
  EXPECT_EQ(loaded_at("LIBSD.IRX", 0), 0x20000u);
}

TEST_F(IopModuleTest, UnknownImportIsReportedOncePerRun) {
  open_disc();
  ASSERT_TRUE(load("libsd.irx"));
  ASSERT_TRUE(load("snddrv.irx"));
  for (uint32_t a = 0x1000; a < 0x1200; a += 4) iop_write_u32(a, 0);
  ASSERT_TRUE(load("snddrv.irx"));
  EXPECT_EQ(log_.count("is not implemented"), 1);
  EXPECT_EQ(iop_read_u32(0x100C), 0x55u);
}

TEST_F(IopModuleTest, PathNamesAreMatchedAsUpperCaseSubstringsTheLastWinning) {
  open_disc();
  // Both names occur; SNDDRV.IRX comes last in the module order, so it is the one loaded.
  ASSERT_TRUE(load("libsd.irx"));
  EXPECT_TRUE(load("cdrom0:\\LIBSD.IRX\\snddrv.irx;1"));
  EXPECT_EQ(log_.count("IOP: SNDDRV.IRX started"), 1);
  test::LogCapture quiet;
  EXPECT_FALSE(load("cdrom0:\\MODULES\\SIO2MAN.IRX"));
  EXPECT_EQ(quiet.text(), "");
  EXPECT_FALSE(load("MODHSYN.IRX"));
  EXPECT_EQ(quiet.count("IOP: \\IOP\\MODHSYN.IRX not found on the disc"), 1);
}

TEST_F(IopModuleTest, NothingLoadsWithTheEmulationOff) {
  ASSERT_TRUE(disc_open(dir_.str()));
  set_environment("GM3_AUDIO", "off");
  iop_init();
  EXPECT_FALSE(load("libsd.irx"));
  EXPECT_EQ(log_.count("LIBSD"), 0);
}

// The argument bytes reach the loader as they are; only the log line shows NULs as blanks.
TEST_F(IopModuleTest, SifLoadModulePassesTheArgumentBytes) {
  open_disc();
  ASSERT_TRUE(load("libsd.irx"));
  guest_memory_init();
  hle_reset_for_tests();
  test::put_guest_string(0x00200000, "cdrom0:\\IOP\\SNDDRV.IRX;1");
  guest_write_bytes(0x00300000, "a\0\0b", 4);
  alignas(16) Ctx ctx;
  ctx.clear();
  ctx.set_a0(0x00200000);
  ctx.set_a1(4);
  ctx.set_a2(0x00300000);
  hle_sceSifLoadModule(&ctx);
  EXPECT_EQ(ctx.r64(kV0), 1u);
  EXPECT_EQ(iop_read_u32(0x1000), 3u);
  EXPECT_EQ(log_.count("IOP module: cdrom0:\\IOP\\SNDDRV.IRX;1 [a  b] (emulated)"), 1);
}
#endif

}  // namespace
}  // namespace gm3
