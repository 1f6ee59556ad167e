#include "runtime/graphics/vif.h"

#include <array>
#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vu.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/log_capture.h"
#include "tests/support/packet_builders.h"
#include "tests/support/vu_asm.h"

namespace gm3 {
namespace {

using test::UnpackFlags;
using test::VifStream;
using Vec = std::array<uint32_t, 4>;

class VifTest : public test::GraphicsChainTest {
 protected:
  static void send(int unit, const VifStream& s) {
    ASSERT_EQ(s.data().size() % 4, 0u) << "streams are sent as whole quadwords";
    vif_dma_transfer(unit, s.data().data(), s.qwc());
  }
  static void send_words(int unit, const VifStream& s) {
    vif_dma_transfer_words(unit, s.data().data(), static_cast<uint32_t>(s.data().size()));
  }
  static Vec vu_qword(int unit, uint32_t addr) {
    Vec v;
    std::memcpy(v.data(), vu_data_memory(unit) + 16 * addr, 16);
    return v;
  }
  static void fill_vu(int unit, uint32_t word) {
    uint32_t* p = reinterpret_cast<uint32_t*>(vu_data_memory(unit));
    for (uint32_t i = 0; i < (unit ? kVu1MemBytes : kVu0MemBytes) / 4; ++i) p[i] = word;
  }
  static size_t pending_words(int unit) {
    const VifState& v = vif_state(unit);
    return v.fifo.size() - v.read_pos;
  }
};

struct UnpackCase {
  const char* name;
  uint32_t vn, vl;
  bool usn;
  std::vector<uint32_t> data;
  Vec first, second;
};

TEST_F(VifTest, UnpackEveryFormatSignedAndUnsigned) {
  const uint32_t m1 = 0xFFFFFFFF;
  const std::vector<UnpackCase> cases = {
      {"S-32", 0, 0, false, {0x11111111, 0x80000002}, {0x11111111, 0x11111111, 0x11111111, 0x11111111},
       {0x80000002, 0x80000002, 0x80000002, 0x80000002}},
      {"S-16", 0, 1, false, {0x7FFF8001}, {0xFFFF8001, 0xFFFF8001, 0xFFFF8001, 0xFFFF8001}, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}},
      {"S-16 usn", 0, 1, true, {0x7FFF8001}, {0x8001, 0x8001, 0x8001, 0x8001}, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}},
      {"S-8", 0, 2, false, {0x00007F80}, {0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80, 0xFFFFFF80}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"S-8 usn", 0, 2, true, {0x00007F80}, {0x80, 0x80, 0x80, 0x80}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"V2-32", 1, 0, false, {1, 2, 3, 4}, {1, 2, 1, 2}, {3, 4, 3, 4}},
      {"V2-16", 1, 1, false, {0x0003FFFE, 0x00018000}, {0xFFFFFFFE, 3, 0xFFFFFFFE, 3}, {0xFFFF8000, 1, 0xFFFF8000, 1}},
      {"V2-16 usn", 1, 1, true, {0x0003FFFE, 0x00018000}, {0xFFFE, 3, 0xFFFE, 3}, {0x8000, 1, 0x8000, 1}},
      {"V2-8", 1, 2, false, {0x028001FF}, {m1, 1, m1, 1}, {0xFFFFFF80, 2, 0xFFFFFF80, 2}},
      {"V2-8 usn", 1, 2, true, {0x028001FF}, {0xFF, 1, 0xFF, 1}, {0x80, 2, 0x80, 2}},
      {"V3-32", 2, 0, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0}, {4, 5, 6, 0}},
      // The second vector starts in the middle of a word.
      {"V3-16", 2, 1, false, {0x00018000, 0x0002FFFF, 0xF0007FFF}, {0xFFFF8000, 1, m1, 0}, {2, 0x7FFF, 0xFFFFF000, 0}},
      {"V3-16 usn", 2, 1, true, {0x00018000, 0x0002FFFF, 0xF0007FFF}, {0x8000, 1, 0xFFFF, 0}, {2, 0x7FFF, 0xF000, 0}},
      {"V3-8", 2, 2, false, {0xFC030281, 0x00008605}, {0xFFFFFF81, 2, 3, 0}, {0xFFFFFFFC, 5, 0xFFFFFF86, 0}},
      {"V3-8 usn", 2, 2, true, {0xFC030281, 0x00008605}, {0x81, 2, 3, 0}, {0xFC, 5, 0x86, 0}},
      {"V4-32", 3, 0, false, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
      {"V4-16", 3, 1, false, {0x80000001, 0xFFFF0003, 0x00060005, 0x00080007}, {1, 0xFFFF8000, 3, m1}, {5, 6, 7, 8}},
      {"V4-16 usn", 3, 1, true, {0x80000001, 0xFFFF0003, 0x00060005, 0x00080007}, {1, 0x8000, 3, 0xFFFF}, {5, 6, 7, 8}},
      {"V4-8", 3, 2, false, {0xFF7F8001, 0x40302010}, {1, 0xFFFFFF80, 0x7F, m1}, {0x10, 0x20, 0x30, 0x40}},
      {"V4-8 usn", 3, 2, true, {0xFF7F8001, 0x40302010}, {1, 0x80, 0x7F, 0xFF}, {0x10, 0x20, 0x30, 0x40}},
      {"V4-5", 3, 3, false, {0x7FFFFFFF}, {0xF8, 0xF8, 0xF8, 0x80}, {0xF8, 0xF8, 0xF8, 0}},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int unit = 0; unit < 2; ++unit) {
      vif_reset_for_tests();
      fill_vu(unit, 0xEEEEEEEE);
      VifStream s;
      // A MARK after the data shows the command had exactly its length.
      s.unpack(c.vn, c.vl, 2, 0x20, c.data, UnpackFlags{.usn = c.usn}).code(test::vif_code(test::vifcmd::kMark, 0, 0x1234));
      send_words(unit, s);
      EXPECT_EQ(vu_qword(unit, 0x20), c.first);
      EXPECT_EQ(vu_qword(unit, 0x21), c.second);
      EXPECT_EQ(vu_qword(unit, 0x22), (Vec{0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}));
      EXPECT_EQ(vif_state(unit).mark, 0x1234u);
      EXPECT_EQ(pending_words(unit), 0u);
    }
  }
}

TEST_F(VifTest, MaskSelectsElementRowColumnOrNothingByCyclePosition) {
  fill_vu(1, 0xEEEEEEEE);
  // Position 0: x element, y row, z column, w kept; 1: all column; 2: all row; 3: all element.
  const uint32_t mask = 0xE4 | 0xAA << 8 | 0x55 << 16 | 0x00 << 24;
  std::vector<uint32_t> data;
  for (uint32_t i = 1; i <= 20; ++i) data.push_back(i);
  VifStream s;
  s.stcycl(4, 4).strow(0x100, 0x200, 0x300, 0x400).stcol(0xC0, 0xC1, 0xC2, 0xC3).stmask(mask)
      .unpack(3, 0, 5, 0x40, data, UnpackFlags{.mask = true})
      .unpack(3, 0, 1, 0x50, {7, 8, 9, 10});  // mask flag off: the register is not used
  send_words(1, s);
  EXPECT_EQ(vu_qword(1, 0x40), (Vec{1, 0x200, 0xC0, 0xEEEEEEEE}));
  EXPECT_EQ(vu_qword(1, 0x41), (Vec{0xC1, 0xC1, 0xC1, 0xC1}));
  EXPECT_EQ(vu_qword(1, 0x42), (Vec{0x100, 0x200, 0x300, 0x400}));
  EXPECT_EQ(vu_qword(1, 0x43), (Vec{13, 14, 15, 16}));
  EXPECT_EQ(vu_qword(1, 0x44), (Vec{17, 0x200, 0xC0, 0xEEEEEEEE}));
  EXPECT_EQ(vu_qword(1, 0x50), (Vec{7, 8, 9, 10}));
}

TEST_F(VifTest, OffsetAndDifferenceModes) {
  VifStream s;
  s.strow(10, 20, 30, 40).stmod(1).unpack(1, 1, 1, 0x10, {0x0002FFFF});
  send_words(1, s);
  EXPECT_EQ(vu_qword(1, 0x10), (Vec{9, 22, 29, 42}));
  EXPECT_EQ(vif_state(1).row[0], 10u);

  VifStream d;
  d.strow(0, 0, 0, 0).stmod(2).unpack(0, 0, 3, 0x20, {1, 2, 3});
  send_words(1, d);
  EXPECT_EQ(vu_qword(1, 0x20), (Vec{1, 1, 1, 1}));
  EXPECT_EQ(vu_qword(1, 0x21), (Vec{3, 3, 3, 3}));
  EXPECT_EQ(vu_qword(1, 0x22), (Vec{6, 6, 6, 6}));
  for (int f = 0; f < 4; ++f) EXPECT_EQ(vif_state(1).row[f], 6u);

  VifStream n;  // mode 3 acts as mode 0; the sum wraps at 32 bits in offset mode
  n.stmod(3).unpack(0, 0, 1, 0x30, {5}).strow(0xFFFFFFFF, 0, 0, 0).stmod(1).unpack(0, 0, 1, 0x31, {2});
  send_words(1, n);
  EXPECT_EQ(vu_qword(1, 0x30), (Vec{5, 5, 5, 5}));
  EXPECT_EQ(vu_qword(1, 0x31), (Vec{1, 2, 2, 2}));
}

TEST_F(VifTest, FillingAndSkippingWriteCycles) {
  fill_vu(1, 0xEEEEEEEE);
  // CL 2, WL 4: eight vectors from four words; positions 2 and 3 take the row.
  VifStream s;
  s.stcycl(2, 4).strow(0x100, 0x200, 0x300, 0x400).unpack(0, 0, 8, 0x10, {1, 2, 3, 4})
      .code(test::vif_code(test::vifcmd::kMark, 0, 0x55));
  send_words(1, s);
  const Vec row{0x100, 0x200, 0x300, 0x400};
  const std::vector<Vec> expected = {{1, 1, 1, 1}, {2, 2, 2, 2}, row, row, {3, 3, 3, 3}, {4, 4, 4, 4}, row, row};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(vu_qword(1, 0x10 + i), expected[i]) << i;
  EXPECT_EQ(vif_state(1).mark, 0x55u);

  // With a mask, fill positions keep their selection: column at position 2's x, nothing at 3's w.
  VifStream m;
  m.stcol(0xC0, 0xC1, 0xC2, 0xC3).stmask(0x2u << 16 | 0x3u << 30).unpack(0, 0, 4, 0x20, {7, 8}, UnpackFlags{.mask = true});
  send_words(1, m);
  EXPECT_EQ(vu_qword(1, 0x22), (Vec{0xC2, 0x200, 0x300, 0x400}));
  EXPECT_EQ(vu_qword(1, 0x23), (Vec{0x100, 0x200, 0x300, 0xEEEEEEEE}));

  // CL 4, WL 2: NUM 4 lands at ADDR, +1, +4, +5.
  VifStream k;
  k.stcycl(4, 2).unpack(0, 0, 4, 0x30, {1, 2, 3, 4});
  send_words(1, k);
  EXPECT_EQ(vu_qword(1, 0x30)[0], 1u);
  EXPECT_EQ(vu_qword(1, 0x31)[0], 2u);
  EXPECT_EQ(vu_qword(1, 0x32)[0], 0xEEEEEEEEu);
  EXPECT_EQ(vu_qword(1, 0x33)[0], 0xEEEEEEEEu);
  EXPECT_EQ(vu_qword(1, 0x34)[0], 3u);
  EXPECT_EQ(vu_qword(1, 0x35)[0], 4u);
}

TEST_F(VifTest, UnpackAddressesWrapInsideEachDataMemory) {
  VifStream s1;
  s1.unpack(3, 0, 2, 0x3FF, {1, 2, 3, 4, 5, 6, 7, 8});
  send_words(1, s1);
  EXPECT_EQ(vu_qword(1, 0x3FF), (Vec{1, 2, 3, 4}));
  EXPECT_EQ(vu_qword(1, 0), (Vec{5, 6, 7, 8}));

  VifStream s0;  // VIF0 keeps 8 address bits: 0x1FF names quadword 0xFF
  s0.unpack(3, 0, 2, 0x1FF, {1, 2, 3, 4, 5, 6, 7, 8});
  send_words(0, s0);
  EXPECT_EQ(vu_qword(0, 0xFF), (Vec{1, 2, 3, 4}));
  EXPECT_EQ(vu_qword(0, 0), (Vec{5, 6, 7, 8}));

  // NUM 0 is 256 vectors.
  std::vector<uint32_t> data(256);
  for (uint32_t i = 0; i < 256; ++i) data[i] = i + 1;
  VifStream big;
  big.unpack(0, 0, 0, 0x100, data).code(test::vif_code(test::vifcmd::kMark, 0, 9));
  send_words(1, big);
  EXPECT_EQ(vu_qword(1, 0x1FF)[3], 256u);
  EXPECT_EQ(vif_state(1).mark, 9u);
}

TEST_F(VifTest, IncompleteCommandsWaitForTheirData) {
  fill_vu(1, 0);
  VifStream s;
  s.stcycl(1, 1).unpack(3, 0, 2, 0x10, {1, 2, 3, 4, 5, 6, 7, 8}).strow(9, 9, 9, 9).pad_to_qword();
  const std::vector<uint32_t>& w = s.data();
  // The first part ends inside the UNPACK's data.
  vif_dma_transfer_words(1, w.data(), 6);
  EXPECT_EQ(vu_qword(1, 0x10), (Vec{0, 0, 0, 0}));
  EXPECT_EQ(pending_words(1), 5u);
  // Then inside the STROW.
  vif_dma_transfer_words(1, w.data() + 6, 6);
  EXPECT_EQ(vu_qword(1, 0x10), (Vec{1, 2, 3, 4}));
  EXPECT_EQ(vu_qword(1, 0x11), (Vec{5, 6, 7, 8}));
  EXPECT_EQ(vif_state(1).row[0], 0u);
  vif_dma_transfer_words(1, w.data() + 12, static_cast<uint32_t>(w.size() - 12));
  EXPECT_EQ(vif_state(1).row[3], 9u);
  EXPECT_EQ(pending_words(1), 0u);
  EXPECT_TRUE(vif_state(1).fifo.empty());
}

TEST_F(VifTest, MpgLoadsPairsWrappingInMicroMemory) {
  VifStream s;
  s.mpg(0x7FF, {0x1111111122222222ull, 0x3333333344444444ull});
  send_words(1, s);
  uint64_t a, b;
  std::memcpy(&a, vu_micro_memory(1) + 0x3FF8, 8);
  std::memcpy(&b, vu_micro_memory(1), 8);
  EXPECT_EQ(a, 0x1111111122222222ull);
  EXPECT_EQ(b, 0x3333333344444444ull);

  // NUM 0 loads 256 pairs (513 words), and VU0's memory wraps at 4 KB.
  std::vector<uint64_t> pairs(256);
  for (uint32_t i = 0; i < 256; ++i) pairs[i] = 0xABCD000000000000ull | i;
  VifStream z;
  z.mpg(0x1FF, pairs);
  ASSERT_EQ(z.data().size(), 513u);
  ASSERT_EQ(z.data()[0] >> 16 & 0xFF, 0u);
  send_words(0, z);
  std::memcpy(&a, vu_micro_memory(0) + 0xFF8, 8);
  std::memcpy(&b, vu_micro_memory(0) + 8 * 254, 8);
  EXPECT_EQ(a, pairs[0]);
  EXPECT_EQ(b, pairs[255]);
  EXPECT_EQ(pending_words(0), 0u);
}

TEST_F(VifTest, DirectGoesToPath2AndWaitsForAllItsQuadwords) {
  test::GsRecorder gs;
  test::GifPacket p;
  p.tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x06, 0x77);
  VifStream s;
  s.nop().nop().nop().direct(p.bytes());
  send(1, s);
  EXPECT_EQ(gs.events, std::vector<test::GsEvent>{test::gs_reg(0x06, 0x77)});

  // IMMEDIATE 0 is 65,536 quadwords: one quadword of data does not start it.
  VifStream z;
  z.code(test::vif_code(test::vifcmd::kDirecthl, 0, 0)).bytes(p.bytes()).pad_to_qword();
  send_words(1, z);
  EXPECT_EQ(gs.events.size(), 1u);
  EXPECT_EQ(pending_words(1), z.data().size());
}

// A packet whose tag came in one DIRECT and whose data comes in the next: a share that cannot
// give the second DIRECT's command, or that refuses the transfer that brings it, leaves VIF1
// holding nothing and path 2 waiting for a tag, so the next frame's DIRECT sends its packet.
TEST_F(VifTest, ACutBetweenTwoDirectsOfOnePacketLeavesPath2WaitingForATag) {
  test::GsRecorder gs;
  test::GifPacket tag, data, next;
  tag.tag({.nloop = 2, .eop = true, .nreg = 1, .regs = 0xE});
  data.ad(0x3D, 0x11).ad(0x3F, 0x12);
  next.tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x06, 0x77);
  VifStream first, second, third;
  first.nop().nop().nop().direct(tag.bytes());
  second.nop().nop().nop().direct(data.bytes());
  third.nop().nop().nop().direct(next.bytes());
  for (const bool by_drop : {false, true}) {
    SCOPED_TRACE(by_drop ? "the transfer refused" : "the command refused");
    gs.events.clear();
    send(1, first);
    ASSERT_EQ(gif_path_state(2).active, 1);
    if (by_drop) {
      vif_drop_part(1);
    } else {
      work_share_open(0);
      send(1, second);
      EXPECT_TRUE(work_share_spent());
      work_share_open();
    }
    EXPECT_EQ(gif_path_state(2).active, 0);
    send(1, third);
    EXPECT_EQ(gs.events, std::vector<test::GsEvent>{test::gs_reg(0x06, 0x77)});
  }
  // A part command dropped: the words after it are commands.
  VifStream part;
  part.code(test::vif_code(test::vifcmd::kDirect, 0, 1));
  send_words(1, part);
  EXPECT_EQ(pending_words(1), 1u);
  vif_drop_part(1);
  EXPECT_EQ(pending_words(1), 0u);
  gs.events.clear();
  send(1, third);
  EXPECT_EQ(gs.events, std::vector<test::GsEvent>{test::gs_reg(0x06, 0x77)});
  work_share_reset_for_tests();
}

TEST_F(VifTest, DoubleBufferFollowsBaseOffsetAndMicroStarts) {
  test::MicroRecorder micro;
  auto flagged_unpack = [](uint32_t value) {
    VifStream u;
    u.unpack(0, 0, 1, 0x2, {value}, UnpackFlags{.flg = true});
    send_words(1, u);
  };
  VifStream s;
  s.base(0x10).offset(0x80).itop(0x1234);
  send_words(1, s);
  flagged_unpack(0xA);
  EXPECT_EQ(vu_qword(1, 0x12)[0], 0xAu);
  VifStream m1;
  m1.mscal(0x20);
  send_words(1, m1);
  EXPECT_EQ(vif_state(1).tops, 0x90u);
  flagged_unpack(0xB);
  EXPECT_EQ(vu_qword(1, 0x92)[0], 0xBu);
  VifStream m2;
  m2.code(test::vif_code(test::vifcmd::kMscalf, 0, 0x30)).mscnt();
  send_words(1, m2);
  const std::vector<test::MicroStart> expected = {
      {1, 0x100, 0x10, 0x234}, {1, 0x180, 0x90, 0x234}, {1, vu_next_pc(1), 0x10, 0x234}};
  EXPECT_EQ(micro.starts, expected);
  EXPECT_EQ(vif_state(1).tops, 0x90u);
  EXPECT_EQ(vif_state(1).dbf, 1u);

  // VIF0 ignores BASE and OFFSET and leaves TOP alone.
  VifStream v0;
  v0.base(0x20).offset(0x40).mscal(0x8);
  send_words(0, v0);
  EXPECT_EQ(vif_state(0).base, 0u);
  EXPECT_EQ(vif_state(0).ofst, 0u);
  EXPECT_EQ(micro.starts.back(), (test::MicroStart{0, 0x40, 0x10, 0x234}));
}

TEST_F(VifTest, InterruptBitRaisesAfterTheCommandTookEffect) {
  test::InterruptRecorder irq;
  test::MicroRecorder micro;
  VifStream s;
  s.mscal(0x10, true).nop().code(test::vif_code(test::vifcmd::kNop, 0, 0, true));
  send_words(1, s);
  VifStream s0;
  s0.code(test::vif_code(test::vifcmd::kStmod, 0, 1, true));
  send_words(0, s0);
  const std::vector<std::string> expected = {"micro 1", "intc 5", "intc 5", "intc 4"};
  EXPECT_EQ(irq.events, expected);
}

TEST_F(VifTest, RunsOfNopsAreCountedAndTheCommandsBetweenThemRun) {
  test::InterruptRecorder irq;
  const uint64_t nops0 = vif_command_count(1, test::vifcmd::kNop);
  std::vector<uint32_t> w(600, 0);
  w[250] = test::vif_code(test::vifcmd::kMark, 0, 0x31);
  w[599] = test::vif_code(test::vifcmd::kNop, 0, 0, true);
  // Split inside the first run: the run goes on in the next transfer.
  vif_dma_transfer_words(1, w.data(), 100);
  EXPECT_EQ(vif_command_count(1, test::vifcmd::kNop) - nops0, 100u);
  vif_dma_transfer_words(1, w.data() + 100, 500);
  EXPECT_EQ(vif_state(1).mark, 0x31u);
  EXPECT_EQ(vif_command_count(1, test::vifcmd::kNop) - nops0, 599u);  // the IRQ NOP counted too
  EXPECT_EQ(irq.events, (std::vector<std::string>{"intc 5"}));
  EXPECT_EQ(pending_words(1), 0u);
}

// A guest interrupt handler that writes to the VIF while its command stream runs, once a test.
bool g_fed = false;
void feed_from_handler(int) {
  if (g_fed) return;
  g_fed = true;
  const uint32_t code = test::vif_code(test::vifcmd::kMark, 0, 0x77);
  vif_dma_transfer_words(1, &code, 1);
}

TEST_F(VifTest, WordsArrivingFromAnInterruptRunAfterTheCurrentCommands) {
  g_fed = false;
  vif_set_interrupt_hook_for_tests(&feed_from_handler);
  VifStream s;
  s.code(test::vif_code(test::vifcmd::kMark, 0, 0x11, true)).code(test::vif_code(test::vifcmd::kMark, 0, 0x22));
  send_words(1, s);
  vif_set_interrupt_hook_for_tests(nullptr);
  EXPECT_EQ(vif_state(1).mark, 0x77u);  // after 0x22: the handler's word came later
  EXPECT_EQ(pending_words(1), 0u);
}

TEST_F(VifTest, RegisterFileReads) {
  VifStream s;
  s.stcycl(0x12, 0x34).stmod(6).stmask(0xCAFEF00D).code(test::vif_code(test::vifcmd::kMark, 0, 0xBEEF))
      .itop(0x7FF).base(0x4FF).offset(0x123).strow(1, 2, 3, 4).stcol(5, 6, 7, 8);
  send_words(1, s);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x00, 0}, {0x10, 0}, {0x30, 0xBEEF}, {0x40, 0x3412}, {0x50, 2}, {0x70, 0xCAFEF00D}, {0x80, 0},
      {0x90, 0x3FF}, {0xA0, 0xFF}, {0xB0, 0x123}, {0xC0, 0xFF}, {0xD0, 0}, {0xE0, 0},
      {0x100, 1}, {0x110, 2}, {0x120, 3}, {0x130, 4}, {0x140, 5}, {0x150, 6}, {0x160, 7}, {0x170, 8}, {0x180, 0},
  };
  for (const auto& [offset, value] : expected) {
    EXPECT_EQ(mem_read32(0x10003C00 + offset), value) << std::hex << offset;
  }
  EXPECT_EQ(mem_read32(0x10003840), 0x101u);  // VIF0's CYCLE is still 1, 1
}

TEST_F(VifTest, UnknownCommandsAreCountedLoggedTwentyTimesAndSkipped) {
  test::LogCapture log;
  const uint64_t before = vif_command_count(1, 0x12);
  VifStream s;
  for (uint32_t i = 0; i < 25; ++i) s.code(0x12000000 | i);
  s.stcycl(3, 3);
  // Impossible UNPACK formats (vl 3 below V4) are consumed at 4 bits per element.
  s.unpack(1, 3, 4, 0x10, {0xFFFFFFFF}).code(test::vif_code(test::vifcmd::kMark, 0, 0x42));
  send_words(1, s);
  EXPECT_EQ(vif_command_count(1, 0x12) - before, 25u);
  EXPECT_EQ(vif_state(1).cl, 3u);
  EXPECT_EQ(vif_state(1).mark, 0x42u);
  EXPECT_EQ(vu_qword(1, 0x10), (Vec{0, 0, 0, 0}));
  log_vif_statistics();
  const std::string text = log.text();
  size_t lines = 0;
  for (size_t at = text.find("unknown command"); at != std::string::npos; at = text.find("unknown command", at + 1)) ++lines;
  EXPECT_EQ(lines, 20u);
  EXPECT_NE(text.find("VIF1: unknown command 12 (code 12000000)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("VIF1 commands:.* 01:[0-9]+.* 12:[0-9]+.*  \\(pending words 0\\)")));
  EXPECT_TRUE(std::regex_search(text, std::regex("XGKICKs: [0-9]+  VU1 steps: [0-9]+  VU0 steps: [0-9]+")));
}

}  // namespace
}  // namespace gm3

namespace gm3 {
namespace {

// Micro programs without an end started by one transfer share one bound: the transfer
// returns after one program's worth of pairs, not after each program's own limit.
TEST_F(VifTest, TheProgramsOfOneTransferShareOneBound) {
  using namespace test::vuasm;
  test::LogCapture log;
  vu_set_pair_limit_for_tests(1000);
  VuProgram().add(unop(), b(-1)).add(unop(), lnop()).write(vu_micro_memory(0));  // B to itself
  VifStream s;
  for (int k = 0; k < 1000; ++k) s.mscal(0);
  const uint64_t before = vu_pairs_executed(0);
  send_words(0, s);
  EXPECT_EQ(vu_pairs_executed(0) - before, kVuTransferLimitFactor * 1000);

  // Transfers inside one outer scope (a DMA chain of many tags) share the outer bound;
  // the next transfer starts with a fresh one.
  {
    VuWorkScope dma;
    for (int t = 0; t < 3; ++t) send_words(0, s);
  }
  EXPECT_EQ(vu_pairs_executed(0) - before, 2 * kVuTransferLimitFactor * 1000);
  vu_set_pair_limit_for_tests(0);
  EXPECT_EQ(log.count("VU0: the programs of one transfer ran 1000 pairs; the rest of its programs are skipped"), 2);
}

// Packets that upload a micro program that never ends (MPG) and start it (MSCAL), one send an
// object: every program takes its pairs from the frame's share, so the frame's sends end where
// the share is spent (said once), not at the pair limit of each send. A valid program of the
// next frame runs whole, as before.
TEST_F(VifTest, EndlessProgramsOfManySendsEndWithinTheFramesShare) {
  using namespace test::vuasm;
  constexpr uint64_t kShare = 3'000'000;
  VuProgram endless;
  endless.add(unop(), b(-1)).add(unop(), lnop());  // B to itself
  VifStream s;
  s.mpg(0, endless.pairs).mscal(0);
  while (s.data().size() % 4) s.code(0);
  test::LogCapture log;
  work_share_open(kShare);
  const uint64_t before = vu_pairs_executed(1);
  for (int object = 0; object < 32; ++object) send(1, s);
  const uint64_t ran = vu_pairs_executed(1) - before;
  EXPECT_TRUE(work_share_spent());
  EXPECT_LE(ran, kShare / kVuPairUnits);
  EXPECT_GT(ran, kShare / kVuPairUnits / 2);
  EXPECT_LE(log.count("spent the frame's share of work"), 1);

  // The next frame: a program of a loop of 20,000 rounds (60,000 pairs) runs whole.
  VuProgram counted;
  counted.add(unop(), iaddiu(1, 0, 20000))
      .add(unop(), isubiu(1, 1, 1))   // loop: vi1 -= 1
      .add(unop(), ibne(1, 0, -2))    // back to the loop while vi1 != 0
      .add(unop(), iaddiu(2, 2, 1))   // delay slot: vi2 counts the rounds
      .add(unop(), isw(X, 2, 0, 5))   // the count to data memory quadword 5
      .end();
  VifStream v;
  v.mpg(0, counted.pairs).mscal(0);
  while (v.data().size() % 4) v.code(0);
  vu1_registers()->vi[2] = 0;
  work_share_open();
  send(1, v);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(vu_qword(1, 5)[0], 20000u);
}

}  // namespace
}  // namespace gm3
