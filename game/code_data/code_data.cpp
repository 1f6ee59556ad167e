/*
 * Runs a fixed table of readers, one for each piece of data that is taken from the loaded
 * executable's code, and reports the result in a single log line. A reader returns true when it
 * took its data; a false return leaves the others unaffected, because the loop goes on to the next
 * entry. The values themselves stay with the modules that own the readers, and what comes back
 * here is a count and the names of the failures.
 */
#include "game/code_data/code_data.h"

#include <string>

#include "game/boss_brains/mergaton_m.h"
#include "game/boss_brains/mergaton_w.h"
#include "game/code_data/sound_sites.h"
#include "game/doors/doors.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/screen_effects/fades.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/monster_commands/axe.h"
#include "game/panic_arrows/arrows.h"
#include "game/player_control/posture.h"
#include "game/shadows/shadows.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {
// The name is printed as it stands in the list of failures, so it should read well after "not
// read: ".
struct Site {
  const char* name;
  bool (*read)();
};
// Readers run in this order and failures are listed in it; the unit test expects the first three
// names to begin the list.
constexpr Site kSites[] = {
    {"the input pass's motion-kind switch", player::derive_kind_switch},
    {"the thrown axe's material table", axe::derive_material_outcomes},
    {"the male boss's roar bank", mergaton_m::derive_roar_bank},
    {"the female boss's second voice bank", mergaton_w::derive_second_voice_bank},
    {"the female boss's hidden times", mergaton_w::derive_hide_times},
    {"core 1's effect types", derive_core1_effect_types},
    {"the earthquake's statics", derive_earthquake_statics},
    {"the bow's sounds by level", arrow_sounds::derive},
    {"the ghost brains' busy tables", ghost::derive_busy_tables},
    {"the kernel library's messages", derive_kernel_library_texts},
    {"the tty handler's messages", derive_tty_handler_texts},
    {"printfloat's constants and formats", derive_printfloat_data},
    {"the door set-up's kind endings", derive_door_kind_forms},
    {"the fade's cases", derive_fade_cases},
    {"the shadow pass end's draw commands", shadows::derive_pass_end_draws},
    // The sound and panic code's data.
    {"the bank loaders' file-name suffixes", sound_sites::derive_loader_suffixes},
    {"the effect loader's upload counts", sound_sites::derive_effect_upload_counts},
    {"the sequence loader's upload counts", sound_sites::derive_sequence_upload_counts},
    {"the stream folders", sound_sites::derive_stream_folders},
    {"the panic machine's freeze bank name", sound_sites::derive_panic_freeze_name},
    {"the heartbeat tables", sound_sites::derive_heartbeat_tables},
    {"the panic sounds' bank file", sound_sites::derive_panic_sound_bank},
};
}  // namespace

size_t read_game_data_from_code() {
  size_t read = 0;
  std::string missing;
  for (const Site& s : kSites) {
    if (s.read()) {
      ++read;
    } else {
      // The first failure brings the heading and later ones a comma, so two failures give "; not
      // read: A, B" and a full success adds nothing after the total.
      missing += missing.empty() ? "; not read: " : ", ";
      missing += s.name;
    }
  }
  log_printf("game data read from the executable's code: %zu of %zu%s", read, std::size(kSites), missing.c_str());
  return read;
}

}  // namespace gm3::game
