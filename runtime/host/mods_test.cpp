/*
 * Runs the mod host and its two built-in mods against guest memory. Game variables are written at
 * fixed guest addresses that an installed symbol table gives names to, game frames are run, and
 * the results are read back from guest memory, the panel's lines, the log or g_events. The fixture
 * starts each test with a fresh host, so options and callbacks exist only once the test runs a
 * mod's init function, directly or through start_mods.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/core/dispatcher.h"
#include "runtime/core/environment.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/host/builtin_mods.h"
#include "runtime/host/mods.h"
#include "runtime/host/overlay.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// A mod of the tests, registered by a static object like every mod.
std::vector<std::string> g_events;
// Two frame callbacks are added so that their order shows in g_events; only the second adds a
// panel line. Tests call this directly because the reset in SetUp leaves the host without
// callbacks.
void test_mod_init() {
  add_frame_callback([] { g_events.push_back("frame 1"); });
  add_frame_callback([] {
    g_events.push_back("frame 2");
    add_overlay_line("from the test mod");
  });
  add_scene_change_callback([](int a, int b) { g_events.push_back("scene " + std::to_string(a) + "->" + std::to_string(b)); });
}
// Runs during static initialisation, before the tests. The variable's own address serves as the
// token, and the registration outlives reset_mod_host_for_tests, which is why start_mods still
// counts this mod.
const void* const g_test_mod = register_mod(&g_test_mod, "test_mod", &test_mod_init);

// Game variables at fixed guest addresses, named through the symbol table as the game's are.
constexpr uint32_t kScene = 0x01940000, kNext = 0x01940004, kPlayer = 0x01940008, kPanicMode = 0x0194000C;
constexpr uint32_t kRoomIds = 0x01940100, kRoomNames = 0x01940200, kRoomText = 0x01940300;
constexpr uint32_t kCharacters = 0x01A00000, kPanic = 0x01950000, kActData = 0x01960000;

class ModHostTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    reset_mod_host_for_tests();
    reset_builtin_mods_for_tests();
    g_events.clear();
    // Both room tables are 8 bytes, two 4-byte entries. The panic block's 48 bytes are a 4-byte
    // head and 11 float gauges, so gauge k lies at offset 4 + 4 x k and offset 48 is already
    // outside.
    install_guest_tables({
        {kScene, 4, 0, "idCurrentScene"},
        {kNext, 4, 0, "idNextScene"},
        {kPlayer, 4, 0, "Player_BankID"},
        {kPanicMode, 4, 0, "PlayerPanicMode"},
        {kRoomIds, 8, 0, "RoomIdTbl"},
        {kRoomNames, 8, 0, "RoomNameTbl"},
        {kCharacters, 35 * kCharacterBytes, 0, "Character"},
        {kPanic, 48, 0, "PanicInfoData"},
        {kActData, 8, 0, "ActData"},
    });
    // -1 stands for no scene seen yet, so the first scene a test sets does not count as a change.
    mem_write32(kScene, static_cast<uint32_t>(-1));
  }
  // Symbol table and key source are shared by the whole process, so they are put back for the
  // tests that follow.
  void TearDown() override {
    install_guest_tables({});
    mod_set_key_source_for_tests(nullptr, nullptr);
  }
  void set_scene(int s) { mem_write32(kScene, static_cast<uint32_t>(s)); }
  uint32_t hp_addr(uint32_t slot) { return kCharacters + kCharacterBytes * slot + game::character::kHp; }
};

TEST_F(ModHostTest, StartLogsEveryModAndRunsCallbacksInOrder) {
  testing::internal::CaptureStderr();
  start_mods();
  const std::string log = testing::internal::GetCapturedStderr();
  const size_t cheats = log.find("mod: cheats\n"), debug = log.find("mod: debug_info\n");
  ASSERT_NE(cheats, std::string::npos);
  ASSERT_NE(debug, std::string::npos);
  EXPECT_LT(cheats, debug);
  // Only the presence of this mod is checked, not its place: C++ leaves the order of static
  // initialisation across source files open.
  EXPECT_NE(log.find("mod: test_mod\n"), std::string::npos);
  EXPECT_NE(log.find("mods: 3 loaded\n"), std::string::npos);

  mods_game_frame();
  EXPECT_EQ(g_events, (std::vector<std::string>{"frame 1", "frame 2"}));
  // The debug mod's four lines and the test mod's line are what the panel shows.
  ASSERT_GE(mod_shown_lines().size(), 5u);
}

TEST_F(ModHostTest, SceneChangesCallOnlyForARealChange) {
  test_mod_init();
  const int scenes[] = {-1, 12, 12, 13, -1, 7, 5, 5};
  for (int s : scenes) {
    set_scene(s);
    mods_game_frame();
  }
  std::vector<std::string> changes;
  for (const std::string& e : g_events) {
    if (e.rfind("scene", 0) == 0) changes.push_back(e);
  }
  // -1 -> 12 is the first scene seen; 13 -> -1 reads as no scene seen, so -1 -> 7 calls none.
  EXPECT_EQ(changes, (std::vector<std::string>{"scene 12->13", "scene 13->-1", "scene 7->5"}));
}

TEST_F(ModHostTest, LinesAddedOutsideTheFrameAreDropped) {
  test_mod_init();
  add_overlay_line("stray");
  mods_game_frame();
  EXPECT_EQ(mod_shown_lines(), (std::vector<std::string>{"from the test mod"}));
}

TEST_F(ModHostTest, OptionsTakeSavedValuesAndAreWrittenBack) {
  // Saved values have to be there before the mod adds its options, since an option takes its value
  // at that moment. 5 turns the option on and is written back as 1.
  set_saved_mod_option("cheats.no_panic", 5);
  set_saved_mod_option("nobody.uses_this", 1);
  gm3_mod_init_cheats();
  const auto rows = mod_option_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "Infinite health");
  EXPECT_FALSE(*rows[0].value);
  EXPECT_EQ(rows[1].label, "No panic gauge (experimental)");
  EXPECT_TRUE(*rows[1].value);
  // A saved value arriving after the option exists changes nothing.
  set_saved_mod_option("cheats.infinite_health", 1);
  EXPECT_FALSE(*rows[0].value);

  test::TempDir dir;
  const std::string path = (dir.path() / "s.ini").string();
  FILE* f = std::fopen(path.c_str(), "w");
  write_mod_options(f);
  std::fclose(f);
  std::string text = test::read_file(path);
  std::erase(text, '\r');
  EXPECT_EQ(text, "mod.cheats.infinite_health=0\nmod.cheats.no_panic=1\n");
}

TEST_F(ModHostTest, ScriptCommandsRunThroughTheirTrampolines) {
  EXPECT_EQ(find_mod_trampoline(kModTrampolineBase), nullptr);  // none registered
  std::vector<std::string> seen;
  ASSERT_TRUE(add_script_command(0, [&](const std::vector<std::string>& args) {
    seen = args;
    return args.size() == 2;
  }));
  // The same slot number is accepted twice, because positions follow the order of registration:
  // this command gets position 1.
  ASSERT_TRUE(add_script_command(0, [](const std::vector<std::string>&) { return false; }));

  // Two argument strings in guest memory, and the array of their pointers.
  const char* texts[] = {"door", "open"};
  for (int j = 0; j < 2; ++j) {
    guest_write_bytes(0x01800000 + 0x40u * j, texts[j], std::strlen(texts[j]) + 1);
    mem_write32(0x01801000 + 4u * j, 0x01800000 + 0x40u * j);
  }
  Ctx ctx;
  ctx.clear();
  ctx.set_a0(2);
  ctx.set_a1(0x01801000);
  // A marker in the upper 64 bits of v0, to show that the result replaces only the lower 64.
  ctx.gpr[kV0].ud[1] = 0x1234;
  call_guest(&ctx, mod_trampoline_address(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"door", "open"}));
  EXPECT_EQ(ctx.gpr[kV0].ud[0], 1u);
  EXPECT_EQ(ctx.gpr[kV0].ud[1], 0x1234u);  // the upper half is left alone
  call_guest_indirect(&ctx, mod_trampoline_address(1));
  EXPECT_EQ(ctx.gpr[kV0].ud[0], 0u);

  // Only exact addresses of registered positions are entries.
  EXPECT_EQ(find_mod_trampoline(mod_trampoline_address(0) + 4), nullptr);
  EXPECT_EQ(find_mod_trampoline(mod_trampoline_address(2)), nullptr);
  EXPECT_EQ(find_mod_trampoline(mod_trampoline_address(0) | 0x10000000), nullptr);
  EXPECT_DEATH(call_guest(&ctx, mod_trampoline_address(2)), "FATAL: call to unknown address 0FF00010");
}

TEST_F(ModHostTest, AtMost32ArgumentsAndAt64Commands) {
  size_t count = 0;
  ASSERT_TRUE(add_script_command(0, [&](const std::vector<std::string>& args) {
    count = args.size();
    return true;
  }));
  Ctx ctx;
  ctx.clear();
  ctx.set_a0(40);
  ctx.set_a1(0x01801000);
  call_guest(&ctx, mod_trampoline_address(0));
  EXPECT_EQ(count, 32u);
  // The count is taken as signed: as an unsigned number -3 would be huge and come out as 32
  // instead of 0.
  ctx.set_a0(static_cast<uint32_t>(-3));
  call_guest(&ctx, mod_trampoline_address(0));
  EXPECT_EQ(count, 0u);

  for (int n = 1; n < 64; ++n) ASSERT_TRUE(add_script_command(n, [](const std::vector<std::string>&) { return true; }));
  EXPECT_FALSE(add_script_command(64, [](const std::vector<std::string>&) { return true; }));
  EXPECT_NE(find_mod_trampoline(mod_trampoline_address(63)), nullptr);
  EXPECT_EQ(find_mod_trampoline(mod_trampoline_address(64)), nullptr);
}

TEST_F(ModHostTest, AccessorsAndTheirNeutralResults) {
  // Id 12 sits in the second entry, so the lookup must pass the first one and use the same index
  // in the name table.
  mem_write32(kRoomIds, 3);
  mem_write32(kRoomIds + 4, 12);
  mem_write32(kRoomNames + 4, kRoomText);
  guest_write_bytes(kRoomText, "a_very_long_room_name", 22);
  EXPECT_EQ(room_name(12), "a_very_long_room");  // cut to 16
  EXPECT_EQ(room_name(99), "");
  // Valid gauges are 0 to 10. Index 11 reads as 0 and a write to it is dropped, which the
  // untouched word at offset 48 shows.
  EXPECT_EQ(panic_gauge(11), 0.0f);
  set_panic_gauge(11, 5.0f);
  EXPECT_EQ(mem_read32(kPanic + 4 + 44), 0u);
  EXPECT_EQ(character_address(2), kCharacters + 2 * kCharacterBytes);

  install_guest_tables({});
  EXPECT_EQ(current_scene(), -1);
  EXPECT_EQ(next_scene(), -1);
  EXPECT_EQ(room_name(12), "");
  EXPECT_EQ(player_bank_id(), 0u);
  EXPECT_EQ(character_hp(0), 0);
  set_character_hp(0, 7);  // nothing written anywhere
  // A missing symbol gives address 0, so a write that ignored this would land on the hit-point
  // offset counted from 0.
  EXPECT_EQ(mem_read32(game::character::kHp), 0u);
  EXPECT_EQ(find_guest_symbol("Character"), 0u);
}

TEST_F(ModHostTest, InfiniteHealthHoldsTheBestHitPoints) {
  gm3_mod_init_cheats();
  mem_write32(kPlayer, 3);
  bool* infinite = mod_option_rows()[0].value;
  *infinite = true;
  struct Step {
    int hp_before_frame;  // what the game left
    int hp_after_frame;   // what the cheat leaves
  };
  // The best value so far is held: 60 is raised to 100, 120 becomes the new best, 70 is raised to
  // 120. 0 and -5 are left as they are and do not lower the best, as 90 going to 120 shows.
  const Step steps[] = {{100, 100}, {60, 100}, {120, 120}, {70, 120}, {0, 0}, {-5, -5}, {90, 120}};
  for (const Step& s : steps) {
    mem_write32(hp_addr(3), static_cast<uint32_t>(s.hp_before_frame));
    mods_game_frame();
    EXPECT_EQ(static_cast<int>(mem_read32(hp_addr(3))), s.hp_after_frame) << s.hp_before_frame;
  }
  // Off, damage to 50, on again: 50 is held.
  *infinite = false;
  // Frames run with the cheat off must drop the held 120; otherwise switching it on again would
  // lift 50 back to 120.
  mods_game_frame();
  mem_write32(hp_addr(3), 50);
  mods_game_frame();
  *infinite = true;
  mods_game_frame();
  mem_write32(hp_addr(3), 20);
  mods_game_frame();
  EXPECT_EQ(mem_read32(hp_addr(3)), 50u);
}

TEST_F(ModHostTest, NoPanicZeroesEveryGaugeOnlyWhenOn) {
  gm3_mod_init_cheats();
  for (uint32_t k = 0; k < 11; ++k) mem_write_f32(kPanic + 4 + 4 * k, 1.5f + k);
  mem_write32(kPanic + 4 + 4 * 3, 0x7FC00000);  // a NaN counts as not zero
  mods_game_frame();
  EXPECT_EQ(mem_read_f32(kPanic + 4), 1.5f);
  *mod_option_rows()[1].value = true;
  mods_game_frame();
  for (uint32_t k = 0; k < 11; ++k) EXPECT_EQ(mem_read32(kPanic + 4 + 4 * k), 0u) << k;
  EXPECT_EQ(mem_read32(kPanic + 4 + 44), 0u);
}

TEST_F(ModHostTest, DebugPanelLines) {
  gm3_mod_init_debug_info();
  mem_write32(kRoomIds, 12);
  mem_write32(kRoomNames, kRoomText);
  guest_write_bytes(kRoomText, "hall", 5);
  mem_write32(kPlayer, 1);
  mem_write32(hp_addr(1), 85);
  // x is at offset 176 and z at 184 of record 1. Halfway values round to the even digit when
  // printed with one decimal, so 1.25 shows as 1.2 and the gauge of 0.75 as 0.8.
  mem_write_f32(kCharacters + kCharacterBytes + 176, 1.25f);
  mem_write_f32(kCharacters + kCharacterBytes + 184, -3.0f);
  mem_write8(kPanic + 1, 2);
  mem_write_f32(kPanic + 4 + 8, 0.75f);
  mem_write32(kPanicMode, 4);
  struct Case {
    int scene, next;
    const char* first_line;
  };
  // The loading note is left out when the next scene equals the current one, is 0 or is -1. Scene
  // 5 is not in the room table, so its line has no room part.
  const Case cases[] = {
      {12, 13, "scene 12 (0xC)   room hall   (loading next)"},
      {12, 12, "scene 12 (0xC)   room hall"},
      {12, 0, "scene 12 (0xC)   room hall"},
      {12, -1, "scene 12 (0xC)   room hall"},
      {5, 6, "scene 5 (0x5)   (loading next)"},
  };
  for (const Case& c : cases) {
    set_scene(c.scene);
    mem_write32(kNext, static_cast<uint32_t>(c.next));
    mods_game_frame();
    ASSERT_EQ(mod_shown_lines().size(), 4u);
    EXPECT_EQ(mod_shown_lines()[0], c.first_line);
  }
  EXPECT_EQ(mod_shown_lines()[1], "player slot 1   HP 85");
  EXPECT_EQ(mod_shown_lines()[2], "panic mode 4   type 2   gauge 0.8");
  EXPECT_EQ(mod_shown_lines()[3], "Maribel  x 1.2   y 0.0   z -3.0");
}

#if !defined(_WIN32)
TEST_F(ModHostTest, WatchFilesAndLines) {
  test::TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  set_environment("GM3_WATCH", "1");
  gm3_mod_init_debug_info();
  mem_write32(kActData, 0xAABBCCDD);
  testing::internal::CaptureStderr();
  set_scene(3);
  for (int k = 0; k < 90; ++k) {
    // The first ten frames run in scene 3; the eleventh sees the change to 4, which sets off the
    // script dump.
    if (k == 10) set_scene(4);
    mods_game_frame();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  set_environment("GM3_WATCH", nullptr);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "watch_char.bin"), 3u * kCharacterBytes);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "scripts_scene4.bin"), 8u + kGuestRamBytes);
  EXPECT_NE(log.find("watch: scene 3 -> 4, scripts dumped to scripts_scene4.bin"), std::string::npos);
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("watch: scene 4 room", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u);
}
#endif

TEST_F(ModHostTest, WithoutWatchNoFilesAreWritten) {
  test::TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  gm3_mod_init_debug_info();
  for (int k = 0; k < 60; ++k) mods_game_frame();
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(mod_shown_lines().size(), 4u);
}

bool g_focus = false;
bool g_f2_down = false;
bool test_focus() { return g_focus; }
bool test_key(int vk) { return vk == 0x71 && g_f2_down; }

// Runs one game frame per step and compares the panel state after it. Without focus the key counts
// as released, which is why holding F2 while focus returns reads as a new press; the toggle needs
// a change from up to down between two frames.
TEST_F(ModHostTest, F2TogglesThePanelOncePerPressAndOnlyWithFocus) {
  mod_set_key_source_for_tests(&test_focus, &test_key);
  struct Step {
    bool focus, f2, shown_after;
  };
  const Step steps[] = {
      {false, true, false},  // in the background: ignored
      {true, true, true},    // F2 held when focus returns counts as a new press
      {true, true, true},    // still held: no new press
      {true, false, true},
      {true, true, false},   // a new press
      {false, false, false},
      {false, true, false},
  };
  for (const Step& s : steps) {
    g_focus = s.focus;
    g_f2_down = s.f2;
    mods_game_frame();
    EXPECT_EQ(mod_debug_panel_shown(), s.shown_after) << s.focus << s.f2;
  }
}

TEST_F(ModHostTest, ThePanelSitsInTheTopRightCorner) {
  overlay_reset_for_tests();
  mod_set_key_source_for_tests(&test_focus, &test_key);
  test_mod_init();
  g_focus = true;
  g_f2_down = true;
  // One frame does both jobs: it reads F2 as newly pressed, which shows the panel, and it collects
  // the line the panel will hold.
  mods_game_frame();
  bool changed = false;
  ASSERT_NE(render_overlay(640, 480, &changed), nullptr);
  // c = 12, m = 6, g = 16 at 480 rows: a fill, a frame, the title and one line.
  const OverlayItem* fill = nullptr;
  int texts = 0;
  for (const OverlayItem& item : overlay_items()) {
    if (item.kind == kOverlayFill && item.colour == 0xB0000000) fill = &item;
    if (item.kind == kOverlayText && (item.text == "DEBUG (F2)" || item.text == "from the test mod")) ++texts;
  }
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->y, 6);
  EXPECT_EQ(fill->x + fill->w, 640 - 6);
  EXPECT_EQ(fill->h, 12 + 16 * 2);
  EXPECT_EQ(texts, 2);
}

}  // namespace
}  // namespace gm3
