// Scene animation queries: the direction, play state and current frame of a scene part's
// tracks, and whether a part's or a character's animation has just passed a frame.
#include "game/functions.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {

namespace {
using namespace anim_control;

constexpr uint8_t kKindScenePart = 1;
constexpr uint8_t kKindCharacter = 2;
// Game data: the five marks (one per play state) that the state query starts from.
constexpr GuestAddr kStateMarks = 0x0193BD68;
constexpr uint32_t kStateMarkCount = 5;
// Game data: the state query's jump table over the request kinds 0..6, and its three cases.
constexpr GuestAddr kRequestCaseTable = 0x019336F0;
constexpr uint32_t kRequestCaseCount = 7;
constexpr uint32_t kCaseNotPlaying = 0x01848D4C;
constexpr uint32_t kCasePlaying = 0x01848D58;
constexpr uint32_t kCaseKeep = 0x01848D5C;
// The frame value that the frame-passing query of a character answers without a frame test.
constexpr int32_t kAnyFrame = -10;

int32_t entry_count(GuestAddr record) {
  return static_cast<int16_t>(mem_read16(record + behavior::kBindingCount));
}
GuestAddr behaviour_of(GuestAddr header) { return mem_read32(header + bank_table::kBehavior); }

uint64_t motion_name(uint32_t chr, int16_t m) {
  return mem_read64(motion_record(chr, static_cast<uint32_t>(m)) + mortion_info::kName);
}

// The frame-pass window test: P the previous frame (high half), C the current one; F is
// compared as an unsigned 64-bit value, so a negative F lies above every frame.
bool window_passes(GuestAddr t, int32_t frame, uint8_t mode) {
  const uint32_t w = mem_read32(t + at::kFrameHistory);
  const uint64_t p = w >> 16, c = w & 0xFFFFu;
  const uint64_t f = static_cast<uint64_t>(static_cast<int64_t>(frame));
  const bool reverse = (mem_read8(t + at::kMode) & at::kModeReverse) != 0;
  if (!reverse && (mode == 1 || mode == 3)) {
    if (p < c) return p < f && f <= c;
    if (p > c) return f <= c || f > p;
    return f == p;
  }
  if (reverse && (mode == 2 || mode == 3)) {
    if (c < p) return c <= f && f < p;
    if (c > p) return f <= p || f > c;
    return f == p;
  }
  return false;
}
}  // namespace

// a0 = BankDataHeader, a1 = part number, a2 group-A, a3 group-B, t0 part-0 flag.
// v0 = -1 nothing playing, 0 forward, 1 reverse.
void asCheckAnimationDirection_X(Ctx* ctx) {
  const GuestAddr header = ctx->a0();
  const Selection sel{ctx->r64(kA2) != 0, ctx->r64(kA3) != 0, ctx->r64(kT0) != 0, static_cast<uint16_t>(ctx->a1())};
  int32_t result = -1;
  const GuestAddr record = header != 0 ? behaviour_of(header) : 0;
  if (record != 0 && entry_count(record) > 0) {
    walk_tracks("asCheckAnimationDirection_X", record, [&](GuestAddr entry, GuestAddr t) {
      if (!entry_selected(entry, sel.part, sel.part0) || !picked(t, sel) || track_state(t) != at::kPlaying) return true;
      result = mem_read8(t + at::kMode) & at::kModeReverse;
      return false;
    });
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = name, a1 = BankDataHeader, a2 = part number (0 = by name), a3 group-A, t0 group-B,
// t1 part-0 flag, t2 kind, t3 character. v0 = 0 not playing, 1 playing, 2 stopped.
void asCheckAnimationState_S(Ctx* ctx) {
  const uint64_t name = ctx->r64(kA0);
  const GuestAddr header = ctx->a1();
  const uint16_t part_given = static_cast<uint16_t>(ctx->a2());
  const Selection sel{ctx->r64(kA3) != 0, ctx->r64(kT0) != 0, ctx->r64(kT1) != 0, part_given};
  const uint8_t kind = static_cast<uint8_t>(ctx->r32(kT2)), chr = static_cast<uint8_t>(ctx->r32(kT3));
  if (header == 0 || (kind != kKindScenePart && kind != kKindCharacter)) {
    ctx->set_v0(0);
    return;
  }
  if (kind == kKindScenePart) {
    uint8_t marks[kStateMarkCount];
    for (uint32_t i = 0; i < kStateMarkCount; ++i) marks[i] = mem_read8(kStateMarks + i);
    const GuestAddr record = behaviour_of(header);
    const uint16_t part = record != 0 ? part_by_number_or_name(ctx, part_given, name, header) : 0;
    walk_tracks("asCheckAnimationState_S", record, [&](GuestAddr entry, GuestAddr t) {
      if (!entry_selected(entry, part, sel.part0) || !picked(t, sel)) return true;
      const uint8_t s = track_state(t);
      if (s < kStateMarkCount) marks[s] = 1;  // states beyond the table mark nothing
      return true;
    });
    ctx->set_v0(marks[1] != 0 ? 1 : marks[2] != 0 ? 2 : 0);
    return;
  }
  if (chr >= character::kCount || !character_active(chr)) {
    ctx->set_v0(0);
    return;
  }
  uint32_t result = 0;
  for (uint32_t t = 0; t < kMotionTracks; ++t) {
    const int16_t m = current_motion(chr, t);
    if (m != -1 && motion_name(chr, m) == name) {
      result = 1;
      break;
    }
  }
  const GuestAddr rec = character::record(chr);
  for (uint32_t slot = 0; slot < kRequestSlots; ++slot) {
    const int16_t m = static_cast<int16_t>(mem_read16(rec + character::kMotionRequests0 + 2 * slot));
    if (m == -1) break;
    if (motion_name(chr, m) != name) continue;
    const uint32_t k = mem_read16(rec + character::kMotionRequests1 + 2 * slot);
    if (k >= kRequestCaseCount) continue;
    const uint32_t code = mem_read32(kRequestCaseTable + 4 * k);
    if (code == kCaseNotPlaying) result = 0;
    else if (code == kCasePlaying) result = 1;
    else if (code != kCaseKeep) {
      call_guest_from_data(ctx, code, "asCheckAnimationState_S");
      return;
    }
  }
  ctx->set_v0(result);
}

// a0 = name, a1 = BankDataHeader, a2 = part number (0 = by name), a3 = value type.
// v0 = frame x 2, + 1 while playing; -1 nothing found; 0 without bank data.
void asGetSceneAnimationCurrent(Ctx* ctx) {
  const uint64_t name = ctx->r64(kA0);
  const GuestAddr header = ctx->a1();
  const uint16_t part_given = static_cast<uint16_t>(ctx->a2());
  const int8_t type = static_cast<int8_t>(ctx->a3());
  if (header == 0) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr record = behaviour_of(header);
  if (record == 0 || entry_count(record) <= 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint16_t part = part_by_number_or_name(ctx, part_given, name, header);
  const bool uv = type == value_type::kUv || type == value_type::kPattern;
  int32_t result = -1;
  walk_tracks("asGetSceneAnimationCurrent", record, [&](GuestAddr entry, GuestAddr t) {
    if (!entry_selected(entry, part, uv) || track_type(t) != type) return true;
    if (entry_part(entry) == 0 && !(uv && uv_target_is(t, part_given))) return true;
    const int32_t frame = static_cast<int32_t>(mem_read32(t + at::kPosition)) / 100;
    result = static_cast<int32_t>(static_cast<uint32_t>(frame) * 2u) + (track_state(t) == at::kPlaying ? 1 : 0);
    return false;
  });
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = name, a1 = BankDataHeader, a2 = frame F, a3 = part number (0 = by name), t0 = pass mode
// (1 forward, 2 reverse, 3 either), t1 = kind, t2 = character. v0 = 1 passed, 0 not.
void asCheckAnimationFlamePassing_S(Ctx* ctx) {
  const uint64_t name = ctx->r64(kA0);
  const GuestAddr header = ctx->a1();
  const int32_t frame = ctx->s32(kA2);
  const uint16_t part_given = static_cast<uint16_t>(ctx->a3());
  const uint8_t mode = static_cast<uint8_t>(ctx->r32(kT0));
  const uint8_t kind = static_cast<uint8_t>(ctx->r32(kT1)), chr = static_cast<uint8_t>(ctx->r32(kT2));
  if (header == 0 || (kind != kKindScenePart && kind != kKindCharacter)) {
    ctx->set_v0(0);
    return;
  }
  if (kind == kKindScenePart) {
    const GuestAddr record = behaviour_of(header);
    if (record == 0) {
      ctx->set_v0(0);
      return;
    }
    const uint16_t part = part_by_number_or_name(ctx, part_given, name, header);
    const Selection sel{true, true, true, part_given};
    bool passed = false;
    walk_tracks("asCheckAnimationFlamePassing_S", record, [&](GuestAddr entry, GuestAddr t) {
      if (!entry_selected(entry, part, true) || !picked(t, sel)) return true;
      passed = window_passes(t, frame, mode);
      return !passed;
    });
    ctx->set_v0(passed ? 1 : 0);
    return;
  }
  if (chr >= character::kCount || !character_active(chr)) {
    ctx->set_v0(0);
    return;
  }
  GuestAddr b = 0;
  for (uint32_t t = 0; t < kMotionTracks; ++t) {
    const int16_t m = current_motion(chr, t);
    if (m == -1 || motion_name(chr, m) != name) continue;
    ctx->set_r32(kA0, static_cast<uint32_t>(static_cast<int8_t>(mem_read8(character::record(chr) + character::kSlotNo))));
    ctx->set_r64(kA1, mem_read64(motion_record(chr, static_cast<uint32_t>(m)) + mortion_info::kBehavior));
    call_game(ctx, game::asFindBehaviorByCharacter);
    b = ctx->v0();
  }
  if (b == 0) {
    ctx->set_v0(0);
    return;
  }
  if (frame == kAnyFrame) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr first = mem_read32(behavior::binding(b, 0) + behavior::kTracks);
  ctx->set_v0(window_passes(first, frame, mode) ? 1 : 0);
}

}  // namespace gm3::game
