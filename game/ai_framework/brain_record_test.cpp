/*
 * Calls ssAI_BrainFree with the heap's free stubbed and checks that it makes one call, carrying
 * the heap and the address of the character's brain word rather than the block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace character;

class AiBrainRecord : public test::GuestMemoryTest {
 protected:
  Ctx ctx{};
};

TEST_F(AiBrainRecord, BrainFreeHandsTheWordToTheHeap) {
  test::GameDoubles doubles;
  // The stub clears the word through the address it receives, since ssAI_BrainFree writes nothing
  // itself.
  doubles.stub("_QelFree", [](Ctx* c, test::RecordedCall&) {
    if (c->a1() != 0 && mem_read32(c->a1()) != 0) mem_write32(c->a1(), 0);
  });
  const GuestAddr c = record(3);
  // Block 0 is a character without a brain: the heap call is still made.
  for (uint32_t block : {0u, 0x00400010u}) {
    doubles.clear_calls();
    mem_write32(c + kBrain, block);
    ctx.set_a0(c);
    call_game(&ctx, ssAI_BrainFree);
    ASSERT_EQ(doubles.names(), std::vector<std::string>{"_QelFree"});
    EXPECT_EQ(doubles.calls()[0].a[0], kHeapJunc);
    EXPECT_EQ(doubles.calls()[0].a[1], c + kBrain);
    EXPECT_EQ(mem_read32(c + kBrain), 0u);
  }
}

}  // namespace
}  // namespace gm3::game
