/*
 * Checks the byte readers of the trigger block, the section accessors and the record accessors
 * against data planted in guest memory. The readers are run through one helper that sets the
 * cursor cell and returns the whole of v0, so sign extension shows as well as the value. The
 * record accessors are run with ssTrigRead1Byte wrapped by a stub that notes the cursor and then
 * calls the real reader, which shows both what they pass on and what they return.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/trigger_block.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kCell = 0x00100000;
// Odd on purpose of the cases: a field at an even cursor lies at an unaligned address, which the
// bytewise readers must cope with.
constexpr GuestAddr kBase = 0x00100101;

class TriggerDataTest : public test::GuestCallTest {
 protected:
  uint64_t read(GuestFn reader, uint32_t cursor, GuestAddr cell = kCell, GuestAddr base = kBase) {
    mem_write32(cell, cursor);
    ctx.set_a0(cell);
    ctx.set_a1(base);
    call_game(&ctx, reader);
    return ctx.r64(kV0);
  }
};

TEST_F(TriggerDataTest, ReadersAssembleLittleEndianFieldsAndAdvanceTheCursor) {
  const uint8_t bytes[] = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x9A};
  guest_write_bytes(kBase, bytes, sizeof bytes);
  struct Case {
    GuestFn reader;
    uint32_t cursor;
    uint64_t value;  // the whole of v0
    uint32_t after;
  };
  // A 4-byte result is extended from bit 31: FF FF FF 01 at cursor 3 gives 0x01FFFFFF with a zero
  // upper half, while 34 12 FF FF at cursor 0 gives 0xFFFF1234 and an upper half of ones. The
  // 2-byte 0xFFFF stays unsigned.
  const Case cases[] = {
      {ssTrigRead1Byte, 14, 0x9A, 15},
      {ssTrigRead2Byte, 0, 0x1234, 2},
      {ssTrigRead2Byte, 2, 0xFFFF, 4},
      {ssTrigRead4Byte, 2, 0xFFFFFFFFFFFFFFFFull, 6},           // signed
      {ssTrigRead4Byte, 3, 0x01FFFFFF, 7},                      // bytes 3 to 6
      {ssTrigRead8Byte, 6, 0x8000000000000001ull, 14},          // all 64 bits
      {ssTrigRead4Byte, 0, 0xFFFFFFFFFFFF1234ull, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(read(c.reader, c.cursor), c.value);
    EXPECT_EQ(mem_read32(kCell), c.after);
  }
}

TEST_F(TriggerDataTest, EachByteIsReadAfterTheAdvancedCursorIsWrittenBack) {
  // The cursor cell is the data itself: the write-back lands before each byte is read.
  EXPECT_EQ(read(ssTrigRead2Byte, 0, kCell, kCell), 0x0001u);  // byte 0 reads the 1 just written
  EXPECT_EQ(mem_read32(kCell), 2u);
  // The cell holds 1, 2, 3 and 4 in turn as bytes 0 to 3 are read; only byte 0 of the first is
  // nonzero, so the result is 1. Reading before the write-back would give 0.
  EXPECT_EQ(read(ssTrigRead4Byte, 0, kCell, kCell), 0x00000001u);
  EXPECT_EQ(mem_read32(kCell), 4u);
}

TEST_F(TriggerDataTest, SectionAccessorsFollowTheBankTable) {
  test::TriggerBlockSpec spec;
  spec.detectors.resize(1);
  const auto at = test::write_trigger_block(12, spec);
  const std::pair<GuestFn, GuestAddr> cases[] = {
      {ssTrigGetOtherData, at.other}, {ssTrigGetDetData, at.detector}, {ssTrigGetActData, at.actor}};
  for (const auto& [fn, expected] : cases) {
    ctx.set_a0(12);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.v0(), expected);
    // Bank 13 passes the range check but has no table, while 86 is one past the last bank and -1
    // lies below the first; all three must give 0.
    for (int32_t bank : {13, 86, -1}) {  // no table; no cell
      ctx.set_a0(static_cast<uint32_t>(bank));
      call_game(&ctx, fn);
      EXPECT_EQ(ctx.v0(), 0u) << bank;
    }
  }
}

TEST_F(TriggerDataTest, RecordAccessorsReadThroughALocalCursorAndLeaveTheRecord) {
  // Both sections start at odd addresses, and each planted byte has its own value, so an accessor
  // using the wrong section or record field returns a wrong number.
  DetData.set(4, 0x00100201);
  ActData.set(4, 0x00100403);
  mem_write8(0x00100201 + 5, 0x21);
  mem_write8(0x00100201 + 9, 0x22);
  mem_write8(0x00100201 + 13, 0x23);
  mem_write8(0x00100403 + 7, 0x31);
  mem_write8(0x00100403 + 11, 0x32);
  const GuestAddr det = 0x00100600, act = 0x00100700;
  mem_write32(det + detector_work::kModeOffset, 5);
  mem_write32(det + detector_work::kCondOffset, 9);
  mem_write32(det + detector_work::kActorOffset, 13);
  mem_write32(act + actor_work::kActivate + act_cmd_state::kListOffset, 7);
  mem_write32(act + actor_work::kDeactivate + act_cmd_state::kListOffset, 11);
  // Copies of both records, compared at the end to show that no accessor wrote to them.
  std::vector<uint8_t> det_bytes(28), act_bytes(40);
  guest_read_bytes(det, det_bytes.data(), 28);
  guest_read_bytes(act, act_bytes.data(), 40);

  test::GameDoubles doubles;
  std::vector<uint32_t> cursor_cells;
  doubles.stub("ssTrigRead1Byte", [&](Ctx* c, test::RecordedCall& call) {
    // The cursor is noted before the real reader runs, since that call advances it by one.
    call.extra.push_back(mem_read32(c->a0()));
    cursor_cells.push_back(c->a0());
    ssTrigRead1Byte(c);
  });
  struct Case {
    GuestFn fn;
    GuestAddr record;
    uint32_t result, offset, base;
  };
  const Case cases[] = {
      {ssTrigReadActMode, det, 0x21, 5, 0x00100201},
      {ssTrigReadNumConds, det, 0x22, 9, 0x00100201},
      {ssTrigReadNumActors, det, 0x23, 13, 0x00100201},
      {ssTrigReadNumActivateCmd, act, 0x31, 7, 0x00100403},
      {ssTrigReadNumDeactivateCmd, act, 0x32, 11, 0x00100403},
  };
  for (const Case& c : cases) {
    // The second call must find the same offset: had the first advanced the record's own field,
    // ssTrigReadActMode would start at 6 instead of 5.
    for (int twice = 0; twice < 2; ++twice) {
      doubles.clear_calls();
      ctx.set_a0(c.record);
      ctx.set_a1(4);
      call_game(&ctx, c.fn);
      EXPECT_EQ(ctx.v0(), c.result);
      EXPECT_EQ(ctx.sp(), kStackTop);
      ASSERT_EQ(doubles.calls().size(), 1u);
      EXPECT_EQ(doubles.calls()[0].extra[0], c.offset);
      EXPECT_EQ(doubles.calls()[0].a[1], c.base);
      // The stack grows downwards, so a local cursor lies below kStackTop, here within 64 bytes of
      // it.
      EXPECT_LT(cursor_cells.back(), kStackTop);  // on the caller's guest frame
      EXPECT_GE(cursor_cells.back(), kStackTop - 64);
    }
  }
  std::vector<uint8_t> det_after(28), act_after(40);
  guest_read_bytes(det, det_after.data(), 28);
  guest_read_bytes(act, act_after.data(), 40);
  EXPECT_EQ(det_after, det_bytes);
  EXPECT_EQ(act_after, act_bytes);
}

}  // namespace
}  // namespace gm3::game
