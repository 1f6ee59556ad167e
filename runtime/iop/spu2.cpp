// The SPU2's registers, key on and key off, the ADPCM block decoder, the IRQ-address test
// and its DMA channels (the mixer is spu2_mix.cpp).
#include "runtime/iop/spu2.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/cpu_features.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/spu2_chip.h"

namespace gm3 {

namespace {
// A word of an SPU2 DMA copy between IOP memory and sound RAM (about 1 ns, with room).
constexpr uint64_t kSpu2DmaWordUnits = 2;
}  // namespace

Spu2Chip g_spu2;

namespace {

constexpr uint32_t kIopRamMask = 0x1FFFFF;

// The first register of an address pair holds bits 16-19, the second bits 0-15.
void write_addr_high(uint32_t& field, uint16_t v) { field = (field & 0xFFFF) | (uint32_t{v} & 0xF) << 16; }
void write_addr_low(uint32_t& field, uint16_t v) { field = (field & 0xF0000) | v; }
uint16_t read_addr(uint32_t field, bool high) {
  return static_cast<uint16_t>(high ? (field >> 16) & 0xF : field & 0xFFFF);
}
// The first register of a voice-mask pair holds bits 0-15, the second bits 16-23.
void write_mask(uint32_t& field, uint16_t v, bool high) {
  if (high) field = (field & 0xFFFF) | (uint32_t{v} & 0xFF) << 16;
  else field = (field & 0xFF0000) | v;
}
uint16_t read_mask(uint32_t field, bool high) { return static_cast<uint16_t>(high ? field >> 16 : field & 0xFFFF); }

uint32_t* voice_mask(Spu2Core& c, uint32_t o) {
  switch (o & ~2u) {
    case 0x180: return &c.pmon;
    case 0x184: return &c.non;
    case 0x188: return &c.vmixl;
    case 0x18C: return &c.vmixel;
    case 0x190: return &c.vmixr;
    case 0x194: return &c.vmixer;
    default: return nullptr;
  }
}

// The 20-bit address register at core offset o (voice addresses, IRQA, TSA, ESA and the
// reverb offsets), with whether o is the pair's first register; null for any other o.
uint32_t* address_register(Spu2Core& c, uint32_t o, bool* high) {
  if (o >= 0x1C0 && o < 0x1C0 + 12 * kSpu2Voices) {
    Spu2Voice& v = c.voices[(o - 0x1C0) / 12];
    const uint32_t r = (o - 0x1C0) % 12;
    *high = (r & 2) == 0;
    return r < 4 ? &v.ssa : r < 8 ? &v.lsax : &v.nax;
  }
  if (o >= 0x2E4 && o < 0x2E4 + 4 * 22) {
    *high = (o & 2) == 0;
    return &c.reverb_addr[(o - 0x2E4) / 4];
  }
  switch (o) {
    case 0x19C: *high = true; return &c.irqa;
    case 0x19E: *high = false; return &c.irqa;
    case 0x1A8: *high = true; return &c.tsa;
    case 0x1AA: *high = false; return &c.tsa;
    case 0x2E0: *high = true; return &c.esa;
    case 0x2E2: *high = false; return &c.esa;
    default: return nullptr;
  }
}

int16_t master_volume(uint16_t v) { return (v & 0x8000) ? int16_t{0x3FFF} : static_cast<int16_t>(v * 2); }

void write_attr(uint32_t c, uint16_t v) {
  Spu2Core& core = g_spu2.cores[c];
  if (g_spu2.debug && ((core.attr ^ v) & 0x40)) {
    log_printf("SPU2: core%d IRQ %s (IRQA=%05X)", static_cast<int>(c), (v & 0x40) ? "enabled" : "disabled", core.irqa);
  }
  core.attr = v;
  if (!(v & 0x40)) g_spu2.irq_info &= static_cast<uint16_t>(~(1u << (2 + c)));
}

void write_core_register(uint32_t c, uint32_t o, uint16_t v) {
  Spu2Core& core = g_spu2.cores[c];
  if (o < 0x10 * kSpu2Voices) {
    Spu2Voice& voice = core.voices[o >> 4];
    switch (o & 0xF) {
      case 0x0: voice.vol_l = v; break;
      case 0x2: voice.vol_r = v; break;
      case 0x4: voice.pitch = v; break;
      case 0x6: voice.adsr1 = v; break;
      case 0x8: voice.adsr2 = v; break;
      case 0xA: voice.env_level = static_cast<int16_t>(v); break;
      default: break;  // VOLXL, VOLXR: the shadow only
    }
    return;
  }
  if (uint32_t* mask = voice_mask(core, o)) {
    write_mask(*mask, v, (o & 2) != 0);
    return;
  }
  bool high = false;
  if (uint32_t* addr = address_register(core, o, &high)) {
    if (high) write_addr_high(*addr, v);
    else write_addr_low(*addr, v);
    if (o >= 0x1C0 && o < 0x2E0 && (o - 0x1C0) % 12 >= 4 && (o - 0x1C0) % 12 < 8) {
      core.voices[(o - 0x1C0) / 12].loop_set = 1;
    }
    return;
  }
  switch (o) {
    case 0x198: core.mmix = v; break;
    case 0x19A: write_attr(c, v); break;
    case 0x1A0:
    case 0x1A2:
      for (uint32_t b = 0; b < (o == 0x1A0 ? 16u : 8u); ++b) {
        if (v & (1u << b)) spu2_key_on(c, b + (o == 0x1A0 ? 0 : 16));
      }
      break;
    case 0x1A4:
    case 0x1A6:
      for (uint32_t b = 0; b < (o == 0x1A4 ? 16u : 8u); ++b) {
        if (v & (1u << b)) spu2_key_off(c, b + (o == 0x1A4 ? 0 : 16));
      }
      break;
    case 0x1AC: {
      const uint32_t t = core.tsa & kSpu2AddrMask;
      g_spu2.ram[t] = v;
      spu2_check_irq(t, t + 1);
      core.tsa = (t + 1) & kSpu2AddrMask;
      break;
    }
    case 0x1B0:
      core.admas = v;
      if (v == 0) {
        // The pending transfer is dropped, and so is the rest of the block being played: switched
        // on again, the input starts as at power-on with a silent block and plays nothing of the
        // old stream (the game clears the console's input area between streams for that).
        core.adma_pending = 0;
        core.adma_valid = 0;
        core.adma_pos = 0;
      }
      break;
    case 0x33C: core.eea = (uint32_t{v} & 0xF) << 16 | 0xFFFF; break;
    case 0x340: core.endx &= ~uint32_t{v}; break;
    case 0x342: core.endx &= ~(uint32_t{v} << 16); break;
    default: break;  // STATX and the rest: the shadow only
  }
}

uint16_t read_core_register(uint32_t c, uint32_t o, uint16_t shadow) {
  Spu2Core& core = g_spu2.cores[c];
  if (o < 0x10 * kSpu2Voices) {
    const Spu2Voice& voice = core.voices[o >> 4];
    switch (o & 0xF) {
      case 0x0: return voice.vol_l;
      case 0x2: return voice.vol_r;
      case 0x4: return voice.pitch;
      case 0x6: return voice.adsr1;
      case 0x8: return voice.adsr2;
      case 0xA: return static_cast<uint16_t>(voice.env_level);
      case 0xC: return static_cast<uint16_t>(voice.volx_l);
      default: return static_cast<uint16_t>(voice.volx_r);
    }
  }
  if (const uint32_t* mask = voice_mask(core, o)) return read_mask(*mask, (o & 2) != 0);
  bool high = false;
  if (const uint32_t* addr = address_register(core, o, &high)) return read_addr(*addr, high);
  switch (o) {
    case 0x198: return core.mmix;
    case 0x19A: return core.attr;
    case 0x1A0:
    case 0x1A2:
    case 0x1A4:
    case 0x1A6: return 0;
    case 0x1B0: return core.admas;
    case 0x33C: return static_cast<uint16_t>(core.eea >> 16);
    case 0x340: return static_cast<uint16_t>(core.endx & 0xFFFF);
    case 0x342: return static_cast<uint16_t>(core.endx >> 16);
    case 0x344: return 0x0080;
    default: return shadow;  // the data port and everything without a state of its own
  }
}

void write_volume_register(uint32_t c, uint32_t r, uint16_t v) {
  Spu2Core& core = g_spu2.cores[c];
  const int16_t s = static_cast<int16_t>(v);
  switch (r) {
    case 0x0: core.mvol_l = master_volume(v); break;
    case 0x2: core.mvol_r = master_volume(v); break;
    case 0x4: core.evol_l = s; break;
    case 0x6: core.evol_r = s; break;
    case 0x8: core.avol_l = s; break;
    case 0xA: core.avol_r = s; break;
    case 0xC: core.bvol_l = s; break;
    case 0xE: core.bvol_r = s; break;
    default:
      if (r >= 0x14 && r < 0x14 + 2 * 10) core.reverb_vol[(r - 0x14) / 2] = s;
      break;  // MVOLXL, MVOLXR: the shadow only
  }
}

uint16_t iop_ram_word(const uint8_t* ram, uint32_t byte) {
  return static_cast<uint16_t>(ram[byte & kIopRamMask] | ram[(byte + 1) & kIopRamMask] << 8);
}

}  // namespace

void spu2_reset() {
  g_spu2.debug = std::getenv("GM3_SPUDBG") != nullptr;
  std::memset(g_spu2.ram, 0, sizeof g_spu2.ram);
  for (Spu2Core& c : g_spu2.cores) {
    c.attr = 0;
    c.mvol_l = c.mvol_r = 0;
  }
}

void spu2_reset_for_tests() {
  std::memset(&g_spu2, 0, sizeof g_spu2);
  g_spu2.debug = std::getenv("GM3_SPUDBG") != nullptr;
}

void spu2_write_register(uint32_t offset, uint16_t value) {
  offset &= 0x7FE;
  g_spu2.shadow[offset / 2] = value;
  if (offset < 0x760) {
    write_core_register((offset & 0x400) ? 1 : 0, offset & 0x3FE, value);
  } else if (offset < 0x788) {
    write_volume_register(0, offset - 0x760, value);
  } else if (offset < 0x7B0) {
    write_volume_register(1, offset - 0x788, value);
  } else if (offset == 0x7C2) {
    g_spu2.irq_info = value;
  }
}

uint16_t spu2_read_register(uint32_t offset) {
  offset &= 0x7FE;
  const uint16_t shadow = g_spu2.shadow[offset / 2];
  if (offset < 0x760) return read_core_register((offset & 0x400) ? 1 : 0, offset & 0x3FE, shadow);
  if (offset == 0x7C2) return g_spu2.irq_info;
  return shadow;
}

void spu2_key_on(uint32_t c, uint32_t v) {
  Spu2Core& core = g_spu2.cores[c];
  Spu2Voice& voice = core.voices[v];
  if (g_spu2.debug) {
    log_printf("SPU2: key on c%d v%d ssa=%05X pitch=%04X adsr=%04X/%04X vol=%04X/%04X vmix L%d R%d EL%d ER%d "
               "mmix=%03X attr=%04X mvol=%d/%d",
               static_cast<int>(c), static_cast<int>(v), voice.ssa, voice.pitch, voice.adsr1, voice.adsr2,
               voice.vol_l, voice.vol_r, static_cast<int>((core.vmixl >> v) & 1),
               static_cast<int>((core.vmixr >> v) & 1), static_cast<int>((core.vmixel >> v) & 1),
               static_cast<int>((core.vmixer >> v) & 1), core.mmix, core.attr, core.mvol_l, core.mvol_r);
  }
  voice.active = 1;
  voice.loop_set = 0;
  voice.nax = voice.ssa;
  voice.s1 = voice.s2 = 0;
  voice.sample_index = 0;
  voice.pitch_counter = 0;
  std::memset(voice.history, 0, sizeof voice.history);
  voice.env_phase = 1;
  voice.env_level = 0;
  voice.env_counter = 0;
  core.endx &= ~(1u << v);
  spu2_decode_block(voice);
}

void spu2_key_off(uint32_t c, uint32_t v) {
  Spu2Voice& voice = g_spu2.cores[c].voices[v];
  if (voice.env_phase != 0 && voice.env_phase != 4) {
    voice.env_phase = 4;
    voice.env_counter = 0;
  }
}

namespace {

// The 28 samples of one block from its 7 data words (lowest nibble first) and the decoder
// history s1, s2. nibble + ((s1 f0 + s2 f1 + 32) >> 6) is (s1 f0 + s2 f1 + 64 nibble + 32) >> 6,
// so the chain from one sample to the next is a multiply, an add and a shift; the clamp is a
// branch off that chain, taken rarely.
void decode_samples(const uint16_t (&w)[7], uint32_t shift, int32_t f0, int32_t f1, int32_t& s1, int32_t& s2,
                    int16_t* out) {
  // Each nibble in bits 12-15 of a 16-bit value, shifted arithmetically, in sample order, as
  // 64 x value + 32.
  alignas(16) int32_t add[32];
  {
    const __m128i words = _mm_setr_epi16(static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]),
                                         static_cast<int16_t>(w[2]), static_cast<int16_t>(w[3]),
                                         static_cast<int16_t>(w[4]), static_cast<int16_t>(w[5]),
                                         static_cast<int16_t>(w[6]), 0);
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i n0 = _mm_sra_epi16(_mm_slli_epi16(words, 12), count);
    const __m128i n1 = _mm_sra_epi16(_mm_slli_epi16(_mm_and_si128(words, _mm_set1_epi16(0x00F0)), 8), count);
    const __m128i n2 = _mm_sra_epi16(_mm_slli_epi16(_mm_and_si128(words, _mm_set1_epi16(0x0F00)), 4), count);
    const __m128i n3 = _mm_sra_epi16(_mm_and_si128(words, _mm_set1_epi16(static_cast<int16_t>(0xF000))), count);
    const __m128i n01l = _mm_unpacklo_epi16(n0, n1), n23l = _mm_unpacklo_epi16(n2, n3);
    const __m128i n01h = _mm_unpackhi_epi16(n0, n1), n23h = _mm_unpackhi_epi16(n2, n3);
    const __m128i in_order[4] = {_mm_unpacklo_epi32(n01l, n23l), _mm_unpackhi_epi32(n01l, n23l),
                                 _mm_unpacklo_epi32(n01h, n23h), _mm_unpackhi_epi32(n01h, n23h)};
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(32);
    for (int q = 0; q < 4; ++q) {
      // The 16-bit value in the high half, shifted down arithmetically: 64 x value.
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(zero, in_order[q]), 10);
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(zero, in_order[q]), 10);
      _mm_store_si128(reinterpret_cast<__m128i*>(add + 8 * q), _mm_add_epi32(lo, half));
      _mm_store_si128(reinterpret_cast<__m128i*>(add + 8 * q + 4), _mm_add_epi32(hi, half));
    }
  }
  if (f0 == 0 && f1 == 0) {
    // No prediction: each sample is its nibble (always inside 16 bits).
    for (int i = 0; i < 28; ++i) out[i] = static_cast<int16_t>(add[i] >> 6);
    s1 = add[27] >> 6;
    s2 = add[26] >> 6;
    return;
  }
  int32_t a = s1, b = s2;
  for (int i = 0; i < 28; ++i) {
    int32_t sample = (a * f0 + (b * f1 + add[i])) >> 6;
    if (__builtin_expect(static_cast<uint32_t>(sample + 0x8000) > 0xFFFF, 0)) sample = sample < 0 ? -32768 : 32767;
    out[i] = static_cast<int16_t>(sample);
    b = a;
    a = sample;
  }
  s1 = a;
  s2 = b;
}

constexpr int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// The header word of the voice's block at NAX: its flags (and a loop start's LSAX) taken,
// the shift and filter returned.
uint16_t read_block_header(Spu2Voice& voice, uint32_t* shift, uint32_t* filter) {
  const uint32_t a = voice.nax & kSpu2AddrMask;
  const uint16_t h = g_spu2.ram[a];
  voice.block_flags = h >> 8;
  if ((h & 0x400) && !voice.loop_set) voice.lsax = a;
  *shift = h & 0xF;
  if (*shift > 12) *shift = 9;
  *filter = (h >> 4) & 7;
  if (*filter > 4) *filter = 4;
  return h;
}

// The 8 x 8 16-bit values of r transposed (r[i] word j becomes r[j] word i).
inline void transpose8x8(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The header and the 7 data words of the block at a, wrapping at the end of sound RAM.
inline __m128i block_words(uint32_t a) {
  if (a <= kSpu2AddrMask - 7) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_spu2.ram + a));
  alignas(16) uint16_t w[8];
  for (uint32_t i = 0; i < 8; ++i) w[i] = g_spu2.ram[(a + i) & kSpu2AddrMask];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}

// What the side-by-side decoders take of up to 48 voices: per lane the value scale
// (1 << (12 - shift)), the filter's two coefficients (as the pairs the multiply-adds take) and
// the decoder history, and per data word of the blocks one row with that word of each voice
// (per group of 8 voices). The headers' flags (and a loop start's LSAX) are taken here.
constexpr uint32_t kMostLanes = 2 * kSpu2Voices;
struct Lanes {
  alignas(32) int16_t s1[kMostLanes], s2[kMostLanes], scale[kMostLanes];
  alignas(32) uint32_t coef[kMostLanes];  // f0 in the low half, f1 in the high
  __m128i words[kMostLanes / 8][7];
};

// Per header value: the shift's value scale (1 << (12 - shift), shifts above 12 as 9) and the
// filter's coefficients (filters above 4 as 4) as one pair.
struct HeaderTables {
  int16_t scale[16];
  uint32_t coef[8];
  constexpr HeaderTables() : scale{}, coef{} {
    for (uint32_t h = 0; h < 16; ++h) scale[h] = static_cast<int16_t>(1 << (12 - (h > 12 ? 9 : h)));
    for (uint32_t f = 0; f < 8; ++f) {
      const uint32_t k = f > 4 ? 4 : f;
      coef[f] = static_cast<uint16_t>(kFilters[k][0]) | static_cast<uint32_t>(static_cast<uint16_t>(kFilters[k][1])) << 16;
    }
  }
};
constexpr HeaderTables kHeader;

// The lanes from count up to `lanes` are zeros.
void set_up_lanes(Spu2Voice* const* voices, uint32_t count, uint32_t lanes, Lanes& l) {
  for (uint32_t half = 0; half * 8 < lanes; ++half) {
    __m128i blocks[8];
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t lane = 8 * half + j;
      if (lane >= count) {
        blocks[j] = _mm_setzero_si128();
        l.s1[lane] = l.s2[lane] = l.scale[lane] = 0;
        l.coef[lane] = 0;
        continue;
      }
      Spu2Voice& v = *voices[lane];
      // As read_block_header.
      const uint32_t a = v.nax & kSpu2AddrMask;
      const uint16_t h = g_spu2.ram[a];
      v.block_flags = h >> 8;
      if ((h & 0x400) && !v.loop_set) v.lsax = a;
      blocks[j] = block_words(a);
      l.scale[lane] = kHeader.scale[h & 0xF];
      l.coef[lane] = kHeader.coef[(h >> 4) & 7];
      l.s1[lane] = static_cast<int16_t>(v.s1);
      l.s2[lane] = static_cast<int16_t>(v.s2);
    }
    transpose8x8(blocks);  // row 0 the headers, row i data word i
    for (int i = 0; i < 7; ++i) l.words[half][i] = blocks[i + 1];
  }
}

// The decoder history after a side-by-side decode (last: the last sample of every lane,
// before: the one before it), and the voices' 28 samples from the rows (lane j of row i is
// sample i of voice j) to out.
void finish_lanes(Spu2Voice* const* voices, int16_t* const* out, uint32_t first, uint32_t count, const __m128i* rows,
                  __m128i last, __m128i before) {
  alignas(16) int16_t s1[8], s2[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(s1), last);
  _mm_store_si128(reinterpret_cast<__m128i*>(s2), before);
  for (uint32_t j = 0; j < count; ++j) {
    int16_t* to = out[first + j];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), rows[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), rows[8 + j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), rows[16 + j]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 24), rows[24 + j]);
    voices[first + j]->s1 = s1[j];
    voices[first + j]->s2 = s2[j];
  }
}

// The blocks of up to 8 voices side by side, one voice in each 16-bit lane, so that their
// prediction chains overlap. The decoder history is 16 bits (every decoded sample is clamped).
// A sample is (s1 f0 + s2 f1 + 64 x value + 32) >> 6 (64 x value is a multiple of 64), so the
// chain from one sample to the next is a multiply-add, an add, a shift and the clamp; the value,
// nibble << 12 >> shift, is nibble x (1 << (12 - shift)) exactly.
void decode_lanes(Spu2Voice* const* voices, int16_t* const* out, uint32_t count) {
  Lanes l;
  set_up_lanes(voices, count, 8, l);
  const __m128i f_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(l.coef));
  const __m128i f_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(l.coef + 4));
  const __m128i scales = _mm_load_si128(reinterpret_cast<const __m128i*>(l.scale));
  const __m128i half = _mm_set1_epi32(32), zero = _mm_setzero_si128();
  __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(l.s1));
  __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(l.s2));
  __m128i rows[32];
  auto step = [&](__m128i value) {
    // 64 x value + 32: the value in the high half of a 32-bit lane (the low half 0), shifted
    // down by 10.
    const __m128i v_lo = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(zero, value), 10), half);
    const __m128i v_hi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(zero, value), 10), half);
    const __m128i p_lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), f_lo);
    const __m128i p_hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), f_hi);
    const __m128i y_lo = _mm_srai_epi32(_mm_add_epi32(p_lo, v_lo), 6);
    const __m128i y_hi = _mm_srai_epi32(_mm_add_epi32(p_hi, v_hi), 6);
    b = a;
    a = _mm_packs_epi32(y_lo, y_hi);  // the clamp to 16 bits
    return a;
  };
  for (int i = 0; i < 7; ++i) {
    const __m128i w = l.words[0][i];
    rows[4 * i] = step(_mm_mullo_epi16(_mm_srai_epi16(_mm_slli_epi16(w, 12), 12), scales));
    rows[4 * i + 1] = step(_mm_mullo_epi16(_mm_srai_epi16(_mm_slli_epi16(w, 8), 12), scales));
    rows[4 * i + 2] = step(_mm_mullo_epi16(_mm_srai_epi16(_mm_slli_epi16(w, 4), 12), scales));
    rows[4 * i + 3] = step(_mm_mullo_epi16(_mm_srai_epi16(w, 12), scales));
  }
  rows[28] = rows[29] = rows[30] = rows[31] = _mm_setzero_si128();
  for (int q = 0; q < 4; ++q) transpose8x8(rows + 8 * q);
  finish_lanes(voices, out, 0, count, rows, a, b);
}

// The 8 x 8 16-bit values of each half of r transposed, as transpose8x8 does.
GM3_AVX2 inline void transpose8x8_halves(__m256i* r) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// The same for up to 16 x kChains voices with AVX2, 16 to each chain of 256-bit values, the
// chains' steps interleaved so that they overlap. In a chain, voices 0-7 are in the low
// halves, 8-15 in the high ones; the 256-bit unpacks work within each half, so the
// coefficients of the low unpacks are those of voices 0-3 and 8-11, of the high ones 4-7 and
// 12-15.
template <uint32_t kChains>
GM3_AVX2 void decode_chains(Spu2Voice* const* voices, int16_t* const* out, uint32_t count) {
  Lanes l;
  set_up_lanes(voices, count, 16 * kChains, l);
  auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
  __m256i f_lo[kChains], f_hi[kChains], scales[kChains], a[kChains], b[kChains];
  for (uint32_t c = 0; c < kChains; ++c) {
    f_lo[c] = _mm256_setr_m128i(load(l.coef + 16 * c), load(l.coef + 16 * c + 8));
    f_hi[c] = _mm256_setr_m128i(load(l.coef + 16 * c + 4), load(l.coef + 16 * c + 12));
    scales[c] = _mm256_setr_m128i(load(l.scale + 16 * c), load(l.scale + 16 * c + 8));
    a[c] = _mm256_setr_m128i(load(l.s1 + 16 * c), load(l.s1 + 16 * c + 8));
    b[c] = _mm256_setr_m128i(load(l.s2 + 16 * c), load(l.s2 + 16 * c + 8));
  }
  const __m256i half = _mm256_set1_epi32(32), zero = _mm256_setzero_si256();
  __m256i rows[kChains][32];
  for (int i = 0; i < 7; ++i) {
    __m256i w[kChains];
    for (uint32_t c = 0; c < kChains; ++c) w[c] = _mm256_setr_m128i(l.words[2 * c][i], l.words[2 * c + 1][i]);
    for (int n = 0; n < 4; ++n) {
      for (uint32_t c = 0; c < kChains; ++c) {
        // Nibble n of each word, times the scale.
        const __m256i nibble = _mm256_srai_epi16(_mm256_slli_epi16(w[c], 12 - 4 * n), 12);
        const __m256i value = _mm256_mullo_epi16(nibble, scales[c]);
        const __m256i v_lo = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(zero, value), 10), half);
        const __m256i v_hi = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpackhi_epi16(zero, value), 10), half);
        const __m256i p_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a[c], b[c]), f_lo[c]);
        const __m256i p_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a[c], b[c]), f_hi[c]);
        const __m256i y_lo = _mm256_srai_epi32(_mm256_add_epi32(p_lo, v_lo), 6);
        const __m256i y_hi = _mm256_srai_epi32(_mm256_add_epi32(p_hi, v_hi), 6);
        b[c] = a[c];
        a[c] = _mm256_packs_epi32(y_lo, y_hi);  // the clamp to 16 bits
        rows[c][4 * i + n] = a[c];
      }
    }
  }
  // Voice j of a chain: row j % 8 of each group of 8 rows, in the low halves for voices 0-7.
  auto put = [](int16_t* to, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), r1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), r2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 24), r3);
  };
  for (uint32_t c = 0; c < kChains; ++c) {
    __m256i* r = rows[c];
    r[28] = r[29] = r[30] = r[31] = zero;
    for (int q = 0; q < 4; ++q) transpose8x8_halves(r + 8 * q);
    const uint32_t first = 16 * c, n = count - first < 16 ? count - first : 16;
    alignas(32) int16_t s1[16], s2[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1), a[c]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2), b[c]);
    for (uint32_t j = 0; j < n && j < 8; ++j) {
      put(out[first + j], _mm256_castsi256_si128(r[j]), _mm256_castsi256_si128(r[8 + j]),
          _mm256_castsi256_si128(r[16 + j]), _mm256_castsi256_si128(r[24 + j]));
    }
    for (uint32_t j = 8; j < n; ++j) {
      put(out[first + j], _mm256_extracti128_si256(r[j - 8], 1), _mm256_extracti128_si256(r[j], 1),
          _mm256_extracti128_si256(r[j + 8], 1), _mm256_extracti128_si256(r[j + 16], 1));
    }
    for (uint32_t j = 0; j < n; ++j) {
      voices[first + j]->s1 = s1[j];
      voices[first + j]->s2 = s2[j];
    }
  }
}

}  // namespace

void spu2_decode_block(Spu2Voice& voice) {
  uint32_t shift = 0, filter = 0;
  read_block_header(voice, &shift, &filter);
  const uint32_t a = voice.nax & kSpu2AddrMask;
  uint16_t w[7];
  for (uint32_t i = 0; i < 7; ++i) w[i] = g_spu2.ram[(voice.nax + 1 + i) & kSpu2AddrMask];
  decode_samples(w, shift, kFilters[filter][0], kFilters[filter][1], voice.s1, voice.s2, voice.samples);
  spu2_check_irq(a, a + 8);
}

void spu2_decode_blocks(Spu2Voice* const* voices, int16_t* const* out, uint32_t count, bool sixteen_lanes) {
  // An IRQ raised by a block runs its handler before the next block is read: one at a time then.
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t a = voices[k]->nax & kSpu2AddrMask;
    for (const Spu2Core& core : g_spu2.cores) {
      if ((core.attr & 0x40) && (core.irqa & kSpu2AddrMask) - a < 8) {
        for (uint32_t i = 0; i < count; ++i) {
          spu2_decode_block(*voices[i]);
          std::memcpy(out[i], voices[i]->samples, sizeof voices[i]->samples);
        }
        return;
      }
    }
  }
  // No block of these holds an IRQ address: the side-by-side decoders raise none.
  if (sixteen_lanes && count > 8) {
    if (count <= 16) decode_chains<1>(voices, out, count);
    else if (count <= 32) decode_chains<2>(voices, out, count);
    else decode_chains<3>(voices, out, count);
    return;
  }
  for (uint32_t k = 0; k < count; k += 8) decode_lanes(voices + k, out + k, count - k < 8 ? count - k : 8);
}

void spu2_check_irq(uint32_t first, uint32_t end) {
  for (uint32_t c = 0; c < 2; ++c) {
    const Spu2Core& core = g_spu2.cores[c];
    const uint32_t irqa = core.irqa & kSpu2AddrMask;
    if (!(core.attr & 0x40) || irqa < first || irqa >= end) continue;
    if (g_spu2.debug) log_printf("SPU2: IRQ core%d at %05X", static_cast<int>(c), irqa);
    g_spu2.irq_info |= static_cast<uint16_t>(1u << (2 + c));
    iop_raise_interrupt(kSpu2IrqLine);
  }
}

void spu2_dma_transfer(uint32_t c, uint32_t m, uint32_t s, bool to_sound_ram) {
  c = c == 0 ? 0 : 1;
  Spu2Core& core = g_spu2.cores[c];
  const bool autodma = (core.admas >> c) & 1;
  if (g_spu2.debug) {
    log_printf("SPU2: DMA core%d %s %u bytes IOP %06X <-> SPU %05X%s", static_cast<int>(c),
               to_sound_ram ? "write" : "read", s, m, core.tsa, autodma ? " (AutoDMA)" : "");
  }
  if (to_sound_ram && autodma) {
    core.adma_pending = 1;
    core.adma_addr = m;
    core.adma_remaining = s;
    return;
  }
  const uint32_t n = s / 2;
  const uint32_t t = core.tsa & kSpu2AddrMask;
  // Both memories repeat every 2^20 words, so a longer transfer ends as its last 2^20
  // words leave them.
  const uint32_t copied = n < kSpu2RamWords ? n : kSpu2RamWords;
  // The copy takes its cost from the work share by its words; one the share cannot pay for
  // moves nothing, and ends as any other (the code waiting for it goes on).
  const bool paid = work_take(copied, kSpu2DmaWordUnits, "an SPU2 DMA transfer");
  uint8_t* ram = iop_ram_pointer();
  for (uint32_t i = paid ? n - copied : n; i < n; ++i) {
    const uint32_t word = (t + i) & kSpu2AddrMask;
    const uint32_t byte = (m + 2 * i) & kIopRamMask;
    if (to_sound_ram) {
      g_spu2.ram[word] = iop_ram_word(ram, byte);
    } else {
      ram[byte] = static_cast<uint8_t>(g_spu2.ram[word]);
      ram[(byte + 1) & kIopRamMask] = static_cast<uint8_t>(g_spu2.ram[word] >> 8);
    }
  }
  spu2_check_irq(t, t + n);
  core.tsa = (t + n) & kSpu2AddrMask;
  iop_schedule_event(iop_cycle_now() + s + 2000, c);
  // The transfer's bytes take the IOP's time (a cycle each), its completion still s + 2,000
  // cycles from its start.
  iop_pass_cycles(s);
}

void spu2_dma_complete(uint32_t c) {
  if (c > 1) return;
  iop_dma_clear_busy(c);
  iop_raise_interrupt(kSpu2DmaLine[c]);
}

}  // namespace gm3
