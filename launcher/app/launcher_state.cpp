/*
 * Resets the launcher's state in place to its start-up values, and frees the player, save source
 * and job record it holds.
 */
#include "launcher/app/launcher_state.h"

#include <new>

#include "launcher/saves/save_source.h"

namespace gm3::launcher {

void init_launcher_state(LauncherState* state, LauncherPlatform* platform) {
  // The destructor frees neither save_source nor job, so a state holding either must go through
  // release_launcher_state first.
  state->~LauncherState();
  new (state) LauncherState();
  state->platform = platform;
  state->services = default_launcher_services();
  state->scale = 1.0f;
  state->interface_dirty = true;
  state->status_kind = kInfo;
  state->status_line = kFirstStatusLine;
  state->controller_count = 0;
  state->vibrating_slot = -1;
}

void release_launcher_state(LauncherState* state) {
  music_player_free(&state->music);
  free_save_source(state->save_source);
  state->save_source = nullptr;
  state->save_source_loaded = false;
  delete state->job;
  state->job = nullptr;
  state->job_kind = kNoJob;
}

}  // namespace gm3::launcher
