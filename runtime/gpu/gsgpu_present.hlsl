// gsgpu_present.hlsl - the presentation pass of the Direct3D 11 renderer (vs_5_0, ps_5_0):
// the picture over the viewport, with optional sharpening.

Texture2D<float4> g_pic : register(t7);
SamplerState g_smp : register(s0);
cbuffer PresentCB : register(b1) {
  float p_sharp;
  float3 p_pad;
};

struct VsOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};

// Three vertices, no vertex buffer: one triangle that covers the viewport.
VsOut vs_present(uint v : SV_VertexID) {
  VsOut o;
  o.uv = float2((float)((v << 1) & 2u), (float)(v & 2u));
  o.pos = float4(2.0 * o.uv.x - 1.0, 1.0 - 2.0 * o.uv.y, 0.0, 1.0);
  return o;
}

float4 ps_present(VsOut i) : SV_Target {
  float4 e = g_pic.Sample(g_smp, i.uv);
  if (p_sharp <= 0.0) return e;
  float2 dx = float2(ddx(i.uv).x, 0.0);
  float2 dy = float2(0.0, ddy(i.uv).y);
  float3 b = g_pic.Sample(g_smp, i.uv - dy).rgb;
  float3 h = g_pic.Sample(g_smp, i.uv + dy).rgb;
  float3 d = g_pic.Sample(g_smp, i.uv - dx).rgb;
  float3 f = g_pic.Sample(g_smp, i.uv + dx).rgb;
  float3 mn = min(min(min(d, e.rgb), min(f, b)), h);
  float3 mx = max(max(max(d, e.rgb), max(f, b)), h);
  float3 amp = sqrt(saturate(min(mn, 1.0 - mx) / max(mx, 0.00001)));
  float3 w = -amp / (8.0 + (5.0 - 8.0) * p_sharp);
  float3 c = saturate((w * b + w * d + w * f + w * h + e.rgb) / (1.0 + 4.0 * w));
  return float4(c, e.a);
}
