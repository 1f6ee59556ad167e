// The staging buffer lent to one loader at a time, the order of the sound pump, and the
// sound-effect banks a scene bank lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/heap_double.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

class Staging : public test::SoundTest {};

TEST_F(Staging, TheBufferIsLentToOneHolderAtATime) {
  test::GameDoubles d;
  test::HeapDouble heap(d);
  // SdFree takes the address of the word that holds the block, not the block itself.
  constexpr GuestAddr kHolder = 0x00500000, kOther = 0x00500004;
  // The first heap request fails. A failed request must leave gUseSoundAlloc at 0, or no later
  // loader could get the buffer.
  heap.fail_request(0);  // more than the largest free block
  EXPECT_EQ(run(SdAlloc, {0x100000, 2048}), 0u);
  EXPECT_EQ(gUseSoundAlloc.get(), 0);
  const uint32_t block = run(SdAlloc, {0x100, 2048});
  EXPECT_NE(block, 0u);
  // Index 1 is the second request, as the failed one was recorded too.
  EXPECT_EQ(d.calls_of("_QelAlloc")[1].a[0], kHeapSound);
  EXPECT_EQ(d.calls_of("_QelAlloc")[1].a[2], 2048u);
  mem_write32(kHolder, block);
  EXPECT_EQ(run(SdAlloc, {0x10, 16}), 0u);  // lent out, though the heap has room
  // Still two requests: the third SdAlloc was refused by the flag before it asked the heap.
  EXPECT_EQ(d.calls_of("_QelAlloc").size(), 2u);

  mem_write32(kOther, 0);
  run(SdFree, {kOther});  // a word holding 0: still lent
  run(SdFree, {0});
  EXPECT_EQ(gUseSoundAlloc.get(), 1);
  EXPECT_TRUE(d.calls_of("_QelFree").empty());
  run(SdFree, {kHolder});
  // SdFree does not write this word itself; the heap's free clears it through the holder address.
  // Freeing the same holder again would then do nothing.
  EXPECT_EQ(mem_read32(kHolder), 0u);
  EXPECT_EQ(d.calls_of("_QelFree")[0].a[1], kHolder);
  EXPECT_NE(run(SdAlloc, {0x10, 16}), 0u);
}

TEST_F(Staging, ThePumpStepsEveryStateMachineInItsOrder) {
  test::GameDoubles d;
  d.stub("SdLoadSEProc").stub("SdLoadSQProc").stub("SdPlaySEProc").stub("SdPlaySESpProc");
  d.stub(&SdPlayADSProc, "SdPlayADSProc", nullptr);
  run(SdProc);
  EXPECT_EQ(d.names(), (Names{"SdLoadSEProc", "SdLoadSQProc", "SdPlaySEProc", "SdPlaySESpProc", "SdPlayADSProc"}));
}

TEST_F(Staging, ALoadPointListStartsUpToFiveBanks) {
  // The bank's word at 212 points to kList, whose first word points to the array of 12-byte
  // entries; each entry starts with a name address.
  constexpr GuestAddr kBank = 0x00400000, kList = 0x00401000, kArray = 0x00402000, kNames = 0x00403000;
  struct Case {
    uint32_t list;
    int zero_name_at;  // -1: none
    size_t loads;
  };
  // A full array stops at the limit of five, a zero name at entry 2 ends the scan after entries 0
  // and 1, and a zero list loads nothing.
  for (const Case& c : {Case{kList, -1, 5}, Case{kList, 2, 2}, Case{0, -1, 0}}) {
    SCOPED_TRACE(c.loads);
    test::GameDoubles d;
    d.stub("SSLoadSE");
    mem_write32(kBank + 212, c.list);
    mem_write32(kList, kArray);
    // Fills one entry more than the limit, so five loads prove the limit and not the end of the
    // data.
    for (uint32_t k = 0; k < 6; ++k)
      mem_write32(kArray + 12 * k, static_cast<int>(k) == c.zero_name_at ? 0 : kNames + 16 * k);
    run(SSLoadSEfromLoadPoint, {kBank});
    const auto calls = d.calls_of("SSLoadSE");
    ASSERT_EQ(calls.size(), c.loads);
    for (uint32_t k = 0; k < c.loads; ++k) {
      EXPECT_EQ(calls[k].a[0], kNames + 16 * k);
      EXPECT_EQ(calls[k].a[1], 0u);
    }
  }
}

}  // namespace
}  // namespace gm3::game
