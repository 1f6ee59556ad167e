// The sound fixture's symbol table with the sequence loader's and the branch music's globals
// and texts added.
#pragma once

#include <algorithm>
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
    std::vector<GuestSymbol> symbols;
    uint32_t addr = kFirstLocalEntry;
    for (const GuestLocal& l : build_time_local_functions()) {
      symbols.push_back({addr, 16, 1, l.name});
      addr += 16;
    }
    uint32_t data = kFirstDataSymbol;
    for (const SoundSymbol& s : sound_data_symbols()) {
      symbols.push_back({data, s.size, 0, s.name});
      data += (s.size + 15u) & ~15u;
    }
    data = kSequenceData;
    for (const SoundSymbol& s : std::vector<SoundSymbol>{
             {"gSQLd", 896}, {"gSQi", 4}, {"sqAllocPtr", 4}, {"SdSQSuffix1", 8}, {"SdSQSuffix2", 8}, {"SdSQSuffix3", 8},
             {"SdSQCurrent", 8}, {"gPlayingStageBGM", 4}, {"gPlayingChaseBGM", 4}, {"gNowScene", 4}, {"gBfoScene", 4},
             {"@74", 16}, {"@71", 16}, {"@68", 16}, {"@73", 16}}) {
      symbols.push_back({data, s.size, 0, s.name});
      data += (s.size + 15u) & ~15u;
    }
    std::sort(symbols.begin(), symbols.end(), [](const GuestSymbol& a, const GuestSymbol& b) { return a.guest_addr < b.guest_addr; });
    install_guest_tables(std::move(symbols));
  }
};

}  // namespace gm3::test
