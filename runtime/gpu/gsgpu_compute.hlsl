// gsgpu_compute.hlsl - the compute program of the Direct3D 11 renderer, compiled at run time
// with target cs_5_0, once per kernel; the GS pixel pipeline itself is in "gsgpu_shared.hlsli".

// The internal resolution: S and S x S, and during a rescale the previous ones.
cbuffer HdCB : register(b1) {
  uint cb_hd_s;
  uint cb_hd_ss;
  uint cb_hd_old_s;
  uint cb_hd_old_ss;
};
#define HD_S cb_hd_s
#define HD_SS cb_hd_ss

RWByteAddressBuffer g_vram : register(u0);      // GS memory, S x S sub-samples per word
RWByteAddressBuffer g_tmp : register(u1);       // scratch of the local copies
RWTexture2D<float4> g_out : register(u2);       // the display picture
RWByteAddressBuffer g_vram_old : register(u3);  // GS memory at the previous scale (rescale)

#define FN
#define INOUT(T) inout T
#define FLOORF(x) floor(x)
#define CEILF(x) ceil(x)
#define LOOP [loop]
static uint g_sub = 0u;
#define G_SUB g_sub
#define VRAM_INDEX(i) ((((i) * HD_SS) + g_sub) * 4u)
#define VRAM_LD(i) g_vram.Load(VRAM_INDEX(i))
#define VRAM_ST(i, v) g_vram.Store(VRAM_INDEX(i), (v))
#define VRAM_AND(i, m) g_vram.InterlockedAnd(VRAM_INDEX(i), (m))
#define VRAM_OR(i, m) g_vram.InterlockedOr(VRAM_INDEX(i), (m))
#define OFFTAB(i) g_offtab[(i)]
#define PAL(i) g_pal[(i)]
#define PRIM(i) g_prims[(i)]
#define ENV(i) g_envs[(i)]
#define REP(i) g_reps[(i)]
#define REPTEX(i) g_reptex[(i)]

#define GSGPU_TYPES_ONLY
#include "gsgpu_shared.hlsli"
#undef GSGPU_TYPES_ONLY

StructuredBuffer<uint> g_offtab : register(t0);
StructuredBuffer<uint> g_pal : register(t1);
StructuredBuffer<GpuPrim> g_prims : register(t2);
StructuredBuffer<GpuEnv> g_envs : register(t3);
StructuredBuffer<GpuTile> g_tiles : register(t4);
StructuredBuffer<uint> g_bins : register(t5);
StructuredBuffer<uint> g_xdata : register(t6);
StructuredBuffer<GpuRep> g_reps : register(t8);
StructuredBuffer<uint> g_reptex : register(t9);

#include "gsgpu_shared.hlsli"

// The operands of one dispatch; their meaning is the kernel's.
cbuffer OpCB : register(b0) {
  uint cb_a; uint cb_b; uint cb_c; uint cb_d;
  uint cb_e; uint cb_f; uint cb_g; uint cb_h;
  uint cb_i; uint cb_j; uint cb_k; uint cb_l;
};

// The 64-thread kernels run in rows of at most 1,024 groups.
uint linear_index(uint3 id) { return id.x + id.y * 65536u; }

// One group per 16 x 16 tile and sub-sample; the groups spread over rows of cb_b.
[numthreads(16, 16, 1)]
void cs_raster(uint3 gid : SV_GroupID, uint3 tid : SV_GroupThreadID) {
  uint g = gid.x + gid.y * cb_b;
  if (g >= cb_c) return;
  GpuTile t = g_tiles[cb_a + g / HD_SS];
  uint k = g % HD_SS;
  uint X = (t.x * 16u + tid.x) * HD_S + (k % HD_S);
  uint Y = (t.y * 16u + tid.y) * HD_S + (k / HD_S);
  LOOP for (uint j = 0u; j < t.count; j++) {
    g_raster_pixel(g_bins[t.first + j], X, Y);
  }
}

// One pixel of a host-to-local transfer (every sub-sample).
[numthreads(64, 1, 1)]
void cs_xfer(uint3 id : SV_DispatchThreadID) {
  uint i = linear_index(id);
  if (i >= cb_g) return;
  g_xfer_pixel(cb_a, cb_b, cb_c, cb_d, cb_e, cb_f, i, g_xdata[cb_h + i]);
}

// One pixel of a local copy's source, sub-sample cb_h, into the scratch buffer.
[numthreads(64, 1, 1)]
void cs_copy_read(uint3 id : SV_DispatchThreadID) {
  uint i = linear_index(id);
  if (i >= cb_g) return;
  g_sub = cb_h;
  uint x = (cb_d + i % cb_f) & 2047u;
  uint y = (cb_e + i / cb_f) & 2047u;
  g_tmp.Store(i * 4u, g_px_read(cb_a, cb_b, cb_c, x, y));
}

// The same pixel of the destination, from the scratch buffer.
[numthreads(64, 1, 1)]
void cs_copy_write(uint3 id : SV_DispatchThreadID) {
  uint i = linear_index(id);
  if (i >= cb_g) return;
  g_sub = cb_h;
  uint x = (cb_d + i % cb_f) & 2047u;
  uint y = (cb_e + i / cb_f) & 2047u;
  g_px_write(cb_a, cb_b, cb_c, x, y, g_tmp.Load(i * 4u));
}

// GS memory at a new scale: every new sub-sample takes the old one covering the same spot.
[numthreads(64, 1, 1)]
void cs_rescale(uint3 id : SV_DispatchThreadID) {
  uint i = linear_index(id);
  if (i >= 1048576u * HD_SS) return;
  uint w = i / HD_SS;
  uint k = i % HD_SS;
  uint sx = (k % HD_S) * cb_hd_old_s / HD_S;
  uint sy = (k / HD_S) * cb_hd_old_s / HD_S;
  g_vram.Store(i * 4u, g_vram_old.Load((w * cb_hd_old_ss + sy * cb_hd_old_s + sx) * 4u));
}

// The displayed picture at internal resolution; in field mode only the lines of one field.
[numthreads(8, 8, 1)]
void cs_display(uint3 id : SV_DispatchThreadID) {
  uint x = id.x;
  uint y = id.y;
  if (x >= cb_f || y >= cb_g) return;
  uint r = y / HD_S;
  uint sr = r;
  if (cb_i != 0u) {
    if ((r & 1u) != cb_i - 1u) return;
    sr = r / 2u;
  }
  g_sub = (y % HD_S) * HD_S + x % HD_S;
  uint c = cb_h != 0u ? 0xFF000000u : g_display_pixel(cb_a, cb_b, cb_c, cb_d, cb_e, x / HD_S, sr);
  g_out[uint2(x, y)] = float4(float(c & 255u), float((c >> 8) & 255u), float((c >> 16) & 255u), 255.0) / 255.0;
}
