// What the trigger engine reads of a bank's scene data: detector shapes and their faces,
// group portals and the hit-information lists, plus the float vector helpers of the
// geometric tests.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// DetectorShape (16-byte aligned, in the bank data)
namespace detector_shape {
constexpr uint32_t kMatrix = 0;     // u32 guest address of the part's world matrix
constexpr uint32_t kFaceCount = 8;  // s32 (inside planes); the s16 here is a portal's groupNo
constexpr uint32_t kGroupNo = 8;    // s16
constexpr uint32_t kPartNo = 12;    // s16
constexpr uint32_t kSceneNo = 14;   // s16: the room behind a portal
constexpr uint32_t kFaces = 16;     // u32 DetectorFace array
constexpr uint32_t kVertices = 20;  // u32 FVector array
constexpr uint32_t kRoomKey = 24;   // u64; 0 = no portal
constexpr uint32_t kCentre = 32;    // FVector
constexpr uint32_t kHalfSize = 48;  // 3 floats
constexpr uint32_t kBytes = 60;     // the fields read, up to the last half size
}  // namespace detector_shape

// DetectorFace (32 bytes)
namespace detector_face {
constexpr uint32_t kNormal = 0;        // FVector
constexpr uint32_t kVertexCount = 16;  // s32
constexpr uint32_t kBytes = 32;
}  // namespace detector_face

// GroupPortal
namespace group_portal {
constexpr uint32_t kLocalCorners = 0;   // 4 FVectors in the parent frame of the portal's part
constexpr uint32_t kLocalNormal = 128;  // FVector in the same frame
constexpr uint32_t kCorners = 64;       // 4 FVectors
constexpr uint32_t kPlaneNormal = 144;  // FVector
constexpr uint32_t kPlaneDist = 160;    // f32
constexpr uint32_t kPartNo = 164;       // s16
constexpr uint32_t kFrontGroup = 166;   // s16, -1 = keep
constexpr uint32_t kBackGroup = 168;    // s16, -1 = keep
constexpr uint32_t kBytes = 170;        // the fields read and written, up to the back group
}  // namespace group_portal

// The hit-information lists of a bank's hit data (word +32 of its data table).
namespace hit_data {
struct List {
  uint32_t count_word, address_word, entry_bytes, record_word, id_offset, source_byte, attack_half;
};
constexpr List kSceneA{688, 692, 32, 16, 218, 30, 28};
constexpr List kSceneB{696, 700, 32, 16, 408, 24, 20};
constexpr List kCharacterA{28, 32, 32, 16, 218, 30, 28};
constexpr List kCharacterB{36, 40, 12, 0, 416, 10, 8};
}  // namespace hit_data

// A contact record that the collision check leaves in a Character record.
namespace contact_record {
constexpr uint32_t kPartNo = 408;  // s16
}  // namespace contact_record

// ---- Float vectors --------------------------------------------------------------------------

namespace trig {

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

inline float fadd(float a, float b) { return ps2_clamp(a + b); }
inline float fsub(float a, float b) { return ps2_clamp(a - b); }
inline float fmul(float a, float b) { return ps2_clamp(a * b); }

// A float of guest data, held to the console's rules before use.
inline float read_float(GuestAddr a) { return bits_float(ps2_clamp_bits(mem_read32(a))); }

// A whole FVector of guest data (quadword access: the low four address bits cleared).
inline Vec4 read_vec(GuestAddr a) {
  VuVec v;
  mem_read128(a & ~15u, reinterpret_cast<uint8_t*>(v.u));
  return {bits_float(ps2_clamp_bits(v.u[0])), bits_float(ps2_clamp_bits(v.u[1])),
          bits_float(ps2_clamp_bits(v.u[2])), bits_float(ps2_clamp_bits(v.u[3]))};
}
inline void write_vec(GuestAddr a, const Vec4& v) {
  VuVec q;
  q.f[0] = v.x;
  q.f[1] = v.y;
  q.f[2] = v.z;
  q.f[3] = v.w;
  mem_write128(a & ~15u, reinterpret_cast<const uint8_t*>(q.u));
}

// v as a row vector times the matrix at m: row 0 x v.x, + row 1 x v.y, + row 2 x v.z,
// then + row 3 x v.w, every product and sum rounded on its own.
inline Vec4 transform(GuestAddr m, const Vec4& v) {
  const Vec4 r0 = read_vec(m), r1 = read_vec(m + 16), r2 = read_vec(m + 32), r3 = read_vec(m + 48);
  auto lane = [&](float a0, float a1, float a2, float a3) {
    float acc = fmul(a0, v.x);
    acc = fadd(acc, fmul(a1, v.y));
    acc = fadd(acc, fmul(a2, v.z));
    return fadd(acc, fmul(a3, v.w));
  };
  return {lane(r0.x, r1.x, r2.x, r3.x), lane(r0.y, r1.y, r2.y, r3.y), lane(r0.z, r1.z, r2.z, r3.z),
          lane(r0.w, r1.w, r2.w, r3.w)};
}

// x, y and z scaled by 1 / sqrt(|x x + y y + z z|) (a zero length gives the largest float,
// so a zero vector stays zero); w kept.
inline Vec4 normalise_xyz(const Vec4& v) {
  const float s = fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z));
  const float q = ps2_div(1.0f, ps2_sqrt(s));
  return {fmul(v.x, q), fmul(v.y, q), fmul(v.z, q), v.w};
}

// The dot product of x, y and z through gaInnerProductXYZ, the vectors on the caller's frame.
float dot3(Ctx* ctx, const Vec4& a, const Vec4& b);

// Whether the point h on a quadrilateral's plane lies inside it: the four angles between the
// directions to the corners (taken in order around the edge) sum to nearly a whole turn.
bool inside_quad(Ctx* ctx, const Vec4 corners[4], const Vec4& h);

}  // namespace trig

}  // namespace gm3::game
