// The pose modes of the animation executor: a behaviour's tracks advanced and written into
// the model parts, straight or cross-faded from the present pose, and the matrix of the
// character's positioning part built from its keys.
#include <utility>

#include "game/animation/anim_math.h"
#include "game/animation/animation.h"
#include "game/animation/executor_steps.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;

constexpr uint32_t kRowBytes = 16;
constexpr uint32_t kFoundWordOffset = 60;  // element [3][3] of the caller's matrix

void copy_quad(GuestAddr dst, GuestAddr src) { anim::store_quad(dst, anim::load_quad(src)); }
void copy_rotation_rows(GuestAddr dst, GuestAddr src) {
  for (uint32_t r = 0; r < 3; ++r) copy_quad(dst + kRowBytes * r, src + kRowBytes * r);
}

// The rotation of key 0's ZipQuat as matrix rows 0-2 in the frame's rotation matrix.
void key_rotation(Ctx* ctx, const anim_exec::TrackInfo& t, const anim_exec::PoseFrame& f, GuestAddr quat) {
  call_game_args(ctx, game::asZipQuat2Quat, quat, t.key0 + at::kKeyValue);
  call_game_args(ctx, game::ConvertQuat2Matrix, f.rotation, quat);
}

}  // namespace

namespace anim_exec {

PoseFrame open_frame(Ctx* ctx) {
  const uint32_t sp = ctx->sp();
  const GuestAddr f = (sp - 352) & ~15u;
  ctx->set_sp(f);
  return {sp, f, f + 64, f + 128, f + 192, f + 256, f + 272, f + 288, f + 304, f + 320};
}

void close_frame(Ctx* ctx, const PoseFrame& f) { ctx->set_sp(f.saved_sp); }

void store_identity(GuestAddr m) {
  for (uint32_t i = 0; i < 16; ++i) mem_write_f32(m + 4 * i, (i % 5 == 0) ? 1.0f : 0.0f);
}

bool is_pose_type(int type) {
  return type == vt::kPreRotation || type == vt::kPreTranslation || type == vt::kScale || type == vt::kRotation ||
         type == vt::kTranslation;
}
bool is_positioning_type(int type) {
  return type == vt::kTranslation || type == vt::kPreTranslation || type == vt::kRotation ||
         type == vt::kPreRotation;
}
uint32_t flag_byte(int type) {
  switch (type) {
    case vt::kPreRotation: return 0;
    case vt::kPreTranslation: return 1;
    case vt::kRotation: return 2;
    default: return 3;
  }
}

bool is_value_type(int type) {
  return type == vt::kFloat14 || type == vt::kNumber || type == vt::kVector || type == vt::kFloat9 ||
         type == vt::kUv || type == vt::kPattern || type == vt::kVertices || type == vt::kNormals ||
         type == vt::kAlpha;
}

uint32_t track_step(GuestAddr t) {
  const uint32_t rate = mem_read8(t + at::kRate);
  return (anim_play_slow.get() * (rate * static_cast<uint32_t>(gGlobalNextTicksInterval.get()))) / 100u;
}

TrackInfo read_track(GuestAddr t) {
  return {t, mem_read32(t + at::kKey0), mem_read32(t + at::kPacked), static_cast<int8_t>(mem_read8(t + at::kType))};
}

int32_t evaluate(Ctx* ctx, GuestAddr track, int32_t advance) {
  call_game_args(ctx, game::InterpolateAnimationKey, track, advance);
  return static_cast<int32_t>(ctx->v0());
}

// Key 0's value of a positioning type into row 3 or rows 0-2 of matrix A (31, 32) or B (11, 12).
void put_positioning_value(Ctx* ctx, const TrackInfo& t, const PoseFrame& f) {
  const bool local = t.type == vt::kTranslation || t.type == vt::kRotation;
  const GuestAddr m = local ? f.a : f.b;
  if (t.type == vt::kTranslation || t.type == vt::kPreTranslation) {
    const GuestAddr row3 = m + 3 * kRowBytes;
    if (t.vector()) {
      copy_quad(row3, t.key0 + at::kKeyVector);
    } else {
      call_game_args(ctx, game::asZipTrans2Trans_XYZ1, row3, t.key0 + at::kKeyValue, t.fraction_bits());
    }
  } else {
    key_rotation(ctx, t, f, f.present);
    copy_rotation_rows(m, f.rotation);
  }
}

// Writes key 0's value of a pose track into part p, straight or blended with the weights.
void apply_pose(Ctx* ctx, const TrackInfo& t, GuestAddr p, bool blend, const PoseFrame& f) {
  switch (t.type) {
    case vt::kScale:
      if (!blend) {
        call_game_args(ctx, game::asZipVECTOR2VECTOR_XYZ1, p + mp::kScale, t.key0 + at::kKeyValue);
      } else {
        call_game_args(ctx, game::asZipVECTOR2VECTOR_XYZ1, f.temp, t.key0 + at::kKeyValue);
        call_game_args(ctx, game::asInterpolateVector, p + mp::kScale, p + mp::kScale, f.temp, f.weights);
      }
      break;
    case vt::kTranslation:
    case vt::kPreTranslation: {
      const GuestAddr row3 = p + (t.type == vt::kTranslation ? mp::kLocalMatrix : mp::kPreMatrix) + 3 * kRowBytes;
      GuestAddr value = t.key0 + at::kKeyVector;
      if (!t.vector()) {
        value = blend ? f.temp : row3;
        call_game_args(ctx, game::asZipTrans2Trans_XYZ1, value, t.key0 + at::kKeyValue, t.fraction_bits());
      } else if (!blend) {
        copy_quad(row3, value);
      }
      if (blend) call_game_args(ctx, game::asInterpolateVector, row3, row3, value, f.weights);
      break;
    }
    default: {  // 31, 11
      const GuestAddr rows = p + (t.type == vt::kRotation ? mp::kLocalMatrix : mp::kPreMatrix);
      if (!blend) {
        key_rotation(ctx, t, f, f.wanted);
        copy_rotation_rows(rows, f.rotation);
      } else {
        copy_rotation_rows(f.scratch, rows);
        call_game_args(ctx, game::ConvertMatrix2Quat, f.present, f.scratch);
        call_game_args(ctx, game::asZipQuat2Quat, f.wanted, t.key0 + at::kKeyValue);
        call_game_args(ctx, game::QuatSlerp, f.blended, f.present, f.wanted, f.weights);
        call_game_args(ctx, game::ConvertQuat2Matrix, f.rotation, f.blended);
        copy_rotation_rows(rows, f.rotation);
      }
      break;
    }
  }
  mem_write8(p + mp::kChangeFlags, mem_read8(p + mp::kChangeFlags) | mp::kChangeRequest);
}

void set_weights(const PoseFrame& f, int32_t r, int32_t d, int32_t dir, int32_t len) {
  float w0 = 0.0f, w1 = 1.0f;
  if (r != 0) {
    const float fr = anim::fdiv(anim::fint(wrap_sub(r, d)), anim::fint(len));
    if (!(fr < 0.0f)) {
      w0 = fr;
      w1 = anim::fsub(1.0f, fr);
    }
  }
  if (dir < 0) std::swap(w0, w1);
  mem_write_f32(f.weights + kWeightsW0, w0);
  mem_write_f32(f.weights + kWeightsW1, w1);
}

bool tracks_present(GuestAddr tracks, int32_t count) {
  return game_record_present(tracks, at::kBytes, static_cast<uint32_t>(count));
}

// The part of a binding, or 0 when its number lies outside the table or the table or part is
// no record.
GuestAddr binding_part(GuestAddr x, GuestAddr binding, const char* routine) {
  // A table whose header, or a part whose record, is not wholly in the game's memory is none:
  // the pose writes all over the part's matrices.
  if (!model_parts::header_present(x)) return 0;
  const int32_t n = static_cast<int16_t>(mem_read16(binding + behavior::kPartNo));
  const int32_t parts = mem_read16(x + model_parts::kPartCount);
  if (n < 0 || n >= parts) {
    // Said at most once a binding, and a behaviour has at most 32,767 (a signed 16-bit count):
    // 32,767 lines of 199 ns, 6.5 ms of processor time a call and no guest access, below every
    // judge's floor (32,768 accesses a call, 4 million units of processor time a call, 8 ms at
    // 2 ns a unit); the bindings' visits take for their own reads.
    if (work_take(kBindingSkipSaidUnits, routine)) log_printf("%s: a binding names model part %d of %d; skipped", routine, n, parts);
    return 0;
  }
  return model_parts::record_present(x, static_cast<uint32_t>(n));
}

void finish_positioning(Ctx* ctx, GuestAddr out, const PoseFrame& f, uint32_t flags) {
  call_game_args(ctx, game::gaMulMatrix, out, f.a, f.b);
  mem_write32(out + kFoundWordOffset, flags);
}

}  // namespace anim_exec

using namespace anim_exec;

// a0 = behaviour, a1 = bank table, a2 = positioning matrix or 0, a3 = hold byte; v0 = 1
// when no track of the behaviour is still running.
void EA_100(Ctx* ctx) {
  const GuestAddr record = ctx->a0(), table = ctx->a1(), out = ctx->a2();
  const bool hold = (ctx->a3() & 0xFF) != 0;
  const bool has_out = game_record_present(out, 64);  // 0: no positioning matrix wanted
  const GuestAddr x = bank_table::word(table, bank_table::kModelParts);
  const int32_t r = header_word(x, anim_header::kBlendRemaining);
  const int32_t dir = header_word(x, anim_header::kBlendDirection);
  const int32_t len = header_word(x, anim_header::kBlendLength);
  call_game_args(ctx, game::SetExecuteAnimationHistory, record, table, r, dir, len);

  const PoseFrame f = open_frame(ctx);
  store_identity(f.a);
  store_identity(f.b);
  uint32_t found = 0;
  int32_t running = 0;
  uint32_t delta = 0;
  const int8_t end_mode = static_cast<int8_t>(header_word(x, anim_header::kEndMode) & 0xFF);
  const int32_t bindings = static_cast<int16_t>(mem_read16(record + behavior::kBindingCount));

  bool spent = false;
  for (int32_t i = 0; i < bindings && !spent; ++i) {
    if (!work_take(kBindingVisitUnits, "EA_100")) break;
    const GuestAddr binding = behavior::binding(record, static_cast<uint32_t>(i));
    const GuestAddr tracks = mem_read32(binding + behavior::kTracks);
    const int32_t count = static_cast<int16_t>(mem_read16(binding + behavior::kTrackCount));
    if (count <= 0 || !tracks_present(tracks, count)) continue;
    const GuestAddr p = binding_part(x, binding, "EA_100");
    if (p == 0) continue;
    const bool positioning = has_out && mem_read64(p + mp::kNameKey) == PositioningPartKey;
    for (int32_t k = 0; k < count; ++k) {
      if (!work_take(kTrackVisitUnits, "EA_100")) {
        spent = true;
        break;
      }
      const GuestAddr t = tracks + at::kBytes * static_cast<uint32_t>(k);
      delta = track_step(t);
      set_weights(f, r, static_cast<int32_t>(delta), dir, len);
      const TrackInfo info = read_track(t);
      const bool pose = is_pose_type(info.type);

      if (static_cast<int8_t>(mem_read8(t + at::kState)) == at::kPlaying) {
        // The evaluation and pose, and the positioning value, take their cost before they run.
        const bool positions = positioning && is_positioning_type(info.type);
        const uint64_t units = pose_units(info.type, pose && r != 0) + (positions ? positioning_units(info.type) : 0);
        if (!work_take(units, "EA_100")) {
          spent = true;
          break;
        }
        const int32_t e = evaluate(ctx, t, hold ? 0 : static_cast<int32_t>(delta));
        const uint8_t ended = static_cast<uint8_t>(pose ? at::kStopped : at::kEnded);
        if (end_mode == 1) {
          running = 1;
          if (e == 1) {
            if (mem_read8(t + at::kMode) & at::kModeLoop) {
              call_game_args(ctx, game::asStartAnimation, t);
            } else {
              mem_write8(t + at::kState, ended);
            }
          }
        } else if (e == 0) {
          ++running;
        } else if (e == 1) {
          mem_write8(t + at::kState, ended);
        }
        if (pose) apply_pose(ctx, info, p, r != 0, f);
        if (positions) {
          evaluate(ctx, t, 0);
          put_positioning_value(ctx, info, f);
          found |= 1u << (8 * flag_byte(info.type));
        }
      }
      const int32_t pos = static_cast<int32_t>(mem_read32(t + at::kPosition));
      const uint32_t frame = static_cast<uint32_t>(pos / 100) & 0xFFFFu;
      mem_write32(t + at::kFrameHistory, (mem_read32(t + at::kFrameHistory) << 16) + frame);
    }
  }

  if (has_out) finish_positioning(ctx, out, f, found);
  close_frame(ctx, f);
  call_game_args(ctx, game::asDecInterpolateTicks, x, delta);
  if (running == 0) {
    if (end_mode == 1 || end_mode == 2) call_game_args(ctx, game::asBehaviorActEndAnimation, record);
    ctx->set_v0(1);
  } else {
    ctx->set_v0(0);
  }
}

// a0 = behaviour, a1 = bank table, a2 = result matrix: the positioning part's keys at
// their stored positions as B x A, the playing-flags word in element [3][3]; v0 = 0.
void EA_001(Ctx* ctx) {
  const GuestAddr record = ctx->a0(), table = ctx->a1(), out = ctx->a2();
  const GuestAddr x = bank_table::word(table, bank_table::kModelParts);
  const PoseFrame f = open_frame(ctx);
  store_identity(f.a);
  store_identity(f.b);
  uint32_t playing = 0;
  const int32_t bindings = static_cast<int16_t>(mem_read16(record + behavior::kBindingCount));
  bool spent = false;
  for (int32_t i = 0; i < bindings && !spent; ++i) {
    if (!work_take(kBindingVisitUnits, "EA_001")) break;
    const GuestAddr binding = behavior::binding(record, static_cast<uint32_t>(i));
    const GuestAddr tracks = mem_read32(binding + behavior::kTracks);
    const int32_t count = static_cast<int16_t>(mem_read16(binding + behavior::kTrackCount));
    if (count <= 0 || !tracks_present(tracks, count)) continue;
    const GuestAddr p = binding_part(x, binding, "EA_001");
    if (p == 0 || mem_read64(p + mp::kNameKey) != PositioningPartKey) continue;
    for (int32_t k = 0; k < count; ++k) {
      if (!work_take(kTrackVisitUnits, "EA_001")) {
        spent = true;
        break;
      }
      const GuestAddr t = tracks + at::kBytes * static_cast<uint32_t>(k);
      const TrackInfo info = read_track(t);
      if (static_cast<int8_t>(mem_read8(t + at::kState)) != at::kPlaying || !is_positioning_type(info.type)) continue;
      if (!work_take(positioning_units(info.type), "EA_001")) {
        spent = true;
        break;
      }
      const int32_t result = evaluate(ctx, t, 0);
      put_positioning_value(ctx, info, f);
      if (result == 0) playing |= 1u << (8 * flag_byte(info.type));
    }
  }
  if (game_record_present(out, 64)) finish_positioning(ctx, out, f, playing);
  close_frame(ctx, f);
  ctx->set_v0(0);
}

}  // namespace gm3::game
