// The C library's formatted input: sscanf, following C99 for the conversions d i u o x X c s
// n and %%, with assignment suppression (*), field widths and the lengths hh h l ll. Texts
// and the format stop at the end of the memory they start in (guest_bytes.h) and take their
// bytes' cost from the frame's work share, and each
// store goes through the guest-memory helpers, so a stray pointer never reaches host memory.
#include <cstdint>
#include <string>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/libc/libc.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::libc {
namespace {

bool is_blank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A text that sscanf reads (its input, its format): to its terminator, its scan and the read of
// each of its bytes taken from the frame's work share first, at a number's read; none when the
// share cannot give them.
GuestBytes scanned_text(uint32_t addr) {
  const TextSpan t = guest_text_checked("sscanf", addr);
  const uint32_t bytes = t.length + (t.terminated ? 1 : 0);
  return guest_bytes_at(addr, !t.cut && work_take(bytes, kNumberByteUnits, "sscanf") ? bytes : 0);
}

// A byte of a text, read within its memory; past its end it reads as 0.
uint8_t byte_at(const GuestBytes& g, uint32_t at) { return at < g.n ? g.get(at) : 0; }

// A result goes only to bytes of the game's memory: a pointer into the kernel's memory or
// past memory's end is no place the caller gave, and is left as it is (said once).
bool result_place(uint32_t at, uint32_t bytes) {
  if (game_record_present(at, bytes)) return true;
  static LogOnce said;
  log_once(said, "sscanf: a result at %08X is no record of the game's memory; not stored", at);
  return false;
}
void store_byte(uint32_t at, uint8_t v) {
  if (result_place(at, 1)) mem_write8(at, v);
}

void store_integer(uint32_t at, char length, uint64_t v) {
  if (!result_place(at, length == 'H' ? 1 : length == 'h' ? 2 : length == 'l' ? 8 : 4)) return;
  switch (length) {
    case 'H': mem_write8(at, static_cast<uint8_t>(v)); break;
    case 'h': mem_write16(at, static_cast<uint16_t>(v)); break;
    case 'l': mem_write64(at, v); break;
    default: mem_write32(at, static_cast<uint32_t>(v)); break;
  }
}

}  // namespace

// The number of assignments made, or -1 (EOF) when the input ended before the first one.
//
// Each walk over the input or the format stays within the text's bytes, which scanned_text paid
// for before the scan begins, and moves on the text's one index, which only grows: all the walks
// of a scan together run over each text once.
int32_t scan_guest(uint32_t input, uint32_t format, GuestArgs& args) {
  const GuestBytes in = scanned_text(input);
  uint32_t at = 0;  // the next byte of the input
  const GuestBytes f = scanned_text(format);
  int32_t assigned = 0;
  bool input_failure = false;
  for (uint32_t i = 0; i < f.n && f.get(i) != 0;) {
    const uint8_t c = f.get(i++);
    if (is_blank(c)) {
      while (at < in.n && is_blank(in.get(at))) ++at;
      continue;
    }
    if (c != '%' || (i < f.n && f.get(i) == '%')) {
      if (c == '%') ++i;
      if (byte_at(in, at) == 0) {
        input_failure = true;
        break;
      }
      if (byte_at(in, at) != c) break;
      ++at;
      continue;
    }
    bool suppress = false;
    if (i < f.n && f.get(i) == '*') {
      suppress = true;
      ++i;
    }
    uint32_t width = 0;
    while (i < f.n && f.get(i) >= '0' && f.get(i) <= '9') width = width * 10 + (f.get(i++) - '0');
    char length = 0;
    if (i < f.n && f.get(i) == 'h') {
      ++i;
      length = 'h';
      if (i < f.n && f.get(i) == 'h') {
        ++i;
        length = 'H';
      }
    } else if (i < f.n && f.get(i) == 'l') {
      ++i;
      length = 'l';  // a long is 64 bits on this console, as a long long
      if (i < f.n && f.get(i) == 'l') ++i;
    }
    if (i >= f.n) break;
    const uint8_t conv = f.get(i++);
    if (conv == 'n') {
      if (!suppress) store_integer(static_cast<uint32_t>(args.next()), length, at);
      continue;
    }
    if (conv != 'c') {
      while (at < in.n && is_blank(in.get(at))) ++at;
    }
    if (byte_at(in, at) == 0) {
      input_failure = true;
      break;
    }
    if (conv == 'c') {
      const uint32_t n = width == 0 ? 1 : width;
      const uint32_t to = suppress ? 0 : static_cast<uint32_t>(args.next());
      uint32_t k = 0;
      for (; k < n && at < in.n && in.get(at) != 0; ++k, ++at)
        if (!suppress) store_byte(to + k, in.get(at));
      if (!suppress) ++assigned;
      continue;
    }
    if (conv == 's') {
      const uint32_t to = suppress ? 0 : static_cast<uint32_t>(args.next());
      uint32_t k = 0;
      for (; (width == 0 || k < width) && at < in.n && in.get(at) != 0 && !is_blank(in.get(at)); ++k, ++at)
        if (!suppress) store_byte(to + k, in.get(at));
      if (!suppress) {
        store_byte(to + k, 0);
        ++assigned;
      }
      continue;
    }
    int base;
    switch (conv) {
      case 'd': case 'u': base = 10; break;
      case 'i': base = 0; break;
      case 'o': base = 8; break;
      case 'x': case 'X': base = 16; break;
      default: return assigned;  // a conversion this library does not know ends the scan
    }
    // An integer of base (0 = by its prefix) in at most `most` characters; none read: the end.
    const uint32_t most = width == 0 ? 0xFFFFFFFFu : width;
    uint32_t used = 0;
    bool negative = false;
    if (used < most && (byte_at(in, at) == '+' || byte_at(in, at) == '-')) {
      negative = byte_at(in, at) == '-';
      ++at;
      ++used;
    }
    if ((base == 0 || base == 16) && used + 1 < most && byte_at(in, at) == '0' && (byte_at(in, at + 1) | 0x20) == 'x' &&
        digit_value(byte_at(in, at + 2)) < 16) {
      ++at;
      ++at;
      used += 2;
      base = 16;
    } else if (base == 0) {
      base = byte_at(in, at) == '0' ? 8 : 10;
    }
    uint64_t v = 0;
    bool any = false;
    for (; used < most && at < in.n && digit_value(in.get(at)) < base; ++at) {
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(in.get(at)));
      ++used;
      any = true;
    }
    if (!any) break;
    if (negative) v = 0 - v;
    if (!suppress) {
      store_integer(static_cast<uint32_t>(args.next()), length, v);
      ++assigned;
    }
  }
  return input_failure && assigned == 0 ? -1 : assigned;
}

}  // namespace gm3::libc

namespace gm3::game {

// sscanf(text, format, pointers...) -> the number of values stored, -1 at an early end
void sscanf(Ctx* ctx) {
  libc::GuestArgs args(ctx, kA2);
  ctx->set_v0(static_cast<uint32_t>(libc::scan_guest(ctx->a0(), ctx->a1(), args)));
}

}  // namespace gm3::game
