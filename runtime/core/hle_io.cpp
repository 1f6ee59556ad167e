// The CD, CD-stream, file-I/O, pad, console-output and VSync replacements. Every read has
// finished, with its data in guest memory, when the call returns.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/pad_state.h"
#include "runtime/core/work_share.h"

namespace gm3 {
namespace {

constexpr uint32_t kDefaultStreamSectors = 64;
constexpr uint32_t kFileReadChunk = 64 * 1024;
constexpr uint32_t kTtyWriteMax = 0x10000;
constexpr uint32_t kPadTraceEvery = 600;

struct IoState {
  uint32_t stream_sectors = kDefaultStreamSectors;
  uint32_t stream_pos = 0;
  uint32_t pad_reads = 0;
};

IoState& io() {
  static IoState state;
  return state;
}

// A buffer that only grows, so that repeated reads allocate once.
std::vector<uint8_t>& scratch(size_t bytes) {
  static std::vector<uint8_t> buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer;
}

// Reads count sectors into guest memory at addr (zeros or partial data when the read
// fails); true when every sector came from the disc.
bool cd_read_to_guest(uint32_t lsn, uint32_t count, uint32_t addr) {
  const bool capped = count > kCdMaxSectorsPerRead;
  if (capped) count = kCdMaxSectorsPerRead;
  const size_t bytes = static_cast<size_t>(count) * kDiscSectorBytes;
  // The bytes take their cost from the frame's work share first, as a file's chunk does: at the
  // file rate where the whole span is plain memory (a read that fails fills it all the same), a
  // slow byte's each where it leaves plain memory, its bytes then going one at a time through
  // the slow paths. A read the share cannot give moves nothing and fails.
  if (!work_take(file_bytes_units(addr, static_cast<uint32_t>(bytes)), "sceCdRead")) return false;
  // Straight into guest memory when the whole span is plain memory, else through a buffer.
  if (uint8_t* direct = guest_fast_span(addr, bytes)) return disc_read_sectors(lsn, count, direct) && !capped;
  std::vector<uint8_t>& buf = scratch(bytes);
  const bool ok = disc_read_sectors(lsn, count, buf.data());
  guest_write_bytes(addr, buf.data(), bytes);
  return ok && !capped;
}

void write_stdout(uint32_t addr, uint32_t n) {
  if (n == 0) return;  // nothing to show (and the scratch buffer may hold no storage yet)
  // Straight from guest memory when the whole span is plain memory.
  if (const uint8_t* direct = guest_fast_span(addr, n)) return console_write(reinterpret_cast<const char*>(direct), n);
  std::vector<uint8_t>& buf = scratch(n);
  guest_read_bytes(addr, buf.data(), n);
  console_write(reinterpret_cast<const char*>(buf.data()), n);
}

uint8_t pressure(uint16_t buttons, uint16_t bit) { return (buttons & bit) ? 0x00 : 0xFF; }

}  // namespace

void hle_sceCdSearchFile(Ctx* ctx) {
  const uint32_t record = ctx->a0();
  const std::string path = guest_read_string(ctx->a1());
  uint32_t lsn = 0, size = 0;
  if (!disc_find_file(path, &lsn, &size)) {
    log_printf("sceCdSearchFile: %s not found", path.c_str());
    ctx->set_v0(0);
    return;
  }
  mem_write32(record, lsn);
  mem_write32(record + 4, size);
  if (hle_trace()) log_printf("sceCdSearchFile(%s) -> lsn %u size %u", path.c_str(), lsn, size);
  ctx->set_v0(1);
}

void hle_sceCdRead(Ctx* ctx) {
  const uint32_t lsn = ctx->a0(), count = ctx->a1(), buf = ctx->a2();
  if (hle_trace()) log_printf("sceCdRead(lsn=%u, sectors=%u, buf=%08X)", lsn, count, buf);
  ctx->set_v0(cd_read_to_guest(lsn, count, buf) ? 1 : 0);
}

void hle_sceCdStInit(Ctx* ctx) {
  io().stream_sectors = ctx->a0() == 0 ? kDefaultStreamSectors : ctx->a0();
  ctx->set_v0(1);
}

void hle_sceCdStStart(Ctx* ctx) {
  io().stream_pos = ctx->a0();
  if (hle_trace()) log_printf("sceCdStStart(%u)", ctx->a0());
  ctx->set_v0(1);
}

void hle_sceCdStSeek(Ctx* ctx) {
  io().stream_pos = ctx->a0();
  ctx->set_v0(1);
}

void hle_sceCdStStat(Ctx* ctx) { ctx->set_v0(io().stream_sectors); }

void hle_sceCdStRead(Ctx* ctx) {
  const uint32_t count = ctx->a0(), buf = ctx->a1(), error_word = ctx->a3();
  IoState& s = io();
  const bool ok = cd_read_to_guest(s.stream_pos, count, buf);
  s.stream_pos += count;
  if (error_word != 0) mem_write32(error_word, 0);
  ctx->set_v0(ok ? count : 0);
}

void hle_sceOpen(Ctx* ctx) {
  const std::string path = guest_read_string(ctx->a0());
  const int slot = disc_open_file(path);
  if (slot < 0) {
    log_printf("sceOpen(%s) failed", path.c_str());
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (hle_trace()) log_printf("sceOpen(%s) = %ld", path.c_str(), static_cast<long>(slot));
  ctx->set_v0(static_cast<uint32_t>(slot));
}

void hle_sceClose(Ctx* ctx) {
  disc_close_file(ctx->s32(kA0));
  ctx->set_v0(0);
}

void hle_sceLseek(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(disc_file_seek(ctx->s32(kA0), ctx->s32(kA1), ctx->s32(kA2))));
}

uint64_t file_bytes_units(uint32_t addr, uint32_t bytes) {
  if (guest_fast_span(addr, bytes) != nullptr) return (uint64_t{bytes} + kFileBytesAUnit - 1) / kFileBytesAUnit;
  return uint64_t{bytes} * kFileSlowByteUnits;
}

void hle_sceRead(Ctx* ctx) {
  const int slot = ctx->s32(kA0);
  const uint32_t buf = ctx->a1(), length = ctx->a2();
  // Straight into guest memory when the whole span is plain memory (the read never gives
  // more than the rest of the file).
  if (uint8_t* direct = guest_fast_span(buf, length)) {
    const int64_t got = disc_file_read(slot, direct, length);
    ctx->set_v0(got < 0 ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(got));
    return;
  }
  // Else in chunks, whatever the length: a span that is not plain memory all through is written
  // through the slow paths, a byte at a time, so each chunk takes its cost from the frame's work
  // share before it is read. Once the share cannot give a chunk the read ends there, what it read
  // kept: the count is what was read (the guest sees a short read, as at a file's end), and the
  // file's position is just past it.
  std::vector<uint8_t>& chunk = scratch(kFileReadChunk);
  uint32_t total = 0;
  while (total < length) {
    const uint32_t want = std::min(kFileReadChunk, length - total);
    if (!work_take(file_bytes_units(buf + total, want), "sceRead")) break;
    const int64_t got = disc_file_read(slot, chunk.data(), want);
    if (got < 0) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    guest_write_bytes(buf + total, chunk.data(), static_cast<size_t>(got));
    total += static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < want) break;
  }
  ctx->set_v0(total);
}

namespace {
// How many of the n bytes from addr lie in main RAM or the scratchpad, without passing its end.
uint32_t memory_bytes_from(uint32_t addr, uint32_t n) {
  const uint32_t offset = addr & 0x0FFFFFFFu;
  if (((kRamSegmentMask >> (addr >> 28)) & 1u) && offset < kGuestRamBytes) return std::min(n, kGuestRamBytes - offset);
  const uint32_t spr = addr - kScratchpadBase;
  return spr < kScratchpadBytes ? std::min(n, kScratchpadBytes - spr) : 0;
}
}  // namespace


void hle_sceWrite(Ctx* ctx) {
  const int fd = ctx->s32(kA0);
  const uint32_t length = ctx->a2();
  if (fd != 1 && fd != 2) return ctx->set_v0(length);
  // The console's output is what the buffer holds: a buffer that runs out of memory ends there.
  // Its length is the caller's (up to the whole of memory): the bytes take their cost from the
  // frame's work share before they are written, and a write the share cannot give writes nothing.
  const uint32_t n = memory_bytes_from(ctx->a1(), length);
  if (!work_take(n, kConsoleByteUnits, "sceWrite")) return ctx->set_v0(0);
  count_host_bytes(n);  // the bytes go out through host memory, straight from guest memory or copied
  write_stdout(ctx->a1(), n);
  ctx->set_v0(n);
}

void hle_sceGetstat(Ctx* ctx) {
  const std::string path = guest_read_string(ctx->a0());
  const uint32_t record = ctx->a1();
  uint32_t size = 0;
  if (!disc_find_file(path, nullptr, &size)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  for (uint32_t k = 0; k < 64; ++k) mem_write8(record + k, 0);
  mem_write32(record + 4, size);
  ctx->set_v0(0);
}

void hle_scePadGetState(Ctx* ctx) { ctx->set_v0(6); }

void hle_scePadInfoMode(Ctx* ctx) {
  const int32_t term = ctx->s32(kA2);
  ctx->set_v0(term == 1 ? 7 : term == 2 ? 0 : 1);
}

void hle_scePadGetFrameCount(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(vsync_frame())); }

void hle_scePadRead(Ctx* ctx) {
  const uint32_t port = ctx->a0(), buf = ctx->a2();
  const PadState& pad = pad_state();
  const uint16_t b = port == 0 ? pad.buttons : kPadReleased;
  uint8_t out[32] = {};
  out[0] = 0x00;
  out[1] = 0x79;
  out[2] = static_cast<uint8_t>(b);
  out[3] = static_cast<uint8_t>(b >> 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(pad.analog >> (8 * k));
  static constexpr uint16_t kPressureOrder[12] = {kPadRight, kPadLeft,   kPadUp,    kPadDown, kPadTriangle, kPadCircle,
                                                  kPadCross, kPadSquare, kPadL1,    kPadR1,   kPadL2,       kPadR2};
  for (int k = 0; k < 12; ++k) out[8 + k] = pressure(b, kPressureOrder[k]);
  guest_write_bytes(buf, out, sizeof out);
  const uint32_t n = ++io().pad_reads;
  if (hle_trace() && (n - 1) % kPadTraceEvery == 0) log_printf("scePadRead #%u port=%u buttons=%04X", n, port, pad.buttons);
  ctx->set_v0(32);
}

void console_write(const char* text, size_t n) {
  if (n == 0) return;
  std::fwrite(text, 1, n, stdout);
  std::fflush(stdout);
}

void hle_scePrintf(Ctx* ctx) {
  const std::string text = guest_read_string(ctx->a0());
  console_write(text.data(), text.size());
  ctx->set_v0(0);
}

void hle_sceTtyWrite(Ctx* ctx) {
  // At most 64 KiB, and, as for sceWrite, a buffer that runs out of memory ends there.
  const uint32_t n = memory_bytes_from(ctx->a0(), std::min(ctx->a1(), kTtyWriteMax));
  write_stdout(ctx->a0(), n);
  ctx->set_v0(n);
}

void hle_VSync(Ctx* ctx) {
  wait_vsync();
  ctx->set_v0(0);
}

void hle_reset_io_for_tests() { io() = IoState{}; }

}  // namespace gm3
