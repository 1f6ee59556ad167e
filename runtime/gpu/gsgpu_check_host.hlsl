// A small compute host of the shared rasteriser core, compiled by the tests with an HLSL
// front end (glslangValidator) to check that the core is HLSL: the types alone first, the
// buffers declared between, then the whole text, and every function a host calls.

#define FN
#define LOOP [loop]
#define INOUT(T) inout T
#define FLOORF(x) floor(x)
#define CEILF(x) ceil(x)

#define GSGPU_TYPES_ONLY
#include "gsgpu_shared.hlsli"
#undef GSGPU_TYPES_ONLY

cbuffer Params : register(b0) {
  uint g_scale;
  uint g_kind;
  uint g_first;
  uint g_count;
  uint g_a0; uint g_a1; uint g_a2; uint g_a3; uint g_a4; uint g_a5; uint g_a6; uint g_a7;
};

RWByteAddressBuffer g_vram : register(u0);
RWByteAddressBuffer g_out : register(u1);
StructuredBuffer<uint> g_offtab : register(t0);
StructuredBuffer<uint> g_pal : register(t1);
StructuredBuffer<GpuPrim> g_prims : register(t2);
StructuredBuffer<GpuEnv> g_envs : register(t3);
StructuredBuffer<GpuRep> g_reps : register(t4);
StructuredBuffer<uint> g_reptex : register(t5);
StructuredBuffer<uint> g_bins : register(t6);

static uint g_sub = 0u;

#define HD_S g_scale
#define G_SUB g_sub
#define VRAM_INDEX(i) ((((i) * HD_S * HD_S) + G_SUB) * 4u)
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

#include "gsgpu_shared.hlsli"
// A second inclusion takes nothing.
#include "gsgpu_shared.hlsli"

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
  uint i = id.x;
  if (g_kind == 0u) {
    // Drawing: one sample of one primitive of the bin list.
    LOOP for (uint n = 0u; n < g_count; n++) {
      g_raster_pixel(g_bins[g_first + n], g_a0 + (i & 15u), g_a1 + (i >> 4));
    }
  } else if (g_kind == 1u) {
    g_xfer_pixel(g_a0, g_a1, g_a2, g_a3, g_a4, g_a5, i, g_a6);
  } else if (g_kind == 2u) {
    G_SUB = g_a7;
    uint v = g_px_read(g_a0, g_a1, g_a2, g_a3 + i, g_a4);
    g_px_write(g_a5, g_a1, g_a2, g_a3 + i, g_a4, v);
  } else {
    G_SUB = g_a7;
    g_out.Store(i * 4u, g_display_pixel(g_a0, g_a1, g_a2, g_a3, g_a4, i, g_a5));
  }
}
