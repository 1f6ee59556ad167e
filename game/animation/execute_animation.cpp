// The animation executor: one behaviour played on a bank's model parts for one frame. The
// three mode bytes of a request select the pose, run or positioning mode; any other
// combination evaluates, applies and positions in one pass over the tracks.
#include "game/animation/animation.h"
#include "game/animation/executor_steps.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

namespace {

namespace at = anim_track;
namespace mp = model_part;
using namespace anim_exec;

struct Request {
  GuestAddr record, table, out;
  uint32_t pose, run, direct, hold;
};

int32_t read_s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

// Every combination of mode bytes that no specialised mode serves; v0 = 1 when the
// behaviour ended in this call.
void combined_evaluation(Ctx* ctx, const Request& q) {
  const GuestAddr x = bank_table::word(q.table, bank_table::kModelParts);
  const int32_t r = header_word(x, anim_header::kBlendRemaining);
  const int32_t dir = header_word(x, anim_header::kBlendDirection);
  const int32_t len = header_word(x, anim_header::kBlendLength);
  if (q.pose != 0 && q.run == 0 && q.direct == 0) {
    call_game_args(ctx, game::SetExecuteAnimationHistory, q.record, q.table, r, dir, len);
  }
  const PoseFrame f = open_frame(ctx);
  store_identity(f.a);
  store_identity(f.b);
  // Without pose or direct bytes no weights are made; a blended run application then
  // writes the plain value, as no request of the game asks for that combination.
  const bool weighted = q.pose != 0 || q.direct != 0;
  const bool has_out = game_record_present(q.out, 64);  // 0: no positioning matrix wanted
  uint32_t step = 0, found = 0;
  int32_t running = 0;
  const int8_t end_mode = static_cast<int8_t>(header_word(x, anim_header::kEndMode) & 0xFF);
  const int32_t bindings = static_cast<int16_t>(mem_read16(q.record + behavior::kBindingCount));

  bool spent = false;
  for (int32_t i = 0; i < bindings && !spent; ++i) {
    if (!work_take(kBindingVisitUnits, "ExecuteAnimation")) break;
    const GuestAddr binding = behavior::binding(q.record, static_cast<uint32_t>(i));
    const GuestAddr tracks = mem_read32(binding + behavior::kTracks);
    const int32_t count = static_cast<int16_t>(mem_read16(binding + behavior::kTrackCount));
    if (count <= 0 || !tracks_present(tracks, count)) continue;
    const GuestAddr p = binding_part(x, binding, "ExecuteAnimation");
    if (p == 0) continue;
    const bool positioning = has_out && mem_read64(p + mp::kNameKey) == PositioningPartKey;
    for (int32_t k = 0; k < count; ++k) {
      if (!work_take(kTrackVisitUnits, "ExecuteAnimation")) {
        spent = true;
        break;
      }
      const GuestAddr t = tracks + at::kBytes * static_cast<uint32_t>(k);
      const TrackInfo info = read_track(t);
      if (weighted) {
        step = q.direct != 0 ? 0 : track_step(t);
        if (static_cast<int32_t>(step) < 0) step = 0;
        set_weights(f, r, static_cast<int32_t>(step), dir, len);
      }
      const bool pose_selected = q.pose != 0 && is_pose_type(info.type);
      const bool run_selected = q.run != 0 && is_value_type(info.type);
      if (q.pose != 0) {
        const int32_t pos = read_s32(t + at::kPosition);
        const uint32_t frame = static_cast<uint32_t>(pos / 100) & 0xFFFFu;
        mem_write32(t + at::kFrameHistory, (mem_read32(t + at::kFrameHistory) << 16) + frame);
      }
      const int8_t state = static_cast<int8_t>(mem_read8(t + at::kState));
      const bool gate = q.direct == 0 && (state == at::kPlaying || (state == at::kEnded && run_selected));
      // The evaluation and application, and the positioning value, take their cost before they run.
      const bool positions = positioning && is_positioning_type(info.type);
      uint64_t units = positions ? positioning_units(info.type) : 0;
      if (gate && q.pose != 0) units += pose_units(info.type, pose_selected && r != 0);
      if (gate && run_selected) units += value_units(weighted && r != 0 && state != at::kEnded);
      if (units != 0 && !work_take(units, "ExecuteAnimation")) {
        spent = true;
        break;
      }
      if (gate) {
        if (q.pose != 0) {
          const int32_t ended = evaluate(ctx, t, q.hold != 0 ? 0 : static_cast<int32_t>(step));
          const uint8_t after = static_cast<uint8_t>(pose_selected ? at::kStopped : at::kEnded);
          if (end_mode == 1) {
            running = 1;
            if (ended != 0) {
              if (mem_read8(t + at::kMode) & at::kModeLoop) {
                call_game_args(ctx, game::asStartAnimation, t);
              } else {
                mem_write8(t + at::kState, after);
              }
            }
          } else if (ended == 0) {
            ++running;
          } else {
            mem_write8(t + at::kState, after);
          }
          if (pose_selected) apply_pose(ctx, info, p, r != 0, f);
        }
        if (run_selected) {
          const bool ended = static_cast<int8_t>(mem_read8(t + at::kState)) == at::kEnded;
          apply_value(ctx, info, q.table, p, weighted && r != 0 && !ended, f);
          if (static_cast<int8_t>(mem_read8(t + at::kState)) == at::kEnded) mem_write8(t + at::kState, at::kStopped);
        }
      }
      if (positions) {
        evaluate(ctx, t, 0);
        put_positioning_value(ctx, info, f);
        found |= 1u << (8 * flag_byte(info.type));
      }
    }
  }

  if (has_out) finish_positioning(ctx, q.out, f, found);
  close_frame(ctx, f);
  if (q.direct != 0 || q.run != 0) {
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, game::asDecInterpolateTicks, x, step);
  if (running == 0) {
    if (end_mode == 1 || end_mode == 2) call_game_args(ctx, game::asBehaviorActEndAnimation, q.record);
    ctx->set_v0(1);
  } else {
    ctx->set_v0(0);
  }
}

}  // namespace

// a0 = behaviour, a1 = bank table, a2 = positioning matrix or 0, a3 = pose byte, t0 = run
// byte, t1 = direct-matrix byte, t2 = hold byte; v0 = the mode's result (a signed byte).
void ExecuteAnimation(Ctx* ctx) {
  const Request q{ctx->a0(),         ctx->a1(),         ctx->a2(),        ctx->a3() & 0xFFu,
                  ctx->t0() & 0xFFu, ctx->t1() & 0xFFu, ctx->t2() & 0xFFu};
  if (q.pose == 1 && q.run == 0 && q.direct == 0) {
    ctx->set_a3(q.hold);
    call_game(ctx, game::EA_100);
  } else if (q.pose == 0 && q.run == 1 && q.direct == 0) {
    call_game(ctx, game::EA_010);
  } else if (q.pose == 0 && q.run == 0 && q.direct == 1) {
    call_game(ctx, game::EA_001);
  } else {
    combined_evaluation(ctx, q);
  }
  ctx->set_v0(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ctx->v0() & 0xFFu))));
}

}  // namespace gm3::game
