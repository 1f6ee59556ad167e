// Tests of the file server: fresh guest memory, the game-data texts and tables the loaders
// read, the RPC client bound to the file server, and doubles for what is not the disc (the
// sound driver's status, the frame wait, the cache write-back). printf is recorded as the
// text it would print.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/libc/libc.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/wrappers.h"
#include "tests/support/flproc_table.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::test {

// One entry of a pack table file.
struct PackEntry {
  std::string name;
  int32_t size = 0;
  int32_t start = 0;  // relative to the pack file's first sector
  int32_t sectors = 0;
};

// A pack table file: the header sector (entry count, sector count) and the entries in whole
// sectors. A count or sector number of kFromEntries is taken from the entries.
constexpr int32_t kFromEntries = INT32_MIN;
inline std::string pack_table_file(const std::vector<PackEntry>& entries, int32_t sectors = kFromEntries,
                                   int32_t count = kFromEntries) {
  const uint32_t entry_sectors = static_cast<uint32_t>((entries.size() * 32 + 2047) / 2048);
  std::string out(2048 * (1 + entry_sectors), '\0');
  auto put32 = [&](size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * k));
  };
  put32(0, count == kFromEntries ? static_cast<int32_t>(entries.size()) : count);
  put32(8, sectors == kFromEntries ? static_cast<int32_t>(1 + entry_sectors) : sectors);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = 2048 + 32 * i;
    out.replace(at, entries[i].name.size(), entries[i].name);
    put32(at + 20, entries[i].size);
    put32(at + 24, entries[i].start);
    put32(at + 28, entries[i].sectors);
  }
  return out;
}

// n bytes of a fixed pseudo-random run chosen by seed: file contents in which a misplaced or
// missing byte shows.
inline std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// The game-data texts and tables the file loaders read, and the RPC client bound to the file
// server, as the executable and the binding leave them.
inline void write_file_loader_game_data() {
  using namespace game;
  put_guest_string(kMsgSlotsFull, "no free request slot for %s\n");
  put_guest_string(kMsgReadUnknownHandle, "read: unknown handle %d\n");
  put_guest_string(kMsgCloseUnknownHandle, "close: unknown handle %d\n");
  put_guest_string(kMsgExecuteUnknownHandle, "execute: unknown handle %d\n");
  put_guest_string(kEmptyDirText, "");
  put_guest_string(kPathSuffixText, ";1");
  put_guest_string(kPathPrefixText, "\\");
  put_guest_string(kMsgCannotOpen, "cannot open %s\n");
  put_guest_string(kMsgSizeQueryFailed, "size query failed %d\n");
  put_guest_string(kPackTableName, "\\PACK.TBL;1");
  put_guest_string(kMsgNoPackTable, "no pack table %s\n");
  put_guest_string(kMsgPackTableTooLong, "pack table too long %d\n");
  put_guest_string(kPackFileName, "\\PACK.BIN;1");
  put_guest_string(kMsgNoPackFile, "no pack file %s\n");
  put_guest_string(kFsErrorLineFormat, "[%s] %s\n");
  put_guest_string(kSectInfoSourceText, "fileserv.c");
  put_guest_string(kSectInfoTitle, "Round2");
  put_guest_string(kSectInfoFormat, "no entry %s");
  put_guest_string(kDeviceName, "cdrom0:");
  put_flproc_state_table();
  namespace c = costume_case;
  const uint32_t cases[kCostumeCases] = {c::kReload, c::kReloadCommon, c::kSet1, c::kSet2, c::kSet3, c::kSet4};
  for (uint32_t k = 0; k < kCostumeCases; ++k) mem_write32(kCostumeCaseTable + 4 * k, cases[k]);
  // The file-server client as the binding leaves it.
  mem_write32(kSCDFileServer + 16, kFileServerId);
  mem_write32(kSCDFileServer + 36, 4096);
}

class FileLoadingTest : public GuestCallTest {
 protected:
  static constexpr uint32_t kGp = 0x0193F5F0;
  static constexpr uint32_t kStatusBlock = 0x01F80000;  // the sound driver's status block

  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_for_tests();
    wrappers_reset_for_tests();
    libc::heap_reset();
    ctx.set_gp(kGp);
    write_game_data();
    doubles.stub("printf", [this](Ctx* c, RecordedCall&) {
      libc::GuestArgs args(c, kA1);
      printed.push_back(libc::format_guest("printf", c->a0(), args));
    });
    doubles.stub("IOPComSync", 0);
    doubles.stub("VtGetEEIOPStatus", 0x20000000u | kStatusBlock);
    doubles.stub("sceGsSyncV", 0);
    doubles.stub("SyncDCache", 0);
  }
  void TearDown() override { disc_close(); }

  void write_game_data() { write_file_loader_game_data(); }

  // Calls fn with arguments; returns v0 as a signed value.
  int32_t call(GuestFn fn, std::initializer_list<uint32_t> args = {}) { return game::invoke_s32(&ctx, fn, args); }
  // Calls the file loader's per-frame step (through its wrapper) n times.
  void proc(int n = 1) {
    for (int k = 0; k < n; ++k) call_game(&ctx, game::FlProc);
  }
  uint32_t str(uint32_t addr, const std::string& s) {
    put_guest_string(addr, s);
    return addr;
  }
  int printed_count(const std::string& needle) const {
    int n = 0;
    for (const std::string& p : printed) n += p.find(needle) != std::string::npos;
    return n;
  }

  GameDoubles doubles;
  std::vector<std::string> printed;
};

}  // namespace gm3::test
