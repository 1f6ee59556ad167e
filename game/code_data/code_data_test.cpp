// The start-up pass over the sites read from the executable's code.
#include "game/code_data/code_data.h"

#include <gtest/gtest.h>

#include "game/boss_brains/mergaton_w.h"
#include "game/doors/doors.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/monster_brains/moth.h"
#include "game/monster_commands/monster_commands.h"
#include "game/monster_commands/axe.h"
#include "game/panic_arrows/arrows.h"
#include "game/player_control/posture.h"
#include "game/screen_effects/fades.h"
#include "game/shadows/shadows.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// What the sites read, taken back (the pass leaves it in the program's globals).
void reset_all_sites() {
  command_values::letter_keywords().reset();
  command_values::compare_operators().reset();
  command_values::chara_data_keywords().reset();
  monster_commands::reset_chase_modes();
  reset_moth_dispatch();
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
}

TEST(CodeData, OneLineCountsTheSitesReadAndNamesTheOthers) {
  guest_memory_init();
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_EQ(read_game_data_from_code(), 0u);  // no code loaded
  EXPECT_EQ(log.count("game data read from the executable's code: 0 of"), 1) << log.text();
  EXPECT_EQ(log.count("not read: the input pass's motion-kind switch, the thrown axe's material table, the male "
                      "boss's roar bank"),
            1)
      << log.text();
  EXPECT_EQ(log.count("the letter data command's keywords, the variable comparison's operators, the character data "
                      "command's keywords, the chase command's modes, the moths' state dispatch"),
            1)
      << log.text();
  reset_all_sites();
}

#ifdef GM3_KEYWORD_COMMANDS_ELF
TEST(CodeData, TheSitesOfTheLoadedCodeAreReadAndTheLineLeavesThemOut) {
  guest_memory_init();
  const LoadedExecutable exe = load_game_executable(GM3_KEYWORD_COMMANDS_ELF);
  ASSERT_TRUE(exe.ok);
  install_guest_tables(exe.symbols);
  test::LogCapture log;
  EXPECT_EQ(read_game_data_from_code(), 3u);  // the three keyword commands, nothing else
  EXPECT_EQ(log.count("game data read from the executable's code: 3 of"), 1) << log.text();
  EXPECT_EQ(log.count("the letter data command's keywords"), 0) << log.text();
  EXPECT_EQ(log.count("the variable comparison's operators"), 0) << log.text();
  EXPECT_EQ(log.count("the chase command's modes"), 1) << log.text();
  install_guest_tables({});
  reset_all_sites();
}
#endif

}  // namespace
}  // namespace gm3::game
