// The pack table: the entries of the disc's pack file loaded from the table file, with
// their start sectors made absolute, the name lookup and the costume redirections.
#include <algorithm>
#include <cstdio>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/fatal.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace fl_pack_entry;

constexpr uint32_t kWorkBytes = 64;
constexpr uint32_t kFileRecordBytes = 32;
constexpr uint32_t kNameWorkBytes = 32;

[[noreturn]] void stop(const char* why, GuestAddr name) {
  std::fprintf(stderr, "FATAL: pack table: %s (%s)\n", why, guest_read_string(name).c_str());
  fatal_abort();
}

}  // namespace

void FlInit(Ctx* ctx) {
  StackLocals frame(ctx, kWorkBytes + kFileRecordBytes);
  const GuestAddr path = frame.at(0);
  const GuestAddr record = frame.at(kWorkBytes);
  invoke(ctx, strcpy, {path, kDeviceName});
  invoke(ctx, strcat, {path, kPackTableName});
  const int32_t fd = invoke_s32(ctx, sceOpen, {path, 1});
  if (fd < 0) {
    invoke(ctx, printf, {kMsgNoPackTable, path});
    gNumFlPackFiles = 0;
    return;
  }
  invoke(ctx, sceRead, {static_cast<uint32_t>(fd), kBuf1Sect, kSectorBytes});
  const int32_t sectors = static_cast<int32_t>(mem_read32(kBuf1Sect + kPackHeaderSectors));
  if (sectors < 1) {
    // No entry sectors at all (the length would come out negative): no table.
    log_printf("pack table: %s gives %d sectors; no table loaded", guest_read_string(path).c_str(), sectors);
    invoke(ctx, printf, {kMsgNoPackTable, path});
    invoke(ctx, sceClose, {static_cast<uint32_t>(fd)});
    gNumFlPackFiles = 0;
    return;
  }
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(sectors - 1) * kSectorBytes);
  if (n > kFlPackTableMaxBytes || n < 0) {
    invoke(ctx, printf, {kMsgPackTableTooLong, static_cast<uint32_t>(n)});
    invoke(ctx, sceClose, {static_cast<uint32_t>(fd)});
    stop("the table file is too long", path);
  }
  const int32_t got = invoke_s32(ctx, sceRead, {static_cast<uint32_t>(fd), kFlPackInfo, static_cast<uint32_t>(n)});
  invoke(ctx, sceClose, {static_cast<uint32_t>(fd)});
  // The entries the read put in the table: no more than the bytes asked for, whatever count
  // the read reports.
  const int32_t loaded = got > 0 ? std::min(got, n) / static_cast<int32_t>(kBytes) : 0;
  int32_t count = static_cast<int32_t>(mem_read32(kBuf1Sect + kPackHeaderEntries));
  if (count > loaded || count < 0) {
    log_printf("pack table: %s names %d entries and holds %d; %d used", guest_read_string(path).c_str(), count, loaded,
               count < 0 ? 0 : loaded);
    count = count < 0 ? 0 : loaded;
  }
  gNumFlPackFiles = count;

  // The disc image does not change while the game runs: a pack file that is not found now
  // never will be (the game itself would look for it forever).
  if (invoke(ctx, sceCdSearchFile, {record, kPackFileName}) == 0) {
    invoke(ctx, printf, {kMsgNoPackFile, kPackFileName});
    stop("the pack file is not on the disc", kPackFileName);
  }
  const uint32_t base = mem_read32(record);
  // bound: a fixed table's size (the 1100 entries of the pack table: count is at most those read)
  for (int32_t i = 0; i < count; ++i) {
    const GuestAddr start = pack_entry(static_cast<uint32_t>(i)) + kStartSector;
    mem_write32(start, mem_read32(start) + base);
  }
}

void FlFindPacked(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const uint8_t first = mem_read8(name);
  int32_t count = gNumFlPackFiles;
  // FlInit leaves at most the table's room of entries; a count past it (overwritten since)
  // names records past the table, which hold no entry: the search stops at the table's end.
  if (count > static_cast<int32_t>(kFlPackEntries)) {
    static LogOnce said;
    log_once(said, "pack table: the entry count %d is past the table's %u entries; %u searched", count, kFlPackEntries,
             kFlPackEntries);
    count = static_cast<int32_t>(kFlPackEntries);
  }
  // bound: a fixed table's size (the 1100 entries of the pack table)
  for (int32_t i = 0; i < count; ++i) {
    const GuestAddr entry = pack_entry(static_cast<uint32_t>(i));
    if (mem_read8(entry + kName) != first) continue;
    if (invoke_s32(ctx, strcmp, {entry + kName + 1, name + 1}) == 0) {
      ctx->set_v0(static_cast<uint32_t>(i));
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

void Round2ChangeSectInfo(Ctx* ctx) {
  const GuestAddr target = ctx->a0(), source = ctx->a1();
  if (text_length_within<kNameWorkBytes>(target) >= kNameWorkBytes ||
      text_length_within<kNameWorkBytes>(source) >= kNameWorkBytes) {
    log_printf("pack table: a redirection name does not fit %u bytes; not applied", kNameWorkBytes);
    return;
  }
  StackLocals frame(ctx, 2 * kNameWorkBytes);
  const GuestAddr t = frame.at(0), s = frame.at(kNameWorkBytes);
  invoke(ctx, strcpy, {t, target});
  invoke(ctx, strupr, {t});
  invoke(ctx, strcpy, {s, source});
  invoke(ctx, strupr, {s});
  const int32_t a = invoke_s32(ctx, FlFindPacked, {t});
  if (a < 0) {
    invoke(ctx, fs_error, {kSectInfoSourceText, kSectInfoTargetLine, kSectInfoTitle, kSectInfoFormat, t});
    return;
  }
  const int32_t b = invoke_s32(ctx, FlFindPacked, {s});
  if (b < 0) {
    invoke(ctx, fs_error, {kSectInfoSourceText, kSectInfoSourceLine, kSectInfoTitle, kSectInfoFormat, s});
    return;
  }
  // An index past the table's room names no entry (a count or search that overran it): the
  // redirection is not applied, and nothing past the table is written.
  if (static_cast<uint32_t>(a) >= kFlPackEntries || static_cast<uint32_t>(b) >= kFlPackEntries) {
    static LogOnce said;
    log_once(said, "pack table: a redirection names entries %d and %d, past the table's %u; not applied", a, b,
             kFlPackEntries);
    return;
  }
  const GuestAddr ea = pack_entry(static_cast<uint32_t>(a)), eb = pack_entry(static_cast<uint32_t>(b));
  for (uint32_t field : {kSize, kStartSector, kSectorCount}) mem_write32(ea + field, mem_read32(eb + field));
}

void Round2ChangeChar(Ctx* ctx) {
  const uint32_t k = ctx->a0();
  if (invoke_s32(ctx, FlFindPacked, {kCostumeTargets}) == -1) return;
  auto apply_set = [&](GuestAddr sources, uint32_t stride) {
    for (uint32_t i = 0; i < kCostumeNames; ++i) {
      invoke(ctx, Round2ChangeSectInfo, {kCostumeTargets + 32 * i, sources + stride * i});
    }
  };
  if (k < kCostumeCases) {
    const uint32_t word = mem_read32(kCostumeCaseTable + 4 * k);
    switch (word) {
      case costume_case::kReload:
        call_game(ctx, FlInit);
        return;
      case costume_case::kReloadCommon:
        call_game(ctx, FlInit);
        break;
      case costume_case::kSet1:
        apply_set(kCostumeSet1, 32);
        break;
      case costume_case::kSet2:
        apply_set(kCostumeSet2, 16);
        break;
      case costume_case::kSet3:
        apply_set(kCostumeSet3, 16);
        break;
      case costume_case::kSet4:
        apply_set(kCostumeSet4, 16);
        break;
      default:
        call_guest_from_data(ctx, word, "Round2ChangeChar");
        return;
    }
  }
  for (uint32_t j = 0; j < kCommonPairs; ++j) {
    invoke(ctx, Round2ChangeSectInfo, {kCommonTargets + 32 * j, kCommonSources + 32 * j});
  }
}

}  // namespace gm3::game
