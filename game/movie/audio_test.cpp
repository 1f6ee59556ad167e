#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace audio_dec;
using test::RecordedCall;

constexpr GuestAddr kD = kAudioDec;
constexpr GuestAddr kEe = 0x00800000, kEeTs = 0x00700000, kIopTs = 0x00710000;
constexpr uint32_t kIop = 0x00100000, kZero = 0x00106000;

struct Sent {
  uint32_t ee, iop, size;
  bool operator==(const Sent&) const = default;
};

class MovieAudioTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kD + kIopRing, kIop);
    mem_write32(kD + kIopZeroBlock, kZero);
    doubles.stub("FlushCache", 0);
    doubles.stub("sceSifDmaStat", static_cast<uint32_t>(-1));
    doubles.stub("sceSifSetDma", [this](Ctx* c, RecordedCall&) {
      const GuestAddr desc = c->a0();
      sent.push_back({mem_read32(desc), mem_read32(desc + 4), mem_read32(desc + 8)});
      // The IOP memory as a host copy of what arrived.
      for (uint32_t k = 0; k < mem_read32(desc + 8); ++k) iop[mem_read32(desc + 4) - kIop + k] = mem_read8(mem_read32(desc) + k);
      c->set_v0(1);
    });
    doubles.stub("sceSdRemote", [this](Ctx* c, RecordedCall& call) {
      call.extra = {c->a1(), c->a2(), c->a3(), c->t0(), c->t1(), c->t2()};
      c->set_v0(remote_result);
    });
    doubles.stub("AA_syncClockInAudio", [](Ctx* c, RecordedCall& call) { call.extra = {c->r64(kA0)}; });
    call_game_args(&ctx, audioDecCreate, kD, kEe, 0xC000, 0x6000, kEeTs, 64, kIopTs, 64);
    sent.clear();
  }
  void put(uint32_t n, int64_t pts) {
    ctx.set_a0(kD);
    ctx.set_a1(n);
    ctx.set_r64(kA2, static_cast<uint64_t>(pts));
    call_game(&ctx, AA_audioDecEndPut);
  }
  struct Stamp {
    int64_t pts;
    int32_t offset, length;
    bool operator==(const Stamp&) const = default;
  };
  static std::vector<Stamp> stamps(GuestAddr table, uint32_t from, uint32_t to) {
    std::vector<Stamp> out;
    for (uint32_t i = from; i < to; ++i)
      out.push_back({static_cast<int64_t>(mem_read64(table + 16 * i)), static_cast<int32_t>(mem_read32(table + 16 * i + 8)),
                     static_cast<int32_t>(mem_read32(table + 16 * i + 12))});
    return out;
  }
  uint32_t step() {
    call_game_args(&ctx, AA_audioDecSendToIOP, kD);
    return ctx.v0();
  }
  int32_t word(uint32_t f) const { return static_cast<int32_t>(mem_read32(kD + f)); }

  test::GameDoubles doubles;
  std::vector<Sent> sent;
  std::vector<uint8_t> iop = std::vector<uint8_t>(0x8000);
  uint32_t remote_result = 0;
};

TEST_F(MovieAudioTest, HeaderThenEeRingWithStampsThatWrap) {
  EXPECT_EQ(stamps(kEeTs, 63, 64), (std::vector<Stamp>{{-1, 0, 0}}));
  const GuestAddr out = 0x00500000;
  call_game_args(&ctx, AA_audioDecBeginPut, kD, out, out + 4, out + 8, out + 12);
  EXPECT_EQ((std::vector<uint32_t>{mem_read32(out), mem_read32(out + 4), mem_read32(out + 8), mem_read32(out + 12)}),
            (std::vector<uint32_t>{kD + 4, 40, kEe, 0xC000}));
  put(100, 5000);
  EXPECT_EQ(word(kState), 1);
  EXPECT_EQ(word(kHeaderHeld), 40);
  EXPECT_EQ(word(kEeWrite), 60);
  EXPECT_EQ(stamps(kEeTs, 0, 1), (std::vector<Stamp>{{5000, 0, 60}}));

  mem_write32(kD + kEeWrite, 0xBF00);
  mem_write32(kD + kEeHeld, 0x100);
  call_game_args(&ctx, AA_audioDecBeginPut, kD, out, out + 4, out + 8, out + 12);
  EXPECT_EQ((std::vector<uint32_t>{mem_read32(out), mem_read32(out + 4), mem_read32(out + 8), mem_read32(out + 12)}),
            (std::vector<uint32_t>{kEe + 0xBF00, 0x100, kEe, 0xBE00}));
  put(1000, 8000);
  EXPECT_EQ(stamps(kEeTs, 1, 3), (std::vector<Stamp>{{8000, 0xBF00, 256}, {8000 + 120, 0, 744}}));
  EXPECT_EQ(word(kEeWrite), 744);
  EXPECT_EQ(word(kEeHeld), 0x100 + 1000);
}

TEST_F(MovieAudioTest, FillingSendsWholeKibToTheRingsStart) {
  for (uint32_t held : {0x2800u, 0x2A00u}) {
    SCOPED_TRACE(held);
    SetUp();
    mem_write32(kD + kState, 1);
    mem_write32(kD + kEeHeld, held);
    mem_write32(kD + kEeWrite, held);
    EXPECT_EQ(step(), 0x2800u);
    EXPECT_EQ(sent, (std::vector<Sent>{{kEe, kIop, 0x2800}}));
    EXPECT_EQ(word(kEeHeld), static_cast<int32_t>(held - 0x2800));
    EXPECT_EQ(word(kIopWrite), 0x2800);
  }
  for (auto [bytes, preset] : std::vector<std::pair<uint32_t, uint32_t>>{{0x5C00, 0}, {0x6000, 1}}) {
    mem_write32(kD + kBytesSent, bytes);
    call_game_args(&ctx, AA_audioDecIsPreset, kD);
    EXPECT_EQ(ctx.v0(), preset);
  }
  mem_write32(kD + kState, 3);
  EXPECT_EQ(step(), 0u);
}

TEST_F(MovieAudioTest, IopFreeAreaKeepsOneKibBeforeThePlayPosition) {
  const GuestAddr out = 0x00500000;
  struct Case {
    uint32_t write, play;
    std::vector<uint32_t> area;
  };
  for (const Case& c : {Case{0x1000, 0x1200, {kIop, 0, kIop, 0}}, Case{0x5000, 0x1800, {kIop + 0x5000, 0x1000, kIop, 0x1400}},
                        Case{0x1000, 0x3000, {kIop + 0x1000, 0x1C00, 0, 0}}, Case{0x1000, 0x1000, {kIop, 0, kIop, 0}}}) {
    mem_write32(kD + kIopWrite, c.write);
    call_game_args(&ctx, iopGetArea, out, out + 4, out + 8, out + 12, kD, c.play);
    EXPECT_EQ((std::vector<uint32_t>{mem_read32(out), mem_read32(out + 4), mem_read32(out + 8), mem_read32(out + 12)}),
              c.area)
        << std::hex << c.write << "/" << c.play;
  }
}

TEST_F(MovieAudioTest, BlockStampsFollowToTheIopAndBackToTheClock) {
  // Three EE entries; one block spanning all of them.
  mem_write32(kD + kState, 1);
  mem_write32(kD + kHeaderHeld, 40);
  put(0x300, 1000);
  put(0x600, 2000);
  put(0x500, 3000);
  EXPECT_EQ(step(), 0xC00u);  // the whole KiB of the 0xE00 held
  ASSERT_EQ(sent, (std::vector<Sent>{{kEe, kIop, 0xC00}}));
  EXPECT_EQ(stamps(kIopTs, 0, 3), (std::vector<Stamp>{{1000, 0, 0x300}, {2000, 0x300, 0x600}, {3000, 0x900, 0x300}}));
  EXPECT_EQ(word(kBytesSent), 0xC00);

  // Playing: the play position's stamp goes to the clock.
  mem_write32(kD + kState, 2);
  remote_result = 0xAB000000u | (kIop + 0x400);
  step();
  const auto clock = doubles.calls_of("AA_syncClockInAudio");
  ASSERT_EQ(clock.size(), 2u);
  EXPECT_EQ(static_cast<int64_t>(clock[0].extra.at(0)), -1);  // while filling: the empty table's stamp
  EXPECT_EQ(static_cast<int64_t>(clock[1].extra.at(0)), 2000 + 0x100 * 15 / 32);
}

// An IOP time-stamp table that does not lie in the game's memory for its capacity (its end
// past RAM, in the kernel's memory, a capacity of 2^31 - 1 entries) holds no time stamps: the
// step tells the clock nothing, though the entries there would hold the play position.
TEST_F(MovieAudioTest, AnIopTableOutsideTheGamesMemoryHoldsNoStamps) {
  auto holding = [](GuestAddr table, uint32_t entries) {
    for (uint32_t i = 0; i < entries; ++i) {
      mem_write64(table + 16 * i, 5000);
      mem_write32(table + 16 * i + 8, 0);
      mem_write32(table + 16 * i + 12, 0x1000);
    }
  };
  auto clock_calls = [this](GuestAddr table, uint32_t capacity) {
    mem_write32(kD + kIopTable, table);
    mem_write32(kD + kIopCapacity, capacity);
    mem_write32(kD + kIopIndex, 1);
    mem_write32(kD + kState, 2);
    remote_result = kIop + 0x400;  // the play position 0x400
    doubles.clear_calls();
    step();
    return doubles.calls_of("AA_syncClockInAudio");
  };
  struct Case {
    GuestAddr table;
    uint32_t capacity;
  };
  for (const Case& c : {Case{0x01FFF800, 0x100}, Case{0x00000400, 64}, Case{kIopTs, 0x7FFFFFFF}}) {
    SCOPED_TRACE(c.table);
    holding(c.table, 64);
    EXPECT_TRUE(clock_calls(c.table, c.capacity).empty());
  }
  // The same entries in a table inside the game's memory tell the clock.
  const auto told = clock_calls(kIopTs, 64);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(told[0].extra.at(0)), 5000 + 0x400 * 15 / 32);
}

// The EE ring full: the block sent from its read offset starts where the last piece put
// ends, a whole ring later. The block is stamped by its own bytes' entry, and with that entry
// alone, whatever else the table holds.
TEST_F(MovieAudioTest, ABlockSentFromAFullEeRingIsStampedByItsOwnBytes) {
  mem_write32(kD + kState, 1);
  mem_write32(kD + kHeaderHeld, 40);
  put(0x2000, 100);
  EXPECT_EQ(step(), 0x2000u);  // read offset 0x2000
  put(0xA000, 200);            // to the ring's end
  put(0x2000, 300);            // from its start to the read offset: full
  ASSERT_EQ(word(kEeHeld), 0xC000);
  ASSERT_EQ(word(kEeWrite), 0x2000);
  const int32_t added = word(kIopAdded);
  EXPECT_EQ(step(), 0x4000u);  // the rest of the IOP ring's first fill
  ASSERT_EQ(sent.back(), (Sent{kEe + 0x2000, kIop + 0x2000, 0x4000}));
  EXPECT_EQ(word(kIopAdded), added + 1);
  EXPECT_EQ(stamps(kIopTs, static_cast<uint32_t>(added), static_cast<uint32_t>(added) + 1),
            (std::vector<Stamp>{{200, 0x2000, 0x4000}}));
}

// A block whose EE table is as long as its capacity says: the search back for its start, the
// search on for its end and the stamps between take their units from the frame's share; a share
// spent in them ends the step's stamps there (none found or added past it), the block still sent.
TEST_F(MovieAudioTest, TimeStampWalksTakeFromTheShareAndEndWhereASpentShareEndsThem) {
  constexpr GuestAddr kBigEeTs = 0x00A00000, kBigIopTs = 0x01000000;
  constexpr uint32_t kEntries = 0x40000;  // 4 MiB of entries each
  doubles.stub("sceSifSetDma", 1);  // a block larger than the host copy of the IOP ring
  struct Case {
    const char* name;
    bool spans;           // the block spans every entry (else no entry holds its start)
    uint64_t share;
    uint32_t stamps;      // IOP stamps added
  } cases[] = {
      {"start searched for in vain", false, kWorkShareUnits, 0},
      {"start searched for, share spent", false, 100'000, 0},
      {"block over every entry", true, kWorkShareUnits, kEntries},
      {"block over every entry, share spent", true, 4'000'000, 0},  // those added before it stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < kEntries; ++i) {
      const GuestAddr e = kBigEeTs + 16 * i;
      mem_write64(e, 100 + i);
      mem_write32(e + 8, c.spans ? 4 * i : 0x7FFF0000);
      mem_write32(e + 12, 4);
    }
    mem_write32(kD + kEeRing, kEe);
    mem_write32(kD + kEeSize, 4 * kEntries);
    mem_write32(kD + kEeHeld, 0);
    mem_write32(kD + kEeTable, kBigEeTs);
    mem_write32(kD + kEeCapacity, kEntries);
    mem_write32(kD + kEeAdded, kEntries);
    mem_write32(kD + kEeIndex, 1);  // the newest is entry 0: the search back reaches it first
    mem_write32(kD + kIopTable, kBigIopTs);
    mem_write32(kD + kIopCapacity, kEntries + 1);
    mem_write32(kD + kIopAdded, 0);
    mem_write32(kD + kIopIndex, 0);
    work_share_open(c.share);
    call_game_args(&ctx, sendToIOP, kD, kIop, kEe, 4 * kEntries);
    const bool spent = work_share_spent();
    const uint64_t taken = c.share - work_share_left();
    work_share_open();
    EXPECT_EQ(ctx.v0(), 4 * kEntries);
    EXPECT_EQ(spent, c.share < kWorkShareUnits);
    if (spent && c.spans) {
      EXPECT_GT(word(kIopAdded), 0);
      EXPECT_LT(word(kIopAdded), static_cast<int32_t>(kEntries));
    } else {
      EXPECT_EQ(word(kIopAdded), static_cast<int32_t>(c.stamps));
    }
    if (!spent) EXPECT_GE(taken, uint64_t{8} * kEntries);
  }
}

// Creating clears each table as long as its capacity says, an entry's units each; a share spent
// in the clearing leaves the entries past it as they were.
TEST_F(MovieAudioTest, CreateClearsItsTablesFromTheShareAndASpentShareEndsTheClearing) {
  constexpr GuestAddr kBigTs = 0x00A00000;
  constexpr uint32_t kEntries = 0x80000;  // 8 MiB of entries, below the game's own data
  for (const bool spend : {false, true}) {
    SCOPED_TRACE(spend ? "share spent" : "share whole");
    for (uint32_t i = 0; i < kEntries; ++i) mem_write32(kBigTs + 16 * i + 8, 7);
    const uint64_t share = spend ? 1'000'000 : kWorkShareUnits;
    work_share_open(share);
    call_game_args(&ctx, audioDecCreate, kD, kEe, 0xC000, 0x6000, kBigTs, kEntries, kIopTs, 64);
    const bool spent = work_share_spent();
    const uint64_t taken = share - work_share_left();
    work_share_open();
    EXPECT_EQ(spent, spend);
    EXPECT_EQ(mem_read32(kBigTs + 8), 0u);
    EXPECT_EQ(mem_read32(kBigTs + 16 * (kEntries - 1) + 8), spend ? 7u : 0u);
    if (!spent) EXPECT_GE(taken, uint64_t{8} * kEntries);
  }
}

// The mono fold walks as many units as its caller's bytes hold, a unit's units each from the
// work share; a share spent in the fold leaves the units past it as they were.
TEST_F(MovieAudioTest, MonoFoldTakesItsUnitsFromTheShareAndASpentShareEndsIt) {
  constexpr GuestAddr kBig = 0x00A00000;
  constexpr uint32_t kUnits = 0x2000;  // 8 MiB of sound
  const GuestAddr last = kBig + 1024 * (kUnits - 1);
  for (const bool spend : {false, true}) {
    SCOPED_TRACE(spend ? "share spent" : "share whole");
    for (GuestAddr u : {kBig, last}) {
      mem_write32(u, 0x11223344);
      mem_write32(u + 512, 0);
    }
    const uint64_t share = spend ? 100'000 : kWorkShareUnits;
    work_share_open(share);
    call_game_args(&ctx, AA_MonSoart, kBig, 1024 * kUnits);
    const bool spent = work_share_spent();
    const uint64_t taken = share - work_share_left();
    work_share_open();
    EXPECT_EQ(spent, spend);
    EXPECT_EQ(mem_read32(kBig + 512), 0x11223344u);
    EXPECT_EQ(mem_read32(last + 512), spend ? 0u : 0x11223344u);
    if (!spent) EXPECT_GE(taken, uint64_t{100} * kUnits);
  }
}

TEST_F(MovieAudioTest, MonoFoldCopiesTheLeftHalfOverTheRight) {
  mem_write32(kD + kState, 1);
  mem_write32(kD + kEeHeld, 0x800);
  mem_write32(kD + kEeWrite, 0x800);
  for (uint32_t k = 0; k < 0x800; ++k) mem_write8(kEe + k, static_cast<uint8_t>(k * 3 + (k >> 9)));
  mem_write32(0x0193F0D8, 1);  // AA_SOUND_MODE
  EXPECT_EQ(step(), 0x800u);
  for (uint32_t u = 0; u < 2; ++u)
    for (uint32_t k = 0; k < 512; ++k) {
      const uint8_t left = static_cast<uint8_t>((1024 * u + k) * 3 + ((1024 * u + k) >> 9));
      ASSERT_EQ(iop[1024 * u + k], left);
      ASSERT_EQ(iop[1024 * u + 512 + k], left) << u << "," << k;
    }
  mem_write32(0x0193F0D8, 0);
}

TEST_F(MovieAudioTest, RemoteCommandsForStartPauseAndVolume) {
  std::vector<std::vector<uint64_t>> got;
  // Each command with the arguments it takes (the registers after them are not its).
  auto commands = [&] {
    got.clear();
    for (const auto& c : doubles.calls_of("sceSdRemote")) {
      const uint64_t cmd = c.extra[0];
      const size_t n = cmd == 0x8010 ? 3 : cmd == 0x80D0 ? 6 : cmd == 0x80E0 ? (c.extra[2] == 2 ? 5 : 6) : 2;
      got.emplace_back(c.extra.begin(), c.extra.begin() + static_cast<long>(n));
    }
    doubles.clear_calls();
  };
  for (auto [option, volume] : std::vector<std::pair<uint8_t, uint32_t>>{{20, 0x7FF8}, {21, 0x7FFF}}) {
    mem_write8(0x0193F9E8, option);
    mem_write32(kD + kPauseOffset, 0x800);
    doubles.clear_calls();
    call_game_args(&ctx, AA_audioDecStart, kD);
    commands();
    EXPECT_EQ(got, (std::vector<std::vector<uint64_t>>{{0x8010, 0x0F80, volume},
                                                       {0x8010, 0x1080, volume},
                                                       {0x80E0, 0, 0x13, kIop, 0x6000, kIop + 0x800}}))
        << int{option};
    EXPECT_EQ(word(kState), 2);
  }
  remote_result = 0x7F000000u | (kIop + 0x2C00);
  mem_write32(kD + kEeHeld, 0x400);
  call_game_args(&ctx, AA_audioDecReset, kD);
  commands();
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], (std::vector<uint64_t>{0x80E0, 0, 2, 0, 0}));
  EXPECT_EQ(got[3], (std::vector<uint64_t>{0x80D0, 0, 0, kZero, 0x4000, 0x800}));
  EXPECT_EQ(word(kState), 0);
  EXPECT_EQ(word(kPauseOffset), 0);  // the reset clears what the pause found
  EXPECT_EQ(word(kEeHeld), 0);
  call_game(&ctx, Ass_StopIopDataTrans);
  commands();
  EXPECT_EQ(got, (std::vector<std::vector<uint64_t>>{{0x8180, 0}}));
  call_game_args(&ctx, AA_audioDecPause, kD);
  EXPECT_EQ(word(kPauseOffset), 0x2C00);
  EXPECT_EQ(word(kState), 3);
}

TEST_F(MovieAudioTest, InitTakesIopMemoryAndCreateClearsTheZeroBlock) {
  doubles.stub("sceSifAllocSysMemory", [](Ctx* c, RecordedCall&) { c->set_v0(c->a1() == 0x800 ? 0 : 0x00123400); });
  doubles.stub("printf", 0);
  call_game_args(&ctx, audioDecInit, kD, 0x6000);
  EXPECT_EQ(mem_read32(kD + kIopRing), 0x00123400u);
  EXPECT_EQ(mem_read32(kD + kIopZeroBlock), 0u);
  EXPECT_EQ(doubles.calls_of("printf").size(), 1u);
  EXPECT_EQ(doubles.calls_of("printf").at(0).a[0], 0x01935340u);
  mem_write32(kD + kIopZeroBlock, kZero);
  for (uint32_t k = 0; k < 0x800; k += 4) mem_write32(0x01A41A80 + k, 0x55);
  call_game_args(&ctx, audioDecCreate, kD, kEe, 0xC000, 0x6000, kEeTs, 64, kIopTs, 64);
  EXPECT_EQ(sent, (std::vector<Sent>{{0x01A41A80, kZero, 0x800}}));
  EXPECT_EQ(iop[kZero - kIop], 0u);
  EXPECT_EQ(word(kIopAdded), 0);  // no EE entry holds the zero block
  call_game(&ctx, AA_audioDecDelete);
  EXPECT_EQ(ctx.v0(), 1u);
}

}  // namespace
}  // namespace gm3::game
