// The C library's memory, text and number-reading functions over guest memory, with the
// standard C meaning on the guest's bytes. Ranges and texts stop at the end of the memory
// they start in (game/libc/guest_bytes.h).
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using libc::GuestBytes;
using libc::guest_bytes_at;

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// The bytes a compare or search has walked since its last take, taken from the frame's work
// share once they make a run (and for the rest at its end): false once the share cannot give
// them. A text that lies in RAM or the scratchpad takes a compared byte's units a byte; one that
// goes through the slow paths (at most kSlowReach bytes), a slow byte's.
struct WalkCharge {
  const char* function;
  uint64_t units_a_byte;
  uint32_t since = 0;
  bool step() { return ++since < libc::kTextRunBytes || settle(); }
  bool settle() {
    const uint32_t n = since;
    since = 0;
    return work_take(n, units_a_byte, function);
  }
};
// The units a byte of a walk over texts in memory (`fast`) or through the slow paths.
uint64_t text_byte_units(bool fast) { return fast ? libc::kTextCompareByteUnits : libc::kSlowByteUnits; }

// What a compare returns when the share cannot give the texts: not equal.
constexpr int32_t kCutCompare = 1;

// Compares two texts as unsigned bytes, at most max of them; the end of the memory a text
// lies in ends it as its zero byte would. Returns the difference of the first two bytes
// that differ, 0 when the texts are equal. The bytes compared take their cost from the
// frame's work share; texts the share cannot give compare as unequal (1).
int32_t compare_texts(const char* function, uint32_t a, uint32_t b, uint32_t max) {
  const GuestBytes ga = guest_bytes_at(a, max), gb = guest_bytes_at(b, max);
  WalkCharge charge{function, text_byte_units(ga.host && gb.host)};
  for (uint32_t i = 0; i < max; ++i) {
    if (!charge.step()) return kCutCompare;
    if (i >= ga.n || i >= gb.n) libc::report_unterminated(function, i >= ga.n ? a : b, i);
    const int32_t ca = i < ga.n ? ga.get(i) : 0;
    const int32_t cb = i < gb.n ? gb.get(i) : 0;
    if (ca != cb) return charge.settle() ? ca - cb : kCutCompare;
    if (ca == 0) return charge.settle() ? 0 : kCutCompare;
  }
  return charge.settle() ? 0 : kCutCompare;
}

// The first byte equal to c's low byte in the text at s (its terminator included), or 0; the
// bytes searched take their cost from the frame's work share, and a text the share cannot give
// holds no such byte (0).
uint32_t find_char(const char* function, uint32_t s, uint32_t c) {
  const uint8_t wanted = static_cast<uint8_t>(c);
  const GuestBytes g = guest_bytes_at(s, kNoLimit);
  WalkCharge charge{function, text_byte_units(g.host != nullptr)};
  for (uint32_t i = 0; i < g.n; ++i) {
    if (!charge.step()) return 0;
    const uint8_t b = g.get(i);
    if (b == wanted) return charge.settle() ? s + i : 0;
    if (b == 0) {
      charge.settle();
      return 0;
    }
  }
  if (!charge.settle()) return 0;
  libc::report_unterminated(function, s, g.n);
  return 0;
}

// A text's copy costs what its scan took (kTextScanBytesAUnit: bytes scanned and copied through
// host memory); where either range goes through the slow paths its bytes go one at a time, and
// take a slow byte's cost each past a record's block: false when the share cannot give them.
bool take_slow_copy(const char* function, uint32_t dst, uint32_t src, uint32_t n) {
  const bool fast = guest_bytes_at(dst, n).host != nullptr && guest_bytes_at(src, n).host != nullptr;
  return fast || libc::take_slow_block(n, function);
}

// Copies the text at src with its terminator to dst; returns dst. A copy the share cannot give
// copies nothing, as a cut text.
void copy_text(const char* function, uint32_t dst, uint32_t src) {
  const libc::TextSpan t = libc::guest_text_checked(function, src);
  if (t.cut || !take_slow_copy(function, dst, src, t.length)) return;
  libc::guest_move(function, dst, src, t.length);
  if (t.terminated) libc::guest_fill(function, dst + t.length, 0, 1);
}

bool is_blank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The bytes of the text at s that a number is read from: the text to its terminator (which
// ends a number as any other character does), its scan and the read of each of its bytes taken
// from the frame's work share; none when the share cannot give them.
GuestBytes number_text(const char* function, uint32_t s) {
  const libc::TextSpan t = libc::guest_text_checked(function, s);
  const uint32_t bytes = t.length + (t.terminated ? 1 : 0);
  return guest_bytes_at(s, !t.cut && work_take(bytes, libc::kNumberByteUnits, function) ? bytes : 0);
}

// Reads a decimal number as the standard strtol does with a 64-bit long: leading blanks,
// an optional sign, digits up to the first other character; the value saturates.
int64_t read_decimal(const char* function, uint32_t s) {
  const GuestBytes g = number_text(function, s);
  uint32_t i = 0;
  while (i < g.n && is_blank(g.get(i))) ++i;
  bool negative = false;
  if (i < g.n && (g.get(i) == '+' || g.get(i) == '-')) negative = g.get(i++) == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < g.n && is_digit(g.get(i)); ++i) {
    const uint64_t digit = g.get(i) - '0';
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Reads a decimal real number as the standard strtof does: leading blanks, an optional
// sign, digits with an optional point, an optional exponent; no digits read as 0.
float read_real(const char* function, uint32_t s) {
  const GuestBytes g = number_text(function, s);
  uint32_t i = 0;
  while (i < g.n && is_blank(g.get(i))) ++i;
  bool negative = false;
  if (i < g.n && (g.get(i) == '+' || g.get(i) == '-')) negative = g.get(i++) == '-';
  std::string text;
  // Decimal position of the leading digit, to tell an overflow from an underflow.
  int64_t magnitude = 0;
  bool seen_digit = false, seen_nonzero = false, after_point = false;
  for (; i < g.n; ++i) {
    const uint8_t c = g.get(i);
    if (c == '.' && !after_point) {
      after_point = true;
    } else if (is_digit(c)) {
      seen_digit = true;
      if (c != '0') seen_nonzero = true;
      if (!after_point && seen_nonzero) ++magnitude;
      if (after_point && !seen_nonzero) --magnitude;
    } else {
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  if (!seen_digit) return 0.0f;
  if (i + 1 < g.n && (g.get(i) == 'e' || g.get(i) == 'E')) {
    uint32_t j = i + 1;
    std::string exponent = "e";
    if (g.get(j) == '+' || g.get(j) == '-') exponent.push_back(static_cast<char>(g.get(j++)));
    int64_t e = 0;
    bool exponent_digits = false;
    for (; j < g.n && is_digit(g.get(j)); ++j) {
      exponent_digits = true;
      exponent.push_back(static_cast<char>(g.get(j)));
      e = std::min<int64_t>(e * 10 + (g.get(j) - '0'), 1'000'000'000);
    }
    if (exponent_digits) {
      text += exponent;
      magnitude += exponent[1] == '-' ? -e : e;
    }
  }
  float value = 0.0f;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return negative ? -value : value;
}

}  // namespace

// The block functions' counts are the caller's, up to the end of the memory a range lies in
// (31 MB of main RAM): the bytes they reach beyond a record's copy take their cost from the
// frame's work share before they run (libc::take_block), and a share that cannot give them
// leaves memory as it is.
void memset(Ctx* ctx) {
  libc::guest_fill_taken(libc::kMemsetName, ctx->a0(), static_cast<uint8_t>(ctx->a1()), ctx->a2());
  ctx->set_v0(ctx->a0());
}

void memcpy(Ctx* ctx) {
  libc::guest_move_taken(libc::kMemcpyName, ctx->a0(), ctx->a1(), ctx->a2());
  ctx->set_v0(ctx->a0());
}

void memmove(Ctx* ctx) {
  libc::guest_move_taken(libc::kMemmoveName, ctx->a0(), ctx->a1(), ctx->a2());
  ctx->set_v0(ctx->a0());
}

// A compare goes through the host's compare a block at a time, and byte by byte only in the
// block where the ranges first differ.
constexpr uint32_t kCompareBlockBytes = 4096;

// Ranges that the share cannot give compare as unequal (1), as texts do.
void memcmp(Ctx* ctx) {
  const uint32_t n = ctx->a2();
  const GuestBytes a = guest_bytes_at(ctx->a0(), n), b = guest_bytes_at(ctx->a1(), n);
  const uint32_t m = std::min(a.n, b.n);
  if (!libc::take_block_over(a.host && b.host, m, libc::kCompareBytesAUnit, "memcmp")) return ctx->set_v0(static_cast<uint32_t>(kCutCompare));
  uint32_t from = 0;
  if (a.host && b.host) {
    for (uint32_t k; from < m; from += k) {
      k = std::min(m - from, kCompareBlockBytes);
      count_host_bytes(2 * uint64_t{k});  // both read
      if (std::memcmp(a.host + from, b.host + from, k) != 0) break;
    }
  }
  int32_t result = 0;
  for (uint32_t i = from; i < m && result == 0; ++i) result = int32_t{a.get(i)} - int32_t{b.get(i)};
  if (result == 0 && m < n) libc::report_cut("memcmp", m == a.n ? ctx->a0() : ctx->a1(), n, m);
  ctx->set_v0(static_cast<uint32_t>(result));
}

void strlen(Ctx* ctx) { ctx->set_v0(libc::guest_text_checked("strlen", ctx->a0()).length); }

void strcpy(Ctx* ctx) {
  copy_text("strcpy", ctx->a0(), ctx->a1());
  ctx->set_v0(ctx->a0());
}

// The zero fill after the text: its count comes from the caller, up to the end of the memory it
// lies in (31 MB of main RAM); its bytes in RAM or the scratchpad take their cost from the
// frame's work share before the copy runs (libc::kFillBytesAUnit), and a fill through the slow
// paths (at most kSlowReach bytes) at a slow byte's cost past a record's copy.
void strncpy(Ctx* ctx) {
  const uint32_t dst = ctx->a0(), src = ctx->a1(), n = ctx->a2();
  const libc::TextSpan t = libc::guest_text_checked("strncpy", src, n);
  if (t.cut) return ctx->set_v0(dst);  // the share spent: nothing copied
  const GuestBytes fill = guest_bytes_at(dst + t.length, n - t.length);
  if (!(fill.host ? libc::take_bytes(fill.n, libc::kFillBytesAUnit, "strncpy") : libc::take_slow_block(fill.n, "strncpy")))
    return ctx->set_v0(dst);  // nothing copied, as a cut text
  if (!take_slow_copy("strncpy", dst, src, t.length)) return ctx->set_v0(dst);
  const uint32_t copied = libc::guest_move("strncpy", dst, src, t.length);
  if (copied == t.length) libc::guest_fill("strncpy", dst + t.length, 0, n - t.length);
  ctx->set_v0(dst);
}

void strcat(Ctx* ctx) {
  const uint32_t dst = ctx->a0();
  const libc::TextSpan end = libc::guest_text_checked("strcat", dst);
  // A destination without a terminator in its memory has no end to append at.
  if (end.terminated) copy_text("strcat", dst + end.length, ctx->a1());
  ctx->set_v0(dst);
}

void strcmp(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(compare_texts("strcmp", ctx->a0(), ctx->a1(), kNoLimit))); }

void strncmp(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(compare_texts("strncmp", ctx->a0(), ctx->a1(), ctx->a2())));
}

void strchr(Ctx* ctx) { ctx->set_v0(find_char("strchr", ctx->a0(), ctx->a1())); }

void index(Ctx* ctx) { ctx->set_v0(find_char("index", ctx->a0(), ctx->a1())); }

void strupr(Ctx* ctx) {
  const uint32_t s = ctx->a0();
  const libc::TextSpan t = libc::guest_text_checked("strupr", s);
  // Its bytes rewritten, at a compared byte's cost (a slow byte's through the slow paths); a
  // text the share cannot give stays as it is.
  const bool fast = guest_fast_ptr(s) != nullptr;
  const GuestBytes g = guest_bytes_at(s, work_take(t.length, text_byte_units(fast), "strupr") ? t.length : 0);
  for (uint32_t i = 0; i < g.n; ++i) {
    const uint8_t c = g.get(i);
    if (c >= 'a' && c <= 'z') g.set(i, static_cast<uint8_t>(c - 'a' + 'A'));
  }
  ctx->set_v0(s);
}

void toupper(Ctx* ctx) {
  const int32_t c = ctx->s32(kA0);
  ctx->set_v0(static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
}

void atoi(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(read_decimal("atoi", ctx->a0()))); }

void atoff(Ctx* ctx) { ctx->set_f(0, read_real("atoff", ctx->a0())); }

}  // namespace gm3::game
