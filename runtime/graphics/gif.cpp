#include "runtime/graphics/gif.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"

namespace gm3 {

namespace {

constexpr uint32_t kVu1DataMask = 0x3FF0;

#if defined(__GNUC__)
#define GM3_GIF_INLINE __attribute__((always_inline)) inline
#else
#define GM3_GIF_INLINE inline
#endif

// GS register numbers the PACKED format names.
constexpr uint32_t kRegPrim = 0x00, kRegRgbaq = 0x01, kRegSt = 0x02, kRegUv = 0x03;
constexpr uint32_t kRegXyzf2 = 0x04, kRegXyz2 = 0x05, kRegFog = 0x0A, kRegXyzf3 = 0x0C, kRegXyz3 = 0x0D;
constexpr uint32_t kDescAd = 0xE, kDescNop = 0xF;

GifPathState g_paths[4];
uint64_t g_tag_count = 0;
uint64_t g_xgkick_count = 0;
uint64_t g_ad_writes = 0;  // registers written by A+D, on any path

// A kick's run of register writes reaches the GS register by register, by direct calls.
void gs_write_run(const GifRegisterWrite* w, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) gs_write_register(w[k].addr, w[k].value);
}

const GifOutput kGsOutput = {&gs_write_register, &gs_transfer_qword, true, &gs_write_run};
const GifOutput* g_output = &kGsOutput;

// The register writes of packets kicked inside a GifKickBatch that wait to be sent, worked
// out as the kick is made (the program may write the same place again) and sent in one run.
struct WaitingKicks {
  static constexpr uint32_t kWrites = 1024;
  GifRegisterWrite writes[kWrites];
  uint32_t count = 0;
  uint32_t packets = 0;
  // The path as the last waiting packet leaves it: Q, and the tag's REGS and NREG.
  uint32_t q = 0;
  uint32_t nreg = 0;
  uint64_t regs = 0;
  int batches = 0;  // open GifKickBatch brackets
  // Set while they are sent: an output that kicked again (none does: they take no A+D)
  // would have its packets go at once.
  bool sending = false;
};
WaitingKicks g_waiting;
void send_waiting_kicks_now();
inline void send_waiting_kicks() {
  if (g_waiting.packets != 0) send_waiting_kicks_now();
}

// A run of IMAGE quadwords: the GS takes it in one call.
void send_image(const uint8_t* data, uint32_t count) {
  if (g_output == &kGsOutput) {
    gs_transfer_qwords(data, count);
    return;
  }
  for (uint32_t k = 0; k < count; ++k) g_output->transfer_qword(data + 16 * k);
}

// The image data of the current tag that is available at once (at most `available`
// quadwords) goes out in one run; returns how many were taken.
uint32_t take_image_run(GifPathState& p, const uint8_t* data, uint32_t available) {
  const uint32_t run = std::min(p.nloop, available);
  send_image(data, run);
  p.nloop -= run;
  if (p.nloop == 0) p.active = 0;
  return run;
}

inline bool in_image_data(const GifPathState& p) { return p.active && p.flg >= 2 && p.nloop != 0; }

// How a path's writes are paid: the units of a write on the path, and who takes them.
struct WritePay {
  uint64_t units;
  const char* routine;
};
inline WritePay path_pay(int path) {
  return {path == 1 ? kGifKickWriteUnits : kGifWriteUnits,
          path == 1 ? "XGKICK" : "GIF data"};
}

// The share cannot give the units of all `writes`: takes those of the writes it has room for
// and then spends it (said with the frame's other cuts); returns how many it gave.
[[gnu::noinline]] uint32_t pay_writes_cut(const WritePay& pay, uint32_t writes) {
  const uint64_t room = work_share_left() / pay.units;
  const uint32_t paid = room < writes ? static_cast<uint32_t>(room) : writes;
  work_take(uint64_t{paid} * pay.units, pay.routine);
  work_take(pay.units, pay.routine);  // cannot: the share is spent
  return paid;
}

// Takes the units of `writes` register writes (or IMAGE quadwords) from the frame's share;
// returns how many it gave: all of them, or, once the share is spent, those before the cut.
GM3_GIF_INLINE uint32_t pay_writes(const WritePay& pay, uint32_t writes) {
  const uint64_t cost = uint64_t{writes} * pay.units;
  if (cost <= work_share_left()) [[likely]] {
    work_take(cost, pay.routine);
    return writes;
  }
  return pay_writes_cut(pay, writes);
}

inline uint64_t bits(uint64_t v, int lo, int count) { return (v >> lo) & ((1ull << count) - 1); }

inline void read_halves(const uint8_t* q, uint64_t* lo, uint64_t* hi) {
  std::memcpy(lo, q, 8);
  std::memcpy(hi, q + 8, 8);
}

inline uint32_t current_descriptor(const GifPathState& p) {
  return static_cast<uint32_t>((p.regs >> (4 * p.reg_index)) & 0xF);
}

inline void next_register(GifPathState& p) {
  if (++p.reg_index >= p.nreg) {
    p.reg_index = 0;
    --p.nloop;
  }
}

// The register writes a quadword of the path makes, as the share pays them: a tag and a PACKED
// quadword one, a REGLIST quadword one for each half that fills a register slot (the second
// half after the last slot is padding).
inline uint32_t quadword_writes(const GifPathState& p) {
  if (!p.active || p.flg != 1) return 1;
  return p.nloop > 1 || p.nreg - p.reg_index >= 2 ? 2 : 1;
}

// One half of a REGLIST quadword into the current register slot (A+D writes nothing here).
inline void reglist_half(GifPathState& p, uint64_t half) {
  const uint32_t d = current_descriptor(p);
  if (d != kDescAd) g_output->write_register(d, half);
  next_register(p);
}

// GM3_KICKLOG: the vsync frame whose XGKICKs are logged, or -1; read once, at start-up.
const long long g_kick_log_frame = [] {
  const char* v = std::getenv("GM3_KICKLOG");
  return v ? std::strtoll(v, nullptr, 10) : -1LL;
}();

void log_kick(const uint8_t* mem, uint32_t a) {
  uint32_t tag[4], qw2[4];
  std::memcpy(tag, mem + (a & kVu1DataMask), 16);
  std::memcpy(qw2, mem + ((a + 32) & kVu1DataMask), 16);
  const uint64_t lo = tag[0] | (static_cast<uint64_t>(tag[1]) << 32);
  log_printf("XGKICK @%04X tag nloop=%u eop=%u pre=%u prim=%03X flg=%u nreg=%u regs=%08X%08X  qw2=%08X %08X %08X %08X",
             a, static_cast<unsigned>(bits(lo, 0, 15)), static_cast<unsigned>(bits(lo, 15, 1)),
             static_cast<unsigned>(bits(lo, 46, 1)), static_cast<unsigned>(bits(lo, 47, 11)),
             static_cast<unsigned>(bits(lo, 58, 2)), static_cast<unsigned>(bits(lo, 60, 4)), tag[3], tag[2], qw2[0],
             qw2[1], qw2[2], qw2[3]);
}

}  // namespace

GifPathState& gif_path_state(int path) { return g_paths[path & 3]; }
uint64_t gif_tag_count() { return g_tag_count; }
uint64_t xgkick_count() { return g_xgkick_count; }

void gif_set_output(const GifOutput* output) {
  send_waiting_kicks();
  g_output = output ? output : &kGsOutput;
}

void gif_reset_paths_for_tests() {
  send_waiting_kicks();
  for (GifPathState& p : g_paths) p = GifPathState{};
}

namespace {

// The GS register and value of one PACKED descriptor other than A+D (false for NOP); ST
// takes its Q into `q`, RGBAQ sends it.
GM3_GIF_INLINE bool packed_register(uint32_t d, uint64_t lo, uint64_t hi, uint32_t& q, uint32_t& reg, uint64_t& value) {
  switch (d) {
    case 0x0: reg = kRegPrim, value = lo; return true;
    case 0x1:
      reg = kRegRgbaq;
      value = bits(lo, 0, 8) | bits(lo, 32, 8) << 8 | bits(hi, 0, 8) << 16 | bits(hi, 32, 8) << 24 |
              static_cast<uint64_t>(q) << 32;
      return true;
    case 0x2:
      q = static_cast<uint32_t>(hi);
      reg = kRegSt, value = lo;
      return true;
    case 0x3: reg = kRegUv, value = bits(lo, 0, 14) | bits(lo, 32, 14) << 16; return true;
    case 0x4:
      reg = bits(hi, 47, 1) ? kRegXyzf3 : kRegXyzf2;
      value = bits(lo, 0, 16) | bits(lo, 32, 16) << 16 | bits(hi, 4, 24) << 32 | bits(hi, 36, 8) << 56;
      return true;
    case 0x5:
      reg = bits(hi, 47, 1) ? kRegXyz3 : kRegXyz2;
      value = bits(lo, 0, 16) | bits(lo, 32, 16) << 16 | bits(hi, 0, 32) << 32;
      return true;
    case 0xA: reg = kRegFog, value = bits(hi, 36, 8) << 56; return true;
    case kDescNop: return false;
    default: reg = d, value = lo; return true;  // TEX0_1/2, CLAMP_1/2, 0xB, XYZF3, XYZ3
  }
}

inline void packed_write(GifPathState& p, uint32_t d, uint64_t lo, uint64_t hi) {
  if (d == kDescAd) {
    ++g_ad_writes;
    g_output->write_register(static_cast<uint32_t>(hi & 0x7F), lo);
    return;
  }
  uint32_t reg;
  uint64_t value;
  if (packed_register(d, lo, hi, p.q, reg, value)) g_output->write_register(reg, value);
}

// Whether one of the first `nreg` descriptors (1-16) of a tag's REGS is A+D.
inline bool has_ad(uint64_t regs, uint32_t nreg) {
  constexpr uint64_t kOnes = 0x1111111111111111ull;
  const uint64_t x = regs ^ (kOnes * kDescAd);  // a nibble of zero where the descriptor is A+D
  const uint64_t zero = (x - kOnes) & ~x & (kOnes << 3);
  return (zero & (nreg >= 16 ? ~0ull : (1ull << (4 * nreg)) - 1)) != 0;
}

// Takes a tag into the path (the caller counts it); true when it writes PRIM (PRE set in the
// PACKED format).
inline bool take_tag(GifPathState& p, uint64_t lo, uint64_t hi) {
  const uint32_t nloop = static_cast<uint32_t>(bits(lo, 0, 15));
  const uint32_t nreg = static_cast<uint32_t>(bits(lo, 60, 4));
  p.nloop = nloop;
  p.eop = static_cast<uint8_t>(bits(lo, 15, 1));
  p.flg = static_cast<uint32_t>(bits(lo, 58, 2));
  p.nreg = nreg ? nreg : 16;
  p.regs = hi;
  p.reg_index = 0;
  p.active = nloop != 0;
  return bits(lo, 46, 1) && p.flg == 0;
}

}  // namespace

void gif_packed_write(GifPathState& p, uint32_t d, uint64_t lo, uint64_t hi) { packed_write(p, d, lo, hi); }

bool gif_path_step(GifPathState& p, const uint8_t qword[16]) {
  uint64_t lo, hi;
  read_halves(qword, &lo, &hi);
  if (!p.active) {
    ++g_tag_count;
    if (take_tag(p, lo, hi)) g_output->write_register(kRegPrim, bits(lo, 47, 11));
    return p.nloop == 0 && p.eop;
  }
  switch (p.flg) {
    case 0:
      gif_packed_write(p, current_descriptor(p), lo, hi);
      next_register(p);
      break;
    case 1:
      for (const uint64_t half : std::array<uint64_t, 2>{lo, hi}) {
        if (p.nloop == 0) break;  // padding after the last register
        reglist_half(p, half);
      }
      break;
    default:
      g_output->transfer_qword(qword);
      --p.nloop;
      break;
  }
  if (p.nloop != 0) return false;
  p.active = 0;
  return p.eop != 0;
}

void gif_path_drop(int path) {
  GifPathState& p = gif_path_state(path);
  // IMAGE data of the GS's open transfer that never comes: the transfer ends with the packet,
  // so the next frame's first transfer data (or a 24-bit quadword's carried bytes) does not
  // continue it.
  if (in_image_data(p) && g_output == &kGsOutput) gs_end_transfer();
  p.active = 0;
  p.nloop = 0;
  p.reg_index = 0;
}

void gif_path_transfer(int path, const uint8_t* data, uint32_t qwc) {
  send_waiting_kicks();
  GifPathState& p = gif_path_state(path);
  const WritePay pay = path_pay(path);
  TimedScope timed(TimedSection::kGsCommands);
  // Each write takes its units as it runs; where the share cannot give them the packet is
  // dropped from there, with the rest of the transfer, and the path waits for a tag: the next
  // frame's packets start as packets.
  for (uint32_t i = 0; i < qwc;) {
    if (in_image_data(p)) {
      const uint32_t run = std::min(p.nloop, qwc - i);
      const uint32_t paid = pay_writes(pay, run);
      if (paid != 0) i += take_image_run(p, data + 16 * i, paid);
      if (paid < run) return gif_path_drop(path);
      continue;
    }
    const uint32_t writes = quadword_writes(p);
    const uint32_t paid = pay_writes(pay, writes);
    if (paid < writes) {
      if (paid != 0) {  // the first half of a REGLIST quadword
        uint64_t lo;
        std::memcpy(&lo, data + 16 * i, 8);
        reglist_half(p, lo);
      }
      return gif_path_drop(path);
    }
    gif_path_step(p, data + 16 * i);
    ++i;
  }
}

namespace {

// The register writes of a kick's PACKED data, gathered for the output and sent in packet
// order before anything else reaches it (GifOutput::write_registers).
class WriteRun {
 public:
  // Room for at least `at_least` writes (at most kCapacity); returns the room there is.
  uint32_t room(uint32_t at_least = 1) {
    if (count_ + at_least > kCapacity) send();
    return kCapacity - count_;
  }
  void put(uint32_t reg, uint64_t value) { writes_[count_++] = {reg, value}; }
  // Where the next write goes, and the writes filled from there up to `end`.
  GifRegisterWrite* next() { return writes_ + count_; }
  void filled(const GifRegisterWrite* end) { count_ = static_cast<uint32_t>(end - writes_); }
  void send() {
    send_writes(writes_, count_);
    count_ = 0;
  }
  static void send_writes(const GifRegisterWrite* writes, uint32_t count) {
    if (count == 0) return;
    if (g_output->write_registers) {
      g_output->write_registers(writes, count);
    } else {
      for (uint32_t k = 0; k < count; ++k) g_output->write_register(writes[k].addr, writes[k].value);
    }
  }

 private:
  static constexpr uint32_t kCapacity = 64;
  uint32_t count_ = 0;
  GifRegisterWrite writes_[kCapacity];
};

// The writes of NLOOP loops of a tag's NREG descriptors (PACKED, without A+D) from q, at
// `out` (room for NLOOP x NREG); returns the end of those written.
using PackedKernel = GifRegisterWrite* (*)(const uint8_t* q, uint32_t nloop, uint64_t regs, uint32_t nreg,
                                           uint32_t& qv, GifRegisterWrite* out);

// Any descriptors, loop by loop.
GifRegisterWrite* packed_any(const uint8_t* q, uint32_t nloop, uint64_t regs, uint32_t nreg, uint32_t& qv,
                             GifRegisterWrite* out) {
  for (; nloop != 0; --nloop) {
    uint64_t d = regs;
    for (uint32_t r = 0; r < nreg; ++r, q += 16, d >>= 4) {
      uint64_t lo, hi;
      read_halves(q, &lo, &hi);
      if (packed_register(static_cast<uint32_t>(d & 0xF), lo, hi, qv, out->addr, out->value)) ++out;
    }
  }
  return out;
}

template <uint32_t D>
inline void packed_one(const uint8_t* q, uint32_t& qv, GifRegisterWrite& out) {
  uint64_t lo, hi;
  read_halves(q, &lo, &hi);
  packed_register(D, lo, hi, qv, out.addr, out.value);
}

#if defined(__SSE2__)
static_assert(sizeof(GifRegisterWrite) == 16 && offsetof(GifRegisterWrite, value) == 8);

// packed_one in vector registers, Q in lane 0 of `qx`: the whole write (register, 4 bytes
// of zero, value) is stored at once.
template <uint32_t D>
GM3_GIF_INLINE void packed_one_sse2(const uint8_t* q, __m128i& qx, GifRegisterWrite& out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  __m128i write;
  if constexpr (D == 0x2) {  // ST: the value is the low half; Q is the third word
    qx = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2));
    write = _mm_unpacklo_epi64(_mm_cvtsi32_si128(kRegSt), v);
  } else if constexpr (D == 0x1) {  // RGBAQ: the low byte of each word, then Q
    const __m128i bytes = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    const __m128i rgba = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    write = _mm_unpacklo_epi64(_mm_cvtsi32_si128(kRegRgbaq), _mm_unpacklo_epi32(rgba, qx));
  } else if constexpr (D == 0x4 || D == 0x5) {  // XYZF2 / XYZ2, or XYZF3 / XYZ3 with ADC
    const __m128i xy = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 2, 0));  // word 0: X | Y << 16
    __m128i high;
    if constexpr (D == 0x4) {
      const __m128i shifted = _mm_srli_epi32(v, 4);
      const __m128i z = _mm_and_si128(shifted, _mm_set_epi32(0, 0xFFFFFF, 0, 0));
      const __m128i f = _mm_srli_epi64(_mm_slli_epi32(shifted, 24), 32);  // word 2: F << 24
      high = _mm_shuffle_epi32(_mm_or_si128(z, f), _MM_SHUFFLE(2, 2, 2, 2));
    } else {
      high = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2));
    }
    // Bit 47 (ADC) is bit 15 of word 3: the sign of word 3 shifted up 16.
    const uint32_t adc = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(v, 16)))) & 8;
    const uint32_t reg = (D == 0x4 ? kRegXyzf2 : kRegXyz2) | adc;  // 0xC / 0xD with ADC
    write = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(reg)), _mm_unpacklo_epi32(xy, high));
  } else {
    uint32_t q_bits = static_cast<uint32_t>(_mm_cvtsi128_si32(qx));
    packed_one<D>(q, q_bits, out);
    qx = _mm_cvtsi32_si128(static_cast<int>(q_bits));
    return;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), write);
}
#endif

// Descriptors that repeat one unit (ST RGBAQ XYZF2, ...; no NOP, so one write each), the
// descriptors known here.
template <uint32_t... Ds>
GifRegisterWrite* packed_units(const uint8_t* q, uint32_t nloop, uint64_t, uint32_t nreg, uint32_t& qv,
                               GifRegisterWrite* out) {
  constexpr uint32_t kUnit = sizeof...(Ds);
  const uint32_t units = nloop * (nreg / kUnit);
#if defined(__SSE2__)
  __m128i qx = _mm_cvtsi32_si128(static_cast<int>(qv));
  for (uint32_t u = units; u != 0; --u, q += 16 * kUnit, out += kUnit) {
    uint32_t i = 0;
    ((packed_one_sse2<Ds>(q + 16 * i, qx, out[i]), ++i), ...);
  }
  qv = static_cast<uint32_t>(_mm_cvtsi128_si32(qx));
#else
  uint32_t q_bits = qv;  // in a register: the writes cannot reach it
  for (uint32_t u = units; u != 0; --u, q += 16 * kUnit, out += kUnit) {
    uint32_t i = 0;
    ((packed_one<Ds>(q + 16 * i, q_bits, out[i]), ++i), ...);
  }
  qv = q_bits;
#endif
  return out;
}

struct PackedUnit {
  uint32_t size;
  uint64_t descriptors;  // descriptor 0 lowest
  PackedKernel kernel;
};
constexpr PackedUnit kPackedUnits[] = {
    {3, 0x412, &packed_units<0x2, 0x1, 0x4>}, {3, 0x512, &packed_units<0x2, 0x1, 0x5>},
    {3, 0x413, &packed_units<0x3, 0x1, 0x4>}, {3, 0x513, &packed_units<0x3, 0x1, 0x5>},
    {2, 0x41, &packed_units<0x1, 0x4>},       {2, 0x51, &packed_units<0x1, 0x5>},
};

// A kick's tag as its data is sent: worked out once for a run of kicks of the same tag (a
// VU1 program kicks one tag shape over and over). A function of the tag's 128 bits alone.
struct KickTag {
  uint64_t lo, hi;
  uint32_t nloop, nreg;
  uint32_t total;        // data quadwords
  bool eop, writes_prim;
  // Whether it may wait inside a batch (a kernel and EOP: the packet is this one tag), and
  // then the packet's quadwords, the tag's included; 0 when it may not.
  uint32_t waiting_qwords;
  PackedKernel kernel;   // PACKED data without A+D and NLOOP above 0; else null
};

KickTag plan_kick_tag(uint64_t lo, uint64_t hi) {
  GifPathState p;
  KickTag t{};
  t.lo = lo;
  t.hi = hi;
  t.writes_prim = take_tag(p, lo, hi);
  t.nloop = p.nloop;
  t.nreg = p.nreg;
  t.total = p.nloop * p.nreg;  // at most 32767 x 16
  t.eop = p.eop != 0;
  if (p.flg != 0 || p.nloop == 0 || has_ad(hi, p.nreg)) return t;
  t.kernel = &packed_any;
  const uint64_t used = p.nreg >= 16 ? hi : hi & ((1ull << (4 * p.nreg)) - 1);
  for (const PackedUnit& u : kPackedUnits) {
    if (p.nreg % u.size != 0) continue;
    uint64_t repeated = 0;
    for (uint32_t i = 0; i < p.nreg / u.size; ++i) repeated |= u.descriptors << (4 * u.size * i);
    if (repeated == used) {
      t.kernel = u.kernel;
      break;
    }
  }
  if (t.eop) t.waiting_qwords = 1 + t.total;
  return t;
}

KickTag g_kick_tag = plan_kick_tag(0, 0);

inline const KickTag& kick_tag(uint64_t lo, uint64_t hi) {
  if (g_kick_tag.lo != lo || g_kick_tag.hi != hi) [[unlikely]]
    g_kick_tag = plan_kick_tag(lo, hi);
  return g_kick_tag;
}

// The path after all of a PACKED tag's data was sent at once, as the steps leave it.
inline void end_packed_tag(GifPathState& p, uint32_t nreg, uint64_t regs, bool eop, uint32_t q) {
  p.nloop = 0;
  p.nreg = nreg;
  p.flg = 0;
  p.reg_index = 0;
  p.regs = regs;
  p.eop = eop;
  p.active = 0;
  p.q = q;
}

// Each write takes its units as it runs; where the share cannot give
// them the kick ends there, its packet dropped.
void kick_path1(const uint8_t* mem, uint32_t a) {
  const WritePay pay = path_pay(1);
  GifPathState& p = g_paths[1];
  p.active = 0;
  WriteRun run;
  uint32_t n = 0;
  bool cut = false;
  while (n < kXgkickQwordLimit) {
    const uint32_t at = (a + 16 * n) & kVu1DataMask;
    if (!p.active) {
      if (pay_writes(pay, 1) == 0) {
        cut = true;
        break;
      }
      uint64_t lo, hi;
      read_halves(mem + at, &lo, &hi);
      ++n;
      ++g_tag_count;
      const KickTag t = kick_tag(lo, hi);  // a copy: what the output is sent may kick too
      if (t.writes_prim) {
        run.room();
        run.put(kRegPrim, bits(lo, 47, 11));
      }
      const uint32_t data_at = (a + 16 * n) & kVu1DataMask;
      if (t.kernel && t.total <= kXgkickQwordLimit - n && t.total <= (kVu1DataMask + 16 - data_at) / 16) {
        // The usual tag: PACKED data without A+D, all of it in the kick and before the end
        // of data memory. The path ends as the steps would leave it.
        const uint32_t paid = pay_writes(pay, t.total);
        uint32_t qv = p.q;
        const uint8_t* q = mem + data_at;
        for (uint32_t left = paid / t.nreg; left != 0;) {
          const uint32_t now = std::min(left, run.room(t.nreg) / t.nreg);
          run.filled(t.kernel(q, now, hi, t.nreg, qv, run.next()));
          q += 16 * t.nreg * now;
          left -= now;
        }
        if (paid < t.total) {
          // The share ended inside a loop: the writes of that loop it paid for, one by one.
          uint64_t d = hi;
          for (uint32_t r = paid % t.nreg; r != 0; --r, q += 16, d >>= 4) {
            uint64_t qlo, qhi;
            read_halves(q, &qlo, &qhi);
            uint32_t reg;
            uint64_t value;
            run.room();
            if (packed_register(static_cast<uint32_t>(d & 0xF), qlo, qhi, qv, reg, value)) run.put(reg, value);
          }
          p.q = qv;
          cut = true;
          break;
        }
        n += t.total;
        end_packed_tag(p, t.nreg, hi, t.eop, qv);
        if (t.eop) break;
        continue;
      }
      take_tag(p, lo, hi);
      if (p.nloop == 0 && p.eop) break;
      continue;
    }
    if (p.flg == 0 && current_descriptor(p) != kDescAd) {
      // The PACKED data of the current tag, the tag's place kept in locals, up to an A+D
      // register: only those reach the GS registers that raise interrupts, whose handlers
      // may start VU1 programs that kick on this path (they go step by step, after the run).
      uint32_t nloop = p.nloop, reg_index = p.reg_index, q = p.q;
      const uint32_t nreg = p.nreg;
      const uint64_t regs = p.regs;
      uint32_t d = static_cast<uint32_t>((regs >> (4 * reg_index)) & 0xF);
      while (n < kXgkickQwordLimit) {
        if (pay_writes(pay, 1) == 0) {
          cut = true;
          break;
        }
        uint64_t lo, hi;
        read_halves(mem + ((a + 16 * n) & kVu1DataMask), &lo, &hi);
        ++n;
        uint32_t reg;
        uint64_t value;
        run.room();
        if (packed_register(d, lo, hi, q, reg, value)) run.put(reg, value);
        if (++reg_index >= nreg) {
          reg_index = 0;
          if (--nloop == 0) break;
        }
        d = static_cast<uint32_t>((regs >> (4 * reg_index)) & 0xF);
        if (d == kDescAd) break;
      }
      p.nloop = nloop;
      p.reg_index = reg_index;
      p.q = q;
      if (cut) break;
      if (nloop != 0) continue;  // an A+D register next, or the kick's limit
      p.active = 0;
      if (p.eop) break;
      continue;
    }
    run.send();
    if (in_image_data(p)) {
      // Up to the end of data memory (the packet wraps to its start) and the kick's limit.
      const uint32_t available = std::min({(kVu1DataMask + 16 - at) / 16, kXgkickQwordLimit - n, p.nloop});
      const uint32_t paid = pay_writes(pay, available);
      if (paid != 0) n += take_image_run(p, mem + at, paid);
      if (paid < available) {
        cut = true;
        break;
      }
      if (!p.active && p.eop) break;
      continue;
    }
    const uint32_t writes = quadword_writes(p);
    const uint32_t paid = pay_writes(pay, writes);
    if (paid < writes) {
      if (paid != 0) {  // the first half of a REGLIST quadword
        uint64_t lo;
        std::memcpy(&lo, mem + at, 8);
        reglist_half(p, lo);
      }
      cut = true;
      break;
    }
    ++n;
    if (gif_path_step(p, mem + at)) break;
  }
  run.send();
  if (cut) gif_path_drop(1);
}

void send_waiting_kicks_now() {
  WaitingKicks& w = g_waiting;
  if (w.sending) return;
  w.sending = true;
  {
    // The path as the last packet leaves it, each being one PACKED tag with EOP sent whole.
    TimedScope timed(TimedSection::kGsCommands);
    end_packed_tag(g_paths[1], w.nreg, w.regs, true, w.q);
    WriteRun::send_writes(w.writes, w.count);
  }
  w.packets = 0;
  w.count = 0;
  w.sending = false;
}

inline void count_kick(const uint8_t* mem, uint32_t a) {
  ++g_xgkick_count;
  if (g_kick_log_frame >= 0 && static_cast<uint64_t>(g_kick_log_frame) == vsync_frame()) [[unlikely]]
    log_kick(mem, a);
}

[[gnu::noinline]] bool kick_now(const uint8_t* mem, uint32_t a) {
  send_waiting_kicks();
  TimedScope timed(TimedSection::kGsCommands);
  // Once the frame's share of work is spent, kicks send nothing.
  if (work_share_spent()) return false;
  count_kick(mem, a);
  const uint64_t ad_writes = g_ad_writes;
  kick_path1(mem, a);
  return !g_output->keeps_vu_memory || g_ad_writes != ad_writes;
}

}  // namespace

bool vu1_xgkick(const uint8_t* mem, uint32_t a) { return kick_now(mem, a); }

bool vu1_xgkick_in_program(const uint8_t* mem, uint32_t a) {
  WaitingKicks& w = g_waiting;
  if (w.batches == 0 || w.sending || !g_output->keeps_vu_memory) return kick_now(mem, a);
  const uint32_t at = a & kVu1DataMask;  // the quadwords read are the same
  uint64_t lo, hi;
  read_halves(mem + at, &lo, &hi);
  const KickTag& t = kick_tag(lo, hi);
  // The whole packet: one tag with EOP whose data lies before the end of data memory. It
  // writes at most as many registers as it has quadwords.
  const uint32_t qwords = t.waiting_qwords;
  if (qwords == 0 || qwords > (kVu1DataMask + 16 - at) / 16) return kick_now(mem, a);
  if (w.count + qwords > WaitingKicks::kWrites) {
    send_waiting_kicks();
    if (qwords > WaitingKicks::kWrites) return kick_now(mem, a);
  }
  // The tag and each write take their units; a share that cannot give them all has the packet
  // go at once, write by write as far as the share pays.
  const uint64_t cost = uint64_t{qwords} * kGifKickWriteUnits;
  if (cost > work_share_left()) return kick_now(mem, a);
  work_take(cost, "XGKICK");
  count_kick(mem, a);
  ++g_tag_count;
  GifRegisterWrite* out = w.writes + w.count;
  if (t.writes_prim) *out++ = {kRegPrim, bits(lo, 47, 11)};
  w.q = w.packets != 0 ? w.q : g_paths[1].q;
  ++w.packets;
  w.regs = hi;
  w.nreg = t.nreg;
  w.count = static_cast<uint32_t>(t.kernel(mem + at + 16, t.nloop, hi, t.nreg, w.q, out) - w.writes);
  return false;  // nothing is sent yet, and what will be cannot reach code
}

GifKickBatch::GifKickBatch() { ++g_waiting.batches; }
// At the end of every bracket, nested ones too: a nested program runs from code a GS
// interrupt started (those waiting were sent before), and that code goes on after it.
GifKickBatch::~GifKickBatch() {
  --g_waiting.batches;
  send_waiting_kicks();
}

uint32_t gif_waiting_kicks() { return g_waiting.packets; }

}  // namespace gm3
