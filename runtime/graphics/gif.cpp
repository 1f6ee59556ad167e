#include "runtime/graphics/gif.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/graphics/gs.h"

namespace gm3 {

namespace {

constexpr uint32_t kVu1DataMask = 0x3FF0;

// GS register numbers the PACKED format names.
constexpr uint32_t kRegPrim = 0x00, kRegRgbaq = 0x01, kRegSt = 0x02, kRegUv = 0x03;
constexpr uint32_t kRegXyzf2 = 0x04, kRegXyz2 = 0x05, kRegFog = 0x0A, kRegXyzf3 = 0x0C, kRegXyz3 = 0x0D;
constexpr uint32_t kDescAd = 0xE, kDescNop = 0xF;

GifPathState g_paths[4];
uint64_t g_tag_count = 0;
uint64_t g_xgkick_count = 0;
uint64_t g_ad_writes = 0;  // registers written by A+D, on any path

const GifOutput kGsOutput = {&gs_write_register, &gs_transfer_qword, true};
const GifOutput* g_output = &kGsOutput;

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

// GM3_KICKLOG: the vsync frame whose XGKICKs are logged, or -1.
long long kick_log_frame() {
  static const long long frame = [] {
    const char* v = std::getenv("GM3_KICKLOG");
    return v ? std::strtoll(v, nullptr, 10) : -1LL;
  }();
  return frame;
}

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

void gif_set_output(const GifOutput* output) { g_output = output ? output : &kGsOutput; }

void gif_reset_paths_for_tests() {
  for (GifPathState& p : g_paths) p = GifPathState{};
}

namespace {

// One PACKED register, inlined into the kick's run of PACKED data.
inline void packed_write(GifPathState& p, uint32_t d, uint64_t lo, uint64_t hi) {
  auto write = g_output->write_register;
  switch (d) {
    case 0x0: write(kRegPrim, lo); break;
    case 0x1: {
      const uint64_t rgba = bits(lo, 0, 8) | bits(lo, 32, 8) << 8 | bits(hi, 0, 8) << 16 | bits(hi, 32, 8) << 24;
      write(kRegRgbaq, rgba | static_cast<uint64_t>(p.q) << 32);
      break;
    }
    case 0x2:
      p.q = static_cast<uint32_t>(hi);
      write(kRegSt, lo);
      break;
    case 0x3: write(kRegUv, bits(lo, 0, 14) | bits(lo, 32, 14) << 16); break;
    case 0x4: {
      const uint64_t v = bits(lo, 0, 16) | bits(lo, 32, 16) << 16 | bits(hi, 4, 24) << 32 | bits(hi, 36, 8) << 56;
      write(bits(hi, 47, 1) ? kRegXyzf3 : kRegXyzf2, v);
      break;
    }
    case 0x5: {
      const uint64_t v = bits(lo, 0, 16) | bits(lo, 32, 16) << 16 | bits(hi, 0, 32) << 32;
      write(bits(hi, 47, 1) ? kRegXyz3 : kRegXyz2, v);
      break;
    }
    case 0xA: write(kRegFog, bits(hi, 36, 8) << 56); break;
    case kDescAd:
      ++g_ad_writes;
      write(static_cast<uint32_t>(hi & 0x7F), lo);
      break;
    case kDescNop: break;
    default: write(d, lo); break;  // TEX0_1/2, CLAMP_1/2, 0xB, XYZF3, XYZ3
  }
}

}  // namespace

void gif_packed_write(GifPathState& p, uint32_t d, uint64_t lo, uint64_t hi) { packed_write(p, d, lo, hi); }

bool gif_path_step(GifPathState& p, const uint8_t qword[16]) {
  uint64_t lo, hi;
  read_halves(qword, &lo, &hi);
  if (!p.active) {
    const uint32_t nloop = static_cast<uint32_t>(bits(lo, 0, 15));
    const uint32_t nreg = static_cast<uint32_t>(bits(lo, 60, 4));
    p.nloop = nloop;
    p.eop = static_cast<uint8_t>(bits(lo, 15, 1));
    p.flg = static_cast<uint32_t>(bits(lo, 58, 2));
    p.nreg = nreg ? nreg : 16;
    p.regs = hi;
    p.reg_index = 0;
    ++g_tag_count;
    if (bits(lo, 46, 1) && p.flg == 0) g_output->write_register(kRegPrim, bits(lo, 47, 11));
    p.active = nloop != 0;
    return nloop == 0 && p.eop;
  }
  switch (p.flg) {
    case 0:
      gif_packed_write(p, current_descriptor(p), lo, hi);
      next_register(p);
      break;
    case 1:
      for (const uint64_t half : std::array<uint64_t, 2>{lo, hi}) {
        if (p.nloop == 0) break;  // padding after the last register
        const uint32_t d = current_descriptor(p);
        if (d != kDescAd) g_output->write_register(d, half);
        next_register(p);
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

void gif_path_transfer(int path, const uint8_t* data, uint32_t qwc) {
  TimedScope timed(TimedSection::kGsCommands);
  GifPathState& p = gif_path_state(path);
  for (uint32_t i = 0; i < qwc;) {
    if (in_image_data(p)) {
      i += take_image_run(p, data + 16 * i, qwc - i);
      continue;
    }
    gif_path_step(p, data + 16 * i);
    ++i;
  }
}

namespace {

void kick_path1(const uint8_t* mem, uint32_t a) {
  GifPathState& p = g_paths[1];
  p.active = 0;
  for (uint32_t n = 0; n < kXgkickQwordLimit;) {
    const uint32_t at = (a + 16 * n) & kVu1DataMask;
    if (in_image_data(p)) {
      // Up to the end of data memory (the packet wraps to its start) and the kick's limit.
      const uint32_t available = std::min((kVu1DataMask + 16 - at) / 16, kXgkickQwordLimit - n);
      n += take_image_run(p, mem + at, available);
      if (!p.active && p.eop) break;
      continue;
    }
    if (p.active && p.flg == 0 && current_descriptor(p) != kDescAd) {
      // The PACKED data of the current tag in one run, the tag's place kept in locals, up to
      // an A+D register: only those reach the GS registers that raise interrupts, whose
      // handlers may start VU1 programs that kick on this path (they go step by step).
      uint32_t nloop = p.nloop, reg_index = p.reg_index;
      const uint32_t nreg = p.nreg;
      const uint64_t regs = p.regs;
      uint32_t d = static_cast<uint32_t>((regs >> (4 * reg_index)) & 0xF);
      while (n < kXgkickQwordLimit) {
        uint64_t lo, hi;
        read_halves(mem + ((a + 16 * n) & kVu1DataMask), &lo, &hi);
        ++n;
        packed_write(p, d, lo, hi);
        if (++reg_index >= nreg) {
          reg_index = 0;
          if (--nloop == 0) break;
        }
        d = static_cast<uint32_t>((regs >> (4 * reg_index)) & 0xF);
        if (d == kDescAd) break;
      }
      p.nloop = nloop;
      p.reg_index = reg_index;
      if (nloop != 0) continue;  // an A+D register next, or the kick's limit
      p.active = 0;
      if (p.eop) break;
      continue;
    }
    ++n;
    if (gif_path_step(p, mem + at)) break;
  }
}

}  // namespace

bool vu1_xgkick(const uint8_t* mem, uint32_t a) {
  TimedScope timed(TimedSection::kGsCommands);
  ++g_xgkick_count;
  const long long log_frame = kick_log_frame();
  if (log_frame >= 0 && static_cast<uint64_t>(log_frame) == vsync_frame()) log_kick(mem, a);
  const uint64_t ad_writes = g_ad_writes;
  kick_path1(mem, a);
  return !g_output->keeps_vu_memory || g_ad_writes != ad_writes;
}

}  // namespace gm3
