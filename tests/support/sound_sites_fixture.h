// The sound and panic code's data read from the fixture's code, as the game reads it from the
// executable's: tests/data/sound_sites.c laid out by the MIPS cross-compiler is loaded into guest
// memory, its symbols installed, and every sound and panic site read from it. The texts and
// tables the sites point at stay in guest memory; the caller installs its own symbol table after.
#pragma once

#include "game/code_data/sound_sites.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"

namespace gm3::test {

// Whether the fixture was built (the cross-compiler is present).
#ifdef GM3_SOUND_SITES_ELF
inline constexpr bool kHaveSoundSites = true;
#else
inline constexpr bool kHaveSoundSites = false;
#endif

// Loads the fixture and reads the sites from its code; true when every one was read.
inline bool read_sound_sites_from_fixture() {
  game::sound_sites::reset();
#ifdef GM3_SOUND_SITES_ELF
  const LoadedExecutable exe = load_game_executable(GM3_SOUND_SITES_ELF);
  if (!exe.ok) return false;
  install_guest_tables(exe.symbols);
  namespace s = game::sound_sites;
  bool all = s::derive_loader_suffixes();
  all = s::derive_effect_upload_counts() && all;
  all = s::derive_sequence_upload_counts() && all;
  all = s::derive_stream_folders() && all;
  all = s::derive_panic_freeze_name() && all;
  all = s::derive_heartbeat_tables() && all;
  all = s::derive_panic_sound_bank() && all;
  install_guest_tables({});
  return all;
#else
  return false;
#endif
}

}  // namespace gm3::test
