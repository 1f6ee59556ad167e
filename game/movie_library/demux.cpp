// The program-stream demultiplexer: walks the unread part of a PSS movie stream held in a ring,
// parses pack headers, system headers and PES packet headers, hands each whole packet to the
// stream callback registered for its stream, and tells the caller how many bytes it may release.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kSystemHeaderStartCode = 0x000001BB;
constexpr uint32_t kEndCode = 0x000001B9;
constexpr uint32_t kStartCodePrefix = 0x000001;
constexpr uint8_t kPrivateStream1 = 0xBD, kPrivateStream2 = 0xBF;
// The most bytes one call walks: its bit limit must fit 32 bits.
constexpr int32_t kMaxDemuxBytes = (1 << 28) - 1;
// A system header's 16-bit length holds at most this many 3-byte stream entries.
constexpr uint32_t kMaxSystemHeaderEntries = (0xFFFF - 6) / 3;
// A system header's stream entries take their cost from the frame's work share an entry at a
// time: the look at the entry's first bit and the reader's pass over its 24 bits, 14 ns an entry
// measured (bench/movie_walks_bench.cpp BM_SystemHeaderEntries: 21,844 entries of a header of
// set bits, 0.30 ms).
constexpr uint64_t kSystemHeaderEntryUnits = 16;
// The demultiplexer's walk over the bytes it is given takes from the frame's work share a packet
// or pack header at a time: the header parsed, its stream looked up in the callback table (64
// entries that do not match the dearest), 510 to 538 ns a packet measured on a loaded machine
// (bench/movie_walks_bench.cpp BM_DemuxPackets: 55,188 packets with their PTS and DTS, 28.2 to
// 29.7 ms); a callback's own work is the application's.
constexpr uint64_t kDemuxStepUnits = 600;

// The demultiplexer's frame: the reader, the two packet records and the callback record.
constexpr uint32_t kFrameReader = 0, kFramePack = 48, kFramePes = 64, kFrameRecord = 112, kFrameBytes = 144;

int32_t get(Ctx* ctx, GuestAddr r, int32_t n) {
  call_game_args(ctx, _sysbitGet, r, n);
  return ctx->v0_s32();
}
void skip(Ctx* ctx, GuestAddr r, int32_t n) { call_game_args(ctx, _sysbitGet, r, n); }
void jump(Ctx* ctx, GuestAddr r, int32_t bytes) { call_game_args(ctx, _sysbitJump, r, bytes); }
uint64_t consumed(GuestAddr r) { return mem_read64(r + sys_bit_reader::kConsumed); }

// Reads a 33-bit time stamp: 4 bits, then groups of 3, 15 and 15 bits each with its marker.
int64_t time_stamp(Ctx* ctx, GuestAddr r) {
  skip(ctx, r, 4);
  const int64_t high = get(ctx, r, 3);
  skip(ctx, r, 1);
  const int64_t middle = get(ctx, r, 15);
  skip(ctx, r, 1);
  const int64_t low = get(ctx, r, 15);
  skip(ctx, r, 1);
  return (high << 30) + (middle << 15) + low;
}

bool has_no_pes_header(uint32_t stream_id) {
  switch (stream_id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF: return true;
    default: return false;
  }
}

GuestAddr ring_address(Ctx* ctx, GuestAddr r, uint32_t bit_pos) {
  call_game_args(ctx, _sysbitPtr, r, bit_pos);
  return ctx->v0();
}

}  // namespace

// a0 = reader at a pack start code, a1 = PackHeaderInfo. v0 = 1 (0 for an absent record).
void _pack_header(Ctx* ctx) {
  const GuestAddr r = ctx->a0(), out = ctx->a1();
  using namespace pack_header_info;
  // An absent reader or record: no pack header read (v0 = 0), nothing written.
  if (!game_record_present(r, sys_bit_reader::kBytes) || !game_record_present(out, kBytes)) {
    ctx->set_v0(0);
    return;
  }
  skip(ctx, r, 34);
  const uint32_t high = static_cast<uint32_t>(get(ctx, r, 3));
  skip(ctx, r, 1);
  const uint32_t middle = static_cast<uint32_t>(get(ctx, r, 15));
  skip(ctx, r, 1);
  const uint32_t low = static_cast<uint32_t>(get(ctx, r, 15));
  skip(ctx, r, 1);
  mem_write32(out + kScrExtension, static_cast<uint32_t>(get(ctx, r, 9)));
  skip(ctx, r, 30);
  const int32_t stuffing = get(ctx, r, 3) & 7;  // a 3-bit field
  mem_write32(out + kScrBaseHigh, high >> 2);
  mem_write32(out + kScrBaseLow, (high << 30) | (middle << 15) | low);
  // bound: a byte count (the pack header's 3-bit stuffing length)
  for (int32_t i = 0; i < stuffing; ++i) skip(ctx, r, 8);
  const bool system_header = static_cast<uint32_t>(sysbit_peek(r, 32)) == kSystemHeaderStartCode;
  mem_write32(out + kHasSystemHeader, system_header ? 1 : 0);
  if (system_header) call_game_args(ctx, _system_header, r, out);
  ctx->set_v0(1);
}

// a0 = reader at a system header start code. v0 = 1.
void _system_header(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  skip(ctx, r, 56);
  skip(ctx, r, 40);
  // Bounded by what the header's length can hold: a ring of set bits would never end.
  uint32_t entries = 0;
  while (sysbit_peek(r, 1) & 1) {
    if (entries++ == kMaxSystemHeaderEntries) {
      mpeg_log_once(MpegGuard::kSystemHeaderEntries, "a system header lists more streams than its length holds");
      break;
    }
    if (!work_take(kSystemHeaderEntryUnits, "_system_header")) break;  // the rest of the header is left unread
    skip(ctx, r, 24);
  }
  ctx->set_v0(1);
}

// a0 = state, a1 = reader at a packet start code, a2 = PesPacketInfo.
// v0 = 1 when the packet was parsed and skipped, 0 after the pack-header-field error.
void _PES_packet(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), r = ctx->a1(), out = ctx->a2();
  using namespace pes_packet_info;
  // An absent reader or record: nothing can be parsed (v0 = 0, as after a header that cannot be
  // read) and nothing is written.
  if (!game_record_present(r, sys_bit_reader::kBytes) || !game_record_present(out, kBytes)) {
    ctx->set_v0(0);
    return;
  }
  mem_write32(out + kHeaderBitPos, static_cast<uint32_t>(consumed(r)));
  skip(ctx, r, 24);
  const uint32_t stream_id = static_cast<uint32_t>(get(ctx, r, 8));
  uint64_t id = static_cast<uint64_t>(stream_id) << 32;
  const int32_t packet_length = get(ctx, r, 16);
  mem_write32(out + kPacketLength, static_cast<uint32_t>(packet_length));
  mem_write64(out + kPts, ~0ull);
  mem_write64(out + kDts, ~0ull);

  if (has_no_pes_header(stream_id)) {
    int32_t n = packet_length;
    if (stream_id == kPrivateStream2) {
      id |= static_cast<uint32_t>(get(ctx, r, 32));
      n -= 4;
    }
    // No payload fields of its own: a callback gets what follows as the packet's data.
    mem_write32(out + kPayloadBitPos, static_cast<uint32_t>(consumed(r)));
    mem_write32(out + kPayloadLength, static_cast<uint32_t>(n));
    mem_write64(out + kStreamId, id);
    if (n != 0) jump(ctx, r, n);
    ctx->set_v0(1);
    return;
  }

  skip(ctx, r, 2);
  mem_write32(out + kScrambling, static_cast<uint32_t>(get(ctx, r, 2)));
  skip(ctx, r, 4);
  const int32_t pts_dts = get(ctx, r, 2);
  const int32_t escr = get(ctx, r, 1);
  const uint32_t f = static_cast<uint32_t>(get(ctx, r, 4));
  const int32_t extension = get(ctx, r, 1);
  const int32_t header_length = get(ctx, r, 8);
  const uint32_t start = static_cast<uint32_t>(consumed(r));
  if (pts_dts & 2) mem_write64(out + kPts, static_cast<uint64_t>(time_stamp(ctx, r)));
  if (pts_dts == 3) mem_write64(out + kDts, static_cast<uint64_t>(time_stamp(ctx, r)));
  if (escr) skip(ctx, r, 48);
  if (f != 0) skip(ctx, r, mem_read8(kPesSkipTable + f));
  if (extension) {
    const int32_t private_data = get(ctx, r, 1);
    const int32_t pack_header_field = get(ctx, r, 1);
    const int32_t sequence_counter = get(ctx, r, 1);
    const int32_t pstd_buffer = get(ctx, r, 1);
    skip(ctx, r, 3);
    const int32_t extension2 = get(ctx, r, 1);
    if (private_data) {
      skip(ctx, r, 48);
      skip(ctx, r, 48);
      skip(ctx, r, 32);
    }
    if (pack_header_field) {
      mpeg_error(ctx, st, kMsgPackHeaderField);
      ctx->set_v0(0);
      return;
    }
    if (sequence_counter) skip(ctx, r, 16);
    if (pstd_buffer) skip(ctx, r, 16);
    if (extension2) {
      skip(ctx, r, 1);
      const int32_t field_length = get(ctx, r, 7) & 0x7F;  // a 7-bit field
      // bound: a byte count (the extension's 7-bit field length)
      for (int32_t i = 0; i < field_length; ++i) skip(ctx, r, 8);
    }
  }
  const int32_t parsed = static_cast<int32_t>((static_cast<uint32_t>(consumed(r)) - start) / 8);
  if (header_length - parsed != 0) jump(ctx, r, header_length - parsed);
  const int32_t payload_length = packet_length - header_length - 3;
  mem_write32(out + kPayloadLength, static_cast<uint32_t>(payload_length));
  mem_write32(out + kPayloadBitPos, static_cast<uint32_t>(consumed(r)));
  int32_t remaining = payload_length;
  if (stream_id == kPrivateStream1) {
    id |= static_cast<uint32_t>(get(ctx, r, 32));
    remaining = packet_length - header_length - 7;
  }
  mem_write64(out + kStreamId, id);
  if (remaining != 0) jump(ctx, r, remaining);
  ctx->set_v0(1);
}

// a0 = mp, a1 = stream (first unread byte), a2 = bytes, a3 = ring top, t0 = ring size.
// v0 = the bytes from stream on that the caller may release.
void sceMpegDemuxPssRing(Ctx* ctx) {
  const GuestAddr mp = ctx->a0(), stream = ctx->a1(), top = ctx->a3();
  int32_t size = ctx->s32(kA2);
  const uint32_t ring_size = ctx->t0();
  if (size <= 0) {
    ctx->set_v0(0);
    return;
  }
  // More than the ring would read wrapped bytes as new packets; 2^28 bytes and more would
  // overflow the 32-bit bit limit.
  const int64_t allowed = std::min<int64_t>(ring_size, kMaxDemuxBytes);
  if (size > allowed) {
    mpeg_log_once(MpegGuard::kDemuxSize, "demultiplexing is limited to the ring and to 2^28 bytes a call");
    size = static_cast<int32_t>(allowed);
    if (size <= 0) {
      ctx->set_v0(0);
      return;
    }
  }
  const GuestAddr st = mpeg_state_of(mp);
  GuestFrame frame(ctx, kFrameBytes);
  const GuestAddr r = frame.sp() + kFrameReader, pack = frame.sp() + kFramePack;
  const GuestAddr pes = frame.sp() + kFramePes, record = frame.sp() + kFrameRecord;
  call_game_args(ctx, _sysbitInit, r, stream, top, ring_size);
  const uint64_t limit = static_cast<uint32_t>(size) * 8u;
  int32_t result = 0;
  int32_t go = 1;

  using namespace stream_callback_entry;
  const GuestAddr table = mem_read32(st + mpeg_state::kStreamCallbackTable);
  auto entry_count = [&] { return std::min(mem_read32(st + mpeg_state::kStreamCallbackCount), kEntries); };
  uint32_t catch_func = 0, catch_data = 0;
  for (uint32_t i = 0, n = entry_count(); i < n; ++i) {
    const GuestAddr e = table + i * kBytes;
    if (mem_read64(e + kId) != kCatchAllStreamId) continue;
    catch_func = mem_read32(e + kFunc);
    catch_data = mem_read32(e + kData);
    if (catch_func != 0) break;
  }

  auto deliver = [&](uint32_t func, uint32_t data) {
    using namespace pes_packet_info;
    mem_write32(record + stream_record::kType, mpeg_callback::kStream);
    mem_write32(record + stream_record::kHeader, ring_address(ctx, r, mem_read32(pes + kHeaderBitPos)));
    mem_write32(record + stream_record::kData, ring_address(ctx, r, mem_read32(pes + kPayloadBitPos)));
    mem_write32(record + stream_record::kLen, mem_read32(pes + kPayloadLength));
    mem_write64(record + stream_record::kPts, mem_read64(pes + kPts));
    mem_write64(record + stream_record::kDts, mem_read64(pes + kDts));
    // A callback word that names no code takes the packet as delivered: the stream goes on
    // without it, where a 0 would hold the demux at this packet for good.
    go = mpeg_call_indirect(ctx, func, mp, record, data, "sceMpegDemuxPssRing", 1);
  };

  auto next32 = [&] { return static_cast<uint32_t>(sysbit_peek(r, 32)); };
  // A pack without packets (another pack header or the end code follows it whole) is used up
  // too: a stretch of pack headers is released as it is read, not read again at every call.
  auto pack_header = [&] {
    call_game_args(ctx, _pack_header, r, pack);
    if (go == 0 || consumed(r) + 32 > limit) return;
    const uint32_t next = next32();
    if (next == kPackStartCode || next == kEndCode) result = static_cast<int32_t>(consumed(r) / 8);
  };
  if (next32() == kPackStartCode) pack_header();
  for (;;) {
    // A packet or pack header read a step: what the share cannot give is left for the next call.
    if (!work_take(kDemuxStepUnits, "sceMpegDemuxPssRing")) break;
    const uint32_t code = next32();
    const bool packet = (code >> 8) == kStartCodePrefix && code != kPackStartCode && code != kEndCode;
    if (packet && consumed(r) < limit && go != 0) {
      call_game_args(ctx, _PES_packet, st, r, pes);
      // The reader stands inside a header it could not parse: nothing more can be read.
      if (ctx->v0() == 0) break;
      if (consumed(r) > limit) continue;  // runs past the data: neither delivered nor counted
      const uint64_t id = mem_read64(pes + pes_packet_info::kStreamId);
      if (static_cast<int32_t>(mem_read32(pes + pes_packet_info::kPayloadLength)) < 0) {
        mpeg_log_once(MpegGuard::kNegativePayload, "a PES header longer than its packet: the packet is skipped");
      } else {
        uint32_t target = kEntries;
        for (uint32_t i = 0, n = entry_count(); i < n; ++i) {
          const GuestAddr e = table + i * kBytes;
          if ((mem_read64(e + kMask) & id) == mem_read64(e + kId)) {
            target = i;
            break;
          }
        }
        if (target != kEntries) deliver(mem_read32(table + target * kBytes + kFunc), mem_read32(table + target * kBytes + kData));
        else if (catch_func != 0) deliver(catch_func, catch_data);
      }
      if (go != 0) result = static_cast<int32_t>(consumed(r) / 8);
      continue;
    }
    if (consumed(r) > limit || next32() != kPackStartCode) break;
    pack_header();
  }
  frame.close();
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = mp, a1 = stream, a2 = bytes: the same over a linear buffer.
void sceMpegDemuxPss(Ctx* ctx) {
  ctx->set_r32(kA3, 0);
  ctx->set_r32(kT0, 0xFFFFFFFFu);
  call_game(ctx, sceMpegDemuxPssRing);
}

}  // namespace gm3::game
