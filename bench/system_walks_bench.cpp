// The system's bulk moves of a guest-given length, a chunk at a time between a host file and
// guest memory: the disc file read (sceRead), the card file read and write (sceMcRead,
// sceMcWrite). Shapes: 0, a card read of 16 MiB into main memory (plain memory, the host's
// read and a copy a chunk); 1, a card read of 64 KiB (the slow paths' reach) into the VU memory
// windows at 11000000, one access a byte; 2, a card write of 64 KiB from those windows; 3, a
// card write of 8 MiB (the card's most) from main memory; 4, a disc file read of 64 KiB into
// those windows. ns_a_step is the cost of a byte, the caches emptied first; units_per_ns is what
// the moves took against their time (1 and more: the units pay for the work).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/scattered_walks.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/iso_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWindow = 0x11000000, kReach = 0x10000;
constexpr uint32_t kRam = 0x00100000, kPathAddr = 0x000F0000, kStack = 0x000E0000;
constexpr uint32_t kBigRead = 16u << 20, kBigWrite = 8u << 20;
constexpr uint32_t kDiscLsn = 20;

std::string random_bytes(uint32_t n) {
  std::string data(n, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng() | 1);
  return data;
}

void write_host_file(const fs::path& p, const std::string& data) {
  FILE* f = std::fopen(p.string().c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

void put_path(const char* path) {
  for (uint32_t k = 0;; ++k) {
    gm3::mem_write8(kPathAddr + k, static_cast<uint8_t>(path[k]));
    if (path[k] == 0) break;
  }
}

// A card file opened through the card's open: its descriptor.
int32_t card_open(gm3::Ctx* ctx, const char* path, uint32_t mode) {
  put_path(path);
  ctx->set_a0(0);
  ctx->set_a1(0);
  ctx->set_a2(kPathAddr);
  ctx->set_a3(mode);
  gm3::hle_sceMcOpen(ctx);
  ctx->set_a1(kStack);
  ctx->set_a2(kStack + 4);
  gm3::hle_sceMcSync(ctx);
  return static_cast<int32_t>(gm3::mem_read32(kStack + 4));
}

void card_call(gm3::Ctx* ctx, void (*fn)(gm3::Ctx*), uint32_t a0, uint32_t a1, uint32_t a2) {
  ctx->set_a0(a0);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  fn(ctx);
}

void BM_FileChunks(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  gm3::guest_memory_init();
  const fs::path dir = fs::temp_directory_path() / ("gm3_system_walks_bench_" + std::to_string(shape));
  fs::remove_all(dir);
  fs::create_directories(dir / "memcard");
  gm3::memcard_set_root_for_tests((dir / "memcard").string());
  gm3::memcard_reset_for_tests();
  const uint32_t bytes = shape == 0 ? kBigRead : shape == 3 ? kBigWrite : kReach;
  const std::string data = random_bytes(bytes);
  for (uint32_t i = 0; i < kReach; ++i) gm3::mem_write8(kWindow + i, 0x5A);
  std::memcpy(gm3::guest_fast_ptr(kRam), data.data(), bytes);
  gm3::Ctx ctx;
  ctx.clear();
  int32_t fd = -1;
  if (shape <= 1) {
    write_host_file(dir / "memcard" / "DATA.BIN", data);
    fd = card_open(&ctx, "/DATA.BIN", 0);
  } else if (shape <= 3) {
    fd = card_open(&ctx, "/DATA.BIN", gm3::kMcModeWrite | gm3::kMcModeCreate);
  } else {
    gm3::test::IsoBuilder iso;
    iso.set_root(18, 2048);
    iso.directory(18, 18, {gm3::test::IsoBuilder::record(kDiscLsn, bytes, false, "DATA.BIN;1")});
    iso.put_bytes(kDiscLsn, 0, data);
    iso.save((dir / "disc.iso").string());
    if (!gm3::disc_open((dir / "disc.iso").string())) return state.SkipWithError("cannot open the image");
    put_path("cdrom0:\\DATA.BIN;1");
    ctx.set_a0(kPathAddr);
    gm3::hle_sceOpen(&ctx);
    fd = ctx.s32(gm3::kV0);
  }
  if (fd < 0) return state.SkipWithError("cannot open the file");
  const uint32_t at = shape == 0 || shape == 3 ? kRam : kWindow;
  gm3::bench::measure_walk(state, bytes, kStack, [&](gm3::Ctx* c) {
    switch (shape) {
      case 0:
      case 1:
        card_call(c, gm3::hle_sceMcSeek, static_cast<uint32_t>(fd), 0, 0);
        card_call(c, gm3::hle_sceMcRead, static_cast<uint32_t>(fd), at, bytes);
        break;
      case 2:
      case 3:
        card_call(c, gm3::hle_sceMcSeek, static_cast<uint32_t>(fd), 0, 0);
        card_call(c, gm3::hle_sceMcWrite, static_cast<uint32_t>(fd), at, bytes);
        break;
      default:
        card_call(c, gm3::hle_sceLseek, static_cast<uint32_t>(fd), 0, 0);
        card_call(c, gm3::hle_sceRead, static_cast<uint32_t>(fd), at, bytes);
        break;
    }
    benchmark::DoNotOptimize(c->gpr[gm3::kV0].ud[0]);
  });
  if (shape == 4) gm3::disc_close();
  else card_call(&ctx, gm3::hle_sceMcClose, static_cast<uint32_t>(fd), 0, 0);
  gm3::memcard_reset_for_tests();
  gm3::memcard_set_root_for_tests("memcard");
  fs::remove_all(dir);
}
BENCHMARK(BM_FileChunks)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

// A card folder's listing (sceMcGetDir over "/*"), its host folder holding what the card's own
// format never would: shape 0, 2,000 subfolders of no entries (each listed, matched and its own
// listing opened and closed by the host, the dearest entry); shape 1, one subfolder of 20,000
// files (each counted for the subfolder's size). ns_a_step is the cost of an entry of the
// shape's kind.
void BM_CardListing(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  gm3::guest_memory_init();
  const fs::path dir = fs::temp_directory_path() / ("gm3_card_listing_bench_" + std::to_string(shape));
  fs::remove_all(dir);
  const fs::path card = dir / "memcard";
  fs::create_directories(card);
  constexpr uint32_t kFolders = 2000, kFiles = 20000;
  const std::string tail(24, 'N');
  if (shape == 0) {
    for (uint32_t i = 0; i < kFolders; ++i) fs::create_directories(card / (std::to_string(i) + tail));
  } else {
    fs::create_directories(card / "SUB");
    for (uint32_t i = 0; i < kFiles; ++i) write_host_file(card / "SUB" / (std::to_string(i) + tail), "x");
  }
  gm3::memcard_set_root_for_tests(card.string());
  gm3::memcard_reset_for_tests();
  put_path("/*");
  gm3::bench::measure_walk(state, shape == 0 ? kFolders : kFiles, kStack, [&](gm3::Ctx* c) {
    c->set_a0(0);
    c->set_a1(0);
    c->set_a2(kPathAddr);
    c->set_a3(0);
    c->set_r32(gm3::kT0, 0);  // no entry written: the listing's own work alone
    c->set_r32(gm3::kT1, kRam);
    gm3::hle_sceMcGetDir(c);
    c->set_a1(kStack);
    c->set_a2(kStack + 4);
    gm3::hle_sceMcSync(c);
    benchmark::DoNotOptimize(gm3::mem_read32(kStack + 4));
  });
  gm3::memcard_reset_for_tests();
  gm3::memcard_set_root_for_tests("memcard");
  fs::remove_all(dir);
}
BENCHMARK(BM_CardListing)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
