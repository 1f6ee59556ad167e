// The command queue on the kernel's real threads: the queue thread sends each record at once,
// waits while a producer holds fss_sid, takes one record per wake-up and keeps the ring's
// indexes inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

GuestAddr record_at(uint32_t i) { return RingBuff.addr() + i * ring_record::kBytes; }

class CommandQueue : public test::SoundTest {
 protected:
  // The driver double: records each command word and leaves reply_word in gEE_RetBuf.
  void stub_driver(test::GameDoubles& d) {
    d.stub("VtCall_IOPSndDriver", [this](Ctx* c, test::RecordedCall&) {
      sent.push_back(c->a0());
      mem_write32(gEE_RetBuf.addr(), reply_word);
      c->set_v0(gEE_RetBuf.addr());
    });
  }
  void queue(uint32_t command, uint32_t args = 0, uint32_t reply = 0) {
    run(VtCall_IOPSndDriver_FIFO, {command, args, reply});
  }
  Words sent;
  uint32_t reply_word = 0;
};

TEST_F(CommandQueue, EachAppendIsSentAtOnceAndHeldRecordsGoOutInOrderAfterTheSignal) {
  test::GameDoubles d;
  stub_driver(d);
  run(FSS_Thread_Init);
  queue(0x00250000, 0x1000);
  EXPECT_EQ(sent, (Words{0x00250000}));
  EXPECT_EQ(rp.get(), wp.get());

  run(WaitSema, {static_cast<uint32_t>(fss_sid.get())});
  queue(0x00070000);
  queue(0x00080000);
  queue(0x00160000);
  EXPECT_EQ(sent.size(), 1u);  // the queue thread waits for the semaphore
  EXPECT_EQ((wp.get() - rp.get()) % 64, 3u);
  run(SignalSema, {static_cast<uint32_t>(fss_sid.get())});
  run(FSS_Thread_Sync);
  EXPECT_EQ(sent, (Words{0x00250000, 0x00070000, 0x00080000, 0x00160000}));
  EXPECT_EQ(rp.get(), wp.get());
}

TEST_F(CommandQueue, TheRingWrapsAndEachWakeUpSendsOneRecord) {
  test::GameDoubles d;
  stub_driver(d);
  run(FSS_Thread_Init);

  // Appending at 63 fills the record at byte 756 and wraps wp to 0.
  {
    test::GameDoubles wake;
    wake.stub("WakeupThread");
    rp = 10;
    wp = 63;
    queue(0x00AB0001, 0x2000, 0x3000);
    EXPECT_EQ((Words{mem_read32(RingBuff.addr() + 756), mem_read32(RingBuff.addr() + 760),
                     mem_read32(RingBuff.addr() + 764)}),
              (Words{0x00AB0001, 0x2000, 0x3000}));
    EXPECT_EQ(wp.get(), 0u);
    EXPECT_EQ(wake.calls_of("WakeupThread").at(0).a[0], static_cast<uint32_t>(fss_tid.get()));
  }

  // Six records pending from 60 across the wrap: one goes out per wake-up, in ring order.
  for (uint32_t i = 0; i < 64; ++i) mem_write32(record_at(i), 0x00300000 + i);
  rp = 60;
  wp = 2;
  for (int k = 0; k < 6; ++k) run(WakeupThread, {static_cast<uint32_t>(fss_tid.get())});
  EXPECT_EQ(sent, (Words{0x0030003C, 0x0030003D, 0x0030003E, 0x0030003F, 0x00300000, 0x00300001}));
  EXPECT_EQ(rp.get(), 2u);

  // A wake-up with an empty ring sends nothing.
  run(WakeupThread, {static_cast<uint32_t>(fss_tid.get())});
  EXPECT_EQ(sent.size(), 6u);
}

TEST_F(CommandQueue, OnlyANonZeroReplyAddressReceivesTheFirstReplyWord) {
  test::GameDoubles d;
  stub_driver(d);
  run(FSS_Thread_Init);
  constexpr GuestAddr kTarget = 0x00400000;
  mem_write32(0, 0x0BADF00D);
  mem_write32(kTarget, 0x11111111);
  mem_write32(kTarget + 4, 0x22222222);
  reply_word = 0x99999999;
  queue(0x00060000, 0, 0);
  EXPECT_EQ(mem_read32(0), 0x0BADF00Du);
  reply_word = 0x1234;
  mem_write32(gEE_RetBuf.addr() + 4, 0x5555);
  queue(0x00060000, 0, kTarget);
  EXPECT_EQ(mem_read32(kTarget), 0x1234u);
  EXPECT_EQ(mem_read32(kTarget + 4), 0x22222222u);
}

TEST_F(CommandQueue, CorruptIndexesStayInsideTheRingAndAFullRingRefusesTheRecord) {
  test::GameDoubles d;
  d.stub("WakeupThread");
  rp = 0x40 + 5;  // 69: record 5
  wp = 0x40 + 3;  // 67: record 3
  queue(0x00010000);
  EXPECT_EQ(mem_read32(record_at(3)), 0x00010000u);
  EXPECT_EQ(wp.get(), 4u);

  test::LogCapture log;
  rp = 5;
  wp = 4;  // 63 pending: a 64th would empty the ring
  queue(0x00020000);
  EXPECT_EQ(wp.get(), 4u);
  EXPECT_NE(mem_read32(record_at(4)), 0x00020000u);
  EXPECT_EQ(log.count("command queue full"), 1);
  EXPECT_EQ(d.calls_of("WakeupThread").size(), 1u);
}

TEST_F(CommandQueue, InitLowersTheCallerThenCreatesTheSemaphoreAndTheThread) {
  test::GameDoubles d;
  Words sema, thread;
  d.stub("GetThreadId", 1)
      .stub("ChangeThreadPriority")
      .stub("CreateSema",
            [&](Ctx* c, test::RecordedCall&) {
              sema = {mem_read32(c->a0() + 4), mem_read32(c->a0() + 8), mem_read32(c->a0() + 20)};
              c->set_v0(7);
            })
      .stub("CreateThread",
            [&](Ctx* c, test::RecordedCall&) {
              for (uint32_t off : {4u, 8u, 12u, 16u, 20u}) thread.push_back(mem_read32(c->a0() + off));
              c->set_v0(9);
            })
      .stub("StartThread");
  run(FSS_Thread_Init);
  EXPECT_EQ(d.names(), (Names{"GetThreadId", "ChangeThreadPriority", "CreateSema", "CreateThread", "StartThread"}));
  EXPECT_EQ(d.calls_of("ChangeThreadPriority")[0].a[0], 1u);
  EXPECT_EQ(d.calls_of("ChangeThreadPriority")[0].a[1], 3u);
  EXPECT_EQ(sema, (Words{1, 1, 0}));
  EXPECT_EQ(thread, (Words{local_entry("FSS_Thread"), fss_stack.addr(), 4096, kGp, 2}));
  EXPECT_EQ(fss_sid.get(), 7);
  EXPECT_EQ(fss_tid.get(), 9);
  EXPECT_EQ(d.calls_of("StartThread")[0].a[0], 9u);
  EXPECT_EQ(d.calls_of("StartThread")[0].a[1], 0u);
}

TEST_F(CommandQueue, SyncPollsWhileTheSemaphoreIsHeldOrRecordsWait) {
  test::GameDoubles d;
  std::vector<uint32_t> counts = {0, 1, 1};  // held, then free with one record left, then empty
  size_t refer = 0;
  d.stub("ReferSemaStatus", [&](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a1(), counts[refer]);
    if (refer == 2) rp = wp.get();
    ++refer;
  });
  rp = 0;
  wp = 1;
  run(FSS_Thread_Sync);
  EXPECT_EQ(refer, 3u);

  d.clear_calls();
  refer = 2;
  run(FSS_Thread_Sync);
  EXPECT_EQ(d.calls().size(), 1u);
}

}  // namespace
}  // namespace gm3::game
