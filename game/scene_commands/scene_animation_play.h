// One call of asSceneAnimationStart for a model part of a bank, as the script commands make
// it: name key 0, the part by number, the group switches and rate in registers, and on the
// guest stack play bit 1, hold, direction, target kind 1 (a part of the bank) and character 0.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

struct SceneAnimationPlay {
  GuestAddr table = 0;
  int32_t start = -1, end = -1;
  uint32_t part = 0;
  uint32_t groups[3] = {0, 0, 0};
  float rate = 1.0f;
  uint32_t bit1 = 0, hold = 0, direction = 0;
};

// The play commands that take a frame source and a play mode; each says a refused one once.
enum class PlayCommand : uint32_t { kToFrame, kRange, kToFrame2, kCount };
namespace scene_animation_detail {
inline LogOnce g_source_said[static_cast<uint32_t>(PlayCommand::kCount)];
inline LogOnce g_mode_said[static_cast<uint32_t>(PlayCommand::kCount)];
}  // namespace scene_animation_detail
inline LogOnce& source_said(PlayCommand c) { return scene_animation_detail::g_source_said[static_cast<uint32_t>(c)]; }
inline LogOnce& mode_said(PlayCommand c) { return scene_animation_detail::g_mode_said[static_cast<uint32_t>(c)]; }
// Every play command's notes are given again (for tests).
inline void reset_play_command_said() {
  for (LogOnce& said : scene_animation_detail::g_source_said) said.reset();
  for (LogOnce& said : scene_animation_detail::g_mode_said) said.reset();
}

inline void start_scene_animation(Ctx* ctx, const SceneAnimationPlay& p) {
  constexpr uint32_t kKindScenePart = 1;
  TrigFrame frame(ctx, 48);
  const uint64_t stack[5] = {p.bit1, p.hold, p.direction, kKindScenePart, 0};
  for (uint32_t s = 0; s < 5; ++s) mem_write64(frame.at(8 * s), stack[s]);
  ctx->set_r64(kA0, 0);
  ctx->set_f(12, p.rate);
  call_game_args(ctx, asSceneAnimationStart, 0, p.table, p.start, p.end, p.part, p.groups[0], p.groups[1],
                 p.groups[2]);
}

}  // namespace gm3::game
