// The SPU2 mixer: per output sample the 48 voices (pitch, ADPCM data, interpolation,
// envelope, volumes), the AutoDMA input, the MMIX routing, the reverb of each core and the
// master volumes; the block of samples goes to the audio output.
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/cpu_features.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"

namespace gm3 {
namespace {

std::vector<int16_t>& output_block() {
  static std::vector<int16_t> block;
  return block;
}

inline int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }
// (a x b) >> 15 without a 32-bit overflow for the wider intermediate values of the reverb.
inline int32_t mul15(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} * b) >> 15); }
inline int32_t voice_volume(uint16_t reg) {
  return (reg & 0x8000) ? 0x3FFF : static_cast<int16_t>(static_cast<uint16_t>(reg * 2));
}

// A voice's envelope state, as the mixer steps it.
struct Envelope {
  int32_t phase;
  int32_t level;
  uint32_t counter;
};

// One envelope update; the level after it. A release that reaches 0 sets *ended (the phase
// and level are then 0).
inline int32_t envelope_step(Envelope& v, uint32_t adsr1, uint32_t adsr2, bool* ended) {
  auto shifts = [](uint32_t shift, uint32_t* slow, uint32_t* up) {
    *slow = shift > 11 ? shift - 11 : 0;
    *up = shift < 11 ? 11 - shift : 0;
  };
  auto set_level = [&v](int32_t level) {
    v.level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    v.counter = 0;
  };
  uint32_t slow = 0, up = 0;
  switch (v.phase) {
    case 1: {
      shifts((adsr1 >> 10) & 0x1F, &slow, &up);
      const int32_t k = (adsr1 >> 8) & 3;
      ++v.counter;
      const uint32_t wait = ((adsr1 & 0x8000) && v.level > 0x6000) ? 4u : 1u;
      if (v.counter >= wait << slow) set_level(v.level + ((7 - k) << up));
      if (v.level >= 0x7FFF) {
        v.phase = 2;
        v.counter = 0;
      }
      break;
    }
    case 2: {
      shifts((adsr1 >> 4) & 0xF, &slow, &up);
      ++v.counter;
      if ((v.counter >> slow) != 0) set_level(v.level + ((-(8 << up)) * v.level >> 15));
      if (v.level <= static_cast<int32_t>(((adsr1 & 0xF) << 11) + 0x800)) {
        v.phase = 3;
        v.counter = 0;
      }
      break;
    }
    case 3: {
      shifts((adsr2 >> 8) & 0x1F, &slow, &up);
      const int32_t k = (adsr2 >> 6) & 3;
      const bool decrease = adsr2 & 0x4000;
      const bool exponential = adsr2 & 0x8000;
      ++v.counter;
      const uint32_t wait = (exponential && !decrease && v.level > 0x6000) ? 4u : 1u;
      if (v.counter >= wait << slow) {
        const int32_t delta = (decrease ? k - 8 : 7 - k) * (1 << up);
        set_level(v.level + ((exponential && decrease) ? (delta * v.level) >> 15 : delta));
      }
      break;
    }
    case 4: {
      shifts(adsr2 & 0x1F, &slow, &up);
      ++v.counter;
      if ((v.counter >> slow) != 0) {
        const int32_t delta = -(8 << up);
        set_level(v.level + ((adsr2 & 0x20) ? (delta * v.level) >> 15 : delta));
      }
      if (v.level <= 0) {
        v.phase = 0;
        v.level = 0;
        *ended = true;
        return 0;
      }
      break;
    }
    default: break;
  }
  return v.level;
}

// How many of the next updates take no step (they only count), from a state whose level has
// already been tested against its phase's end.
inline uint32_t quiet_samples(const Envelope& v, uint32_t adsr1, uint32_t adsr2) {
  uint32_t slow_shift = 0;
  uint32_t wait = 1;
  switch (v.phase) {
    case 1:
      slow_shift = (adsr1 >> 10) & 0x1F;
      if ((adsr1 & 0x8000) && v.level > 0x6000) wait = 4;
      break;
    case 2: slow_shift = (adsr1 >> 4) & 0xF; break;
    case 3:
      slow_shift = (adsr2 >> 8) & 0x1F;
      if ((adsr2 & 0x8000) && !(adsr2 & 0x4000) && v.level > 0x6000) wait = 4;
      break;
    case 4: slow_shift = adsr2 & 0x1F; break;
    default: return ~0u;  // the level stays
  }
  // A step is due once the counter, after its increment, reaches wait << max(0, shift - 11).
  const uint32_t due = wait << (slow_shift > 11 ? slow_shift - 11 : 0);
  return v.counter + 1 < due ? due - 1 - v.counter : 0;
}

// One envelope update of a sounding voice; the level after it.
int32_t envelope(Spu2Voice& v) {
  Envelope e{v.env_phase, v.env_level, v.env_counter};
  bool ended = false;
  const int32_t level = envelope_step(e, v.adsr1, v.adsr2, &ended);
  v.env_phase = e.phase;
  v.env_level = e.level;
  v.env_counter = e.counter;
  if (ended) v.active = 0;
  return level;
}

// The cubic between x[1] and x[2] (x oldest first) at frac / 4096 of the way, in single
// precision, clamped and truncated to a 16-bit sample; x[1] itself at frac 0.
inline int32_t interpolate(const int32_t* x, uint32_t frac) {
  if (frac == 0) return x[1];
  const float t = static_cast<float>(frac) * (1.0f / 4096.0f);
  const float x0 = static_cast<float>(x[0]), x1 = static_cast<float>(x[1]);
  const float x2 = static_cast<float>(x[2]), x3 = static_cast<float>(x[3]);
  const float c3 = ((x1 - x2) * 3.0f + x3) - x0;
  const float c2 = (x2 * 4.0f + ((x0 + x0) + x1 * -5.0f)) - x3;
  const float c1 = x2 - x0;
  float y = ((c3 * t + c2) * t + c1) * (t * 0.5f) + x1;
  y = y < -32768.0f ? -32768.0f : y > 32767.0f ? 32767.0f : y;
  return static_cast<int16_t>(static_cast<int32_t>(y));
}

// After a voice took the last sample of its block: NAX moves to the next block (false when the
// block ended the sound: a loop end without repeat; the envelope is then the caller's).
bool advance_block(Spu2Core& core, uint32_t vi) {
  Spu2Voice& v = core.voices[vi];
  v.sample_index = 0;
  uint32_t next = (v.nax + 8) & kSpu2AddrMask;
  if (v.block_flags & 1) {
    core.endx |= 1u << vi;
    if (v.block_flags & 2) {
      next = v.lsax;
    } else {
      v.nax = next;
      return false;
    }
  }
  v.nax = next;
  return true;
}

// The same, with the next block decoded.
bool next_block(Spu2Core& core, uint32_t vi) {
  if (!advance_block(core, vi)) return false;
  spu2_decode_block(core.voices[vi]);
  return true;
}

struct VoiceSums {
  int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
};

VoiceSums mix_voices(Spu2Core& core) {
  VoiceSums sums;
  int32_t prev = 0;
  for (uint32_t vi = 0; vi < kSpu2Voices; ++vi) {
    Spu2Voice& v = core.voices[vi];
    if (!v.active) {
      v.volx_l = v.volx_r = 0;
      prev = 0;
      continue;
    }
    int32_t step = v.pitch > 0x3FFF ? 0x3FFF : v.pitch;
    if (vi > 0 && ((core.pmon >> vi) & 1)) {
      step += (prev * step) >> 15;
      step = step < 0 ? 0 : step > 0x3FFF ? 0x3FFF : step;
    }
    v.pitch_counter += static_cast<uint32_t>(step);
    while (v.pitch_counter >= 0x1000 && v.active) {
      v.pitch_counter -= 0x1000;
      v.history[3] = v.history[2];
      v.history[2] = v.history[1];
      v.history[1] = v.history[0];
      v.history[0] = v.samples[v.sample_index];
      if (++v.sample_index < 28) continue;
      if (!next_block(core, vi)) {
        v.env_phase = 0;
        v.env_level = 0;
        v.active = 0;
        break;
      }
    }

    // At t = 0 the cubic is exactly x1 (every other term is a zero), as at pitch 0x1000.
    const int32_t x[4] = {v.history[3], v.history[2], v.history[1], v.history[0]};
    const int32_t s = interpolate(x, v.pitch_counter & 0xFFF);

    const int32_t e = envelope(v);
    const int32_t d = (e * s) >> 15;
    const int32_t l = (d * voice_volume(v.vol_l)) >> 15;
    const int32_t r = (d * voice_volume(v.vol_r)) >> 15;
    v.volx_l = static_cast<int16_t>(clamp16(l));
    v.volx_r = static_cast<int16_t>(clamp16(r));
    const uint32_t bit = 1u << vi;
    if (core.vmixl & bit) sums.dry_l += l;
    if (core.vmixr & bit) sums.dry_r += r;
    if (core.vmixel & bit) sums.wet_l += l;
    if (core.vmixer & bit) sums.wet_r += r;
    prev = d;
  }
  return sums;
}

// The next AutoDMA input sample (0 when AutoDMA is off or no block is there).
void autodma_input(uint32_t c, int32_t* a_l, int32_t* a_r) {
  Spu2Core& core = g_spu2.cores[c];
  *a_l = *a_r = 0;
  if (!((core.admas >> c) & 1)) return;
  if (core.adma_pos >= kSpu2AdmaBlock) {
    core.adma_pos = 0;
    core.adma_valid = 0;
    if (core.adma_pending && core.adma_remaining >= kSpu2AdmaBlockBytes) {
      const uint8_t* ram = iop_ram_pointer();
      for (int i = 0; i < kSpu2AdmaBlock; ++i) {
        const uint32_t at = core.adma_addr + 2 * static_cast<uint32_t>(i);
        core.adma_left[i] = static_cast<int16_t>(ram[at & 0x1FFFFF] | ram[(at + 1) & 0x1FFFFF] << 8);
        core.adma_right[i] =
            static_cast<int16_t>(ram[(at + 0x200) & 0x1FFFFF] | ram[(at + 0x201) & 0x1FFFFF] << 8);
      }
      core.adma_valid = 1;
      core.adma_addr += kSpu2AdmaBlockBytes;
      core.adma_remaining -= kSpu2AdmaBlockBytes;
      iop_dma_set_progress(c, core.adma_addr, core.adma_remaining);
    }
    // A transfer ends when less than a whole block is left; a partial rest is not played.
    if (core.adma_pending && core.adma_remaining < kSpu2AdmaBlockBytes) {
      core.adma_pending = 0;
      iop_dma_clear_busy(c);
      iop_raise_interrupt(kSpu2DmaLine[c]);
    }
  }
  if (core.adma_valid) {
    *a_l = (core.adma_left[core.adma_pos] * core.bvol_l) >> 15;
    *a_r = (core.adma_right[core.adma_pos] * core.bvol_r) >> 15;
  }
  ++core.adma_pos;
}

void log_reverb_setup(uint32_t c) {
  const Spu2Core& core = g_spu2.cores[c];
  const uint32_t h = (core.eea << 3) ^ core.esa ^ core.reverb_addr[0] ^ (core.reverb_addr[5] << 7) ^
                     static_cast<uint32_t>(int32_t{core.reverb_vol[0]});
  if (h == g_spu2.reverb_logged[c]) return;
  g_spu2.reverb_logged[c] = h;
  std::string addr, vol;
  char buf[16];
  for (uint32_t a : core.reverb_addr) {
    std::snprintf(buf, sizeof buf, " %X", a);
    addr += buf;
  }
  for (int16_t g : core.reverb_vol) {
    std::snprintf(buf, sizeof buf, " %d", g);
    vol += buf;
  }
  log_printf("SPU2: core%d reverb ESA=%05X EEA=%05X evol=%d/%d addr:%s vol:%s", static_cast<int>(c), core.esa,
             core.eea, core.evol_l, core.evol_r, addr.c_str(), vol.c_str());
}

// The reverb's taps: R[i] + p for i = 2 ... 21 (tap i - 2), R[i] + p - 1 for i = 2, 3, 10, 11
// (taps 20-23), R[i] + p - R[0] for i = 18, 19 and R[i] + p - R[1] for i = 20, 21 (taps 24-27),
// each taken mod the work area's size as 32-bit values. Their offsets without p, reduced, are
// kept from step to step while the registers and the size stay, and so are the offsets at the
// next position: one step on, each offset is one more, or 0 where it reaches the size or where
// base + p reaches 2^32.
constexpr uint32_t kReverbTaps = 28;
struct ReverbTaps {
  uint32_t size;
  uint32_t regs[22];
  uint32_t base[kReverbTaps];
  uint32_t reduced[kReverbTaps];
  uint32_t wrap;  // size - (2^32 mod size): what a carry out of base + p adds
  alignas(16) uint32_t off[kReverbTaps];  // the offsets at position at, when at_valid
  uint32_t at;
  bool at_valid;
};
ReverbTaps g_reverb_taps[2];

// The taps' sound-RAM addresses at position p: ESA plus their offsets into the work area.
void reverb_addresses(uint32_t c, const Spu2Core& core, uint32_t size, uint32_t p, uint32_t* addr) {
  ReverbTaps& t = g_reverb_taps[c];
  const uint32_t* R = core.reverb_addr;
  uint32_t differ = t.size ^ size;
  for (int i = 0; i < 22; ++i) differ |= t.regs[i] ^ R[i];
  const __m128i sign = _mm_set1_epi32(INT32_MIN), ps = _mm_set1_epi32(static_cast<int32_t>(p));
  const __m128i sizes = _mm_set1_epi32(static_cast<int32_t>(size));
  if (differ) {
    t.size = size;
    for (int i = 0; i < 22; ++i) t.regs[i] = R[i];
    for (int i = 2; i < 22; ++i) t.base[i - 2] = R[i];
    const uint32_t more[8] = {R[2] - 1, R[3] - 1, R[10] - 1, R[11] - 1, R[18] - R[0], R[19] - R[0], R[20] - R[1], R[21] - R[1]};
    for (int i = 0; i < 8; ++i) t.base[20 + i] = more[i];
    for (uint32_t k = 0; k < kReverbTaps; ++k) t.reduced[k] = t.base[k] % size;
    t.wrap = size - static_cast<uint32_t>((uint64_t{1} << 32) % size);
    t.at_valid = false;
  }
  if (!t.at_valid || t.at != p) {
    // (base + p) mod size from base mod size and p mod size, both below size (under 2^20),
    // four taps at a time: the sums stay below 3 x 2^20, so signed compares hold.
    const uint32_t pr = p < size ? p : p % size;
    const __m128i p_flipped = _mm_xor_si128(ps, sign), prs = _mm_set1_epi32(static_cast<int32_t>(pr));
    const __m128i below = _mm_set1_epi32(static_cast<int32_t>(size - 1));
    const __m128i wrap = _mm_set1_epi32(static_cast<int32_t>(t.wrap));
    for (uint32_t k = 0; k < kReverbTaps; k += 4) {
      const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.base + k));
      // base + p carried out of 32 bits where it is below p (unsigned).
      const __m128i carry = _mm_cmpgt_epi32(p_flipped, _mm_xor_si128(_mm_add_epi32(base, ps), sign));
      __m128i u = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.reduced + k)), prs);
      u = _mm_add_epi32(u, _mm_and_si128(carry, wrap));
      u = _mm_sub_epi32(u, _mm_and_si128(_mm_cmpgt_epi32(u, below), sizes));
      u = _mm_sub_epi32(u, _mm_and_si128(_mm_cmpgt_epi32(u, below), sizes));
      _mm_store_si128(reinterpret_cast<__m128i*>(t.off + k), u);
    }
  }
  const __m128i esa = _mm_set1_epi32(static_cast<int32_t>(core.esa)), mask = _mm_set1_epi32(kSpu2AddrMask);
  const __m128i one = _mm_set1_epi32(1), next = _mm_add_epi32(ps, one), zero = _mm_setzero_si128();
  for (uint32_t k = 0; k < kReverbTaps; k += 4) {
    const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(t.off + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(addr + k), _mm_and_si128(_mm_add_epi32(u, esa), mask));
    // The offsets at p + 1.
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.base + k));
    const __m128i up = _mm_add_epi32(u, one);
    const __m128i to_zero =
        _mm_or_si128(_mm_cmpeq_epi32(up, sizes), _mm_cmpeq_epi32(_mm_add_epi32(base, next), zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(t.off + k), _mm_andnot_si128(to_zero, up));
  }
  // The next step is mostly at p + 1 (the position moves on by one unless it wraps to 0).
  t.at = p + 1;
  t.at_valid = true;
}

void reverb_step(uint32_t c, int32_t in_l, int32_t in_r) {
  Spu2Core& core = g_spu2.cores[c];
  const uint32_t size = core.eea - core.esa + 1;
  const uint32_t p = core.reverb_pos;
  const int16_t* G = core.reverb_vol;
  uint16_t* ram = g_spu2.ram;
  alignas(16) uint32_t addr[kReverbTaps];
  reverb_addresses(c, core, size, p, addr);
  auto at = [&](uint32_t tap) -> uint16_t& { return ram[addr[tap]]; };
  auto M = [&](uint32_t tap) -> int32_t { return static_cast<int16_t>(at(tap)); };
  auto put = [&](uint32_t tap, int32_t v) { at(tap) = static_cast<uint16_t>(clamp16(v)); };
  // same: the tap one before the one written, input: the tap of the input.
  auto reflect = [&](uint32_t same, uint32_t input, int32_t in) {
    const int32_t q = M(same);
    const int64_t mix = int64_t{in} + mul15(M(input), G[5]) - q;
    return static_cast<int32_t>(q + mix * G[0] / 32768);
  };

  const int32_t lin = (G[8] * in_l) >> 15;
  const int32_t rin = (G[9] * in_r) >> 15;
  const int32_t sl = reflect(20, 6, lin);   // R[2] + p - 1, R[8] + p
  const int32_t sr = reflect(21, 7, rin);   // R[3] + p - 1, R[9] + p
  const int32_t dl = reflect(22, 15, lin);  // R[10] + p - 1, R[17] + p
  const int32_t dr = reflect(23, 14, rin);  // R[11] + p - 1, R[16] + p
  put(0, sl);
  put(1, sr);
  put(8, dl);
  put(9, dr);

  auto comb = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t sum = static_cast<uint32_t>(G[1] * M(a)) + static_cast<uint32_t>(G[2] * M(b)) +
                         static_cast<uint32_t>(G[3] * M(c)) + static_cast<uint32_t>(G[4] * M(d));
    return static_cast<int32_t>(sum) >> 15;
  };
  int32_t L = comb(2, 4, 10, 12);   // R[4], R[6], R[12], R[14]
  int32_t Rr = comb(3, 5, 11, 13);  // R[5], R[7], R[13], R[15]

  // tap: the one written, before: it less the displacement.
  auto all_pass = [&](int32_t x, uint32_t tap, uint32_t before, int32_t gain) {
    x -= mul15(M(before), gain);
    put(tap, x);
    return M(before) + mul15(x, gain);
  };
  L = all_pass(L, 16, 24, G[6]);   // R[18], less R[0]
  Rr = all_pass(Rr, 17, 25, G[6]);  // R[19], less R[0]
  L = all_pass(L, 18, 26, G[7]);   // R[20], less R[1]
  Rr = all_pass(Rr, 19, 27, G[7]);  // R[21], less R[1]

  core.reverb_out_l = clamp16(L);
  core.reverb_out_r = clamp16(Rr);
  const uint32_t pr = p < size ? p : p % size;
  core.reverb_pos = pr + 1 == size ? 0 : pr + 1;
}

// Everything of one core's sample after its voices: AutoDMA, routing, reverb and output.
void finish_core(uint32_t c, const VoiceSums& v, int32_t ext_l, int32_t ext_r) {
  Spu2Core& core = g_spu2.cores[c];
  int32_t a_l = 0, a_r = 0;
  autodma_input(c, &a_l, &a_r);
  const int32_t x_l = (ext_l * core.avol_l) >> 15;
  const int32_t x_r = (ext_r * core.avol_r) >> 15;

  const uint32_t m = core.mmix;
  auto on = [m](uint32_t bit, int32_t value) { return (m >> bit) & 1 ? value : 0; };
  const int32_t in_r = clamp16(on(0, v.wet_r) + on(4, x_r) + on(8, a_r));
  const int32_t in_l = clamp16(on(1, v.wet_l) + on(5, x_l) + on(9, a_l));
  const int32_t dry_r = on(2, v.dry_r) + on(6, x_r) + on(10, a_r);
  const int32_t dry_l = on(3, v.dry_l) + on(7, x_l) + on(11, a_l);

  core.reverb_phase ^= 1;
  if (g_spu2.debug && (core.attr & 0x80)) log_reverb_setup(c);
  if (core.reverb_phase == 1) {
    if ((core.attr & 0x80) && core.eea > core.esa) {
      reverb_step(c, in_l, in_r);
    } else {
      core.reverb_out_l = core.reverb_out_r = 0;
    }
  }

  if (core.attr & 0x8000) {
    core.out_l = clamp16(((clamp16(dry_l) * core.mvol_l) >> 15) + ((core.reverb_out_l * core.evol_l) >> 15));
    core.out_r = clamp16(((clamp16(dry_r) * core.mvol_r) >> 15) + ((core.reverb_out_r * core.evol_r) >> 15));
  } else {
    core.out_l = core.out_r = 0;
  }
}


// One core's sample, voices first (the order the chip's own side effects take).
void mix_core(uint32_t c, int32_t ext_l, int32_t ext_r) { finish_core(c, mix_voices(g_spu2.cores[c]), ext_l, ext_r); }

// Runs of samples. Within one output sample the voices of a core are mixed one after the
// other, so that their block decodes (with the IRQ test) and the reverb's writes to sound RAM
// take a fixed order. Where nothing in a run of samples can tell that order apart, each voice
// is mixed over the whole run at once: no IRQ address and no running reverb work area lies
// where a voice may read its next blocks in the run, no AutoDMA transfer is fetched (and so no
// interrupt raised, whose handler could write the registers), and no debug messages are on.
constexpr uint32_t kRun = 32;
// Samples one voice can take in a run: at most 0x3FFF / 0x1000 per output sample.
constexpr uint32_t kRunTakes = (0xFFF + kRun * 0x3FFF) >> 12;

struct RunSums {
  alignas(16) int32_t dry_l[kRun];
  alignas(16) int32_t dry_r[kRun];
  alignas(16) int32_t wet_l[kRun];
  alignas(16) int32_t wet_r[kRun];
};

// Whether the sound-RAM words [first, first + words) (wrapping) meet [lo, hi].
inline bool words_meet(uint32_t first, uint32_t words, uint32_t lo, uint32_t hi) {
  return ((lo - first) & kSpu2AddrMask) < words || ((first - lo) & kSpu2AddrMask) <= hi - lo;
}

// The samples from now on, at most `most`, that can be mixed as one run; 0 when the next
// sample must be mixed on its own.
bool g_sample_by_sample = false;

uint32_t run_length(uint32_t most) {
  if (g_spu2.debug || g_sample_by_sample) return 0;
  uint32_t m = most < kRun ? most : kRun;
  uint32_t irqa[2], irqs = 0;
  uint32_t area_lo[2], area_hi[2], areas = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    const Spu2Core& core = g_spu2.cores[c];
    if (((core.admas >> c) & 1) && core.adma_pending) {
      const uint32_t until = core.adma_pos >= kSpu2AdmaBlock ? 0 : static_cast<uint32_t>(kSpu2AdmaBlock - core.adma_pos);
      if (until < m) m = until;
    }
    if (core.attr & 0x40) irqa[irqs++] = core.irqa & kSpu2AddrMask;
    if ((core.attr & 0x80) && core.eea > core.esa) {
      area_lo[areas] = core.esa & kSpu2AddrMask;
      area_hi[areas++] = core.eea & kSpu2AddrMask;
    }
  }
  if (m == 0) return 0;
  // The blocks a voice decodes in the run follow its NAX, or its LSAX after a loop end (a
  // loop-start flag moves LSAX only to a block of those runs).
  const uint32_t span = 8 * ((0xFFF + m * 0x3FFF) / (0x1000 * 28) + 2);
  for (const Spu2Core& core : g_spu2.cores) {
    for (const Spu2Voice& v : core.voices) {
      if (!v.active) continue;
      if (v.pitch_counter >= 0x1000) return 0;
      for (const uint32_t first : {v.nax & kSpu2AddrMask, v.lsax & kSpu2AddrMask}) {
        for (uint32_t k = 0; k < irqs; ++k)
          if (((irqa[k] - first) & kSpu2AddrMask) < span) return 0;
        for (uint32_t k = 0; k < areas; ++k)
          if (words_meet(first, span, area_lo[k], area_hi[k])) return 0;
      }
    }
  }
  return m;
}

// One voice over a run: its plan (pitch positions and envelope levels), the samples it takes
// and its d per sample (the modulation source of the next voice).
struct VoiceRun {
  alignas(16) uint32_t pos[kRun];
  alignas(16) int32_t level[kRun];
  alignas(16) int32_t d[kRun];
  Envelope start, env;
  uint32_t live;  // the samples before the voice stops sounding
  uint32_t last;  // the last sample that advances the voice
  uint32_t want, got;
  bool loop_ended;
  int16_t* block;  // the last block decoded in the run (in x), or null
  // The samples taken (x), after the four of the history (oldest first). The current block
  // is copied whole, so that its sample at sample_index lands at x[4]; a block decoded at the
  // end of the run may reach 28 samples past the last one taken.
  int16_t room[28 + 4 + kRunTakes + 28];
  int16_t* x() { return room + 28; }
};

// The runs of every voice of both cores (the mixer runs on one thread).
VoiceRun g_voice_runs[2][kSpu2Voices];

// A voice of the round being mixed.
struct PlannedVoice {
  Spu2Core* core;
  Spu2Voice* voice;
  VoiceRun* run;
  RunSums* sums;
  uint32_t vi;
};

// Pitch and envelope of voice v over m samples. mod: the previous voice's d per sample, or
// null when the voice's pitch is not modulated (or its source is silent).
void plan_voice(const Spu2Voice& v, uint32_t m, const int32_t* mod, VoiceRun& r) {
  // Pitch: the position after each output sample, from the counter at the run's start (below
  // 0x1000): bits 12 and up count the samples taken up to and including that output sample,
  // bits 0-11 are the counter after it. Prefix sums of the steps, four at a time.
  const int32_t base = v.pitch > 0x3FFF ? 0x3FFF : v.pitch;
  uint32_t* pos = r.pos;
  {
    const __m128i bases = _mm_set1_epi32(base), top = _mm_set1_epi32(0x3FFF), none = _mm_set1_epi32(-1);
    __m128i carry = _mm_set1_epi32(static_cast<int32_t>(v.pitch_counter));
    uint32_t k = 0;
    if (!mod) {
      // The same step every sample: the counter plus (k + 1) steps.
      __m128i at = _mm_add_epi32(carry, _mm_setr_epi32(base, 2 * base, 3 * base, 4 * base));
      const __m128i four = _mm_set1_epi32(4 * base);
      for (; k + 4 <= m; k += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(pos + k), at);
        at = _mm_add_epi32(at, four);
      }
      carry = _mm_shuffle_epi32(_mm_sub_epi32(at, four), 0xFF);
    }
    for (; k + 4 <= m; k += 4) {
      __m128i step = bases;
      if (mod) {
        // base + ((source x base) >> 15), kept to 0 ... 0x3FFF.
        const __m128i source = _mm_load_si128(reinterpret_cast<const __m128i*>(mod + k));
        step = _mm_add_epi32(bases, _mm_srai_epi32(_mm_madd_epi16(source, bases), 15));
        step = _mm_and_si128(step, _mm_cmpgt_epi32(step, none));
        const __m128i over = _mm_cmpgt_epi32(step, top);
        step = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, step));
      }
      step = _mm_add_epi32(step, _mm_slli_si128(step, 4));
      step = _mm_add_epi32(step, _mm_slli_si128(step, 8));
      const __m128i at = _mm_add_epi32(step, carry);
      _mm_store_si128(reinterpret_cast<__m128i*>(pos + k), at);
      carry = _mm_shuffle_epi32(at, 0xFF);
    }
    uint32_t counter = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    for (; k < m; ++k) {
      int32_t step = base;
      if (mod) {
        step += (mod[k] * step) >> 15;
        step = step < 0 ? 0 : step > 0x3FFF ? 0x3FFF : step;
      }
      counter += static_cast<uint32_t>(step);
      pos[k] = counter;
    }
  }
  // Envelope: the level per sample up to the one whose release reaches 0.
  r.start = Envelope{v.env_phase, v.env_level, v.env_counter};
  Envelope env = r.start;
  int32_t* level = r.level;
  uint32_t live = m;
  for (uint32_t k = 0; k < m;) {
    bool ended = false;
    const int32_t phase = env.phase;
    level[k] = envelope_step(env, v.adsr1, v.adsr2, &ended);
    if (ended) {
      live = k;
      break;
    }
    ++k;
    if (env.phase != phase) continue;  // a new phase tests its end at its first sample
    // The samples up to the next step keep the level (and so the phase).
    uint32_t quiet = quiet_samples(env, v.adsr1, v.adsr2);
    if (quiet > m - k) quiet = m - k;
    if (env.phase >= 1 && env.phase <= 4) env.counter += quiet;
    for (const uint32_t end = k + quiet; k < end; ++k) level[k] = env.level;
  }
  r.env = env;
  r.live = live;
  r.last = live < m ? live : m - 1;
  r.want = pos[r.last] >> 12;
  r.got = 0;
  r.loop_ended = false;
  r.block = nullptr;
}

// The 28 samples of a block.
inline void copy_block(int16_t* to, const int16_t* from) {
  for (int k = 0; k < 24; k += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 24), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 24)));
}

const bool g_cpu_avx2 = cpu_has_avx2();
// GM3_SPU2_SSE2 (any value) keeps the four-lane form.
bool g_eight_lanes = g_cpu_avx2 && std::getenv("GM3_SPU2_SSE2") == nullptr;

// The samples the planned voices take: first the rest of each voice's current block, then
// their next blocks, decoded together straight into the runs' samples, one block of each voice
// at a time (a voice's next block follows from the one before). The last block a voice decoded
// becomes its samples.
void take_samples(uint32_t count, const PlannedVoice* planned) {
  Spu2Voice* decode[2 * kSpu2Voices];
  int16_t* to[2 * kSpu2Voices];
  const PlannedVoice* which[2 * kSpu2Voices];
  uint32_t decodes = 0;
  // After sample_index reached 28: the next block, unless the sound ended.
  auto block_done = [&](const PlannedVoice& p) {
    VoiceRun& r = *p.run;
    if (!advance_block(*p.core, p.vi)) {
      r.loop_ended = true;
      return;
    }
    r.block = r.x() + 4 + r.got;
    decode[decodes] = p.voice;
    to[decodes] = r.block;
    which[decodes++] = &p;
  };
  for (uint32_t i = 0; i < count; ++i) {
    VoiceRun& r = *planned[i].run;
    Spu2Voice& v = *planned[i].voice;
    int16_t* x = r.x();
    if (r.want > 0) copy_block(x + 4 - v.sample_index, v.samples);
    x[0] = static_cast<int16_t>(v.history[3]);
    x[1] = static_cast<int16_t>(v.history[2]);
    x[2] = static_cast<int16_t>(v.history[1]);
    x[3] = static_cast<int16_t>(v.history[0]);
    if (r.want == 0) continue;
    uint32_t n = 28 - static_cast<uint32_t>(v.sample_index);
    if (n > r.want) n = r.want;
    r.got = n;
    v.sample_index += static_cast<int32_t>(n);
    if (v.sample_index == 28) block_done(planned[i]);
  }
  while (decodes > 0) {
    spu2_decode_blocks(decode, to, decodes, g_eight_lanes);
    const PlannedVoice* decoded[2 * kSpu2Voices];
    const uint32_t n_decoded = decodes;
    for (uint32_t k = 0; k < n_decoded; ++k) decoded[k] = which[k];
    decodes = 0;
    for (uint32_t k = 0; k < n_decoded; ++k) {
      VoiceRun& r = *decoded[k]->run;
      const uint32_t n = r.want - r.got < 28 ? r.want - r.got : 28;
      r.got += n;
      decoded[k]->voice->sample_index = static_cast<int32_t>(n);
      if (n == 28) block_done(*decoded[k]);
    }
  }
  for (uint32_t i = 0; i < count; ++i)
    if (planned[i].run->block) copy_block(planned[i].voice->samples, planned[i].run->block);
}

// The interpolation, envelope and volumes of finish_voice eight samples at a time, the same
// operations as its four-lane loop; the samples done (a multiple of 8, at most live).
GM3_AVX2 uint32_t voice_samples_eight(const int16_t* x, const uint32_t* pos, const int32_t* level, uint32_t live,
                                      int32_t vol_l, int32_t vol_r, uint32_t routes, RunSums& sums, int32_t* d_out) {
  const __m256 f_t = _mm256_set1_ps(1.0f / 4096.0f), f_3 = _mm256_set1_ps(3.0f), f_4 = _mm256_set1_ps(4.0f);
  const __m256 f_m5 = _mm256_set1_ps(-5.0f), f_half = _mm256_set1_ps(0.5f);
  const __m256 f_lo = _mm256_set1_ps(-32768.0f), f_hi = _mm256_set1_ps(32767.0f);
  const __m256i v_l = _mm256_set1_epi32(vol_l & 0xFFFF), v_r = _mm256_set1_epi32(vol_r & 0xFFFF);
  const __m256i low12 = _mm256_set1_epi32(0xFFF);
#define GM3_ROWS(a, b)                                                                             \
  _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + (pos[a] >> 12))), \
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + (pos[b] >> 12)))))
#define GM3_ADD(sum, value) \
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + k), \
                      _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + k)), value))
  uint32_t k = 0;
  for (; k + 8 <= live; k += 8) {
    // Samples k ... k + 3 in the low halves, k + 4 ... k + 7 in the high halves.
    const __m256i r0 = GM3_ROWS(k, k + 4), r1 = GM3_ROWS(k + 1, k + 5);
    const __m256i r2 = GM3_ROWS(k + 2, k + 6), r3 = GM3_ROWS(k + 3, k + 7);
    const __m256i t01l = _mm256_unpacklo_epi32(r0, r1), t23l = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t01h = _mm256_unpackhi_epi32(r0, r1), t23h = _mm256_unpackhi_epi32(r2, r3);
    const __m256 x0 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(t01l, t23l));
    const __m256 x1 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(t01l, t23l));
    const __m256 x2 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(t01h, t23h));
    const __m256 x3 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(t01h, t23h));
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pos + k));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(at, low12)), f_t);
    const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(x1, x2), f_3), x3), x0);
    const __m256 c2 =
        _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(x2, f_4), _mm256_add_ps(_mm256_add_ps(x0, x0), _mm256_mul_ps(x1, f_m5))), x3);
    const __m256 c1 = _mm256_sub_ps(x2, x0);
    __m256 y = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), c1), _mm256_mul_ps(t, f_half)),
        x1);
    y = _mm256_min_ps(_mm256_max_ps(y, f_lo), f_hi);
    const __m256i smp = _mm256_cvttps_epi32(y);
    const __m256i d =
        _mm256_srai_epi32(_mm256_madd_epi16(smp, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(level + k))), 15);
    const __m256i l = _mm256_srai_epi32(_mm256_madd_epi16(d, v_l), 15);
    const __m256i r = _mm256_srai_epi32(_mm256_madd_epi16(d, v_r), 15);
    if (routes & 1) GM3_ADD(sums.dry_l, l);
    if (routes & 2) GM3_ADD(sums.dry_r, r);
    if (routes & 4) GM3_ADD(sums.wet_l, l);
    if (routes & 8) GM3_ADD(sums.wet_r, r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d_out + k), d);
  }
  return k;
}
#undef GM3_ROWS
#undef GM3_ADD

// Voice vi of the core after its samples were taken: its state, d and outputs (added to the
// sums).
void finish_voice(Spu2Core& core, uint32_t vi, uint32_t m, VoiceRun& r, RunSums& sums) {
  Spu2Voice& v = core.voices[vi];
  const uint32_t* pos = r.pos;
  const int32_t* level = r.level;
  const int16_t* x = r.x();
  int32_t* d_out = r.d;
  const uint32_t got = r.got;
  uint32_t live = r.live;
  Envelope env = r.env;
  for (int h = 0; h < 4; ++h) v.history[h] = x[3 + got - static_cast<uint32_t>(h)];

  if (r.loop_ended) {
    // The voice ends at the sample of its last take, before that sample's envelope update.
    uint32_t k = 0;
    while ((pos[k] >> 12) < got) ++k;
    // The counter after that sample's step, less one sample for each sample it took.
    v.pitch_counter = pos[k] - 0x1000 * got;
    live = k;
    env = r.start;
    bool ended = false;
    for (uint32_t i = 0; i < k; ++i) envelope_step(env, v.adsr1, v.adsr2, &ended);
    env.phase = 0;
    env.level = 0;
  } else {
    v.pitch_counter = pos[r.last] & 0xFFF;
  }
  v.env_phase = env.phase;
  v.env_level = env.level;
  v.env_counter = env.counter;
  if (live < m) v.active = 0;

  const int32_t vol_l = voice_volume(v.vol_l), vol_r = voice_volume(v.vol_r);
  const uint32_t bit = 1u << vi;
  const bool to_dry_l = core.vmixl & bit, to_dry_r = core.vmixr & bit;
  const bool to_wet_l = core.vmixel & bit, to_wet_r = core.vmixer & bit;
  // Four samples at a time: the same single-precision operations in the same order, and the
  // 16 x 16-bit products exact in 32 bits (the envelope level and the volume's low half are
  // the second factors, their high halves 0 or the factor's sign).
  const __m128 f_t = _mm_set1_ps(1.0f / 4096.0f), f_3 = _mm_set1_ps(3.0f), f_4 = _mm_set1_ps(4.0f);
  const __m128 f_m5 = _mm_set1_ps(-5.0f), f_half = _mm_set1_ps(0.5f);
  const __m128 f_lo = _mm_set1_ps(-32768.0f), f_hi = _mm_set1_ps(32767.0f);
  const __m128i v_l = _mm_set1_epi32(vol_l & 0xFFFF), v_r = _mm_set1_epi32(vol_r & 0xFFFF);
  const __m128i low12 = _mm_set1_epi32(0xFFF);
  uint32_t k = 0;
  if (g_eight_lanes) {
    const uint32_t routes = (to_dry_l ? 1u : 0u) | (to_dry_r ? 2u : 0u) | (to_wet_l ? 4u : 0u) | (to_wet_r ? 8u : 0u);
    k = voice_samples_eight(x, pos, level, live, vol_l, vol_r, routes, sums, d_out);
  }
  // The four samples from x[i] on, widened to 32 bits.
  auto row = [x](uint32_t i) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i));
    return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
  };
  for (; k + 4 <= live; k += 4) {
    const __m128i r0 = row(pos[k] >> 12), r1 = row(pos[k + 1] >> 12);
    const __m128i r2 = row(pos[k + 2] >> 12), r3 = row(pos[k + 3] >> 12);
    const __m128i t01l = _mm_unpacklo_epi32(r0, r1), t23l = _mm_unpacklo_epi32(r2, r3);
    const __m128i t01h = _mm_unpackhi_epi32(r0, r1), t23h = _mm_unpackhi_epi32(r2, r3);
    const __m128 x0 = _mm_cvtepi32_ps(_mm_unpacklo_epi64(t01l, t23l));
    const __m128 x1 = _mm_cvtepi32_ps(_mm_unpackhi_epi64(t01l, t23l));
    const __m128 x2 = _mm_cvtepi32_ps(_mm_unpacklo_epi64(t01h, t23h));
    const __m128 x3 = _mm_cvtepi32_ps(_mm_unpackhi_epi64(t01h, t23h));
    const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(pos + k));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(at, low12)), f_t);
    const __m128 c3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(x1, x2), f_3), x3), x0);
    const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x2, f_4), _mm_add_ps(_mm_add_ps(x0, x0), _mm_mul_ps(x1, f_m5))), x3);
    const __m128 c1 = _mm_sub_ps(x2, x0);
    __m128 y = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), c1), _mm_mul_ps(t, f_half)), x1);
    y = _mm_min_ps(_mm_max_ps(y, f_lo), f_hi);  // t = 0 gives x1 exactly
    const __m128i smp = _mm_cvttps_epi32(y);
    const __m128i d = _mm_srai_epi32(_mm_madd_epi16(smp, _mm_load_si128(reinterpret_cast<const __m128i*>(level + k))), 15);
    const __m128i l = _mm_srai_epi32(_mm_madd_epi16(d, v_l), 15);
    const __m128i r = _mm_srai_epi32(_mm_madd_epi16(d, v_r), 15);
    auto add = [k](int32_t* sum, __m128i value) {
      __m128i* at = reinterpret_cast<__m128i*>(sum + k);
      _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), value));
    };
    if (to_dry_l) add(sums.dry_l, l);
    if (to_dry_r) add(sums.dry_r, r);
    if (to_wet_l) add(sums.wet_l, l);
    if (to_wet_r) add(sums.wet_r, r);
    _mm_store_si128(reinterpret_cast<__m128i*>(d_out + k), d);
  }
  for (; k < live; ++k) {
    const int16_t* at = x + (pos[k] >> 12);
    const int32_t q[4] = {at[0], at[1], at[2], at[3]};
    const int32_t d = (level[k] * interpolate(q, pos[k] & 0xFFF)) >> 15;
    const int32_t l = (d * vol_l) >> 15, r = (d * vol_r) >> 15;
    if (to_dry_l) sums.dry_l[k] += l;
    if (to_dry_r) sums.dry_r[k] += r;
    if (to_wet_l) sums.wet_l[k] += l;
    if (to_wet_r) sums.wet_r[k] += r;
    d_out[k] = d;
  }
  for (k = live; k < m; ++k) d_out[k] = 0;
  // VOLX: the last sample's outputs, 0 once the voice stopped.
  const int32_t last_d = live == m ? d_out[m - 1] : 0;
  v.volx_l = static_cast<int16_t>(clamp16((last_d * vol_l) >> 15));
  v.volx_r = static_cast<int16_t>(clamp16((last_d * vol_r) >> 15));
}

// The voices of both cores over m samples. A modulated voice needs its source's d, so the
// voices go in rounds: first those whose pitch does not depend on another voice, then those
// modulated by a voice of the round before, and so on; the voices of one round take their
// samples together. Nothing a voice does in a run depends on the order of the voices (their
// sums are integer additions).
void voices_run(uint32_t m, RunSums* sums) {
  int8_t round[2][kSpu2Voices];
  int32_t rounds = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t k = 0; k < m; ++k) sums[c].dry_l[k] = sums[c].dry_r[k] = sums[c].wet_l[k] = sums[c].wet_r[k] = 0;
    Spu2Core& core = g_spu2.cores[c];
    for (uint32_t vi = 0; vi < kSpu2Voices; ++vi) {
      Spu2Voice& v = core.voices[vi];
      if (!v.active) {
        v.volx_l = v.volx_r = 0;
        round[c][vi] = -1;
        continue;
      }
      const bool modulated = vi > 0 && ((core.pmon >> vi) & 1) && round[c][vi - 1] >= 0;
      round[c][vi] = static_cast<int8_t>(modulated ? round[c][vi - 1] + 1 : 0);
      if (round[c][vi] + 1 > rounds) rounds = round[c][vi] + 1;
    }
  }
  for (int32_t g = 0; g < rounds; ++g) {
    PlannedVoice planned[2 * kSpu2Voices];
    uint32_t count = 0;
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t vi = 0; vi < kSpu2Voices; ++vi) {
        if (round[c][vi] != g) continue;
        const int32_t* mod = g > 0 ? g_voice_runs[c][vi - 1].d : nullptr;
        plan_voice(g_spu2.cores[c].voices[vi], m, mod, g_voice_runs[c][vi]);
        planned[count++] = PlannedVoice{&g_spu2.cores[c], &g_spu2.cores[c].voices[vi], &g_voice_runs[c][vi], &sums[c], vi};
      }
    }
    take_samples(count, planned);
    for (uint32_t i = 0; i < count; ++i) finish_voice(*planned[i].core, planned[i].vi, m, *planned[i].run, *planned[i].sums);
  }
}

// m samples as one run (run_length said so) into out (left, right interleaved).
void mix_run(uint32_t m, int16_t* out) {
  RunSums sums[2];
  voices_run(m, sums);
  for (uint32_t k = 0; k < m; ++k) {
    for (uint32_t c = 0; c < 2; ++c) {
      const VoiceSums v{sums[c].dry_l[k], sums[c].dry_r[k], sums[c].wet_l[k], sums[c].wet_r[k]};
      if (c == 0) finish_core(0, v, 0, 0);
      else finish_core(1, v, g_spu2.cores[0].out_l, g_spu2.cores[0].out_r);
    }
    out[2 * k] = static_cast<int16_t>(g_spu2.cores[1].out_l);
    out[2 * k + 1] = static_cast<int16_t>(g_spu2.cores[1].out_r);
  }
}

}  // namespace

void spu2_mix_sample_by_sample_for_tests(bool on) { g_sample_by_sample = on; }
bool spu2_mix_eight_lanes_for_tests(bool on) {
  g_eight_lanes = on && g_cpu_avx2;
  return g_eight_lanes == on;
}

void spu2_mix(uint32_t n) {
  // The samples take their units from the work share as any hardware's work does. Their count
  // comes from the IOP's time, not from data, and the sound goes on: a mix the share cannot pay
  // for is still made.
  work_take(n, kSpu2MixSampleUnits, "the sound mix");
  std::vector<int16_t>& block = output_block();
  block.resize(size_t{n} * 2);
  for (uint32_t i = 0; i < n;) {
    const uint32_t m = run_length(n - i);
    if (m > 0) {
      mix_run(m, &block[2 * i]);
      i += m;
      continue;
    }
    mix_core(0, 0, 0);
    mix_core(1, g_spu2.cores[0].out_l, g_spu2.cores[0].out_r);
    block[2 * i] = static_cast<int16_t>(g_spu2.cores[1].out_l);
    block[2 * i + 1] = static_cast<int16_t>(g_spu2.cores[1].out_r);
    ++i;
  }
  TimedScope section(TimedSection::kAudioOut);
  audio_submit(block.data(), n);
}

}  // namespace gm3
