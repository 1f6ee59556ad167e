// The sound fixture's symbol table with the sequence loader's and the branch music's globals
// and texts added.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/sound_test_support.h"
#include "runtime/core/dispatcher.h"

namespace gm3::test {

class SequenceTest : public SoundTest {
 protected:
  static constexpr uint32_t kSequenceData = 0x01E00000;

  void SetUp() override {
    SoundTest::SetUp();
    install_sound_tables({{"gSQLd", 896},
                          {"gSQi", 4},
                          {"sqAllocPtr", 4},
                          {"@1984", 8},
                          {"gPlayingStageBGM", 4},
                          {"gPlayingChaseBGM", 4},
                          {"gNowScene", 4},
                          {"gBfoScene", 4},
                          {"@74", 16},
                          {"@71", 16},
                          {"@68", 16},
                          {"@73", 16}},
                         kSequenceData);
  }
};

}  // namespace gm3::test
