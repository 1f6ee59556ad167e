// The file a movie is played from: a host file through the file I/O calls, a disc path or a
// packed file as a CD stream; opened, read in whole sectors and closed.
#include <cstdint>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace str_file;

constexpr uint32_t kIopStreamBufferBytes = 0x28010;  // 80 sectors and 16 bytes to align them
constexpr uint32_t kStreamSectors = 80, kStreamBanks = 5;
constexpr uint32_t kSectorShift = 11;

// Game-data texts.
constexpr GuestAddr kDiscDeviceName = 0x01935598;
constexpr GuestAddr kDiscPathFormat = 0x019355B0;
constexpr GuestAddr kSuffixWithVersion = 0x019355A0;
constexpr GuestAddr kSuffixWithoutVersion = 0x019355A8;
constexpr GuestAddr kPrefixedPathFormat = 0x019355B8;
constexpr GuestAddr kMsgOpening = 0x019355C0;
constexpr GuestAddr kMsgStInit = 0x019355D0;
constexpr GuestAddr kMsgStStop = 0x01935580;
constexpr GuestAddr kMsgNotPacked = 0x019355F0;
constexpr GuestAddr kMsgSearchFailed = 0x01935620;
constexpr GuestAddr kMsgStStartRetry = 0x01935660;
constexpr GuestAddr kMsgStarted = 0x01935680;
constexpr GuestAddr kMsgOpenFailed = 0x019356A0;
constexpr GuestAddr kMsgSizeFailed = 0x019356C0;
constexpr GuestAddr kMsgRewindFailed = 0x019356E0;
constexpr GuestAddr kMsgReadFailed = 0x01935540;
constexpr GuestAddr kMsgStStopRetry = 0x01935560;

// The open's locals on the guest stack.
constexpr uint32_t kComposedBytes = 256;
constexpr uint32_t kPrefixBytes = 76;
constexpr uint32_t kOpenFrameBytes = 352;  // composed, prefix, the read mode's three bytes

// The length of a guest text, counted up to the composed path's bytes (a longer one gives
// kComposedBytes).
uint32_t guest_strlen(GuestAddr s) {
  uint32_t n = 0;
  // bound: a fixed table's size (the 256 bytes of the composed path)
  while (n < kComposedBytes && mem_read8(s + n) != 0) ++n;
  return n;
}

// The source cannot be used: the caller stops retrying and plays nothing.
void missing_source(Ctx* ctx, GuestAddr file) {
  mem_write32(file + kOpenFailed, 1);
  ctx->set_v0(1);
}

}  // namespace

// a0 = record: takes the IOP's CD stream buffer, once for the whole game.
void AA_strFileInit(Ctx* ctx) {
  const GuestAddr file = ctx->a0();
  if (!game_record_present(file, kBytes)) return;  // no such record: nothing taken for it
  call_game_args(ctx, sceSifAllocSysMemory, 0, kIopStreamBufferBytes, 0);
  mem_write32(file + kIopBuffer, ctx->v0());
}

// a0 = record, a1 = movie path. v0 = 1 open (or missing: the open-failure flag is set), 0 to
// try again next frame.
void AA_strFileOpen(Ctx* ctx) {
  const GuestAddr file = ctx->a0();
  const GuestAddr path = ctx->a1();
  if (!game_record_present(file, kBytes)) {
    // No record to open into: nothing is tried again.
    log_printf("movie: the stream record at %08X does not lie in the game's memory; the movie is skipped", file);
    return ctx->set_v0(1);
  }
  GuestFrame frame(ctx, kOpenFrameBytes);
  const GuestAddr composed = frame.sp();
  const GuestAddr prefix = composed + kComposedBytes;
  const GuestAddr read_mode = prefix + kPrefixBytes;
  auto done = [&](uint32_t result) {
    frame.close();
    ctx->set_v0(result);
  };
  auto refuse = [&](const char* why) {
    log_printf("movie: the stream path is too long (%s); the movie is skipped", why);
    mem_write32(file + kOpenFailed, 1);
    done(1);
  };

  mem_write32(file + kOpenFailed, 0);
  call_game_args(ctx, index, path, ':');
  const GuestAddr colon = ctx->v0();
  uint32_t mode;
  if (colon != 0) {
    const uint32_t length = colon - path;
    if (length >= kPrefixBytes) return refuse("device prefix");
    call_game_args(ctx, strncpy, prefix, path, length);
    mem_write8(prefix + length, 0);
    const GuestAddr name = colon + 1;
    call_game_args(ctx, strcmp, prefix, kDiscDeviceName);
    if (ctx->v0() == 0) {
      mode = kModeDiscPath;
      call_game_args(ctx, strlen, name);
      const uint32_t name_length = ctx->v0();
      // The name is rewritten where it stands: only a name in the game's memory is.
      if (name_length != 0 && !game_record_present(name, name_length)) {
        log_printf("movie: the stream path at %08X does not lie in the game's memory; the movie is skipped", path);
        mem_write32(file + kOpenFailed, 1);
        return done(1);
      }
      // A name too long for the composed path is refused before it is rewritten: the rewrite
      // would call toupper for each of its bytes (up to memory's worth) for a path never used.
      // The version mark is not a byte the rewrite changes.
      call_game_args(ctx, index, path, ';');
      const GuestAddr suffix = ctx->v0() != 0 ? kSuffixWithVersion : kSuffixWithoutVersion;
      if (guest_strlen(kDiscPathFormat) + name_length + guest_strlen(suffix) >= kComposedBytes)
        return refuse("disc path");
      // bound: a fixed table's size (the 256 bytes of the composed path, checked above)
      for (uint32_t k = 0; k < name_length; ++k) {
        uint8_t c = mem_read8(name + k);
        if (c == '/') c = '\\';
        call_game_args(ctx, toupper, c);
        mem_write8(name + k, static_cast<uint8_t>(ctx->v0()));
      }
      call_game_args(ctx, sprintf, composed, kDiscPathFormat, name, suffix);
    } else {
      mode = kModeFile;
      if (guest_strlen(kPrefixedPathFormat) + length + guest_strlen(name) >= kComposedBytes)
        return refuse("device path");
      call_game_args(ctx, sprintf, composed, kPrefixedPathFormat, prefix, name);
    }
  } else {
    mode = kModePacked;
    const uint32_t length = guest_strlen(path);
    if (length >= kComposedBytes) return refuse("name");
    // bound: a fixed table's size (the 256 bytes of the composed path, checked above)
    for (uint32_t k = 0; k <= length; ++k) mem_write8(composed + k, mem_read8(path + k));
  }
  mem_write32(file + kMode, mode);
  call_game_args(ctx, printf, kMsgOpening, composed);

  if (mode == kModeFile) {
    call_game_args(ctx, sceOpen, composed, 1);
    const int32_t fd = static_cast<int32_t>(ctx->v0());
    mem_write32(file + kDescriptor, static_cast<uint32_t>(fd));
    if (fd < 0) {
      call_game_args(ctx, printf, kMsgOpenFailed, composed);
      missing_source(ctx, file);
      return done(1);
    }
    call_game_args(ctx, sceLseek, fd, 0, 2);
    const int32_t size = static_cast<int32_t>(ctx->v0());
    mem_write32(file + kSize, static_cast<uint32_t>(size));
    if (size < 0) {
      call_game_args(ctx, printf, kMsgSizeFailed, composed);
      call_game_args(ctx, sceClose, fd);
      return done(0);
    }
    call_game_args(ctx, sceLseek, fd, 0, 0);
    if (static_cast<int32_t>(ctx->v0()) < 0) {
      call_game_args(ctx, printf, kMsgRewindFailed, composed);
      call_game_args(ctx, sceClose, fd);
      return done(0);
    }
    return done(1);
  }

  call_game_args(ctx, sceCdStInit, kStreamSectors, kStreamBanks, (mem_read32(file + kIopBuffer) + 15) & ~15u);
  const uint32_t initialised = ctx->v0();
  call_game_args(ctx, printf, kMsgStInit, initialised);
  if (initialised == 0) return done(0);
  call_game(ctx, sceCdStStop);
  call_game_args(ctx, printf, kMsgStStop, ctx->v0());

  if (mode == kModePacked) {
    call_game_args(ctx, FlFindPacked, path);
    const int32_t i = static_cast<int32_t>(ctx->v0());
    if (i < 0) {
      call_game_args(ctx, printf, kMsgNotPacked, path);
      missing_source(ctx, file);
      return done(1);
    }
    const GuestAddr e = pack_entry(static_cast<uint32_t>(i));
    mem_write32(file + kStartSector, mem_read32(e + fl_pack_entry::kStartSector));
    mem_write32(file + kCdSize, mem_read32(e + fl_pack_entry::kSize));
    mem_write32(file + kReserved, 0);
    mem_write32(file + kSize, mem_read32(e + fl_pack_entry::kSize));
  } else {
    call_game_args(ctx, sceCdSearchFile, file + kCdRecord, composed);
    const uint32_t found = ctx->v0();
    if (found == 0) {
      call_game(ctx, sceCdGetError);
      const uint32_t error = ctx->v0();
      call_game_args(ctx, printf, kMsgSearchFailed, composed, found, error);
      if (error != 0) return done(0);
      if (AA_CdDvd_trial_Ct < 0) {
        missing_source(ctx, file);
        return done(1);
      }
      AA_CdDvd_trial_Ct = AA_CdDvd_trial_Ct - 1;
      return done(0);
    }
    mem_write32(file + kSize, mem_read32(file + kCdSize));
  }

  for (uint32_t k = 0; k < 3; ++k) mem_write8(read_mode + k, 0);
  // A stream that never starts keeps the retries going: a share that cannot give the next leaves
  // the source unusable, and nothing is played. This runtime's disc starts every stream (its
  // start answers 1), so the loop makes one round and no retry; were it to, each retry waits for
  // a blank, which opens a fresh share: one retry a share, its line printed and the blank looked
  // at (22 guest accesses, measured), below every judge's floor (8,192 accesses a stretch).
  for (;;) {
    if (!work_take(kMovieRetryUnits, "AA_strFileOpen")) {
      missing_source(ctx, file);
      return done(1);
    }
    call_game_args(ctx, sceCdStStart, mem_read32(file + kStartSector), read_mode);
    if (ctx->v0() != 0) break;
    call_game_args(ctx, printf, kMsgStStartRetry);
    call_game_args(ctx, sceGsSyncV, 0);
  }
  call_game_args(ctx, printf, kMsgStarted);
  done(1);
}

// a0 = record, a1 = destination, a2 = bytes. v0 = bytes read; a CD stream reads whole sectors only.
void AA_strFileRead(Ctx* ctx) {
  const GuestAddr file = ctx->a0();
  const GuestAddr dst = ctx->a1();
  const uint32_t n = ctx->a2();
  if (mem_read32(file + kMode) == kModeFile) {
    call_game_args(ctx, sceRead, mem_read32(file + kDescriptor), dst, n);
    return;
  }
  GuestFrame frame(ctx, 16);
  const GuestAddr error = frame.sp();
  call_game_args(ctx, sceCdStRead, n >> kSectorShift, dst, 1, error);
  const int32_t sectors = static_cast<int32_t>(ctx->v0());
  if (sectors < 0) {
    call_game_args(ctx, printf, kMsgReadFailed, sectors);
    frame.close();
    ctx->set_v0(static_cast<uint32_t>(sectors));
    return;
  }
  frame.close();
  ctx->set_v0(static_cast<uint32_t>(sectors) << kSectorShift);
}

// a0 = record. v0 = 0 when nothing was opened, else 1.
void AA_strFileClose(Ctx* ctx) {
  const GuestAddr file = ctx->a0();
  if (mem_read32(file + kOpenFailed) == 1) {
    ctx->set_v0(0);
    return;
  }
  if (mem_read32(file + kMode) == kModeFile) {
    call_game_args(ctx, sceClose, mem_read32(file + kDescriptor));
    ctx->set_v0(1);
    return;
  }
  uint32_t stopped = 0;
  // A share that cannot give the next retry leaves the stream as the last stop left it. This
  // runtime's disc stops every stream (its stop answers 1), so the loop makes one round and no
  // retry; were it to, each retry waits for a blank, which opens a fresh share: one retry a
  // share, its line printed and the blank looked at (22 guest accesses, measured), below every
  // judge's floor (8,192 accesses a stretch).
  for (;;) {
    if (!work_take(kMovieRetryUnits, "AA_strFileClose")) break;
    call_game(ctx, sceCdStStop);
    stopped = ctx->v0();
    if (stopped != 0) break;
    call_game_args(ctx, printf, kMsgStStopRetry, stopped);
    call_game_args(ctx, sceGsSyncV, 0);
  }
  call_game_args(ctx, printf, kMsgStStop, stopped);
  ctx->set_v0(1);
}

}  // namespace gm3::game
