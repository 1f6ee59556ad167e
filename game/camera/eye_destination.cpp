// The eye destination of a computed camera by its eye mode: the prologue that every mode
// shares (the eye and target objects, the focal length, the up vector and the target list),
// then one of seven ways to place the eye, chosen through the game's jump table.
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {

using namespace cam;

namespace {

// The eye-mode jump table (game data) and the seven case addresses it holds.
constexpr GuestAddr kEyeModeTable = 0x01934460;
constexpr uint32_t kEyeModes = 7;
enum : uint32_t {
  kChaseCase = 0x01885258,
  kObjectCase = 0x018853BC,
  kPolylineCase = 0x01885478,
  kKeepCase = 0x018856B4,
  kQuadCase = 0x018856DC,
  kRingCase = 0x01885824,
  kSphereCase = 0x0188599C,
};

const float kAhead = bits_float(0xC3960000);  // -300.0

// What the prologue leaves for the cases.
struct Eye {
  GuestAddr eye, target;  // the caller's vectors
  GuestAddr rec;          // the CamRecord
  GuestAddr entry;        // its BankCameraEntry (C)
  GuestAddr path;         // its CamPathEntry (P)
  GuestAddr table;        // the bank's model-part table (B)
  GuestAddr e_part;       // the eye object's ModelPart (E); 0 = a character without part
  uint32_t n;             // the eye object's number
  uint32_t k;             // the target-list mode
  GuestAddr g_part;       // the target object's ModelPart (G); 0 = none
  GuestAddr m;            // the path part's local-to-world matrix (M)
};

GuestAddr bank_part(const Eye& s, uint32_t n) { return model_parts::record(s.table, n); }
bool is_camera_object(GuestAddr part) { return part != 0 && mem_read8(part + model_part::kType) == 3; }
bool k_one_or_three(const Eye& s) { return s.k == 1 || s.k == 3; }
int16_t path_count(const Eye& s) { return static_cast<int16_t>(mem_read16(s.path + cam_path::kCount)); }
GuestAddr path_points(const Eye& s) { return mem_read32(s.path + cam_path::kPoints); }
Vec path_point(const Eye& s, uint32_t i) { return transform(load_vec(path_points(s) + 16 * i), s.m); }
Vec scale_all(const Vec& v, float f) { return {fmul(v.x, f), fmul(v.y, f), fmul(v.z, f), fmul(v.w, f)}; }

// A character eye or target object whose cache word is 0 has no part to read: the case
// writes nothing.
bool part_missing(GuestAddr part) {
  if (part != 0) return false;
  static LogOnce logged;
  if (logged.first()) log_printf("camera: the eye or target character has no part; the eye is left as it was");
  return true;
}

float dot(Ctx* ctx, GuestAddr a, GuestAddr b) { return util::inner_product(ctx, a, b); }
float distance2(Ctx* ctx, GuestAddr a, GuestAddr b) {
  call_game_args(ctx, asVectorDistance, a, b);
  return ctx->f(0);
}
float length1d(Ctx* ctx, float x) {
  ctx->set_f(12, x);
  call_game(ctx, asVectorLength1D);
  return ctx->f(0);
}
// The rotation matrix about Y for `angle` into `out`.
void rot_y(Ctx* ctx, GuestAddr out, uint32_t angle) { call_game_args(ctx, gaSetRotMatrixY, out, angle); }

int32_t chase_case(Ctx* ctx, const Eye& s) {
  if (s.k != 1) return 2;
  const float distance = mem_read_f32(ZelCam.addr() + zel_cam::kMinDistance);
  const float height = mem_read_f32(ZelCam.addr() + zel_cam::kHeight);
  const Vec target = load_vec(s.target);
  if (static_cast<int32_t>(mem_read32(ZelCam.addr() + zel_cam::kBehind)) == 1) {
    if (part_missing(s.g_part)) return 2;
    Frame frame(ctx, 64);
    rot_y(ctx, frame.at(0), mem_read32(ZelCam.addr() + zel_cam::kAngle));
    Vec f = load_vec(s.g_part + model_part::kWorldMatrix + 32);
    f.y = 0.0f;
    f = transform(normalise(f), frame.at(0));
    Vec o = scale_all(f, fneg(distance));
    o.y = fadd(height, o.y);
    store_vec(s.eye, add_xyz(target, o));
  } else {
    const Vec eye = load_vec(s.rec + cam_record::kEye);
    Vec f = sub_xyz(eye, target);
    f.w = fsub(eye.w, target.w);
    f.y = 0.0f;
    const Vec o = scale_all(normalise(f), distance);
    Vec out = add_xyz(target, o);
    out.y = fadd(height, out.y);
    store_vec(s.eye, out);
  }
  return 0;
}

int32_t object_case(Ctx* ctx, const Eye& s) {
  if (part_missing(s.e_part)) return 2;
  copy_quad(s.eye, s.e_part + model_part::kWorldPos);
  if (s.k != 0) return 0;
  Vec d;
  if (is_camera_object(s.e_part)) {
    d = normalise(load_vec(s.e_part + model_part::kWorldMatrix + 16));
  } else {
    if (!character_number_ok(s.n)) return 0;
    Frame frame(ctx, 64);
    rot_y(ctx, frame.at(0), mem_read32(character_record(static_cast<int32_t>(s.n)) + kCharFacing));
    d = load_vec(frame.at(32));
  }
  store_vec(s.target, add_xyz(load_vec(s.eye), scale_all(d, kAhead)));
  return 0;
}

int32_t polyline_case(Ctx* ctx, const Eye& s) {
  float best = -1.0f;
  if (!k_one_or_three(s)) return 2;
  const int32_t n = path_count(s);
  const bool closed = n < 0;
  const uint32_t m = static_cast<uint32_t>(closed ? -n : n);
  const uint32_t angle = mem_read16(s.entry + bank_camera::kParam);
  Frame frame(ctx, 80);
  const GuestAddr start = frame.at(0), end = frame.at(16), candidate = frame.at(32), other = frame.at(48),
                  best_point = frame.at(64);
  // bound: a 16-bit count (the path's s16 point count)
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t j = i + 1;
    if (i == m - 1) {
      if (!closed) break;
      j = 0;
    }
    store_vec(start, path_point(s, i));
    store_vec(end, path_point(s, j));
    call_game_args(ctx, asGetLineRadTargetPos, start, end, s.target, candidate, other, angle);
    const int32_t r = ctx->v0_s32();
    if (r == 1 || r == 2) continue;
    const float dist = distance2(ctx, candidate, s.target);
    if (best < 0.0f || dist < best) {
      best = dist;
      copy_quad(best_point, candidate);
    }
  }
  if (best < 0.0f) return 3;
  copy_quad(s.eye, best_point);
  return 0;
}

int32_t keep_case(const Eye& s) {
  copy_quad(s.eye, s.rec + cam_record::kEye);
  return 1;
}

int32_t quad_case(Ctx* ctx, const Eye& s) {
  if (!k_one_or_three(s)) return 2;
  if (path_count(s) != -4) return 4;
  if (part_missing(s.e_part)) return 2;
  const uint32_t row = is_camera_object(s.e_part) ? 16 : 32;
  const Vec o = scale_all(normalise(load_vec(s.e_part + model_part::kWorldMatrix + row)), kAhead);
  Frame frame(ctx, 96);
  const GuestAddr out = frame.at(0), offset = frame.at(16), corners = frame.at(32);
  store_vec(offset, o);
  for (uint32_t k = 0; k < 4; ++k) store_vec(corners + 16 * (3 - k), path_point(s, k));
  call_game_args(ctx, asGetPlaneRadTargetPos, out, s.target, offset, corners);
  copy_quad(s.eye, out);
  store_vec(s.target, add_xyz(load_vec(s.eye), o));
  return 0;
}

int32_t ring_case(Ctx* ctx, const Eye& s) {
  if (!k_one_or_three(s)) return 2;
  if (path_count(s) < 1) return 5;
  const Vec q = load_vec(bank_part(s, s.n) + model_part::kWorldPos);
  const Vec p0 = load_vec(path_points(s));
  const float rad = p0.x, step = p0.y;
  const Vec target = load_vec(s.target);
  const float dy = fsub(q.y, target.y);
  const float h = fsub(fmul(rad, rad), fmul(dy, dy));
  const float r = h < 0.0f ? 0.0f : length1d(ctx, h);
  ctx->set_f(12, fsub(q.x, target.x));
  ctx->set_f(13, fsub(q.z, target.z));
  call_game(ctx, asVectorLength2D);
  const float d = ctx->f(0);
  const float e = fsub(d, r);
  ctx->set_f(12, e);
  call_game(ctx, absf);
  float dist;
  if (step >= ctx->f(0)) dist = r;
  else if (e <= 0.0f) dist = fadd(step, d);
  else dist = fsub(d, step);
  Vec hv = sub_xyz(q, target);
  hv.y = 0.0f;
  Vec eye = add_xyz(target, scale_all(normalise(hv), dist));
  eye.y = q.y;
  eye.w = 1.0f;
  store_vec(s.eye, eye);
  return 0;
}

int32_t sphere_case(Ctx* ctx, const Eye& s) {
  if (!k_one_or_three(s)) return 2;
  if (path_count(s) < 2) return 6;
  Frame frame(ctx, 80);
  const GuestAddr p0_at = frame.at(0), p1_at = frame.at(16), a_at = frame.at(32), l_at = frame.at(48),
                  e2_at = frame.at(64);
  const Vec p0 = path_point(s, 0), p1 = path_point(s, 1);
  store_vec(p0_at, p0);
  store_vec(p1_at, p1);
  const float rad = static_cast<float>(mem_read16(s.entry + bank_camera::kParam));
  const Vec target = load_vec(s.target);
  store_vec(a_at, sub_xyz(p0, target));
  const Vec l = sub_xyz(p1, p0);
  store_vec(l_at, l);
  const float ll = dot(ctx, l_at, l_at), al = dot(ctx, a_at, l_at), aa = dot(ctx, a_at, a_at);
  const float c = fsub(aa, fmul(rad, rad));
  const float g = fsub(fmul(al, al), fmul(c, ll));
  const float disc = fmul(4.0f, g);
  auto along = [&](float t) { return Vec{fadd(p0.x, fmul(l.x, t)), fadd(p0.y, fmul(l.y, t)), fadd(p0.z, fmul(l.z, t)), p0.w}; };
  if (disc < 0.0f) {
    call_game_args(ctx, asGetCrossPointInPlaneWithLine, s.eye, p0_at, p1_at, l_at, s.target);
    Vec v = sub_xyz(load_vec(s.eye), target);
    const float dy = v.y;
    v.y = 0.0f;
    v = normalise(v);
    const float sc = length1d(ctx, fsub(fmul(rad, rad), fmul(dy, dy)));
    v = scale_xyz(v, sc);
    v.y = dy;
    Vec eye = add_xyz(target, v);
    eye.w = v.w;
    store_vec(s.eye, eye);
  } else if (disc <= 0.0f) {
    store_vec(s.eye, along(fdiv(fneg(al), ll)));
  } else {
    const float sd = length1d(ctx, disc);
    const float two_al = fmul(2.0f, al), two_ll = fmul(2.0f, ll);
    const float t1 = fdiv(fneg(fsub(two_al, sd)), two_ll);
    const float t2 = fdiv(fneg(fadd(sd, two_al)), two_ll);
    store_vec(s.eye, along(t1));
    store_vec(e2_at, along(t2));
    const float d1 = distance2(ctx, p1_at, s.eye);
    const float d2 = distance2(ctx, p1_at, e2_at);
    if (d2 < d1) copy_quad(s.eye, e2_at);
  }
  mem_write_f32(s.eye + 12, 1.0f);
  return 0;
}

}  // namespace

// a0 = eye mode, a1 = eye destination, a2 = target destination, a3 = up vector, t0 = focal
// length, t1 = camera number; v0 = -1 for a mode outside 0..6, else the case's result (0
// placed, 1 kept, 2-6 a condition the case cannot meet; 2 also for a destination outside the
// game's memory, with nothing written).
void asGetDestinationEYE(Ctx* ctx) {
  const uint32_t mode = ctx->a0();
  const GuestAddr eye = ctx->a1(), target = ctx->a2(), up = ctx->a3(), focal = ctx->t0();
  const uint32_t camera = ctx->t1();

  Eye s{};
  s.eye = eye;
  s.target = target;
  ctx->set_v0(2);
  // Destinations that are no records of the game's memory: nothing to place.
  if (!game_record_present(eye, 16) || !game_record_present(target, 16) || !game_record_present(up, 16) ||
      !game_record_present(focal, 4))
    return;
  if (!camera_number_ok(static_cast<int32_t>(camera))) return;
  s.rec = Cam.addr(camera);
  const int32_t bank = static_cast<int32_t>(mem_read32(s.rec + cam_record::kBank));
  s.entry = camera_entry(camera);
  if (!bank_number_ok(bank) || !list_entry_ok(s.entry, bank_camera::kBytes)) return;
  s.path = mem_read32(s.rec + cam_record::kCamTable2) + cam_path::kBytes * mem_read8(s.entry + bank_camera::kPath);
  if (!list_entry_ok(s.path, cam_path::kBytes)) return;
  s.table = bank_part_table(bank);

  ctx->set_a0(camera);
  call_game(ctx, asCopyCharacterParameterEYE);
  if (mem_read8(s.entry + bank_camera::kEyeKind) == 0) {
    s.n = mem_read16(s.entry + bank_camera::kEyePart);
    s.e_part = bank_part(s, s.n);
  } else {
    s.n = mem_read16(s.entry + bank_camera::kEyeChar);
    s.e_part = character_number_ok(s.n) ? lpCopyMP.get(s.n) : 0;
  }
  call_game_args(ctx, asGetDstinationFromTargetList, target, s.table, s.entry, camera);
  s.k = ctx->v0();
  const GuestAddr t_entry = mem_read32(s.rec + cam_record::kCamTable1) +
                            cam_target::kBytes * mem_read8(s.entry + bank_camera::kTarget0);
  if (list_entry_ok(t_entry, cam_target::kBytes)) {
    if (mem_read8(t_entry + cam_target::kKind) == 0) {
      s.g_part = bank_part(s, mem_read16(t_entry + cam_target::kPart));
    } else {
      const uint32_t ch = mem_read16(t_entry + cam_target::kChar);
      s.g_part = character_number_ok(ch) ? lpCopyMP.get(ch) : 0;
    }
  }
  s.m = bank_part(s, mem_read16(s.path + cam_path::kPart)) + model_part::kWorldMatrix;
  mem_write32(focal, mem_read32(s.entry + bank_camera::kFocal));
  if (is_camera_object(s.e_part)) {
    store_vec(up, normalise(load_vec(s.e_part + model_part::kWorldMatrix + 32)));
  } else {
    if (s.e_part == 0) part_missing(0);
    store_vec(up, {0.0f, 1.0f, 0.0f, 0.0f});
  }

  if (mode >= kEyeModes) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint32_t code = mem_read32(kEyeModeTable + 4 * mode);
  int32_t result;
  switch (code) {
    case kChaseCase: result = chase_case(ctx, s); break;
    case kObjectCase: result = object_case(ctx, s); break;
    case kPolylineCase: result = polyline_case(ctx, s); break;
    case kKeepCase: result = keep_case(s); break;
    case kQuadCase: result = quad_case(ctx, s); break;
    case kRingCase: result = ring_case(ctx, s); break;
    case kSphereCase: result = sphere_case(ctx, s); break;
    default:
      // A word that is no case of this function: the code there runs on the arguments as
      // they came, and this function ends with it (0, no target step, where no code starts).
      ctx->set_a0(mode);
      ctx->set_a1(eye);
      ctx->set_a2(target);
      ctx->set_a3(up);
      ctx->set_r32(kT0, focal);
      ctx->set_r32(kT1, camera);
      call_guest_from_data(ctx, code, "asGetDestinationEYE");
      return;
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

}  // namespace gm3::game
