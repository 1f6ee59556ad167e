// The start-up pass over the sites read from the executable's code.
#include "game/code_data/code_data.h"

#include <gtest/gtest.h>

#include "game/boss_brains/mergaton_w.h"
#include "game/code_data/sound_sites.h"
#include "game/doors/doors.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/monster_commands/axe.h"
#include "game/panic_arrows/arrows.h"
#include "game/player_control/posture.h"
#include "game/screen_effects/fades.h"
#include "game/shadows/shadows.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

TEST(CodeData, OneLineCountsTheSitesReadAndNamesTheOthers) {
  // Memory is set up but the function table is empty, so readers that look a function up by name
  // find nothing and have to take their failure path.
  guest_memory_init();
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_EQ(read_game_data_from_code(), 0u);  // no code loaded
  // The total after "of" is left open, so a new entry in the table does not break this check. The
  // names below pin just the start of the list, in table order.
  EXPECT_EQ(log.count("game data read from the executable's code: 0 of"), 1) << log.text();
  EXPECT_EQ(log.count("not read: the input pass's motion-kind switch, the thrown axe's material table, the male "
                      "boss's roar bank"),
            1)
      << log.text();
  // The readers' results live in state that outlasts the test, so it is put back here for whatever
  // runs next in the same process.
  player::reset_kind_switch();
  axe::clear_material_outcomes_for_tests();
  mergaton_w::reset_pair_code();
  reset_core1_effect_types();
  set_earthquake_statics({});
  arrow_sounds::reset();
  ghost::reset_busy_tables();
  reset_door_kind_forms();
  fades::reset_fade_cases();
  shadows::reset_pass_end_for_tests();
  sound_sites::reset();
}

}  // namespace
}  // namespace gm3::game
