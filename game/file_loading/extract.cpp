// Extract: unpacks one chunk of a compressed file into the output, holding over an item that
// the chunk's end cuts and completing it at the start of the next chunk.
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

GuestAddr g_output_limit = 0;
bool g_overflowed = false;
LogOnce g_long_chunk_said;
LogOnce g_outside_said;
LogOnce g_held_said;

// A chunk is at most the extraction buffer the file's sectors are read into.
constexpr uint32_t kChunkBytesMax = kExtBufSectors * kSectorBytes;
// The header bytes the codes read: codes 0-3 the 16 bytes before the header sector, the
// extended dictionary words up to its +2032.
constexpr uint32_t kHeaderReadBefore = 16;
constexpr uint32_t kHeaderReadBytes = kHeaderReadBefore + 1008 + 4 * 256;
// What the frame's share of work gives an item unpacked and each byte, half or word of a run
// (BM_ExtractItems over a full chunk, caches emptied first, ns rounded up: the dearest item, a
// delta, 13.5 ns; the dearest run element, a half, 2.3 ns).
constexpr uint64_t kItemUnits = 14, kRunUnits = 3;

class Output {
 public:
  explicit Output(GuestAddr at) : at_(at) {}
  GuestAddr at() const { return at_; }
  void put8(uint8_t v) {
    if (room(1)) mem_write8(at_, v);
    at_ += 1;
  }
  void put16(uint16_t v) {
    if (room(2)) mem_write16(at_, v);
    at_ += 2;
  }
  void put32(uint32_t v) {
    if (room(4)) mem_write32(at_, v);
    at_ += 4;
  }

 private:
  bool room(uint32_t n) {
    // Without a block's end, the output still ends with the game's memory.
    if (g_output_limit == 0 ? game_record_present(at_, n) : (at_ < g_output_limit && g_output_limit - at_ >= n)) return true;
    if (!g_overflowed) log_printf("Extract: the unpacked file runs past its block's end at 0x%08X; the rest is dropped", g_output_limit);
    g_overflowed = true;
    return false;
  }
  GuestAddr at_;
};

// The unaligned little-endian reads of the stream.
uint32_t read_word(GuestAddr a) {
  return mem_read8(a) | (mem_read8(a + 1) << 8) | (mem_read8(a + 2) << 16) | (static_cast<uint32_t>(mem_read8(a + 3)) << 24);
}

}  // namespace

void extract_set_output_limit(GuestAddr end) {
  g_output_limit = end;
  g_overflowed = false;
  g_long_chunk_said.reset();
  g_outside_said.reset();
  g_held_said.reset();
}
bool extract_output_overflowed() { return g_overflowed; }

// Extract(header, chunk, chunk_end, &out) -> bytes held over
void Extract(Ctx* ctx) {
  const GuestAddr header = ctx->a0();
  GuestAddr p = ctx->a1();
  GuestAddr end = ctx->a2();
  const GuestAddr pos = ctx->a3();
  // No output cell, or an output position outside the game's memory: nothing is unpacked.
  if (!game_record_present(pos) || !game_record_present(mem_read32(pos), 1)) return ctx->set_v0(0);
  Output out(mem_read32(pos));
  // A chunk longer than the extraction buffer is damaged: only the buffer's length of it is read.
  if (end > p && end - p > kChunkBytesMax) {
    if (g_long_chunk_said.first())
      log_printf("Extract: a chunk of %u bytes is longer than the %u-byte buffer; only its start is unpacked", end - p,
                 kChunkBytesMax);
    end = p + kChunkBytesMax;
  }
  // The chunk and the header are read byte by byte: a chunk or header outside the game's memory
  // is no file data, and nothing is unpacked from it.
  if ((end > p && !game_record_present(p, end - p)) || !game_record_present(header - kHeaderReadBefore, kHeaderReadBytes)) {
    if (g_outside_said.first())
      log_printf("Extract: a chunk at 0x%08X or its header at 0x%08X lies outside the game's memory; nothing unpacked", p, header);
    return ctx->set_v0(0);
  }

  int32_t held = ExtBufTmpIdx.get();
  // At most the 12-byte buffer is held over; a count outside it is damaged and holds nothing
  // (its copy would run past the buffer and its resume step would carry p far from the chunk).
  if (held < 0 || held > static_cast<int32_t>(kExtBufTmpBytes)) {
    if (g_held_said.first())
      log_printf("Extract: a held-over count of %d is outside the %u-byte buffer; nothing held over", held, kExtBufTmpBytes);
    held = 0;
    ExtBufTmpIdx.set(0);
  }
  if (held != 0) {
    const uint32_t k = static_cast<uint32_t>(held);
    invoke(ctx, memcpy, {kExtBufTmp + k, p, kExtBufTmpBytes - k});
    const uint8_t c = mem_read8(kExtBufTmp + 1);
    uint32_t length = 2;
    if (c < 11) {
      const uint32_t step = mem_read32(kExtractResumeTable + 4u * c);
      namespace r = extract_resume;
      switch (step) {
        case r::kLength2: case r::kLength2b: length = 2; break;
        case r::kLength4: length = 4; break;
        case r::kLength5: length = 5; break;
        case r::kLength7: length = 7; break;
        case r::kLength3: case r::kLength3b: length = 3; break;
        case r::kError:
          invoke(ctx, fs_error, {kFileServerSourceText, kExtractErrorLine, kExtractErrorTitle, kExtractErrorFormat});
          length = 2;
          break;
        default:
          call_guest_from_data(ctx, step, "Extract");
          return;
      }
    }
    p += length - k;
    ExtBufTmpIdx.set(0);
    StackLocals frame(ctx, 16);
    const GuestAddr inner_out = frame.at(0);
    mem_write32(inner_out, out.at());
    invoke(ctx, Extract, {header, kExtBufTmp, kExtBufTmp + length, inner_out});
    out = Output(mem_read32(inner_out));
  }

  while (p < end) {
    // A spent share ends the chunk where it stands, as a damaged chunk's end does: what is
    // unpacked so far stays and nothing is held over.
    if (!work_take(kItemUnits, "Extract")) break;
    const GuestAddr start = p;
    const uint8_t b = mem_read8(p);
    const uint8_t escape = mem_read8(header + compressed_header::kEscape);
    p += 1;
    if (b != escape) {
      out.put8(b);
      continue;
    }
    const uint8_t c = mem_read8(p);
    p += 1;
    uint32_t op = extract_op::kDictionary;
    if (c < 11) op = mem_read32(kExtractOperationTable + 4u * c);
    namespace o = extract_op;
    bool fits = true, spent = false;
    switch (op) {
      case o::kEscaped:
        if ((fits = p - 1 < end)) out.put8(escape);
        break;
      case o::kDictionary:
        if ((fits = p - 1 < end)) out.put32(mem_read32(header + 4u * c - 16));
        break;
      case o::kByteRun:
        if ((fits = p + 1 < end)) {
          const uint8_t n = mem_read8(p), v = mem_read8(p + 1);
          p += 2;
          spent = !work_take(kRunUnits * n, "Extract");
          // bound: a byte count (the run's u8 length)
          if (!spent) for (uint32_t i = 0; i < n; ++i) out.put8(v);
        }
        break;
      case o::kHalfRun:
        if ((fits = p + 2 < end)) {
          const uint8_t n = mem_read8(p);
          const uint16_t v = static_cast<uint16_t>(mem_read8(p + 1) | (mem_read8(p + 2) << 8));
          p += 3;
          spent = !work_take(kRunUnits * n, "Extract");
          // bound: a byte count (the run's u8 length)
          if (!spent) for (uint32_t i = 0; i < n; ++i) out.put16(v);
        }
        break;
      case o::kWordRun:
        if ((fits = p + 4 < end)) {
          const uint8_t n = mem_read8(p);
          const uint32_t v = read_word(p + 1);
          p += 5;
          spent = !work_take(kRunUnits * n, "Extract");
          // bound: a byte count (the run's u8 length)
          if (!spent) for (uint32_t i = 0; i < n; ++i) out.put32(v);
        }
        break;
      case o::kDelta:
        if ((fits = p < end)) {
          const uint8_t d = mem_read8(p);
          p += 1;
          out.put32(read_word(out.at() - 4) + d);
        }
        break;
      case o::kExtDictionary:
        if ((fits = p < end)) {
          const uint8_t e = mem_read8(p);
          p += 1;
          out.put32(mem_read32(header + 1008 + 4u * e));
        }
        break;
      case o::kNothing:
        // Checked like the escaped literal: a code byte from outside the chunk would make the
        // chunk's next byte, the real code, come out as a literal.
        fits = p - 1 < end;
        break;
      default:
        call_guest_from_data(ctx, op, "Extract");
        return;
    }
    if (spent) break;  // the run not written, as the chunk had ended before it
    if (!fits) {
      int32_t n = 0;
      // bound: a fixed table's size (the 12 bytes of the held-over buffer)
      for (GuestAddr a = start; a < end && n < static_cast<int32_t>(kExtBufTmpBytes); ++a) mem_write8(kExtBufTmp + n++, mem_read8(a));
      ExtBufTmpIdx.set(n);
      mem_write32(pos, out.at());
      ctx->set_v0(static_cast<uint32_t>(n));
      return;
    }
  }
  mem_write32(pos, out.at());
  ExtBufTmpIdx.set(0);
  ctx->set_v0(0);
}

}  // namespace gm3::game
