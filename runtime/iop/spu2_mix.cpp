// The SPU2 mixer: per output sample the 48 voices (pitch, ADPCM data, interpolation,
// envelope, volumes), the AutoDMA input, the MMIX routing, the reverb of each core and the
// master volumes; the block of samples goes to the audio output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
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

// One envelope update; the level after it.
int32_t envelope(Spu2Voice& v) {
  auto shifts = [](uint32_t shift, uint32_t* slow, uint32_t* up) {
    *slow = shift > 11 ? shift - 11 : 0;
    *up = shift < 11 ? 11 - shift : 0;
  };
  auto set_level = [&v](int32_t level) {
    v.env_level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    v.env_counter = 0;
  };
  uint32_t slow = 0, up = 0;
  switch (v.env_phase) {
    case 1: {
      shifts((v.adsr1 >> 10) & 0x1F, &slow, &up);
      const int32_t k = (v.adsr1 >> 8) & 3;
      ++v.env_counter;
      const uint32_t wait = ((v.adsr1 & 0x8000) && v.env_level > 0x6000) ? 4u : 1u;
      if (v.env_counter >= wait << slow) set_level(v.env_level + ((7 - k) << up));
      if (v.env_level >= 0x7FFF) {
        v.env_phase = 2;
        v.env_counter = 0;
      }
      break;
    }
    case 2: {
      shifts((v.adsr1 >> 4) & 0xF, &slow, &up);
      ++v.env_counter;
      if ((v.env_counter >> slow) != 0) set_level(v.env_level + ((-(8 << up)) * v.env_level >> 15));
      if (v.env_level <= ((v.adsr1 & 0xF) << 11) + 0x800) {
        v.env_phase = 3;
        v.env_counter = 0;
      }
      break;
    }
    case 3: {
      shifts((v.adsr2 >> 8) & 0x1F, &slow, &up);
      const int32_t k = (v.adsr2 >> 6) & 3;
      const bool decrease = v.adsr2 & 0x4000;
      const bool exponential = v.adsr2 & 0x8000;
      ++v.env_counter;
      const uint32_t wait = (exponential && !decrease && v.env_level > 0x6000) ? 4u : 1u;
      if (v.env_counter >= wait << slow) {
        const int32_t delta = (decrease ? k - 8 : 7 - k) * (1 << up);
        set_level(v.env_level + ((exponential && decrease) ? (delta * v.env_level) >> 15 : delta));
      }
      break;
    }
    case 4: {
      shifts(v.adsr2 & 0x1F, &slow, &up);
      ++v.env_counter;
      if ((v.env_counter >> slow) != 0) {
        const int32_t delta = -(8 << up);
        set_level(v.env_level + ((v.adsr2 & 0x20) ? (delta * v.env_level) >> 15 : delta));
      }
      if (v.env_level <= 0) {
        v.env_phase = 0;
        v.env_level = 0;
        v.active = 0;
        return 0;
      }
      break;
    }
    default: break;
  }
  return v.env_level;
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
      v.sample_index = 0;
      uint32_t next = (v.nax + 8) & kSpu2AddrMask;
      if (v.block_flags & 1) {
        core.endx |= 1u << vi;
        if (v.block_flags & 2) {
          next = v.lsax;
        } else {
          v.env_phase = 0;
          v.env_level = 0;
          v.active = 0;
          v.nax = next;
          break;
        }
      }
      v.nax = next;
      spu2_decode_block(v);
    }

    // At t = 0 the cubic is exactly x1 (every other term is a zero), as at pitch 0x1000.
    int32_t s = v.history[2];
    if ((v.pitch_counter & 0xFFF) != 0) {
      const float t = static_cast<float>(v.pitch_counter & 0xFFF) * (1.0f / 4096.0f);
      const float x0 = static_cast<float>(v.history[3]), x1 = static_cast<float>(v.history[2]);
      const float x2 = static_cast<float>(v.history[1]), x3 = static_cast<float>(v.history[0]);
      const float c3 = ((x1 - x2) * 3.0f + x3) - x0;
      const float c2 = (x2 * 4.0f + ((x0 + x0) + x1 * -5.0f)) - x3;
      const float c1 = x2 - x0;
      float y = ((c3 * t + c2) * t + c1) * (t * 0.5f) + x1;
      y = y < -32768.0f ? -32768.0f : y > 32767.0f ? 32767.0f : y;
      s = static_cast<int16_t>(static_cast<int32_t>(y));
    }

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

void reverb_step(Spu2Core& core, int32_t in_l, int32_t in_r) {
  const uint32_t size = core.eea - core.esa + 1;
  const uint32_t p = core.reverb_pos;
  const uint32_t* R = core.reverb_addr;
  const int16_t* G = core.reverb_vol;
  uint16_t* ram = g_spu2.ram;
  const uint32_t esa = core.esa;
  auto at = [&](uint32_t x) -> uint16_t& { return ram[(esa + x % size) & kSpu2AddrMask]; };
  auto M = [&](uint32_t x) -> int32_t { return static_cast<int16_t>(at(x)); };
  auto put = [&](uint32_t x, int32_t v) { at(x) = static_cast<uint16_t>(clamp16(v)); };
  auto reflect = [&](uint32_t same, uint32_t input_tap, int32_t in) {
    const int32_t q = M(R[same] + p - 1);
    const int64_t mix = int64_t{in} + mul15(M(R[input_tap] + p), G[5]) - q;
    return static_cast<int32_t>(q + mix * G[0] / 32768);
  };

  const int32_t lin = (G[8] * in_l) >> 15;
  const int32_t rin = (G[9] * in_r) >> 15;
  const int32_t sl = reflect(2, 8, lin);
  const int32_t sr = reflect(3, 9, rin);
  const int32_t dl = reflect(10, 17, lin);
  const int32_t dr = reflect(11, 16, rin);
  put(R[2] + p, sl);
  put(R[3] + p, sr);
  put(R[10] + p, dl);
  put(R[11] + p, dr);

  auto comb = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t sum = static_cast<uint32_t>(G[1] * M(R[a] + p)) + static_cast<uint32_t>(G[2] * M(R[b] + p)) +
                         static_cast<uint32_t>(G[3] * M(R[c] + p)) + static_cast<uint32_t>(G[4] * M(R[d] + p));
    return static_cast<int32_t>(sum) >> 15;
  };
  int32_t L = comb(4, 6, 12, 14);
  int32_t Rr = comb(5, 7, 13, 15);

  auto all_pass = [&](int32_t x, uint32_t tap, uint32_t disp, int32_t gain) {
    x -= mul15(M(R[tap] + p - disp), gain);
    put(R[tap] + p, x);
    return M(R[tap] + p - disp) + mul15(x, gain);
  };
  L = all_pass(L, 18, R[0], G[6]);
  Rr = all_pass(Rr, 19, R[0], G[6]);
  L = all_pass(L, 20, R[1], G[7]);
  Rr = all_pass(Rr, 21, R[1], G[7]);

  core.reverb_out_l = clamp16(L);
  core.reverb_out_r = clamp16(Rr);
  core.reverb_pos = (p + 1) % size;
}

void mix_core(uint32_t c, int32_t ext_l, int32_t ext_r) {
  Spu2Core& core = g_spu2.cores[c];
  const VoiceSums v = mix_voices(core);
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
      reverb_step(core, in_l, in_r);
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

}  // namespace

void spu2_mix(uint32_t n) {
  std::vector<int16_t>& block = output_block();
  block.resize(size_t{n} * 2);
  for (uint32_t i = 0; i < n; ++i) {
    mix_core(0, 0, 0);
    mix_core(1, g_spu2.cores[0].out_l, g_spu2.cores[0].out_r);
    block[2 * i] = static_cast<int16_t>(g_spu2.cores[1].out_l);
    block[2 * i + 1] = static_cast<int16_t>(g_spu2.cores[1].out_r);
  }
  TimedScope section(TimedSection::kAudioOut);
  audio_submit(block.data(), n);
}

}  // namespace gm3
