#include "runtime/graphics/gif.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vu.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/packet_builders.h"

namespace gm3 {
namespace {

using test::GifPacket;
using test::GifTag;
using test::gs_image;
using test::gs_reg;
using test::GsEvent;
using test::qword;

class GifTest : public test::GraphicsChainTest {
 protected:
  void feed(int path, const GifPacket& p) { gif_path_transfer(path, p.bytes().data(), p.qwc()); }
  void put_vu1(uint32_t byte_addr, const GifPacket& p) {
    uint8_t* mem = vu_data_memory(1);
    for (uint32_t i = 0; i < p.qwc(); ++i)
      std::memcpy(mem + ((byte_addr + 16 * i) & 0x3FF0), p.bytes().data() + 16 * i, 16);
  }
  test::GsRecorder gs;
};

TEST_F(GifTest, PackedWritesEveryDescriptorAsTheGsExpectsIt) {
  // One loop over all sixteen descriptors, then ST followed by RGBAQ to carry Q over.
  const uint64_t all = 0xFEDCBA9876543210ull;
  const uint64_t adc = 1ull << 47;
  GifPacket p;
  p.tag({.nloop = 1, .nreg = 0, .regs = all})
      .qw(0x15, 0)                                           // 0 PRIM
      .qw(0x000000BB000000AAull, 0x000000DD000000CCull)      // 1 RGBAQ, Q still 0
      .qw(0x1111111122222222ull, 0x3F800000ull)              // 2 ST, Q = 1.0
      .qw(0x0000FFFF0000FFFFull, 0)                          // 3 UV: 14 bits each
      .qw(0x0000123400005678ull, 0x00000AB0'00ABCDE0ull | adc)  // 4 XYZF2 with ADC -> XYZF3
      .qw(0x0000432100008765ull, 0x89ABCDEFull)              // 5 XYZ2
      .qw(0x66, 0).qw(0x77, 0).qw(0x88, 0).qw(0x99, 0)       // 6-9 TEX0_1, TEX0_2, CLAMP_1, CLAMP_2
      .qw(0, 0x00000AB000000000ull)                          // A FOG
      .qw(0xBB, 0).qw(0xCC, 0).qw(0xDD, 0)                   // B, C XYZF3, D XYZ3
      .qw(0x123456789ull, 0x3F)                              // E A+D to register 0x3F
      .qw(0xDEAD, 0xBEEF);                                   // F NOP
  p.tag({.nloop = 1, .eop = true, .nreg = 2, .regs = test::gif_regs({0x2, 0x1})})
      .qw(0x5, 0x40000000ull)
      .qw(0x0000000200000001ull, 0x0000000400000003ull);
  feed(3, p);
  const std::vector<GsEvent> expected = {
      gs_reg(0x00, 0x15),
      gs_reg(0x01, 0xDDCCBBAAull),
      gs_reg(0x02, 0x1111111122222222ull),
      gs_reg(0x03, 0x3FFF | 0x3FFFull << 16),
      gs_reg(0x0C, 0x5678 | 0x1234ull << 16 | 0xABCDEull << 32 | 0xABull << 56),
      gs_reg(0x05, 0x8765 | 0x4321ull << 16 | 0x89ABCDEFull << 32),
      gs_reg(0x06, 0x66), gs_reg(0x07, 0x77), gs_reg(0x08, 0x88), gs_reg(0x09, 0x99),
      gs_reg(0x0A, 0xABull << 56),
      gs_reg(0x0B, 0xBB), gs_reg(0x0C, 0xCC), gs_reg(0x0D, 0xDD),
      gs_reg(0x3F, 0x123456789ull),
      gs_reg(0x02, 0x5),
      gs_reg(0x01, 0x04030201ull | 0x40000000ull << 32),
  };
  EXPECT_EQ(gs.events, expected);
}

TEST_F(GifTest, AdcOnXyz2AndPrimOnlyWithPackedPre) {
  GifPacket p;
  p.tag({.nloop = 1, .pre = true, .prim = 0x7FF, .flg = 0, .nreg = 1, .regs = 0x5})
      .qw(0x0000000200000001ull, 0x7ull | 1ull << 47);
  p.tag({.nloop = 1, .pre = true, .prim = 0x3, .flg = 1, .nreg = 1, .regs = 0x6}).qw(0xAA, 0);
  p.tag({.nloop = 1, .eop = true, .pre = true, .prim = 0x3, .flg = 2}).qw(1, 2);
  feed(2, p);
  const std::vector<GsEvent> expected = {
      gs_reg(0x00, 0x7FF),
      gs_reg(0x0D, 1 | 2ull << 16 | 7ull << 32),
      gs_reg(0x06, 0xAA),
      gs_image(qword(1, 2)),
  };
  EXPECT_EQ(gs.events, expected);
}

TEST_F(GifTest, ReglistWithOddCountPadsAndSkipsAd) {
  GifPacket p;
  // NLOOP 3, NREG 1: three values in two quadwords, the last half is padding.
  p.tag({.nloop = 3, .flg = 1, .nreg = 1, .regs = 0x3}).qw(0x10, 0x11).qw(0x12, 0xBAD);
  // A+D in REGLIST writes nothing but uses its slot: TEX0_1, A+D, PRIM.
  p.tag({.nloop = 1, .eop = true, .flg = 1, .nreg = 3, .regs = test::gif_regs({0x6, 0xE, 0x0})})
      .qw(0x20, 0x21)
      .qw(0x22, 0xBAD);
  feed(3, p);
  const std::vector<GsEvent> expected = {
      gs_reg(0x03, 0x10), gs_reg(0x03, 0x11), gs_reg(0x03, 0x12), gs_reg(0x06, 0x20), gs_reg(0x00, 0x22),
  };
  EXPECT_EQ(gs.events, expected);
  EXPECT_FALSE(gif_path_state(3).active);
}

TEST_F(GifTest, ImageSplitAcrossTransfersContinuesWithoutATag) {
  GifPacket first, second;
  first.tag({.nloop = 4, .eop = true, .flg = 2}).qw(1, 10).qw(2, 20);
  second.qw(3, 30).qw(4, 40).tag({.nloop = 1, .flg = 1, .nreg = 1, .regs = 0x1}).qw(0x99, 0);
  const uint64_t tags_before = gif_tag_count();
  feed(3, first);
  EXPECT_TRUE(gif_path_state(3).active);
  feed(3, second);
  const std::vector<GsEvent> expected = {
      gs_image(qword(1, 10)), gs_image(qword(2, 20)), gs_image(qword(3, 30)), gs_image(qword(4, 40)),
      gs_reg(0x01, 0x99),
  };
  EXPECT_EQ(gs.events, expected);
  EXPECT_EQ(gif_tag_count() - tags_before, 2u);
}

TEST_F(GifTest, StepReportsEndOfPacketAndZeroCounts) {
  GifPathState path;
  // NLOOP 0 carries no data; with EOP it ends the packet at once.
  EXPECT_TRUE(gif_path_step(path, test::gif_tag({.nloop = 0, .eop = true, .nreg = 1, .regs = 0xE}).data()));
  EXPECT_FALSE(path.active);
  EXPECT_FALSE(gif_path_step(path, test::gif_tag({.nloop = 0}).data()));
  // NREG 0 means sixteen registers per loop.
  EXPECT_FALSE(gif_path_step(path, test::gif_tag({.nloop = 1, .eop = true, .nreg = 0, .regs = 0}).data()));
  EXPECT_EQ(path.nreg, 16u);
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(gif_path_step(path, qword(i, 0).data())) << i;
  EXPECT_TRUE(gif_path_step(path, qword(15, 0).data()));
  EXPECT_EQ(gs.events.size(), 16u);
  EXPECT_EQ(gs.events.back(), gs_reg(0x00, 15));
}

TEST_F(GifTest, XgkickFeedsExactlyOnePacket) {
  GifPacket p;
  p.tag({.nloop = 1, .nreg = 2, .regs = test::gif_regs({0x1, 0x5})})
      .qw(0x000000BB000000AAull, 0x000000DD000000CCull)
      .qw(0x0000000200000001ull, 0x3)
      .tag({.nloop = 0, .eop = true})
      .tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE})  // not part of the packet
      .ad(0x3F, 1);
  put_vu1(0x100, p);
  const uint64_t kicks = xgkick_count();
  vu1_xgkick(vu_data_memory(1), 0x100);
  const std::vector<GsEvent> expected = {gs_reg(0x01, 0xDDCCBBAAull), gs_reg(0x05, 1 | 2ull << 16 | 3ull << 32)};
  EXPECT_EQ(gs.events, expected);
  EXPECT_EQ(xgkick_count() - kicks, 1u);
}

TEST_F(GifTest, XgkickWrapsResetsThePathAndStopsAfter2048Quadwords) {
  // A packet at the last quadword continues at quadword 0.
  GifPacket p;
  p.tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x42, 7);
  put_vu1(0x3FF0, p);
  // Path 1 was left inside a packet: the kick starts over with a tag.
  gif_path_step(gif_path_state(1), test::gif_tag({.nloop = 5, .flg = 2}).data());
  vu1_xgkick(vu_data_memory(1), 0x3FF0);
  ASSERT_EQ(gs.events, std::vector<GsEvent>{gs_reg(0x42, 7)});

  // Memory of empty tags without EOP: the kick reads 2048 of them and stops.
  std::memset(vu_data_memory(1), 0, kVu1MemBytes);
  const uint64_t tags_before = gif_tag_count();
  vu1_xgkick(vu_data_memory(1), 0);
  EXPECT_EQ(gif_tag_count() - tags_before, 2048u);
}


// What an output that takes runs of register writes receives, in order: the runs' writes
// one by one, the rest as it comes; and how many runs came.
std::vector<GsEvent>* g_run_events = nullptr;
uint32_t g_runs = 0;
void run_register(uint32_t reg, uint64_t value) { g_run_events->push_back(gs_reg(reg, value)); }
void run_registers(const GifRegisterWrite* w, uint32_t count) {
  ++g_runs;
  for (uint32_t k = 0; k < count; ++k) g_run_events->push_back(gs_reg(w[k].addr, w[k].value));
}
void run_image(const uint8_t q[16]) {
  std::array<uint8_t, 16> copy;
  std::memcpy(copy.data(), q, 16);
  g_run_events->push_back(gs_image(copy));
}
const GifOutput kOneOutput = {&run_register, &run_image, true};
const GifOutput kRecorderLike = {&run_register, &run_image, false};
const GifOutput kRunOutput = {&run_register, &run_image, true, &run_registers};

// A kick sends what the same quadwords sent one at a time through gif_path_step send, and
// leaves the path where they leave it, to an output that takes one write at a time and to
// one that takes runs: PACKED loops of several registers across the end of data memory, Q
// carried from one tag's ST into the next tag's RGBAQ, REGLIST between them, and PACKED
// data (memory read round twice) cut by the kick's 2048-quadword limit mid-loop; whole
// PACKED tags of more writes than a run holds, with A+D (inside a loop and as a loop's
// last register), REGLIST, IMAGE and a tag that would cross the end of data memory
// between them, each of which must come after the writes gathered before it.
TEST_F(GifTest, XgkickSendsWhatTheQuadwordsSendOneByOne) {
  GifPacket mixed;
  mixed.tag({.nloop = 2, .nreg = 3, .regs = test::gif_regs({0x2, 0x1, 0x5})});
  for (uint32_t k = 0; k < 2; ++k)
    mixed.qw(0x10 + k, 0x3F800000ull + k).qw(0x000000BB000000AAull + k, 0x000000DD000000CCull)
        .qw(0x0000000200000001ull * (k + 1), 0x8000 | uint64_t{k} << 47);
  mixed.tag({.nloop = 1, .flg = 1, .nreg = 2, .regs = test::gif_regs({0x6, 0x8})}).qw(0x1234, 0x5678);
  mixed.tag({.nloop = 1, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0xE})})
      .qw(0x000000020000001ull, 0x0000000400000003ull)
      .ad(0x42, 9);
  GifPacket cut;
  cut.tag({.nloop = 1000, .eop = true, .nreg = 3, .regs = test::gif_regs({0x3, 0x4, 0xA})});
  for (uint32_t k = 0; k < 1023; ++k) cut.qw(0x0001000200030004ull * k, 0x0000000500060007ull + k);
  GifPacket tags;
  tags.tag({.nloop = 30, .pre = true, .prim = 0x13, .nreg = 4, .regs = test::gif_regs({0x2, 0x1, 0xF, 0x4})});
  for (uint32_t k = 0; k < 30; ++k)
    tags.qw(0x100 + k, 0x3F000000ull + k).qw(0x000000BB000000AAull + k, 0x000000DD000000CCull)
        .qw(0xDEAD, 0xBEEF).qw(0x0000000200000001ull * (k + 1), 0x00000AB0'00ABCDE0ull | uint64_t{k & 1} << 47);
  tags.tag({.nloop = 2, .nreg = 2, .regs = test::gif_regs({0x5, 0xE})});
  for (uint32_t k = 0; k < 2; ++k) tags.qw(0x0000000400000003ull + k, 0x77).ad(0x4C + k, 0x99 + k);
  tags.tag({.nloop = 1, .nreg = 3, .regs = test::gif_regs({0x3, 0xE, 0x0})}).qw(0x0000002A00000015ull, 0)
      .ad(0x50, 0x51).qw(0x6, 0);
  tags.tag({.nloop = 1, .flg = 1, .nreg = 2, .regs = test::gif_regs({0x6, 0xE})}).qw(0xAB, 0xCD);
  tags.tag({.nloop = 2, .flg = 2}).qw(1, 2).qw(3, 4);
  tags.tag({.nloop = 0, .pre = true, .prim = 0x5});
  tags.tag({.nloop = 9, .nreg = 1, .regs = 0xA});
  for (uint32_t k = 0; k < 9; ++k) tags.qw(0, uint64_t{k} << 36);
  tags.tag({.nloop = 1, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0x5})}).qw(0xEE, 0).qw(0x7, 0x8);
  // Tags of the shapes a kick works out once and keeps for the next kick of the same tag,
  // kicked in turn at one address: the same tag but for NLOOP, or for one descriptor, or
  // for a descriptor past NREG; sixteen registers (NREG 0) of a repeated pair.
  const auto units = [](uint32_t nloop, uint64_t regs, uint32_t nreg, uint32_t seed) {
    GifPacket p;
    p.tag({.nloop = nloop, .eop = true, .pre = true, .prim = 0x16, .nreg = nreg, .regs = regs});
    for (uint32_t k = 0; k < 3 * 16; ++k)
      p.qw(0x0000001200000034ull * (k + seed), 0x00000AB0'3F800000ull + (uint64_t{k & 1} << 47) + k);
    return p;
  };
  const uint64_t st_rgba_xyzf = test::gif_regs({0x2, 0x1, 0x4, 0x2, 0x1, 0x4});
  const GifPacket u3 = units(3, st_rgba_xyzf, 6, 1), u2 = units(2, st_rgba_xyzf, 6, 2);
  const GifPacket v3 = units(3, test::gif_regs({0x2, 0x1, 0x5, 0x2, 0x1, 0x5}), 6, 3);
  const GifPacket past = units(3, st_rgba_xyzf | 0xE000000ull, 6, 4);
  const GifPacket w16 = units(1, 0x5151515151515151ull, 0, 5);
  struct Case {
    const GifPacket* packet;
    uint32_t at;
  };
  // `tags` at 0x3700 puts its 9-loop FOG tag across the end of data memory.
  for (const Case& c : {Case{&mixed, 0x3FA0}, Case{&cut, 0x40}, Case{&tags, 0x3700}, Case{&tags, 0x100},
                        Case{&u3, 0x200}, Case{&u2, 0x200}, Case{&u3, 0x200}, Case{&v3, 0x200}, Case{&past, 0x200},
                        Case{&u3, 0x200}, Case{&w16, 0x200}}) {
    std::memset(vu_data_memory(1), 0, kVu1MemBytes);
    put_vu1(c.at, *c.packet);
    std::vector<GsEvent> stepped, kicked;
    gif_reset_paths_for_tests();
    gif_set_output(&kOneOutput);
    g_run_events = &stepped;
    GifPathState one;
    for (uint32_t i = 0; i < kXgkickQwordLimit; ++i)
      if (gif_path_step(one, vu_data_memory(1) + ((c.at + 16 * i) & 0x3FF0))) break;
    ASSERT_FALSE(stepped.empty());

    for (const GifOutput* output : {&kOneOutput, &kRunOutput}) {
      const bool runs = output == &kRunOutput;
      gif_reset_paths_for_tests();
      gif_set_output(output);
      kicked.clear();
      g_run_events = &kicked;
      g_runs = 0;
      vu1_xgkick(vu_data_memory(1), c.at);
      const GifPathState& after = gif_path_state(1);
      EXPECT_EQ(kicked, stepped) << c.at << " runs " << runs;
      EXPECT_EQ(after.nloop, one.nloop) << c.at;
      EXPECT_EQ(after.reg_index, one.reg_index) << c.at;
      EXPECT_EQ(after.active, one.active) << c.at;
      EXPECT_EQ(after.q, one.q) << c.at;
      if (runs) {
        EXPECT_GT(g_runs, 0u) << c.at;
      }
    }
    gif_set_output(nullptr);
    g_run_events = nullptr;
  }
}


// Packets kicked inside a batch (a VU1 program's run) reach the output as the same kicks
// made one by one would send them: those that can wait do, read at the kick (the program may write
// the same place again), until the batch ends or something else must reach the output
// first: a kick that goes at once (A+D), another path, a change of output, too many
// waiting. Outside a batch, and to an output that may change VU memory, nothing waits.
TEST_F(GifTest, KicksInAProgramWaitAndReachTheGsInKickOrder) {
  std::vector<GsEvent> events;
  g_run_events = &events;
  const auto triangle = [](uint32_t k) {
    GifPacket p;
    p.tag({.nloop = 1, .eop = true, .pre = true, .prim = 0x14 + (k & 1), .nreg = 3,
           .regs = test::gif_regs({0x2, 0x1, 0x4})});
    p.qw(k, 0x3F800000ull + k).qw(0x000000BB000000AAull + k, 0xCC).qw(0x0000000200000001ull * k, 0xAB0);
    return p;
  };
  GifPacket ad;
  ad.tag({.nloop = 1, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0xE})}).qw(0x7, 0x8).ad(0x4A, 3);
  GifPacket direct;
  direct.tag({.nloop = 1, .eop = true, .flg = 1, .nreg = 2, .regs = test::gif_regs({0x6, 0x7})}).qw(0x66, 0x77);
  // The steps: k = 0..299 triangles at 0x400 (more than can wait at once), the A+D packet
  // after the fifth and a path-2 transfer after the tenth; a change of output after the
  // twentieth.
  enum Step { kTriangle, kAd, kDirect, kOutput };
  std::vector<std::pair<Step, uint32_t>> steps;
  for (uint32_t k = 0; k < 300; ++k) {
    steps.push_back({kTriangle, k});
    if (k == 4) steps.push_back({kAd, 0});
    if (k == 9) steps.push_back({kDirect, 0});
    if (k == 19) steps.push_back({kOutput, 0});
  }
  const auto run = [&](bool batch) {
    gif_reset_paths_for_tests();
    gif_set_output(&kRunOutput);
    events.clear();
    std::optional<GifKickBatch> kicks;
    if (batch) kicks.emplace();
    uint32_t full = 0;
    for (const auto& [step, k] : steps) {
      switch (step) {
        case kTriangle: {
          const size_t before = events.size();
          const uint32_t waiting = gif_waiting_kicks();
          put_vu1(0x400, triangle(k));
          EXPECT_FALSE(vu1_xgkick_in_program(vu_data_memory(1), 0x400));
          if (!batch) {
            EXPECT_EQ(gif_waiting_kicks(), 0u);
          } else if (gif_waiting_kicks() == waiting + 1) {
            EXPECT_EQ(events.size(), before) << k;
          } else {
            // No room left: those waiting went first, this one waits.
            EXPECT_EQ(gif_waiting_kicks(), 1u) << k;
            EXPECT_EQ(events.size(), before + 4 * waiting) << k;
            ++full;
          }
          break;
        }
        case kAd:
          put_vu1(0x800, ad);
          EXPECT_TRUE(vu1_xgkick_in_program(vu_data_memory(1), 0x800));  // A+D may lead to code
          EXPECT_EQ(gif_waiting_kicks(), 0u);
          break;
        case kDirect:
          gif_path_transfer(2, direct.bytes().data(), direct.qwc());
          EXPECT_EQ(gif_waiting_kicks(), 0u);
          break;
        case kOutput:
          gif_set_output(&kOneOutput);
          EXPECT_EQ(gif_waiting_kicks(), 0u);
          break;
      }
    }
    kicks.reset();
    EXPECT_EQ(gif_waiting_kicks(), 0u);
    EXPECT_EQ(full > 0, batch);
    return events;
  };
  const std::vector<GsEvent> at_once = run(false);
  ASSERT_EQ(at_once.size(), 300u * 4 + 2 + 2);
  EXPECT_EQ(run(true), at_once);
  EXPECT_EQ(gif_path_state(1).q, 0x3F800000u + 299);

  // A nested bracket (a program started from code a GS interrupt ran) sends at its end
  // what waits, in kick order.
  events.clear();
  {
    const GifKickBatch outer;
    put_vu1(0x400, triangle(7));
    vu1_xgkick_in_program(vu_data_memory(1), 0x400);
    {
      const GifKickBatch inner;
      put_vu1(0x400, triangle(8));
      vu1_xgkick_in_program(vu_data_memory(1), 0x400);
      EXPECT_EQ(gif_waiting_kicks(), 2u);
    }
    EXPECT_EQ(gif_waiting_kicks(), 0u);
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], gs_reg(0x00, 0x15));
    EXPECT_EQ(events[4], gs_reg(0x00, 0x14));
  }

  // The first packet to wait takes the path's Q, a later one without ST the Q of the
  // waiting ST before it: packets of RGBAQ XYZ2 (ADC on some) and of ST RGBAQ XYZF2 in turn
  // send the same kicked at once and kicked in a batch, and leave the same path.
  const auto colour = [](uint32_t k) {
    GifPacket p;
    p.tag({.nloop = 2, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0x5})});
    for (uint32_t i = 0; i < 2; ++i)
      p.qw(0x000000BB000000AAull + k + i, 0x000000DD000000CCull)
          .qw(0x0000000200000001ull * (k + i), 0x77 + (uint64_t{(k + i) & 1} << 47));
    return p;
  };
  const auto mixed = [&](bool batch) {
    gif_reset_paths_for_tests();
    gif_set_output(&kRunOutput);
    events.clear();
    put_vu1(0x400, triangle(40));
    vu1_xgkick(vu_data_memory(1), 0x400);
    std::optional<GifKickBatch> kicks;
    if (batch) kicks.emplace();
    for (uint32_t k = 0; k < 12; ++k) {
      put_vu1(0x400, k % 3 == 2 ? triangle(k) : colour(k));
      vu1_xgkick_in_program(vu_data_memory(1), 0x400);
    }
    EXPECT_EQ(gif_waiting_kicks(), batch ? 12u : 0u);
    kicks.reset();
    const GifPathState& p = gif_path_state(1);
    return std::tuple{events, p.q, p.nreg, p.regs, p.active};
  };
  const auto at_once_mixed = mixed(false);
  EXPECT_EQ(std::get<1>(at_once_mixed), 0x3F800000u + 11);
  EXPECT_EQ(mixed(true), at_once_mixed);

  // An output that may change VU memory: every packet goes at once.
  gif_set_output(&kRecorderLike);
  {
    const GifKickBatch kicks;
    put_vu1(0x400, triangle(1));
    EXPECT_TRUE(vu1_xgkick_in_program(vu_data_memory(1), 0x400));
    EXPECT_EQ(gif_waiting_kicks(), 0u);
  }
  gif_set_output(nullptr);
  g_run_events = nullptr;
}

// IMAGE data reaching the GS itself: runs split across transfers and an XGKICK that wraps
// around VU1 data memory land in local memory exactly as pixel stores of the same pixels.
// A packet admitted with a few units of the frame's share left runs the writes those pay for
// and no more, on every path and in every format (a tag and each PACKED, A+D or IMAGE quadword
// one write, a REGLIST quadword one a half): the path drops the rest of the packet and waits for
// a tag, so the next packet, in a whole share, is sent as it is.
TEST_F(GifTest, APacketAdmittedWithFewUnitsRunsOnlyTheWritesItPaidFor) {
  struct Shape {
    const char* name;
    GifPacket packet;
  };
  std::vector<Shape> shapes(6);
  shapes[0].name = "A+D";
  shapes[0].packet.tag({.nloop = 6, .eop = true, .nreg = 1, .regs = 0xE});
  for (uint32_t k = 0; k < 6; ++k) shapes[0].packet.ad(0x40 + k, 0x100 + k);
  shapes[1].name = "PACKED RGBAQ and XYZ2, loop by loop";
  shapes[1].packet.tag({.nloop = 3, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0x5})});
  for (uint32_t k = 0; k < 3; ++k) shapes[1].packet.qw(0x10 + k, 0x20).qw(k | uint64_t{k} << 32, 0x30);
  shapes[2].name = "PACKED RGBAQ and A+D";
  shapes[2].packet.tag({.nloop = 3, .eop = true, .nreg = 2, .regs = test::gif_regs({0x1, 0xE})});
  for (uint32_t k = 0; k < 3; ++k) shapes[2].packet.qw(0x10 + k, 0x20).ad(0x4A, k);
  shapes[3].name = "REGLIST of two registers";
  shapes[3].packet.tag({.nloop = 3, .eop = true, .flg = 1, .nreg = 2, .regs = test::gif_regs({0x6, 0x8})});
  for (uint32_t k = 0; k < 3; ++k) shapes[3].packet.qw(0x60 + k, 0x80 + k);
  shapes[4].name = "REGLIST of an odd count";
  shapes[4].packet.tag({.nloop = 5, .eop = true, .flg = 1, .nreg = 1, .regs = 0x6});
  for (uint32_t k = 0; k < 3; ++k) shapes[4].packet.qw(0x60 + 2 * k, 0x61 + 2 * k);
  shapes[5].name = "IMAGE";
  shapes[5].packet.tag({.nloop = 6, .eop = true, .flg = 2});
  for (uint32_t k = 0; k < 6; ++k) shapes[5].packet.qw(0x900 + k, k);
  GifPacket next;
  next.tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x42, 7);

  enum Route { kPath3, kPath2, kKick, kKickInProgram };
  std::vector<GsEvent> events;
  g_run_events = &events;
  gif_set_output(&kRunOutput);
  const auto send = [&](Route route, const GifPacket& p) {
    switch (route) {
      case kPath3: feed(3, p); break;
      case kPath2: feed(2, p); break;
      case kKick:
        put_vu1(0x200, p);
        vu1_xgkick(vu_data_memory(1), 0x200);
        break;
      case kKickInProgram: {
        put_vu1(0x200, p);
        GifKickBatch batch;
        vu1_xgkick_in_program(vu_data_memory(1), 0x200);
        break;
      }
    }
  };
  for (const Shape& shape : shapes) {
    for (const Route route : {kPath3, kPath2, kKick, kKickInProgram}) {
      SCOPED_TRACE(testing::Message() << shape.name << ", route " << route);
      events.clear();
      work_share_open();
      send(route, shape.packet);
      const std::vector<GsEvent> whole = events;
      ASSERT_EQ(whole.size(), 6u - (shape.name == std::string("REGLIST of an odd count")));
      // `paid` writes, the tag's included, and a few units more.
      for (uint32_t paid = 0; paid <= whole.size() + 2; ++paid) {
        SCOPED_TRACE(paid);
        events.clear();
        const uint64_t units = route == kPath3 || route == kPath2 ? kGifWriteUnits : kGifKickWriteUnits;
        work_share_open(paid * units + units - 1);
        send(route, shape.packet);
        const size_t runs = std::min<size_t>(paid == 0 ? 0 : paid - 1, whole.size());
        EXPECT_EQ(events, std::vector<GsEvent>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(runs)));
        EXPECT_EQ(work_share_spent(), paid < whole.size() + 1);
        work_share_open();
        events.clear();
        send(route, next);
        EXPECT_EQ(events, std::vector<GsEvent>{gs_reg(0x42, 7)});
      }
    }
  }
  gif_set_output(nullptr);
  g_run_events = nullptr;
  work_share_reset_for_tests();
}

class GifImageTest : public test::GraphicsChainTest {
 protected:
  void SetUp() override {
    test::GraphicsChainTest::SetUp();
    gs_reset_for_tests();
  }
  // A PSMCT32 upload of w x h pixels at (x, y) of a buffer 64 pixels wide.
  static void start(uint32_t dbp, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    gs_write_register(gsreg::kBitbltbuf, uint64_t{dbp} << 32 | 1ull << 48);
    gs_write_register(gsreg::kTrxpos, uint64_t{x} << 32 | uint64_t{y} << 48);
    gs_write_register(gsreg::kTrxreg, w | uint64_t{h} << 32);
    gs_write_register(gsreg::kTrxdir, 0);
  }
  static void expect_pixels(uint32_t dbp, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t first) {
    for (uint32_t i = 0; i < w * h; ++i)
      ASSERT_EQ(gs_read_pixel(kPsmCt32, dbp, 1, x + i % w, y + i / w), first + i) << i;
  }
  static GifPacket image(uint32_t qwords, uint32_t first, bool with_tag, uint32_t nloop = 0) {
    GifPacket p;
    if (with_tag) p.tag({.nloop = nloop ? nloop : qwords, .eop = true, .flg = 2});
    for (uint32_t k = 0; k < qwords; ++k) {
      const uint32_t v = first + 4 * k;
      p.qw(v | uint64_t{v + 1} << 32, (v + 2) | uint64_t{v + 3} << 32);
    }
    return p;
  }
};

TEST_F(GifImageTest, PacketsSplitAcrossTransfersAndWrappingKicksStoreEveryPixel) {
  // 7 x 5 pixels in 9 quadwords, sent as 1 + 3 quadwords and then the rest, then a register write.
  start(0, 7, 5, 3, 2);
  const GifPacket whole = image(9, 100, true);
  gif_path_transfer(3, whole.bytes().data(), 4);
  EXPECT_TRUE(gif_path_state(3).active);
  std::vector<uint8_t> tail(whole.bytes().begin() + 64, whole.bytes().end());
  const GifPacket after = [] {
    GifPacket p;
    p.tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(gsreg::kTrxdir, 3);
    return p;
  }();
  tail.insert(tail.end(), after.bytes().begin(), after.bytes().end());
  gif_path_transfer(3, tail.data(), static_cast<uint32_t>(tail.size() / 16));
  EXPECT_FALSE(gif_path_state(3).active);
  expect_pixels(0, 7, 5, 3, 2, 100);

  // A kick whose image data runs past the end of data memory continues at its start.
  start(32, 6, 3, 0, 0);
  const GifPacket kicked = image(5, 500, true);
  uint8_t* mem = vu_data_memory(1);
  for (uint32_t i = 0; i < kicked.qwc(); ++i)
    std::memcpy(mem + ((0x3FD0 + 16 * i) & 0x3FF0), kicked.bytes().data() + 16 * i, 16);
  // A second packet after the first is not part of the kick.
  const GifPacket next = image(1, 900, true);
  std::memcpy(mem + 0x0030, next.bytes().data(), 32);
  vu1_xgkick(mem, 0x3FD0);
  expect_pixels(32, 6, 3, 0, 0, 500);
  EXPECT_FALSE(gif_path_state(1).active);
  EXPECT_FALSE(gs_state().xfer_active);
}

}  // namespace
}  // namespace gm3
