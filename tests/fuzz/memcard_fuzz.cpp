// libFuzzer target: memory-card names and operations. The input is a program of card
// commands (open, seek, read, write, close, mkdir, chdir, getdir, delete, rename, set info,
// writes given up) with names and numbers from the input, run against a card folder in the scratch folder.
// Whatever the names, every host file the card touches lies inside that folder, and no
// temporary file of a write outlives the files' close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

namespace fs = std::filesystem;
using namespace gm3;

constexpr uint32_t kPath = 0x00200000, kName = 0x00201000, kBuf = 0x00300000, kTable = 0x00280000,
                   kOut = 0x00270000;

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | static_cast<uint32_t>(byte()) << 24; }
  std::string text() {
    const size_t n = byte() % 48;
    std::string s;
    for (size_t k = 0; k < n && at < size; ++k) s.push_back(static_cast<char>(data[at++]));
    return s;
  }
};

void put_string(uint32_t at, const std::string& s) {
  for (size_t k = 0; k < s.size(); ++k) mem_write8(at + static_cast<uint32_t>(k), static_cast<uint8_t>(s[k]));
  mem_write8(at + static_cast<uint32_t>(s.size()), 0);
}

void call(Ctx& ctx, void (*fn)(Ctx*), uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t t0 = 0,
          uint32_t t1 = 0) {
  ctx.set_a0(a0);
  ctx.set_a1(a1);
  ctx.set_a2(a2);
  ctx.set_a3(a3);
  ctx.set_r32(kT0, t0);
  ctx.set_r32(kT1, t1);
  fn(&ctx);
  ctx.set_a1(kOut);
  ctx.set_a2(kOut + 4);
  hle_sceMcSync(&ctx);
}

// Every file under the scratch folder must be inside the card's folder (or be the target's own).
void check_nothing_outside(const fs::path& scratch, const fs::path& card) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(scratch, ec)) {
    const std::string p = e.path().string();
    if (p.compare(0, card.string().size(), card.string()) != 0) std::abort();
  }
}

// Once every file is closed no temporary file of a write is left on the card.
void check_no_temporary_file(const fs::path& card) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(card, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".gm3-new") == 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (guest_memory_init(), true);
  (void)ready;
  const fs::path scratch = fs::path(fuzz::scratch_folder()) / "mc";
  const fs::path card = scratch / "memcard";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(card, ec);
  memcard_set_root_for_tests(card.string());
  memcard_reset_for_tests();
  Ctx ctx;
  ctx.clear();
  Reader in{data, size};
  int32_t last_fd = 0;
  for (int step = 0; step < 48 && in.at < in.size; ++step) {
    switch (in.byte() % 13) {
      case 0:
        put_string(kPath, in.text());
        call(ctx, hle_sceMcOpen, 0, 0, kPath, in.word() & 0x3FF);
        last_fd = static_cast<int32_t>(mem_read32(kOut + 4));
        break;
      case 1: call(ctx, hle_sceMcSeek, static_cast<uint32_t>(last_fd), in.word(), in.byte() % 4, 0); break;
      case 2: call(ctx, hle_sceMcRead, static_cast<uint32_t>(last_fd), kBuf, in.word() & 0xFFFF, 0); break;
      case 3: call(ctx, hle_sceMcWrite, static_cast<uint32_t>(last_fd), kBuf, in.word() & 0x3FFFF, 0); break;
      case 4: call(ctx, hle_sceMcClose, static_cast<uint32_t>(last_fd), 0, 0, 0); break;
      case 5: put_string(kPath, in.text()); call(ctx, hle_sceMcMkdir, 0, 0, kPath, 0); break;
      case 6: put_string(kPath, in.text()); call(ctx, hle_sceMcChdir, 0, 0, kPath, kName); break;
      case 7:
        put_string(kPath, in.text());
        call(ctx, hle_sceMcGetDir, 0, 0, kPath, in.byte() & 1, in.byte() % 20, kTable);
        break;
      case 8: put_string(kPath, in.text()); call(ctx, hle_sceMcDelete, 0, 0, kPath, 0); break;
      case 9:
        put_string(kPath, in.text());
        put_string(kName, in.text());
        call(ctx, hle_sceMcRename, 0, 0, kPath, kName);
        break;
      case 10:
        put_string(kPath, in.text());
        put_string(kTable + 32, in.text());
        call(ctx, hle_sceMcSetFileInfo, 0, 0, kPath, kTable, in.byte());
        break;
      case 11: memcard_drop_writes(static_cast<uint32_t>(last_fd)); break;
      default: call(ctx, hle_sceMcFlush, static_cast<uint32_t>(last_fd), 0, 0, 0); break;
    }
  }
  memcard_close_all();
  check_nothing_outside(scratch, card);
  check_no_temporary_file(card);
  return 0;
}
