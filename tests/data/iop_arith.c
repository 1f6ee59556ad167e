/* R3000 test program: integer work built for the IOP by the MIPS cross-compiler and for
   the host by the test itself; both must give the same results. No includes, so that the
   same text compiles in both places. Every entry takes one word and returns one. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;

static u32 mix(u32 h, u32 v) { return (h ^ v) * 0x01000193u + (h >> 13); }

u32 t_arith(u32 x) {
  u32 h = 0x811C9DC5u;
  s32 s = (s32)x;
  h = mix(h, x + 0x7FFFFFFFu);
  h = mix(h, x - 12345u);
  h = mix(h, 0u - x);
  h = mix(h, (u32)(s < 0 ? s + 1 : s - 1));
  h = mix(h, x & 0xF0F0u);
  h = mix(h, x | 0x1001u);
  h = mix(h, ~(x ^ 0xA5A5A5A5u));
  h = mix(h, (u32)(s8)x);
  h = mix(h, (u32)(s16)x);
  h = mix(h, (u32)(u16)x);
  return h;
}

u32 t_shifts(u32 x) {
  u32 h = 1;
  s32 s = (s32)x;
  for (u32 k = 0; k < 32; k += 5) {
    h = mix(h, x << k);
    h = mix(h, x >> k);
    h = mix(h, (u32)(s >> k));
    h = mix(h, (x << (k & 7)) | (x >> (32 - (k | 1))));
  }
  return h;
}

u32 t_compare(u32 x) {
  u32 bits = 0;
  s32 s = (s32)x;
  const s32 ss[] = {-2, -1, 0, 1, 100, 0x7FFFFFFF};
  const u32 us[] = {0u, 1u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 100u};
  for (int k = 0; k < 6; ++k) {
    bits = bits * 3u + (s < ss[k]) + 2u * (x < us[k]);
    bits ^= (s >= ss[k] ? 0x100u << k : 0u) | (x > us[k] ? 0x10000u << k : 0u);
    bits += (s <= 0) + (s > 0) * 2 + (x == us[k]) * 4 + (s != ss[k]) * 8;
  }
  return bits;
}

u32 t_products(u32 x) {
  const u32 y = x * 2654435761u + 17u;
  const u64 up = (u64)x * y;
  const s64 sp = (s64)(s32)x * (s32)y;
  const u64 sum = up + (u64)sp + ((u64)x << 33);
  const s64 neg = (s64)(0u - sum) >> 7;
  return (u32)(up >> 32) ^ (u32)up ^ (u32)((u64)sp >> 32) ^ (u32)sum ^ (u32)((u64)neg >> 29) ^ (x * y);
}

u32 t_divide(u32 x) {
  u32 h = 7;
  const s32 divisors[] = {1, -1, 3, -7, 10, 255, -32768, 0x7FFFFFFF};
  for (int k = 0; k < 8; ++k) {
    const s32 d = divisors[k];
    const s32 n = (s32)(x ^ (u32)k * 0x9E3779B9u);
    if (n == (s32)0x80000000 && d == -1) continue; /* undefined in C */
    h = mix(h, (u32)(n / d));
    h = mix(h, (u32)(n % d));
    h = mix(h, (x | 1u) / (u32)d);
    h = mix(h, x % ((u32)d | 1u));
  }
  return h;
}

u32 t_switch(u32 x) {
  u32 h = 0;
  for (u32 k = 0; k < 12; ++k) {
    switch ((x + k) % 11u) {
      case 0: h += 3; break;
      case 1: h ^= 0x55; break;
      case 2: h = h * 5 + 1; break;
      case 3: h -= 7; break;
      case 4: h = (h << 3) | (h >> 29); break;
      case 5: h += k * k; break;
      case 6: h ^= x; break;
      case 7: h = ~h; break;
      case 8: h += 0x12345; break;
      case 9: h >>= 1; break;
      default: h *= 3; break;
    }
  }
  return h;
}

struct __attribute__((packed)) Packed {
  u8 tag;
  u32 word;
  u16 half;
  s32 value;
  u8 end;
};

static void fill(volatile struct Packed* p, u32 x, int k) {
  p->tag = (u8)(x + k);
  p->word = x * (u32)(k + 3);
  p->half = (u16)(x >> k);
  p->value = (s32)(x ^ 0x80000000u) >> k;
  p->end = (u8)k;
}

u32 t_packed(u32 x) {
  volatile struct Packed list[5];
  for (int k = 0; k < 5; ++k) fill(&list[k], x, k);
  u32 h = 0;
  for (int k = 0; k < 5; ++k) {
    h = mix(h, list[k].tag);
    h = mix(h, list[k].word);
    h = mix(h, list[k].half);
    h = mix(h, (u32)list[k].value);
    h = mix(h, list[k].end);
  }
  return h;
}

/* Divides by the argument: the compiler's check stops at a break only for 0. */
u32 t_div_by(u32 d) { return 1000000u / d + (u32)(-5000 / (s32)d); }

/* The benchmark's loop: n rounds of mixed integer work. */
u32 t_loop(u32 n) {
  u32 h = 0x12345678u, a = 1;
  for (u32 k = 0; k < n; ++k) {
    h = mix(h, k);
    a += (h >> 3) & 0xFF;
    h ^= a << 5;
  }
  return h + a;
}
