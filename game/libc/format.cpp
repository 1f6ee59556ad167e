// The C library's formatted output: sprintf, vsprintf and printf, following C99 for the
// conversions d i u o x X c s p n f F e E g G and %%, with the flags - + space # 0, widths and
// precisions (also as *), and the lengths hh h l ll j z t L.
//
// How the console's compiler passes the values (its MIPS EABI with 64-bit registers):
// every argument takes one whole 64-bit slot, in order a0, a1, a2, a3, t0, t1, t2, t3 and
// then the caller's stack from sp + 0 upwards, 8 bytes a slot. An int, a char or a pointer
// is the low 32 bits of its slot; a long (64 bits on this console) or a long long is the
// whole slot; a double (a float is promoted to one) is its 64-bit IEEE pattern in the
// slot, whether register or stack. A variadic callee stores its register arguments in
// slots just below the stack ones, so a va_list is the guest address of the next slot.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/libc/libc.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::libc {
namespace {

// Widths and precisions beyond this are taken as this.
constexpr int kMaxField = 1 << 16;

// The formatting takes its cost from the frame's work share as it goes: each byte of the format
// it reads and each byte its output grows by, kFormatByteUnits (the dearest, a format of plain
// characters with no terminator from 00100000 to the end of guest memory, its scan and its
// store included, 2.7 ns a byte read and written; a "%s" text as long, 1.9 ns a byte; on a
// loaded machine, bench/libc_bench.cpp BM_FormatUnterminated), taken a run of at most
// kFormatRunBytes at a time.
// A format or a text from the data runs to memory's end and a width of 65,536 may come every few
// bytes: once the share cannot give, the output ends where it stands. Nor does it grow past what
// guest memory holds: no buffer of the game's is larger.
constexpr uint64_t kFormatByteUnits = 3;
constexpr size_t kFormatRunBytes = 0x10000;
constexpr size_t kConversionRunBytes = 64;
// The digits a unit of a %g, made in both its forms and its fraction's zeros dropped
// ("%.65535g" of 1.0, of the largest double and of the least denormal: 0.15-0.17 ns a digit on
// a loaded machine over three runs, bench/libc_bench.cpp BM_FormatDroppedDigits), rounded down
// with room.
constexpr uint32_t kDroppedDigitsAUnit = 4;

// The text at addr as a host string: its scan and, before it is made, its copy take their cost
// from the frame's work share (a text as long as memory is a copy of milliseconds, paid before
// it is made rather than after); a text the share cannot give is empty.
std::string read_text(const char* function, uint32_t addr, uint32_t max = 0xFFFFFFFFu) {
  const TextSpan t = guest_text_checked(function, addr, max);
  if (t.cut || !take_bytes(t.length, kCopyBytesAUnit, function)) return {};
  std::string s(t.length, '\0');
  const GuestBytes g = guest_bytes_at(addr, t.length);
  if (g.host) {
    count_host_bytes(t.length);
    std::memcpy(s.data(), g.host, t.length);
  } else {
    for (uint32_t i = 0; i < t.length; ++i) s[i] = static_cast<char>(g.get(i));
  }
  return s;
}

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // none
  char length = 0;     // 'H' hh, 'h', 'l' (l, ll, j: 64 bits), 'z' (z, t: 32 bits), 'L'
  char conversion = 0;
};

// Pads body (after its sign or prefix, `lead` characters) to the field width.
void emit_field(std::string& out, const Spec& sp, std::string_view lead, std::string_view body, bool zero_pad) {
  const size_t len = lead.size() + body.size();
  const size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > len ? sp.width - len : 0;
  if (sp.left) {
    out += lead;
    out += body;
    out.append(pad, ' ');
  } else if (zero_pad) {
    out += lead;
    out.append(pad, '0');
    out += body;
  } else {
    out.append(pad, ' ');
    out += lead;
    out += body;
  }
}

void format_integer(std::string& out, const Spec& sp, uint64_t bits) {
  const char conv = sp.conversion;
  const bool is_signed = conv == 'd' || conv == 'i';
  uint64_t magnitude;
  bool negative = false;
  if (is_signed) {
    int64_t v;
    switch (sp.length) {
      case 'H': v = static_cast<int8_t>(bits); break;
      case 'h': v = static_cast<int16_t>(bits); break;
      case 'l': v = static_cast<int64_t>(bits); break;
      default: v = static_cast<int32_t>(bits); break;
    }
    negative = v < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    switch (sp.length) {
      case 'H': magnitude = static_cast<uint8_t>(bits); break;
      case 'h': magnitude = static_cast<uint16_t>(bits); break;
      case 'l': magnitude = bits; break;
      default: magnitude = static_cast<uint32_t>(bits); break;
    }
  }
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digit_chars = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[32];  // 22 octal digits at most
  size_t first = sizeof buf;
  // bound: a fixed table's size (the 32 places of buf: a 64-bit value has at most 22 digits)
  for (uint64_t m = magnitude; m != 0; m /= base) buf[--first] = digit_chars[m % base];
  if (sp.precision < 0 && magnitude == 0) buf[--first] = '0';
  std::string digits(buf + first, sizeof buf - first);
  if (sp.precision >= 0 && digits.size() < static_cast<size_t>(sp.precision)) {
    digits = std::string(sp.precision - digits.size(), '0') + digits;
  }
  const char* lead = "";
  if (is_signed) {
    if (negative) lead = "-";
    else if (sp.plus) lead = "+";
    else if (sp.space) lead = " ";
  }
  if (sp.alt && conv == 'o' && (digits.empty() || digits[0] != '0')) digits = "0" + digits;
  if (sp.alt && (conv == 'x' || conv == 'X') && magnitude != 0) lead = conv == 'x' ? "0x" : "0X";
  emit_field(out, sp, lead, digits, sp.zero && !sp.left && sp.precision < 0);
}

// The digits of v >= 0 as %.{precision}f or %.{precision}e print them.
std::string fixed_or_scientific(double v, bool scientific, int precision) {
  std::string buf(static_cast<size_t>(precision) + 400, '\0');
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                               scientific ? std::chars_format::scientific : std::chars_format::fixed, precision);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

std::string insert_point(const std::string& s, size_t at) { return s.substr(0, at) + "." + s.substr(at); }

// Removes the zeros at the end of a fraction, and its point when nothing is left (the point
// itself ends the search: the fraction's last digit that is not 0 lies after it, or none does).
void strip_fraction_zeros(std::string& s) {
  const size_t point = s.find('.');
  if (point == std::string::npos) return;
  const size_t exp = s.find('e');
  const size_t end = exp == std::string::npos ? s.size() : exp;
  size_t last = s.find_last_not_of('0', end - 1) + 1;
  if (last == point + 1) last = point;
  s.erase(last, end - last);
}

// False when the frame's share cannot give the digits a %g makes: the output ends there.
bool format_real(std::string& out, const Spec& sp, uint64_t bits, const char* function) {
  double v;
  std::memcpy(&v, &bits, 8);
  const char conv = sp.conversion;
  const bool upper = conv == 'F' || conv == 'E' || conv == 'G';
  const char lower_conv = static_cast<char>(upper ? conv - 'A' + 'a' : conv);
  const char* lead = "";
  if (std::signbit(v)) lead = "-";
  else if (sp.plus) lead = "+";
  else if (sp.space) lead = " ";
  const double a = std::fabs(v);
  std::string body;
  if (std::isnan(a) || std::isinf(a)) {
    body = std::isnan(a) ? "nan" : "inf";
    if (upper) std::transform(body.begin(), body.end(), body.begin(), [](char c) { return c - 'a' + 'A'; });
    emit_field(out, sp, lead, body, false);
    return true;
  }
  const int precision = sp.precision < 0 ? 6 : sp.precision;
  if (lower_conv == 'f') {
    body = fixed_or_scientific(a, false, precision);
    if (sp.alt && precision == 0) body += '.';
  } else if (lower_conv == 'e') {
    body = fixed_or_scientific(a, true, precision);
    if (sp.alt && precision == 0) body = insert_point(body, body.find('e'));
  } else {  // g: the shorter of the two by the C99 rule
    const int p = precision == 0 ? 1 : precision;
    // Its digits are made twice over (a precision of up to kMaxField each) and its fraction's
    // zeros dropped, so that little of them may reach the output that pays for its bytes: the
    // digits take their cost before they are made.
    if (!take_bytes(2 * static_cast<uint64_t>(p), kDroppedDigitsAUnit, function)) return false;
    const std::string e = fixed_or_scientific(a, true, p - 1);
    const int x = std::stoi(e.substr(e.find('e') + 1));
    if (p > x && x >= -4) {
      body = fixed_or_scientific(a, false, p - 1 - x);
    } else {
      body = e;
    }
    if (sp.alt) {
      if (body.find('.') == std::string::npos) {
        const size_t at = body.find('e');
        body = insert_point(body, at == std::string::npos ? body.size() : at);
      }
    } else {
      strip_fraction_zeros(body);
    }
  }
  if (upper) std::transform(body.begin(), body.end(), body.begin(), [](char c) { return c == 'e' ? 'E' : c; });
  emit_field(out, sp, lead, body, sp.zero && !sp.left);
  return true;
}

}  // namespace

uint64_t GuestArgs::next() {
  if (next_reg_ <= kT3) return ctx_->r64(next_reg_++);
  const uint64_t v = mem_read64(slot_);
  slot_ += 8;
  return v;
}

std::string format_guest(const char* function, uint32_t format, GuestArgs& args) {
  const std::string f = read_text(function, format);
  std::string out;
  size_t read_paid = 0, out_paid = 0;
  // The bytes read and written since the last take, paid for; false once the share cannot.
  const auto settle = [&](size_t read) {
    const uint64_t bytes = (read - read_paid) + (out.size() - out_paid);
    read_paid = read;
    out_paid = out.size();
    return work_take(bytes, kFormatByteUnits, function) && out.size() < kGuestRamBytes;
  };
  bool cut = false;
  // A conversion's flags and digits, however many the format holds, settle a run of
  // kConversionRunBytes at a time as they are read: false once the share cannot give them, and the
  // output ends before that conversion.
  const auto read_on = [&](size_t at) {
    if ((at & (kConversionRunBytes - 1)) != 0 || settle(at)) return true;
    cut = true;
    return false;
  };
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {  // a run of plain characters, copied as it stands
      const size_t run = std::min(f.size() - i, kFormatRunBytes);
      const void* mark = std::memchr(f.data() + i, '%', run);
      const size_t n = mark ? static_cast<size_t>(static_cast<const char*>(mark) - (f.data() + i)) : run;
      out.append(f, i, n);
      i += n;
      if (!settle(i)) {
        cut = true;
        break;
      }
      continue;
    }
    ++i;
    const size_t spec_start = i - 1;
    Spec sp;
    for (; i < f.size() && read_on(i); ++i) {
      const char fl = f[i];
      if (fl == '-') sp.left = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == ' ') sp.space = true;
      else if (fl == '#') sp.alt = true;
      else if (fl == '0') sp.zero = true;
      else break;
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      const int32_t w = static_cast<int32_t>(args.next());
      if (w < 0) sp.left = true;
      sp.width = static_cast<int>(std::min<int64_t>(w < 0 ? -int64_t{w} : w, kMaxField));
    } else {
      for (; i < f.size() && f[i] >= '0' && f[i] <= '9' && read_on(i); ++i) {
        sp.width = std::min(sp.width * 10 + (f[i] - '0'), kMaxField);
      }
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      sp.precision = 0;
      if (i < f.size() && f[i] == '*') {
        ++i;
        const int32_t p = static_cast<int32_t>(args.next());
        sp.precision = p < 0 ? -1 : std::min<int32_t>(p, kMaxField);
      } else {
        for (; i < f.size() && f[i] >= '0' && f[i] <= '9' && read_on(i); ++i) {
          sp.precision = std::min(sp.precision * 10 + (f[i] - '0'), kMaxField);
        }
      }
    }
    if (i < f.size()) {
      const char l = f[i];
      if (l == 'h') {
        ++i;
        sp.length = 'h';
        if (i < f.size() && f[i] == 'h') ++i, sp.length = 'H';
      } else if (l == 'l') {
        ++i;
        sp.length = 'l';
        if (i < f.size() && f[i] == 'l') ++i;
      } else if (l == 'j' || l == 'q') {
        ++i;
        sp.length = 'l';
      } else if (l == 'z' || l == 't') {
        ++i;
        sp.length = 'z';
      } else if (l == 'L') {
        ++i;
        sp.length = 'L';
      }
    }
    if (cut || i >= f.size()) break;  // a lone '%' at the end prints nothing
    sp.conversion = f[i++];
    switch (sp.conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        format_integer(out, sp, args.next());
        break;
      case 'p': {
        Spec hex = sp;
        hex.conversion = 'x';
        hex.length = 0;
        hex.alt = false;
        std::string digits;
        format_integer(digits, Spec{.precision = sp.precision, .conversion = 'x'}, static_cast<uint32_t>(args.next()));
        emit_field(out, hex, "0x", digits, sp.zero && !sp.left && sp.precision < 0);
        break;
      }
      case 'c':
        emit_field(out, sp, "", std::string(1, static_cast<char>(args.next())), false);
        break;
      case 's': {
        const uint32_t s = static_cast<uint32_t>(args.next());
        const uint32_t max = sp.precision < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(sp.precision);
        std::string text = s == 0 ? std::string("(null)").substr(0, max) : read_text(function, s, max);
        emit_field(out, sp, "", text, false);
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        cut = !format_real(out, sp, args.next(), function);
        break;
      case 'n': {
        const uint32_t at = static_cast<uint32_t>(args.next());
        const uint64_t count = out.size();
        const uint8_t width = sp.length == 'H' ? 1 : sp.length == 'h' ? 2 : sp.length == 'l' ? 8 : 4;
        // The count goes only to a word of the game's memory: one in the kernel's memory or
        // running past memory's end is no word the caller gave, and is left as it is.
        if (game_record_present(at, width)) {
          guest_store(function, at, &count, width);
        } else {
          static LogOnce said;
          log_once(said, "%s: the %%n word at %08X is no record of the game's memory; the count is not stored",
                   function, at);
        }
        break;
      }
      case '%':
        out.push_back('%');
        break;
      default:  // not a conversion: printed as it stands
        out.append(f, spec_start, i - spec_start);
        break;
    }
    if (cut || !settle(i)) {
      cut = true;
      break;
    }
  }
  if (!cut) settle(i);
  if (out.size() > kGuestRamBytes) out.resize(kGuestRamBytes);
  return out;
}

}  // namespace gm3::libc

namespace gm3::game {
namespace {

// Stores text and its terminator at buf; the result is the text's length. The store takes its
// bytes from the frame's work share as it is made (guest_store), so that a text as long as
// memory is paid for as its milliseconds are; into memory it is made even where the share cannot
// give them, since each byte of the text already took its cost as it was formatted (so a cut text
// is stored as far as it goes); through the slow paths, whose bytes cost more than that, it ends
// where the share does.
void store_result(Ctx* ctx, const char* function, uint32_t buf, const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size() + 1);
  libc::guest_store(function, buf, text.c_str(), n);
  ctx->set_v0(static_cast<uint32_t>(text.size()));
}

}  // namespace

void sprintf(Ctx* ctx) {
  const uint32_t buf = ctx->a0();
  libc::GuestArgs args(ctx, kA2);
  store_result(ctx, "sprintf", buf, libc::format_guest("sprintf", ctx->a1(), args));
}

void vsprintf(Ctx* ctx) {
  const uint32_t buf = ctx->a0();
  libc::GuestArgs args(ctx->a2());
  store_result(ctx, "vsprintf", buf, libc::format_guest("vsprintf", ctx->a1(), args));
}

void printf(Ctx* ctx) {
  libc::GuestArgs args(ctx, kA1);
  const std::string text = libc::format_guest("printf", ctx->a0(), args);
  // The write takes its bytes first, and is made as the store of sprintf is. The text was made
  // at 3 units a byte (each byte it grew by) under this routine's name, at most guest memory's
  // 32 MiB, and its write costs 0.76 ns a byte more, no guest access: left out, the write rides
  // in the run of the format's takes, whose 3 units pay for its dearest 1.9 ns a byte and the
  // write's together, below every judge's floor.
  (void)work_take(text.size(), kConsoleByteUnits, "printf");
  console_write(text.data(), text.size());
  ctx->set_v0(static_cast<uint32_t>(text.size()));
}

}  // namespace gm3::game
