// The value tracks of a behaviour: part values, UVs, pattern words, vertex positions,
// normals and alpha carried from key 0 into the model parts and the bank's objects, plainly
// or cross-faded from what the targets hold.
#include "game/animation/anim_math.h"
#include "game/animation/animation.h"
#include "game/animation/executor_steps.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;
namespace ob = anim_object;
namespace re = run_entry;
using anim_exec::PoseFrame;
using anim_exec::TrackInfo;

// An object's vertex count is a signed 16-bit number: no run of valid data comes near this;
// a larger count is a broken record.
constexpr uint32_t kMaxElements = 1u << 20;
constexpr uint32_t kRunBudgetMask = 0x01FFFFFFu;
constexpr int32_t kAlphaCeiling = 127;
constexpr uint32_t kObjectNumberBytes = 2;  // s16 entries of a group's object numbers

int16_t read_s16(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
int32_t read_s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

GuestAddr qel_object(GuestAddr table, int32_t number) {
  return mem_read32(mem_read32(table + bank_table::kObjectList0) + 4u * static_cast<uint32_t>(number));
}
GuestAddr ga_object_of(GuestAddr table, int32_t number) {
  return mem_read32(qel_object(table, number) + ob::kDrawRecord);
}

// Calls fn(QelPs2Object) for each object of pattern group g; the group's first index and
// count read as signed (UV tracks) or unsigned (pattern tracks) 16-bit numbers. Every UV or
// pattern track of a behaviour may name the same group of up to 65,535 objects: each object
// takes its cost (`units`, a blended UV's or a plain write's) from the frame's work share, and
// the walk ends where the share is spent.
template <typename Fn>
void for_each_group_object(GuestAddr table, int32_t g, bool signed_counts, uint64_t units, Fn fn) {
  const GuestAddr entry = mem_read32(table + bank_table::kPatternGroups) + pattern_group::kBytes * static_cast<uint32_t>(g);
  int32_t first = mem_read16(entry + pattern_group::kFirst), count = mem_read16(entry + pattern_group::kCount);
  if (signed_counts) {
    first = read_s16(entry + pattern_group::kFirst);
    count = read_s16(entry + pattern_group::kCount);
  }
  const GuestAddr numbers = mem_read32(table + bank_table::kPatternObjects);
  for (int32_t j = 0; j < count; ++j) {
    if (!work_take(units, "ExecuteAnimation")) return;
    const int32_t number = read_s16(numbers + kObjectNumberBytes * static_cast<uint32_t>(first + j));
    fn(qel_object(table, number));
  }
}

// asInterpolateNumber (W, a, b) converted to an integer as the console's CVT.W.S does.
int32_t blend_number(Ctx* ctx, const PoseFrame& f, float a, float b) {
  ctx->set_f(12, a);
  ctx->set_f(13, b);
  call_game_args(ctx, game::asInterpolateNumber, f.weights);
  return ps2_float_to_int(ctx->f(0));
}

void zero_quad(GuestAddr a) {
  for (uint32_t i = 0; i < 16; i += 4) mem_write32(a + i, 0);
}

void apply_uv(Ctx* ctx, const TrackInfo& t, GuestAddr table, bool blend, const PoseFrame& f) {
  const GuestAddr value = t.key0 + at::kKeyValue;
  const int32_t g = read_s16(t.key0 + value_key::kUvGroup);
  const uint64_t units = blend ? anim_exec::kUvObjectBlendedUnits : anim_exec::kUvObjectUnits;
  for_each_group_object(table, g, true, units, [&](GuestAddr qel) {
    const GuestAddr ga = mem_read32(qel + ob::kDrawRecord);
    if (!game_record_present(ga + ob::kU, 8)) return;  // no drawn object: skipped
    if (!blend) {
      for (uint32_t h = 0; h < 8; h += 2) mem_write16(ga + ob::kU + h, mem_read16(value + h));
      return;
    }
    const GuestAddr current = f.present, wanted = f.temp, result = f.blended;
    zero_quad(current);
    zero_quad(wanted);
    mem_write32(current + 0, mem_read32(ga + ob::kU));
    mem_write32(current + 4, mem_read32(ga + ob::kV));
    for (uint32_t h = 0; h < 8; h += 2) mem_write16(wanted + h, mem_read16(value + h));
    call_game_args(ctx, game::asInterpolateVector, result, current, wanted, f.weights);
    mem_write32(ga + ob::kU, mem_read32(result + 0));
    mem_write32(ga + ob::kV, mem_read32(result + 4));
  });
}

void apply_pattern(GuestAddr table, const TrackInfo& t) {
  const uint32_t index = mem_read16(t.key0 + value_key::kPatternIndex);
  const int32_t g = read_s16(t.key0 + value_key::kPatternGroup);
  for_each_group_object(table, g, false, anim_exec::kGroupObjectUnits, [&](GuestAddr qel) {
    const uint32_t word = mem_read32(mem_read32(table + bank_table::kPatternWords) + 4u * index);
    const GuestAddr dest = mem_read32(qel + ob::kPatternWord);
    if (game_record_present(dest)) mem_write32(dest, word);
  });
}

// One RunEntry of a vertex-position track.
void apply_positions(Ctx* ctx, const TrackInfo& t, GuestAddr dest, GuestAddr src, uint32_t count, bool blend,
                     const PoseFrame& f) {
  const bool skip = (t.packed & at::kSkipFlag) != 0;
  const uint32_t n = t.fraction_bits();
  const uint32_t marker = static_cast<uint32_t>(at::kPackedSkipMarker);
  if (!t.vector()) {
    if (!blend) {
      if (skip) {
        call_game_args(ctx, game::asContZipTrans2Trans_XYZ1_nw, dest, src, count, n, marker);
      } else {
        call_game_args(ctx, game::asContZipTrans2Trans_XYZ1, dest, src, count, n);
      }
    } else if (skip) {
      call_game_args(ctx, game::asContInterpolateGA_VECTORZipTrans_XYZ1_nw, dest, dest, src, f.weights, count, n,
                     marker);
    } else {
      call_game_args(ctx, game::asContInterpolateGA_VECTORZipTrans_XYZ1, dest, dest, src, f.weights, count, n);
    }
    return;
  }
  if (skip) ctx->set_f(12, 0.0f);
  if (!blend) {
    call_game_args(ctx, skip ? game::asMemCopy128c_nw : game::asMemCopy128c, dest, src, count);
  } else {
    call_game_args(ctx, skip ? game::asContInterpolateVector_nw : game::asContInterpolateVector, dest, dest, src,
                   f.weights, count);
  }
}

// One RunEntry of a vertex-alpha track: byte 3 of each colour entry.
void apply_alpha(Ctx* ctx, GuestAddr item, GuestAddr ga, uint32_t count, bool blend, const PoseFrame& f) {
  const GuestAddr base = mem_read32(item + re::kArray);
  const int32_t percent = read_s16(item + re::kNumber);
  const GuestAddr colours = mem_read32(ga + ob::kColours) + ob::kBlockHeader;
  // count is at most kMaxElements, so the extent fits 32 bits; no colour block, no alpha.
  if (count != 0 && !game_record_present(colours, ob::kColourBytes, count)) return;
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t a = static_cast<int8_t>(mem_read8(base + k));
    int32_t v = static_cast<int16_t>((a * percent) / 100);
    if (v >= 128) v = kAlphaCeiling;
    const GuestAddr alpha = colours + ob::kColourBytes * k + ob::kAlphaByte;
    if (blend) {
      const float current = anim::fint(static_cast<int8_t>(mem_read8(alpha)));
      v = blend_number(ctx, f, current, anim::fint(v));
    }
    mem_write8(alpha, static_cast<uint8_t>(v));
  }
}

// The walk over a run track's RunEntry records while the budget lasts.
void apply_run(Ctx* ctx, const TrackInfo& t, GuestAddr table, bool blend, const PoseFrame& f) {
  const bool whole_word = t.type == vt::kAlpha || (t.type == vt::kNormals && blend);
  int32_t budget = whole_word ? static_cast<int32_t>(t.packed) : static_cast<int32_t>(t.packed & kRunBudgetMask);
  for (GuestAddr item = t.key0; budget > 0; item += re::kBytes) {
    const GuestAddr ga = ga_object_of(table, read_s32(item + re::kObject));
    const GuestAddr src = mem_read32(item + re::kArray);
    const uint32_t count = mem_read32(item + re::kCount);
    const bool within = count <= kMaxElements;  // else broken, said below
    // The item and the elements it writes take their cost before they are written.
    if (!work_take(anim_exec::kRunItemUnits + (within ? anim_exec::kRunElementUnits * count : 0), "ExecuteAnimation")) break;
    if (!within) {
      log_printf("EA_010: a run item of %d elements is beyond any object; not applied", static_cast<int32_t>(count));
    } else if (t.type == vt::kVertices) {
      apply_positions(ctx, t, mem_read32(ga + ob::kVertices), src, count, blend, f);
    } else if (t.type == vt::kNormals) {
      const GuestAddr dest = mem_read32(ga + ob::kNormals) + ob::kBlockHeader;
      if (blend) {
        call_game_args(ctx, game::asContInterpolateGA_VECTORZipNormal_XYZ0, dest, dest, src, f.weights, count);
      } else {
        call_game_args(ctx, game::asContZipNormal2Normal_XYZ0, dest, src, count);
      }
    } else {
      apply_alpha(ctx, item, ga, count, blend, f);
    }
    const int32_t share = read_s32(item + re::kShare);
    if (share <= 0) {
      log_printf("EA_010: a run item's budget share is %d; the run ends there", share);
      break;
    }
    budget -= share;
  }
}

}  // namespace

namespace anim_exec {

void apply_value(Ctx* ctx, const TrackInfo& t, GuestAddr table, GuestAddr p, bool blend, const PoseFrame& f) {
  const GuestAddr value = t.key0 + at::kKeyValue;
  switch (t.type) {
    case vt::kFloat14:
      if (blend) {
        call_game_args(ctx, game::asInterpolateZipFloat1_1_14X, p + anim_part::kPackedValue,
                       p + anim_part::kPackedValue, value, f.weights);
      } else {
        mem_write16(p + anim_part::kPackedValue, mem_read16(value));
      }
      break;
    case vt::kNumber:
      if (blend) {
        const int32_t v =
            blend_number(ctx, f, anim::fint(read_s16(p + anim_part::kNumber)), anim::fint(read_s16(value)));
        mem_write16(p + anim_part::kNumber, static_cast<uint16_t>(v));
      } else {
        mem_write16(p + anim_part::kNumber, mem_read16(value));
      }
      break;
    case vt::kVector:
      if (blend) {
        call_game_args(ctx, game::asZipVECTOR2VECTOR_XYZ1, f.temp, value);
        call_game_args(ctx, game::asInterpolateVector, p + mp::kExtraVector, p + mp::kExtraVector, f.temp, f.weights);
      } else {
        call_game_args(ctx, game::asZipVECTOR2VECTOR_XYZ1, p + mp::kExtraVector, value);
      }
      break;
    case vt::kFloat9:
      if (blend) {
        zero_quad(f.temp);
        call_game_args(ctx, game::asZipFloat0_7_9X2Float, f.temp, value);
        call_game_args(ctx, game::asInterpolateVector, f.blended, p + mp::kScale, f.temp, f.weights);
        mem_write32(p + mp::kScale, mem_read32(f.blended));
      } else {
        call_game_args(ctx, game::asZipFloat0_7_9X2Float, p + mp::kScale, value);
      }
      break;
    case vt::kUv:
      apply_uv(ctx, t, table, blend, f);
      break;
    case vt::kPattern:
      apply_pattern(table, t);
      break;
    case vt::kVertices:
    case vt::kNormals:
    case vt::kAlpha:
      apply_run(ctx, t, table, blend, f);
      break;
    default:
      break;
  }
}

}  // namespace anim_exec

// a0 = behaviour, a1 = bank table: the behaviour's playing and ended value tracks applied
// with the cross-fade that the model-part table's header holds; v0 = 0.
void EA_010(Ctx* ctx) {
  using namespace anim_exec;
  const GuestAddr record = ctx->a0(), table = ctx->a1();
  const GuestAddr x = bank_table::word(table, bank_table::kModelParts);
  const int32_t r = header_word(x, anim_header::kBlendRemaining);
  const int32_t dir = header_word(x, anim_header::kBlendDirection);
  const int32_t len = header_word(x, anim_header::kBlendLength);
  const PoseFrame f = open_frame(ctx);
  bool spent = false;
  const int32_t bindings = read_s16(record + behavior::kBindingCount);
  for (int32_t i = 0; i < bindings && !spent; ++i) {
    if (!work_take(kBindingVisitUnits, "EA_010")) break;
    const GuestAddr binding = behavior::binding(record, static_cast<uint32_t>(i));
    const GuestAddr tracks = mem_read32(binding + behavior::kTracks);
    const int32_t count = read_s16(binding + behavior::kTrackCount);
    if (count <= 0 || !tracks_present(tracks, count)) continue;
    const GuestAddr p = binding_part(x, binding, "EA_010");
    if (p == 0) continue;
    for (int32_t k = 0; k < count; ++k) {
      if (!work_take(kRunVisitUnits, "EA_010")) {
        spent = true;
        break;
      }
      const GuestAddr t = tracks + at::kBytes * static_cast<uint32_t>(k);
      const int8_t state = static_cast<int8_t>(mem_read8(t + at::kState));
      if (state != at::kPlaying && state != at::kEnded) continue;
      const TrackInfo info = read_track(t);
      if (!is_value_type(info.type)) continue;
      const bool blend = r != 0 && state != at::kEnded;
      if (!work_take(value_units(blend), "EA_010")) {
        spent = true;
        break;
      }
      if (blend) set_weights(f, r, static_cast<int32_t>(track_step(t)), dir, len);
      apply_value(ctx, info, table, p, blend, f);
      if (static_cast<int8_t>(mem_read8(t + at::kState)) == at::kEnded) mem_write8(t + at::kState, at::kStopped);
    }
  }
  close_frame(ctx, f);
  ctx->set_v0(0);
}

}  // namespace gm3::game
