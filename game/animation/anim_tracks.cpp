// Key tracks: moving a track's position by an advance with its end and loop rules, finding
// the pair of keys around the position and writing the value there into the output key.
#include <cmath>

#include "game/animation/anim_math.h"
#include "game/animation/animation.h"
#include "game/animation/executor_steps.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

namespace at = anim_track;
namespace vt = value_type;

constexpr float kFltMax = 3.4028234663852886e38f;
constexpr int32_t kSlowStep = 500;

int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
int32_t mul100(int32_t v) { return wrap_mul(v, 100); }

struct Track {
  GuestAddr addr;
  GuestAddr key0;
  uint32_t packed;
  uint32_t key_size;
  uint32_t count;  // N
  uint8_t mode;
  int type;

  GuestAddr key(uint32_t k) const { return key0 + k * key_size; }
  int32_t time(uint32_t k) const { return s32(mem_read32(key(k) + at::kKeyTime)); }
  int32_t time100(uint32_t k) const { return mul100(time(k)); }
  bool reverse() const { return (mode & at::kModeReverse) != 0; }
  bool vector() const { return (packed & at::kVectorFlag) != 0; }
  uint32_t fraction_bits() const { return packed >> at::kFractionShift; }
};

Track read_track(GuestAddr t) {
  Track tr;
  tr.addr = t;
  tr.key0 = mem_read32(t + at::kKey0);
  tr.packed = mem_read32(t + at::kPacked);
  tr.key_size = tr.packed & at::kKeySizeMask;
  tr.count = mem_read16(t + at::kKeyCount);
  tr.mode = mem_read8(t + at::kMode);
  tr.type = static_cast<int8_t>(mem_read8(t + at::kType));
  return tr;
}

// A track that is no record, or whose key 0 is none, has nothing to move or write.
bool track_present(const Track& tr) { return game_record_present(tr.addr, at::kBytes) && game_record_present(tr.key0); }

void set_hint(const Track& tr, uint32_t hint) { mem_write16(tr.addr + at::kHint, static_cast<uint16_t>(hint)); }
void set_position(const Track& tr, int32_t p) { mem_write32(tr.addr + at::kPosition, static_cast<uint32_t>(p)); }

// Adds span until the position is back inside the loop (p < s while span > 0, p > s while
// span < 0), at least once, in one step. A span that cannot bring it back holds it at s.
int32_t wrap_into_loop(const Track& tr, int32_t p, int32_t s, int32_t span) {
  const int64_t gap = static_cast<int64_t>(s) - p;  // > 0 below the loop, < 0 above it
  if (span == 0 || (gap > 0) != (span > 0)) {
    log_printf("InterpolateAnimationKey: track %08x loops with restart span %d away from its stop point; held at it",
               tr.addr, span);
    return s;
  }
  const int64_t steps = (gap + span - (span > 0 ? 1 : -1)) / span;  // ceil(gap / span), >= 1
  return s32(static_cast<uint32_t>(static_cast<int64_t>(p) + (steps < 1 ? 1 : steps) * span));
}

// The guest frame of one evaluation: the weights record and a 16-byte temporary.
struct EvalFrame {
  uint32_t saved_sp, weights, temp;
};
EvalFrame open_frame(Ctx* ctx) {
  const uint32_t sp = ctx->sp();
  const uint32_t frame = (sp - 32) & ~15u;
  ctx->set_sp(frame);
  return {sp, frame, frame + 16};
}

// A key copied whole: its size is the track's 25-bit field, up to 8 million words, each taking
// its cost from the frame's work share before the copy (a copy the share cannot give is not made).
void whole_key_copy(Ctx* ctx, const Track& tr, GuestAddr a) {
  const uint32_t words = static_cast<uint32_t>(s32(tr.key_size) >> 2);
  if (!work_take(words, anim_exec::kKeyCopyWordUnits, "InterpolateAnimationKey")) return;
  call_game_args(ctx, game::gaMemCopy32, tr.key0, a, words);
}

// An s16 pair blended by asInterpolateNumber; the saturated integer's low 16 bits.
uint16_t blend_s16(Ctx* ctx, GuestAddr a, GuestAddr b, GuestAddr weights) {
  ctx->set_f(12, anim::fint(static_cast<int16_t>(mem_read16(a))));
  ctx->set_f(13, anim::fint(static_cast<int16_t>(mem_read16(b))));
  ctx->set_a0(weights);
  call_game(ctx, game::asInterpolateNumber);
  return static_cast<uint16_t>(ps2_float_to_int(ps2_clamp(ctx->f(0))));
}

// Walks the RunEntry runs of key 0, A and B (b = 0 when copying).
template <typename Handle>
void walk_run(const Track& tr, int32_t budget, GuestAddr a, GuestAddr b, Handle handle) {
  GuestAddr o = tr.key0;
  while (budget > 0) {
    // The entry and the elements it moves take their cost first; a spent share ends the run.
    const uint64_t elements = mem_read32(o + run_entry::kCount);
    if (!work_take(anim_exec::kRunItemUnits + anim_exec::kRunElementUnits * elements, "InterpolateAnimationKey")) return;
    handle(o, a, b);
    const int32_t share = s32(mem_read32(o + run_entry::kShare));
    if (share <= 0) {
      log_printf("InterpolateAnimationKey: track %08x has a run entry with share %d; run ended", tr.addr, share);
      return;
    }
    budget = wrap_add(budget, -share);
    o += run_entry::kBytes;
    a += run_entry::kBytes;
    if (b != 0) b += run_entry::kBytes;
  }
}

void copy_value(Ctx* ctx, const Track& tr, GuestAddr a, const EvalFrame& f) {
  const GuestAddr o = tr.key0;
  switch (tr.type) {
    case vt::kUv: {
      call_game_args(ctx, game::asZipUV2UV, f.temp, a + at::kKeyValue);
      const uint32_t u = mem_read32(f.temp), v = mem_read32(f.temp + 4);
      mem_write16(o + 8, static_cast<uint16_t>(u));
      mem_write16(o + 10, static_cast<uint16_t>(u >> 16));
      mem_write16(o + 12, static_cast<uint16_t>(v));
      mem_write16(o + 14, static_cast<uint16_t>(v >> 16));
      return;
    }
    case vt::kVertices:
      walk_run(tr, s32(tr.key_size), a, 0, [&](GuestAddr eo, GuestAddr ea, GuestAddr) {
        const uint32_t dst = mem_read32(eo + run_entry::kArray), src = mem_read32(ea + run_entry::kArray);
        const uint32_t n = mem_read32(eo + run_entry::kCount);
        if (tr.vector()) {
          call_game_args(ctx, game::asMemCopy128c, dst, src, n);
        } else {
          call_game_args(ctx, game::asMemCopy16c, dst, src, n * 3u);
        }
      });
      return;
    case vt::kNormals:
      walk_run(tr, s32(tr.key_size), a, 0, [&](GuestAddr eo, GuestAddr ea, GuestAddr) {
        call_game_args(ctx, game::asMemCopy16c, mem_read32(eo + run_entry::kArray),
                       mem_read32(ea + run_entry::kArray), mem_read32(eo + run_entry::kCount) * 3u);
      });
      return;
    default:
      whole_key_copy(ctx, tr, a);
  }
}

void call_pair(Ctx* ctx, GuestFn fn, GuestAddr o, GuestAddr a, GuestAddr b, GuestAddr weights, uint32_t t0 = 0) {
  call_game_args(ctx, fn, o, a, b, weights, t0);
}

void interpolate_value(Ctx* ctx, const Track& tr, GuestAddr a, GuestAddr b, const EvalFrame& f) {
  const GuestAddr o = tr.key0, w = f.weights;
  constexpr uint32_t v8 = at::kKeyValue, v16 = at::kKeyVector;
  switch (tr.type) {
    case vt::kPreRotation:
    case vt::kRotation:
      call_pair(ctx, game::asQuatSlerpZipVECTOR, o + v8, a + v8, b + v8, w);
      return;
    case vt::kPreTranslation:
    case vt::kTranslation:
      if (tr.vector()) {
        call_pair(ctx, game::asInterpolateVector, o + v16, a + v16, b + v16, w);
      } else {
        call_pair(ctx, game::asInterpolateZipTrans_XYZ, o + v8, a + v8, b + v8, w, tr.fraction_bits());
      }
      return;
    case vt::kScale:
    case vt::kVector:
      call_pair(ctx, game::asInterpolateZipVECTOR_XYZ, o + v8, a + v8, b + v8, w);
      return;
    case vt::kFloat14:
      call_pair(ctx, game::asInterpolateZipFloat1_1_14X, o + v8, a + v8, b + v8, w);
      return;
    case vt::kNumber:
      mem_write16(o + v8, blend_s16(ctx, a + v8, b + v8, w));
      return;
    case vt::kFloat9:
      call_pair(ctx, game::asInterpolateZipFloat0_7_9X, o + v8, a + v8, b + v8, w);
      return;
    case vt::kUv:
      call_pair(ctx, game::asInterpolateZipUV, o + v8, a + v8, b + v8, w);
      mem_write16(o + 12, mem_read16(a + 12));
      return;
    case vt::kPattern:
      whole_key_copy(ctx, tr, a);
      return;
    case vt::kVertices:
      walk_run(tr, s32(tr.key_size), a, b, [&](GuestAddr eo, GuestAddr ea, GuestAddr eb) {
        const uint32_t n = mem_read32(eo + run_entry::kCount);
        const uint32_t dst = mem_read32(eo + run_entry::kArray);
        const uint32_t sa = mem_read32(ea + run_entry::kArray), sb = mem_read32(eb + run_entry::kArray);
        if (tr.vector()) {
          call_game_args(ctx, game::asContInterpolateVector, dst, sa, sb, w, n);
        } else {
          call_game_args(ctx, game::asContInterpolateZipTrans_XYZ, dst, sa, sb, w, n, tr.fraction_bits());
        }
      });
      return;
    case vt::kNormals:
      walk_run(tr, s32(tr.key_size), a, b, [&](GuestAddr eo, GuestAddr ea, GuestAddr eb) {
        call_game_args(ctx, game::asContInterpolateZipNormal_XYZ, mem_read32(eo + run_entry::kArray),
                       mem_read32(ea + run_entry::kArray), mem_read32(eb + run_entry::kArray), w,
                       mem_read32(eo + run_entry::kCount));
      });
      return;
    case vt::kAlpha:
      walk_run(tr, s32(tr.packed), a, b, [&](GuestAddr eo, GuestAddr ea, GuestAddr eb) {
        mem_write16(eo + run_entry::kNumber, blend_s16(ctx, ea + run_entry::kNumber, eb + run_entry::kNumber, w));
        mem_write32(eo + run_entry::kArray, mem_read32(ea + run_entry::kArray));
      });
      return;
    default:
      return;
  }
}

// Finds the keys around p, stores the hint and the position, and writes key 0. A track's keys
// are its own records, but every track of a call may name the same run of 65,535 keys: each
// key the search steps over takes its cost from the frame's work share, and once the share is
// spent the search stops where it stands.
void search_and_evaluate(Ctx* ctx, const Track& tr, int32_t p) {
  const uint32_t n = tr.count;
  const int32_t l = tr.time100(n);
  uint32_t i;
  bool has_b = true;
  if (!tr.reverse()) {
    if (p >= l || n < 2) {
      i = n;
      has_b = false;
    } else {
      i = 1;
      while (i + 1 < n && !(p < tr.time100(i + 1)) && work_take(anim_exec::kKeyStepUnits, "InterpolateAnimationKey")) ++i;
    }
  } else if (p <= 0) {
    i = 1;
  } else {
    i = mem_read16(tr.addr + at::kHint);
    if (i < 1 || i > n) {
      log_printf("InterpolateAnimationKey: track %08x has key hint %u outside 1..%u; held to it", tr.addr, i, n);
      i = i < 1 ? 1 : n;
    }
    while (i > 1 && tr.time100(i) >= p && work_take(anim_exec::kKeyStepUnits, "InterpolateAnimationKey")) --i;
    if (i >= n) has_b = false;
  }
  set_hint(tr, i);
  set_position(tr, p);

  const EvalFrame f = open_frame(ctx);
  const GuestAddr a = tr.key(i);
  if (!has_b || tr.time100(i) == p) {
    copy_value(ctx, tr, a, f);
  } else {
    const GuestAddr b = tr.key(i + 1);
    const int32_t ta = tr.time(i), tb = tr.time(i + 1);
    const float num = anim::fsub(anim::fdiv(anim::fint(p), 100.0f), anim::fint(ta));
    float t;
    if (ta == tb) {
      t = std::signbit(num) ? -kFltMax : kFltMax;
    } else {
      t = anim::fdiv(num, anim::fint(wrap_sub(tb, ta)));
    }
    mem_write_f32(f.weights + kWeightsW0, anim::fsub(1.0f, t));
    mem_write_f32(f.weights + kWeightsW1, t);
    interpolate_value(ctx, tr, a, b, f);
  }
  ctx->set_sp(f.saved_sp);
}

// Rate 0 holds the track at its stop point at once.
int32_t held_or_stored(const Track& tr, int32_t s) {
  if (mem_read8(tr.addr + at::kRate) == 0) {
    set_position(tr, s);
    return s;
  }
  return s32(mem_read32(tr.addr + at::kPosition));
}

}  // namespace

void IAK_0(Ctx* ctx) {
  const Track tr = read_track(ctx->a0());
  if (!track_present(tr)) {
    ctx->set_v0(0);  // nothing played, so not at its end
    return;
  }
  const int32_t s = mul100(s32(mem_read32(tr.addr + at::kStop)));
  int32_t p = held_or_stored(tr, s);
  int32_t end = 0;
  if (!tr.reverse() ? p >= s : p <= s) {
    p = s;
    end = 1;
  }
  search_and_evaluate(ctx, tr, p);
  ctx->set_v0(static_cast<uint32_t>(end));
}

void InterpolateAnimationKey(Ctx* ctx) {
  const int32_t advance = s32(ctx->a1());
  if (advance == 0) {
    call_game(ctx, game::IAK_0);
    return;
  }
  const Track tr = read_track(ctx->a0());
  if (!track_present(tr)) {
    ctx->set_v0(0);  // nothing played, so not at its end
    return;
  }
  const int32_t s = mul100(s32(mem_read32(tr.addr + at::kStop)));
  const int32_t r = mul100(s32(mem_read32(tr.addr + at::kRestart)));
  const int32_t l = tr.time100(tr.count);
  const int32_t p0 = s32(mem_read32(tr.addr + at::kPosition));
  const uint8_t rate = mem_read8(tr.addr + at::kRate);
  const int32_t d = tr.reverse() ? s32(0u - static_cast<uint32_t>(advance)) : advance;

  int32_t p;
  if (rate == 0) {
    p = s;
    set_position(tr, p);
  } else if (rate == (anim_play_slow.get() * 100u) / 100u) {
    if (!tr.reverse()) {
      p = s32(static_cast<uint32_t>(wrap_add(wrap_add(p0, -1), d) / kSlowStep + 1) * kSlowStep);
    } else {
      p = s32(static_cast<uint32_t>(wrap_add(p0, d) / kSlowStep) * kSlowStep);
    }
  } else {
    p = wrap_add(p0, d);
  }

  int32_t end = 0;
  switch (tr.mode & 3) {
    case 3:
      if (p < s) {
        p = wrap_into_loop(tr, p, s, wrap_add(r, -s));
        set_hint(tr, tr.count);
      }
      break;
    case 2:
      if (p > s) {
        p = wrap_into_loop(tr, p, s, wrap_add(r, -s));
        set_hint(tr, 1);
      }
      break;
    case 1:
      if (p0 > s && p <= s) {
        p = s;
        end = 1;
      } else if (p <= 0 && p0 >= 0) {
        p = wrap_add(p, l);
        set_hint(tr, tr.count);
      }
      break;
    default:
      if (p0 < s && p >= s) {
        p = s;
        end = 1;
      } else if (p0 <= l && p >= l && p >= s) {
        p = wrap_add(p, -l);
        set_hint(tr, 1);
      }
      break;
  }
  search_and_evaluate(ctx, tr, p);
  ctx->set_v0(static_cast<uint32_t>(end));
}

}  // namespace gm3::game
