/*
 * Writes button masks straight into the guest key map, runs the set, get, reset and frame number
 * commands with their operands in script variables, and compares the map or the result variable
 * afterwards. The map is 105 halfwords in three sets of 35, the first active and the second
 * holding the defaults. Filler values carry their entry's number, so a mask that lands in the
 * wrong place shows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint16_t kCircle = 0x0020, kCross = 0x0040, kSquare = 0x0080;

class KeyMapCommandTest : public test::ItemCommandTest {
 protected:
  static uint16_t key(uint32_t n) { return mem_read16(kKeyMap + 2 * n); }
  static void key(uint32_t n, uint16_t m) { mem_write16(kKeyMap + 2 * n, m); }
  // Set 0 as action -> mask pairs, every other entry 0x8000 + its number.
  static void active(const std::vector<std::pair<uint32_t, uint16_t>>& held) {
    // The fillers run from 0x8000 to 0x8022 and equal none of the button masks, so the search can
    // only find holders the case has planted.
    for (uint32_t n = 0; n < 35; ++n) key(n, static_cast<uint16_t>(0x8000 + n));
    for (const auto& [n, m] : held) key(n, m);
  }
  void set(int32_t action, int32_t mask) {
    local(1, action);
    global(2, mask);
    EXPECT_EQ(command(tiXcmd_SetKeyToKeyMap, {"1", "0", "2", "1"}), 1u);
  }
};

// Besides the map, each case pins where the search looks: actions 16 to 34 without 19 and 20,
// stopping at the first match.
TEST_F(KeyMapCommandTest, SetSwapsWithTheFirstSearchedActionHoldingTheMask) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint16_t>> held;
    int32_t action, mask;
    std::vector<std::pair<uint32_t, uint16_t>> after;
  };
  // In "already its own" the search finds action 17 itself, and writing the old mask back changes
  // nothing because it is the same. 0x10020 is cut to 16 bits and matches as 0x0020. Action 40
  // lies in the defaults, yet it still swaps: entry 25 receives its old filler 0x8028.
  const Case cases[] = {
      {"swap", {{17, kCross}, {25, kCircle}}, 17, kCircle, {{17, kCircle}, {25, kCross}}},
      {"held by an action not searched", {{5, kSquare}}, 17, kSquare, {{17, kSquare}, {5, kSquare}}},
      {"held by action 20", {{20, kSquare}}, 17, kSquare, {{17, kSquare}, {20, kSquare}}},
      {"held by action 19", {{19, kSquare}}, 17, kSquare, {{17, kSquare}, {19, kSquare}}},
      {"high bits dropped", {{17, kCross}, {25, kCircle}}, 17, 0x10020, {{17, kCircle}, {25, kCross}}},
      {"already its own", {{17, kCircle}}, 17, kCircle, {{17, kCircle}}},
      {"outside the search", {{5, kCross}, {25, kCircle}}, 5, kCircle, {{5, kCircle}, {25, kCross}}},
      {"first holder only", {{17, kCross}, {18, kCircle}, {25, kCircle}}, 17, kCircle,
       {{17, kCircle}, {18, kCross}, {25, kCircle}}},
      {"search ends at 34", {{17, kCross}, {34, kCircle}}, 17, kCircle, {{17, kCircle}, {34, kCross}}},
      {"a default entry", {{25, kCircle}}, 40, kCircle, {{25, 0x8000 + 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    active(c.held);
    // active() fills only entries 0 to 34, so entry 40 is put back for each case here.
    key(40, 0x8000 + 40);
    set(c.action, c.mask);
    std::vector<uint16_t> want(35);
    for (uint32_t n = 0; n < 35; ++n) want[n] = static_cast<uint16_t>(0x8000 + n);
    for (const auto& [n, m] : c.held) want[n] = m;
    // The later layer wins: filler, then the starting masks, then the changes, so an entry listed
    // in neither must still hold its filler.
    for (const auto& [n, m] : c.after) want[n] = m;
    std::vector<uint16_t> got(35);
    for (uint32_t n = 0; n < 35; ++n) got[n] = key(n);
    EXPECT_EQ(got, want);
    if (c.action == 40) {
      EXPECT_EQ(key(40), kCircle);
    }
  }
}

TEST_F(KeyMapCommandTest, GetResetAndTheBoundOfTheMap) {
  for (uint32_t n = 0; n < 105; ++n) key(n, static_cast<uint16_t>(0x9000 + n));
  key(40, 0xFFFE);
  struct Case {
    int32_t action, result;
  };
  // 0xFFFE must come back as 65534, not -2, since entries are read unsigned. For 105 and -1 the
  // variable keeps its preset -1, which shows that nothing was written.
  for (const Case& c : {Case{40, 0xFFFE}, Case{0, 0x9000}, Case{104, 0x9000 + 104}, Case{105, -1}, Case{-1, -1}}) {
    global(3, c.action);
    local(4, -1);
    EXPECT_EQ(command(tiXcmd_GetKeyFromKeyMap, {"3", "1", "4", "0"}), 1u);
    EXPECT_EQ(local(4), c.result) << c.action;
  }
  test::LogCapture log;
  // Byte 210 is entry 105, the first halfword behind the map.
  mem_write16(kKeyMap + 210, 0x1234);
  set(105, kCircle);
  EXPECT_EQ(mem_read16(kKeyMap + 210), 0x1234u);
  EXPECT_EQ(log.count("tiXcmd_SetKeyToKeyMap"), 1);

  EXPECT_EQ(command(tiXcmd_ResetKeyMap, {}), 1u);
  for (uint32_t n = 0; n < 35; ++n) {
    EXPECT_EQ(key(n), key(35 + n)) << n;
    // The third set keeps its values; reset copies only entries 35 to 69 over 0 to 34.
    EXPECT_EQ(key(70 + n), 0x9000 + 70 + n) << n;
  }
}

TEST_F(KeyMapCommandTest, FrameNumberOfASingleButton) {
  struct Case {
    int32_t mask, frame;
  };
  // 0x60 is two buttons at once and gives 0, the same number as the single button 0x20. 0x10040
  // also gives 0, because this command compares all 32 bits where the set command drops the high
  // ones.
  const Case cases[] = {{0x20, 0}, {0x40, 1}, {0x80, 2},  {0x10, 3},   {0x4, 4},     {0x1, 5}, {0x8, 6},
                        {0x2, 7},  {0x100, 8}, {0x800, 9}, {0x60, 0}, {0x400, 0}, {0x10040, 0}, {0, 0}};
  for (const Case& c : cases) {
    global(9, c.mask);
    local(8, -1);
    EXPECT_EQ(command(tiXcmd_KeyNumToFrame, {"8", "0", "9", "1"}), 1u);
    EXPECT_EQ(local(8), c.frame) << std::hex << c.mask;
  }
}

}  // namespace
}  // namespace gm3::game
