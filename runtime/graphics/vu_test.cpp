// Micro programs assembled from the encoder in tests/support/vu_asm.h, run to their end on
// both executors and checked against hand-computed results.
#include "runtime/graphics/vu.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu_bench.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vu_asm.h"

namespace gm3 {
namespace {

using namespace test::vuasm;

uint32_t fb(float f) { return float_bits(f); }

// Sends the runtime log to a temporary file while it lives.
class LogCapture {
 public:
  LogCapture() : path_((dir_.path() / "log.txt").string()) { log_set_file_for_tests(path_.c_str()); }
  ~LogCapture() { log_set_file_for_tests("gm3_log.txt"); }
  std::string text() const { return test::read_file(path_); }

 private:
  test::TempDir dir_;
  std::string path_;
};

class VuTest : public test::GuestMemoryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    vu_set_reference_executor_for_tests(GetParam());
    vu_set_pair_limit_for_tests(0);
    vu_set_xgkick_hook(nullptr);
    vu_set_bench_mode(false);
  }
  void TearDown() override {
    vu_set_pair_limit_for_tests(0);
    vu_set_bench_mode(false);
    vu_set_xgkick_hook(nullptr);
  }
  VuUnit* u() { return vu_unit(1); }
  VuRegs& r() { return *vu1_registers(); }
  void setv(int n, float x, float y, float z, float w) {
    r().vf[n].f[0] = x;
    r().vf[n].f[1] = y;
    r().vf[n].f[2] = z;
    r().vf[n].f[3] = w;
  }
  void setvu(int n, uint32_t x, uint32_t y = 0, uint32_t z = 0, uint32_t w = 0) {
    r().vf[n].u[0] = x;
    r().vf[n].u[1] = y;
    r().vf[n].u[2] = z;
    r().vf[n].u[3] = w;
  }
  float vf(int n, int k) { return r().vf[n].f[k]; }
  uint32_t vfu(int n, int k) { return r().vf[n].u[k]; }
  uint32_t vi(int n) { return r().vi[n]; }
  void run(const VuProgram& p, uint32_t addr = 0) {
    p.write(vu_micro_memory(1), addr);
    vu_run_micro_at(1, addr);
  }
  // One upper instruction, then the end.
  void run_upper(uint32_t upper) { run(VuProgram().add(upper, lnop()).end()); }
  void run_lower(uint32_t lower) { run(VuProgram().add(unop(), lower).end()); }
  void store_qword(int index, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t w[4] = {a, b, c, d};
    std::memcpy(vu_data_memory(1) + 16 * index, w, 16);
  }
  uint32_t data_word(int index, int k) {
    uint32_t v;
    std::memcpy(&v, vu_data_memory(1) + 16 * index + 4 * k, 4);
    return v;
  }
};

INSTANTIATE_TEST_SUITE_P(Executors, VuTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Reference" : "Fast");
                         });

// ---- upper arithmetic ----------------------------------------------------------------

struct ArithCase {
  const char* name;
  uint32_t upper;
  bool to_acc;
  float expect[4];
};

TEST_P(VuTest, ArithmeticFamiliesWithBroadcastsOperandsAndMasks) {
  constexpr float K = -7;  // fields outside the mask keep it
  const ArithCase cases[] = {
      {"ADDy xz", ubc(kAdd, FY, X | Z, 3, 1, 2), false, {21, K, 23, K}},
      {"SUBw", ubc(kSub, FW, XYZW, 3, 1, 2), false, {-39, -38, -37, -36}},
      {"MULx yw", ubc(kMul, FX, Y | W, 3, 1, 2), false, {K, 20, K, 40}},
      {"MADDz", ubc(kMadd, FZ, XYZW, 3, 1, 2), false, {130, 260, 390, 520}},
      {"MSUBx x", ubc(kMsub, FX, X, 3, 1, 2), false, {90, K, K, K}},
      {"MAXx", ubc(kMax, FX, XYZW, 3, 1, 2), false, {10, 10, 10, 10}},
      {"MINIy", ubc(kMini, FY, XYZW, 3, 1, 2), false, {1, 2, 3, 4}},
      {"MULq", uq(kMul, XYZW, 3, 1), false, {0.5f, 1, 1.5f, 2}},
      {"ADDq x", uq(kAdd, X, 3, 1), false, {1.5f, K, K, K}},
      {"SUBq y", uq(kSub, Y, 3, 1), false, {K, 1.5f, K, K}},
      {"MADDq z", uq(kMadd, Z, 3, 1), false, {K, K, 301.5f, K}},
      {"MSUBq w", uq(kMsub, W, 3, 1), false, {K, K, K, 398}},
      {"MULi", ui(kMul, XYZW, 3, 1), false, {3, 6, 9, 12}},
      {"ADDi x", ui(kAdd, X, 3, 1), false, {4, K, K, K}},
      {"SUBi y", ui(kSub, Y, 3, 1), false, {K, -1, K, K}},
      {"MADDi z", ui(kMadd, Z, 3, 1), false, {K, K, 309, K}},
      {"MSUBi w", ui(kMsub, W, 3, 1), false, {K, K, K, 388}},
      {"MAXi", ui(kMax, XYZW, 3, 1), false, {3, 3, 3, 4}},
      {"MINIi", ui(kMini, XYZW, 3, 1), false, {1, 2, 3, 3}},
      {"ADD", uvec(kAdd, XYZW, 3, 1, 2), false, {11, 22, 33, 44}},
      {"SUB", uvec(kSub, XYZW, 3, 1, 2), false, {-9, -18, -27, -36}},
      {"MUL", uvec(kMul, XYZW, 3, 1, 2), false, {10, 40, 90, 160}},
      {"MADD", uvec(kMadd, XYZW, 3, 1, 2), false, {110, 240, 390, 560}},
      {"MSUB", uvec(kMsub, XYZW, 3, 1, 2), false, {90, 160, 210, 240}},
      {"MAX", uvec(kMax, XYZW, 3, 1, 2), false, {10, 20, 30, 40}},
      {"MINI yz", uvec(kMini, Y | Z, 3, 1, 2), false, {K, 2, 3, K}},
      {"OPMSUB", opmsub(3, 1, 2), false, {40, 170, 280, K}},
      {"ADDAx", uabc(kAdd, FX, XYZW, 1, 2), true, {11, 12, 13, 14}},
      {"SUBAz xy", uabc(kSub, FZ, X | Y, 1, 2), true, {-29, -28, 300, 400}},
      {"MADDAy", uabc(kMadd, FY, XYZW, 1, 2), true, {120, 240, 360, 480}},
      {"MSUBAw", uabc(kMsub, FW, XYZW, 1, 2), true, {60, 120, 180, 240}},
      {"MULAw xy", uabc(kMul, FW, X | Y, 1, 2), true, {40, 80, 300, 400}},
      {"MADDA", uavec(kMadd, XYZW, 1, 2), true, {110, 240, 390, 560}},
      {"MULA", uavec(kMul, XYZW, 1, 2), true, {10, 40, 90, 160}},
      {"ADDA", uavec(kAdd, XYZW, 1, 2), true, {11, 22, 33, 44}},
      {"SUBA", uavec(kSub, XYZW, 1, 2), true, {-9, -18, -27, -36}},
      {"MSUBA", uavec(kMsub, XYZW, 1, 2), true, {90, 160, 210, 240}},
      {"MULAq", uaq(kMul, XYZW, 1), true, {0.5f, 1, 1.5f, 2}},
      {"ADDAq", uaq(kAdd, XYZW, 1), true, {1.5f, 2.5f, 3.5f, 4.5f}},
      {"MSUBAi", uai(kMsub, XYZW, 1), true, {97, 194, 291, 388}},
      {"ADDAi", uai(kAdd, XYZW, 1), true, {4, 5, 6, 7}},
      {"OPMULA", opmula(1, 2), true, {60, 30, 20, 400}},
  };
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    setv(1, 1, 2, 3, 4);
    setv(2, 10, 20, 30, 40);
    setv(3, K, K, K, K);
    setv(0, 0, 0, 0, 1);
    r().acc = VuVec{{100, 200, 300, 400}};
    r().q = 0.5f;
    r().i = 3;
    run_upper(c.upper);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.to_acc ? r().acc.f[k] : vf(3, k), c.expect[k]) << "field " << k;
  }
}

// Bit-exact results of the float rules and the conversions, one field x.
struct EdgeCase {
  const char* name;
  uint32_t upper;
  uint32_t fs, ft, expect;
};

TEST_P(VuTest, FloatRulesAndConversionsTable) {
  const EdgeCase cases[] = {
      {"FTOI0 of 2147483520", ftoi(0, X, 3, 1), fb(2147483520.0f), 0, 0x7FFFFFFF},
      {"FTOI0 of -2147483648", ftoi(0, X, 3, 1), fb(-2147483648.0f), 0, 0x80000000},
      {"FTOI0 of 1.5", ftoi(0, X, 3, 1), fb(1.5f), 0, 1},
      {"FTOI0 of -1.5", ftoi(0, X, 3, 1), fb(-1.5f), 0, 0xFFFFFFFF},
      {"FTOI0 of NaN", ftoi(0, X, 3, 1), 0x7FC00000, 0, 0x80000000},
      {"FTOI4 of 1.5", ftoi(4, X, 3, 1), fb(1.5f), 0, 24},
      {"FTOI12 of 0.5", ftoi(12, X, 3, 1), fb(0.5f), 0, 2048},
      {"FTOI15 of -1", ftoi(15, X, 3, 1), fb(-1.0f), 0, static_cast<uint32_t>(-32768)},
      {"ITOF4 of 24", itof(4, X, 3, 1), 24, 0, fb(1.5f)},
      {"ITOF0 of -3", itof(0, X, 3, 1), static_cast<uint32_t>(-3), 0, fb(-3.0f)},
      {"ITOF12 of 4096", itof(12, X, 3, 1), 4096, 0, fb(1.0f)},
      {"ITOF15 of 16384", itof(15, X, 3, 1), 16384, 0, fb(0.5f)},
      {"ABS of -1", uabs(X, 3, 1), fb(-1.0f), 0, fb(1.0f)},
      {"ABS keeps a NaN pattern", uabs(X, 3, 1), 0xFFC00000, 0, 0x7FC00000},
      {"ADD overflows to the largest value", uvec(kAdd, X, 3, 1, 2), fb(3.0e38f), fb(3.0e38f), 0x7F7FFFFF},
      {"SUB overflows negative", uvec(kSub, X, 3, 1, 2), fb(-3.0e38f), fb(3.0e38f), 0xFF7FFFFF},
      {"ADD of an infinite operand", uvec(kAdd, X, 3, 1, 2), 0x7F800000, fb(1.0f), 0x7F7FFFFF},
      {"MUL underflows to +0", uvec(kMul, X, 3, 1, 2), fb(1.0e-30f), fb(1.0e-30f), 0},
      {"MUL underflows to -0", uvec(kMul, X, 3, 1, 2), fb(-1.0e-30f), fb(1.0e-30f), 0x80000000},
      {"MUL of a denormal flushes", uvec(kMul, X, 3, 1, 2), 0x00000003, fb(2.0f), 0},
      {"MAX of -0 and +0 gives +0", uvec(kMax, X, 3, 1, 2), 0x80000000, 0, 0},
      {"MINI of +0 and -0 gives -0", uvec(kMini, X, 3, 1, 2), 0, 0x80000000, 0x80000000},
      {"MAX with a NaN first operand", uvec(kMax, X, 3, 1, 2), 0x7FC00000, fb(1.0f), fb(1.0f)},
      {"MAX with a NaN second operand is clamped", uvec(kMax, X, 3, 1, 2), fb(1.0f), 0x7FC00000, 0x7F7FFFFF},
      // (1 + 2^-12)^2 rounds to 1 + 2^-11 before ACC (-1) is added; a fused multiply-add would keep 2^-24.
      {"MADD rounds the product first", uvec(kMadd, X, 3, 1, 2), 0x3F800800, 0x3F800800, 0x3A000000},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    setvu(1, c.fs);
    setvu(2, c.ft);
    setvu(3, 0x12345678);
    r().acc = VuVec{{-1.0f, 0, 0, 0}};
    run_upper(c.upper);
    EXPECT_EQ(vfu(3, 0), c.expect);
  }
}

// ---- flags -------------------------------------------------------------------------------

TEST_P(VuTest, MacAndStatusFlagsWithStickyBits) {
  setv(1, 3.0e38f, 1.0e-30f, 1.0f, 1.0f);
  setv(2, 3.0e38f, 1.0e-30f, 5.0f, 2.0f);
  run_upper(uvec(kAdd, X, 3, 1, 2));  // overflow in x
  EXPECT_EQ(u()->mac, 0x8000u);
  EXPECT_EQ(u()->status, kVuStatusO | (kVuStatusO << 6));
  run_upper(uvec(kMul, Y, 3, 1, 2));  // zero in y; O is cleared, OS stays
  EXPECT_EQ(u()->mac, 0x0004u);
  EXPECT_EQ(u()->status, kVuStatusZ | (kVuStatusZ << 6) | (kVuStatusO << 6));
  run_upper(uvec(kSub, Z | W, 3, 1, 2));  // -4 and -1: signs in z and w
  EXPECT_EQ(u()->mac, 0x0030u);
  EXPECT_EQ(u()->status, kVuStatusS | ((kVuStatusZ | kVuStatusS | kVuStatusO) << 6));
  run_upper(uvec(kMax, XYZW, 3, 1, 2));  // MAX leaves the flags
  EXPECT_EQ(u()->mac, 0x0030u);
  run_lower(fsset(0));  // clears the sticky bits, keeps the low six
  EXPECT_EQ(u()->status, kVuStatusS);
  // Underflow is never flagged, and -0 has both the zero and the sign flag.
  setv(1, -1.0e-30f, 0, 0, 0);
  setv(2, 1.0e-30f, 0, 0, 0);
  run_upper(uvec(kMul, X, 3, 1, 2));
  EXPECT_EQ(u()->mac, 0x0088u);
  EXPECT_EQ(u()->status & (kVuStatusU | (kVuStatusU << 6)), 0u);
}

TEST_P(VuTest, FlagsBecomeVisibleFourCyclesLater) {
  setv(1, 1, 0, 0, 0);
  setv(2, 2, 0, 0, 0);
  r().vi[2] = 0xFFFF;
  VuProgram p;
  p.add(uvec(kSub, X, 3, 1, 2), lnop())  // -1: sign flag of x, due 4 cycles later
      .add(unop(), fmand(1, 2))
      .add(unop(), lnop())
      .add(unop(), fmand(3, 2))
      .add(unop(), fmand(4, 2))
      .add(unop(), fsand(5, 0xFFF))
      .end();
  run(p);
  EXPECT_EQ(vi(1), 0u);
  EXPECT_EQ(vi(3), 0u);
  EXPECT_EQ(vi(4), 0x80u);
  EXPECT_EQ(vi(5), kVuStatusS | (kVuStatusS << 6));
  EXPECT_EQ(u()->ring_count, 0u);
}

TEST_P(VuTest, AnOverwrittenFlagUpdateStillLeavesItsStickyBits) {
  setv(1, 3.0e38f, 1.0f, -2.0f, 0.0f);
  setv(2, 3.0e38f, 1.0f, 1.0f, 0.0f);
  VuProgram p;
  p.add(uvec(kAdd, X, 3, 1, 2), lnop())   // overflow in x
      .add(uvec(kMul, W, 4, 1, 2), lnop())  // zero in w
      .add(uvec(kMul, Z, 5, 1, 2), lnop())  // sign in z
      .add(uvec(kAdd, Y, 6, 1, 2), lnop())  // 2: no flag, and the only update still visible
      .add(unop(), lnop())
      .add(unop(), lnop())
      .add(unop(), lnop())
      .add(unop(), fsand(7, 0xFFF))
      .end();
  run(p);
  const uint32_t sticky = (kVuStatusO | kVuStatusZ | kVuStatusS) << 6;
  EXPECT_EQ(vi(7), sticky);
  EXPECT_EQ(u()->mac, 0u);
  EXPECT_EQ(u()->status, sticky);
}

TEST_P(VuTest, ChangedMicroMemoryRunsTheNewInstructions) {
  setv(1, 5.0f, 0, 0, 0);
  setv(2, 3.0f, 0, 0, 0);
  VuProgram add_prog, sub_prog;
  for (VuProgram* p : {&add_prog, &sub_prog})
    p->add(unop(), lnop())
        .add(p == &add_prog ? uvec(kAdd, X, 3, 1, 2) : uvec(kSub, X, 3, 1, 2), lnop())
        .add(unop(), lnop())
        .end();
  for (const auto& [prog, expect] : {std::pair{&add_prog, 8.0f}, {&sub_prog, 2.0f}, {&add_prog, 8.0f}}) {
    run(*prog);
    EXPECT_EQ(vf(3, 0), expect);
  }
  // Only the upper word of the middle pair changes.
  const uint32_t upper = uvec(kMul, X, 3, 1, 2);
  std::memcpy(vu_micro_memory(1) + 12, &upper, 4);
  vu_run_micro_at(1, 0);
  EXPECT_EQ(vf(3, 0), 15.0f);
}

// Blocks are checked against micro memory again only after something may have written it:
// each way of writing it changes the middle pair of a program that ran before (its blocks
// built), and the next run runs the new instruction.
TEST_P(VuTest, EachWayOfWritingMicroMemoryHasTheNextRunSeeTheNewPair) {
  const uint32_t mul = uvec(kMul, X, 3, 1, 2), lower = lnop();
  const struct {
    const char* name;
    void (*write)(uint32_t lower, uint32_t upper);  // the pair at byte 8 of VU1 micro memory
  } writers[] = {
      {"a fetched pointer",
       [](uint32_t lo, uint32_t up) {
         const uint64_t pair = lo | uint64_t{up} << 32;
         std::memcpy(vu_micro_memory(1) + 8, &pair, 8);
       }},
      {"a guest word store through the memory map",
       [](uint32_t, uint32_t up) { mem_write32(0x11008000u + 12, up); }},
      {"a guest doubleword store", [](uint32_t lo, uint32_t up) { mem_write64(0x11008008u, lo | uint64_t{up} << 32); }},
      {"a VIF MPG upload",
       [](uint32_t lo, uint32_t up) {
         const uint32_t words[4] = {0, 0x4A000000u | 1u << 16 | 1u, lo, up};  // NOP, MPG of one pair at pair 1
         vif_dma_transfer_words(1, words, 4);
       }},
  };
  for (const auto& w : writers) {
    setv(1, 5.0f, 0, 0, 0);
    setv(2, 3.0f, 0, 0, 0);
    run(VuProgram().add(unop(), lnop()).add(uvec(kAdd, X, 3, 1, 2), lnop()).add(unop(), lnop()).end());
    vu_run_micro_at(1, 0);  // a second run, with nothing written in between
    EXPECT_EQ(vf(3, 0), 8.0f) << w.name;
    w.write(lower, mul);
    vu_run_micro_at(1, 0);
    EXPECT_EQ(vf(3, 0), 15.0f) << w.name;
  }
}

TEST_P(VuTest, ClippingJudgementHistoryAndDelay) {
  setv(1, 2.0f, -3.0f, 0.5f, 9.0f);
  setv(2, 0, 0, 0, -1.5f);  // the limit is |w| = 1.5
  VuProgram p;
  p.add(clip(1, 2), lnop())
      .add(unop(), fcget(1))  // old flags
      .add(unop(), lnop())
      .add(unop(), lnop())
      .add(clip(1, 2), fcget(2))  // the first judgement: x > w, y < -w
      .end();
  run(p);
  EXPECT_EQ(vi(1), 0u);
  EXPECT_EQ(vi(2), 0x09u);
  EXPECT_EQ(u()->clip_shift, 0x249u);
  EXPECT_EQ(u()->vi[kVuClip], 0x249u);

  struct Case {
    uint32_t lower;
    uint32_t vi1;
  } tests[] = {{fcand(0x8), 1}, {fcand(0x4), 0}, {fceq(0x249), 1}, {fceq(0x248), 0},
               {fcor(0xFFFFFF & ~0x249u), 1}, {fcor(0xFFFFFF & ~0x24Bu), 0}};
  for (const Case& c : tests) {
    r().vi[1] = 7;
    run_lower(c.lower);
    EXPECT_EQ(vi(1), c.vi1) << std::hex << c.lower;
  }
  // FCSET takes effect at once, and CLIP keeps a 24-bit history.
  run(VuProgram().add(unop(), fcset(0xFFFFFF)).add(unop(), fcget(3)).add(clip(0, 0), lnop()).end());
  EXPECT_EQ(vi(3), 0xFFFu);
  EXPECT_EQ(u()->clip_shift, 0xFFFFC0u);
  EXPECT_EQ(u()->vi[kVuClip], 0xFFFFC0u);
}

// ---- Q and P -------------------------------------------------------------------------------

TEST_P(VuTest, QLatencyEarlyReadSeesTheOldValue) {
  setv(1, 6, 0, 0, 0);
  setv(2, 3, 0, 0, 0);
  setv(4, 1, 1, 1, 1);
  r().q = 10;
  VuProgram p;
  p.add(unop(), div(1, FX, 2, FX))
      .add(uq(kMul, X, 5, 4), waitq())  // still the old Q; WAITQ raises the cycle to 7
      .add(uq(kMul, X, 6, 4), lnop())
      .end();
  run(p);
  EXPECT_EQ(vf(5, 0), 10.0f);
  EXPECT_EQ(vf(6, 0), 2.0f);
  EXPECT_EQ(u()->cycle, 10u);  // 0, 1 -> 7, 8, 9

  // Without WAITQ the quotient enters Q at the first pair whose cycle reaches 7.
  guest_memory_init();
  setv(1, 6, 0, 0, 0);
  setv(2, 3, 0, 0, 0);
  setv(4, 1, 1, 1, 1);
  r().q = 10;
  VuProgram q;
  q.add(unop(), div(1, FX, 2, FX));
  for (int n = 1; n < 6; ++n) q.add(unop(), lnop());
  q.add(uq(kMul, X, 5, 4), lnop()).add(uq(kMul, X, 6, 4), lnop()).end();
  run(q);
  EXPECT_EQ(vf(5, 0), 10.0f);
  EXPECT_EQ(vf(6, 0), 2.0f);

  // A DIV in the last pairs is committed when the program ends.
  guest_memory_init();
  setv(1, 1, 0, 0, 0);
  setv(2, 4, 0, 0, 0);
  run_lower(div(1, FX, 2, FX));
  EXPECT_EQ(r().q, 0.25f);
  EXPECT_EQ(u()->q_busy, 0);
  EXPECT_EQ(u()->cycle, 7u);
}

struct QCase {
  const char* name;
  uint32_t lower;
  float num, den;
  uint32_t q;
  uint32_t status;
};

TEST_P(VuTest, DivisionRuleTable) {
  const QCase cases[] = {
      {"DIV 1/0", div(1, FX, 2, FX), 1, 0, 0x7F7FFFFF, kVuStatusD | kVuStatusDS},
      {"DIV -1/0", div(1, FX, 2, FX), -1, 0, 0xFF7FFFFF, kVuStatusD | kVuStatusDS},
      {"DIV 0/-0", div(1, FX, 2, FX), 0, -0.0f, 0xFF7FFFFF, kVuStatusI | kVuStatusIS},
      {"DIV 6/3", div(1, FX, 2, FX), 6, 3, fb(2.0f), 0},
      {"DIV overflow is clamped without D", div(1, FX, 2, FX), 3.0e38f, 1.0e-10f, 0x7F7FFFFF, 0},
      {"RSQRT 8/sqrt(4)", rsqrt(1, FX, 2, FX), 8, 4, fb(4.0f), 0},
      {"RSQRT of a negative", rsqrt(1, FX, 2, FX), 1, -4, fb(0.5f), 0},
      {"RSQRT 1/0", rsqrt(1, FX, 2, FX), 1, 0, 0x7F7FFFFF, kVuStatusD | kVuStatusDS},
      {"SQRT of -16", vsqrt(2, FX), 0, -16, fb(4.0f), 0},
  };
  for (const QCase& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    setv(1, c.num, 0, 0, 0);
    setv(2, c.den, 0, 0, 0);
    run_lower(c.lower);
    EXPECT_EQ(float_bits(r().q), c.q);
    EXPECT_EQ(u()->status, c.status);
  }
  // SQRT is not clamped and leaves the flags.
  guest_memory_init();
  setvu(2, 0x7F800000);
  u()->status = kVuStatusD | kVuStatusDS;
  run_lower(vsqrt(2, FX));
  EXPECT_EQ(float_bits(r().q), 0x7F800000u);
  EXPECT_EQ(u()->status, kVuStatusD | kVuStatusDS);

  // A later good division clears I and D at once and keeps the sticky bits.
  guest_memory_init();
  setv(1, 1, 0, 2, 0);
  setv(2, 0, -0.0f, 0, 0);
  VuProgram p;
  p.add(unop(), div(1, FX, 2, FX))
      .add(unop(), fsand(1, 0xFFF))
      .add(unop(), div(2, FY, 2, FY))  // -0 / -0
      .add(unop(), fsand(2, 0xFFF))
      .add(unop(), div(1, FX, 1, FZ))  // 1 / 2
      .add(unop(), fsand(3, 0xFFF))
      .end();
  run(p);
  EXPECT_EQ(vi(1), kVuStatusD | kVuStatusDS);
  EXPECT_EQ(vi(2), kVuStatusD | kVuStatusDS | kVuStatusI | kVuStatusIS);
  EXPECT_EQ(vi(3), kVuStatusDS | kVuStatusIS);
  EXPECT_EQ(r().q, 0.5f);
}

struct EfuCase {
  uint32_t op2;
  uint32_t fsf;
  float expect;
  uint32_t latency;
};

TEST_P(VuTest, ElementaryFunctionsAndTheirLatencies) {
  const float x = 1, y = 2, z = 3, w = 4;
  const float sum3 = (x * x + y * y) + z * z;
  const EfuCase cases[] = {
      {0x70, 0, sum3, 10},
      {0x71, 0, 1.0f / sum3, 17},
      {0x72, 0, std::sqrt(sum3), 17},
      {0x73, 0, 1.0f / std::sqrt(sum3), 23},
      {0x74, 0, std::atan2(y, x), 53},
      {0x75, 0, std::atan2(z, x), 53},
      {0x76, 0, ((x + y) + z) + w, 11},
      {0x78, FW, 2.0f, 11},
      {0x79, FW, 0.5f, 17},
      {0x7A, FW, 0.25f, 11},
      {0x7C, FY, std::sin(2.0f), 28},
      {0x7D, FZ, std::atan(3.0f), 53},
      {0x7E, FX, std::exp(-1.0f), 43},
  };
  for (const EfuCase& c : cases) {
    SCOPED_TRACE(c.op2);
    guest_memory_init();
    setv(1, x, y, z, w);
    r().p = -5;
    run(VuProgram().add(unop(), efu(c.op2, 1, c.fsf)).add(unop(), mfp(X, 2)).add(unop(), waitp()).add(unop(), mfp(Y, 2)).end());
    EXPECT_EQ(vf(2, 0), -5.0f) << "the pair after reads the old P";
    EXPECT_EQ(vf(2, 1), c.expect);
    EXPECT_EQ(u()->cycle, c.latency + 3u);
  }
  // ERCPR of 0 is clamped to the largest value; ESQRT takes the absolute value.
  guest_memory_init();
  setv(1, 0, -9, 0, 0);
  run_lower(efu(0x7A, 1, FX));
  EXPECT_EQ(float_bits(r().p), 0x7F7FFFFFu);
  run_lower(efu(0x78, 1, FY));
  EXPECT_EQ(r().p, 3.0f);
}

// ---- pipeline timing -------------------------------------------------------------------

TEST_P(VuTest, ReadingAFieldNotYetWrittenStalls) {
  setv(2, 1, 1, 1, 1);
  setv(3, 2, 2, 2, 2);
  run(VuProgram().add(uvec(kAdd, X, 1, 2, 3), lnop()).add(uvec(kAdd, X, 4, 1, 3), lnop()).end());
  EXPECT_EQ(u()->cycle, 6u);  // 0, 4 (three stall cycles), 5
  EXPECT_EQ(vf(4, 0), 5.0f);

  guest_memory_init();
  run(VuProgram().add(uvec(kAdd, X, 1, 2, 3), lnop()).add(uvec(kAdd, Y, 4, 1, 3), lnop()).end());
  EXPECT_EQ(u()->cycle, 3u);  // field y of vf1 is ready: no stall

  // Loads are tracked too: SQ of a register just loaded waits.
  guest_memory_init();
  store_qword(0, fb(7), 0, 0, 0);
  run(VuProgram().add(unop(), lq(X, 5, 0, 0)).add(unop(), sq(X, 5, 0, 1)).end());
  EXPECT_EQ(u()->cycle, 6u);
  EXPECT_EQ(data_word(1, 0), fb(7));
  // vf0 is never waited for, and the I bit's lower word is no load.
  guest_memory_init();
  run(VuProgram().add(uvec(kAdd, X, 0, 2, 3), lnop()).add(uvec(kAdd, X, 4, 0, 3), lnop()).end());
  EXPECT_EQ(u()->cycle, 3u);
}

TEST_P(VuTest, TheIBitLoadsIAfterTheUpperInstruction) {
  setv(1, 1, 1, 1, 1);
  r().i = 2;
  run(VuProgram().add(ibit(ui(kMul, X, 3, 1)), fb(5.0f)).add(ui(kMul, X, 4, 1), lnop()).end());
  EXPECT_EQ(vf(3, 0), 2.0f);
  EXPECT_EQ(vf(4, 0), 5.0f);
  EXPECT_EQ(r().i, 5.0f);
}

TEST_P(VuTest, UpperResultIsWrittenAfterTheLowerInstruction) {
  setv(1, 1, 1, 1, 1);
  setv(2, 5, 5, 5, 5);
  setv(4, 9, 9, 9, 9);
  // The lower MOVE and SQ see vf1 before the upper result; the upper result wins.
  run(VuProgram().add(uvec(kAdd, XYZW, 1, 1, 2), move(XYZW, 1, 4)).add(unop(), lnop()).end());
  EXPECT_EQ(vf(1, 0), 6.0f);
  setv(1, 1, 1, 1, 1);
  run(VuProgram().add(uvec(kAdd, X, 1, 1, 2), sq(X, 1, 0, 3)).end());
  EXPECT_EQ(data_word(3, 0), fb(1.0f));
  EXPECT_EQ(vf(1, 0), 6.0f);
}

TEST_P(VuTest, RegisterZeroIsNeverWritten) {
  setv(1, 3.0e38f, 0, 0, 0);
  store_qword(0, 1, 2, 3, 4);
  run(VuProgram()
          .add(uvec(kAdd, XYZW, 0, 1, 1), iaddiu(0, 0, 5))
          .add(unop(), lq(XYZW, 0, 0, 0))
          .add(unop(), mfir(XYZW, 0, 0))
          .end());
  EXPECT_EQ(vfu(0, 0), 0u);
  EXPECT_EQ(vfu(0, 3), fb(1.0f));
  EXPECT_EQ(vi(0), 0u);
  EXPECT_EQ(u()->mac, 0x8000u | 0x7u) << "the MAC update still happens";
}

// ---- branches ------------------------------------------------------------------------------

TEST_P(VuTest, LoopWithADelaySlot) {
  r().vi[2] = 5;
  run(VuProgram()
          .add(unop(), iaddiu(1, 1, 1))
          .add(unop(), ibne(1, 2, -2))  // back to the first pair
          .add(unop(), iaddiu(3, 3, 1))  // the delay slot runs every time
          .add(unop(), lnop())
          .end());
  EXPECT_EQ(vi(1), 5u);
  EXPECT_EQ(vi(3), 5u);
  EXPECT_EQ(u()->pairs, 5u * 3 + 2);
}

TEST_P(VuTest, BranchIntoTheEPairDelaySlot) {
  // B, then a pair with the E bit as its delay slot: the target pair runs, then the end.
  VuProgram p;
  p.add(unop(), b(2)).add(e(unop()), iaddiu(1, 0, 1)).add(unop(), iaddiu(2, 0, 1)).add(unop(), iaddiu(3, 0, 1)).add(unop(), iaddiu(4, 0, 1));
  run(p);
  EXPECT_EQ(vi(1), 1u);
  EXPECT_EQ(vi(2), 0u);
  EXPECT_EQ(vi(3), 1u);
  EXPECT_EQ(vi(4), 0u);
  EXPECT_EQ(u()->pairs, 3u);
  EXPECT_EQ(vu_next_pc(1), 32u);
}

TEST_P(VuTest, BranchInADelaySlotTakesEffectAfterTheFirstTarget) {
  VuProgram p;
  p.add(unop(), b(2))      // 0 -> 24
      .add(unop(), b(4))   // 8 -> 48, after the pair at 24
      .add(unop(), iaddiu(1, 0, 1))
      .add(unop(), iaddiu(2, 0, 1))  // 24 runs
      .add(unop(), iaddiu(3, 0, 1))  // 32 skipped
      .add(unop(), iaddiu(4, 0, 1))  // 40 skipped
      .add(e(unop()), iaddiu(5, 0, 1))
      .add(unop(), iaddiu(6, 0, 1));
  run(p);
  EXPECT_EQ(vi(1) + vi(3) + vi(4), 0u);
  EXPECT_EQ(vi(2), 1u);
  EXPECT_EQ(vi(5), 1u);
  EXPECT_EQ(vi(6), 1u);
}

TEST_P(VuTest, FirstPairWithTheEBitRunsTwoPairs) {
  run(VuProgram().add(e(unop()), iaddiu(1, 1, 1)).add(unop(), iaddiu(1, 1, 1)).add(unop(), iaddiu(1, 1, 1)));
  EXPECT_EQ(vi(1), 2u);
  EXPECT_EQ(u()->pairs, 2u);
  EXPECT_EQ(vu_next_pc(1), 16u);
}

TEST_P(VuTest, LinkAndJumpRegisters) {
  // BAL at 0x100 links 0x22 and goes to 0x110; JR goes to vi7 x 8; JALR links and jumps.
  VuProgram()
      .add(unop(), bal(5, 1))              // 0x100
      .add(unop(), iaddiu(7, 0, 0x30))     // 0x108 delay slot
      .add(unop(), jalr(6, 7))             // 0x110 -> 0x180, vi6 = 0x24
      .add(unop(), lnop())                 // 0x118
      .write(vu_micro_memory(1), 0x100);
  VuProgram().add(unop(), iaddiu(1, 0, 1)).end().write(vu_micro_memory(1), 0x180);
  vu_run_micro_at(1, 0x100);
  EXPECT_EQ(vi(5), 0x22u);
  EXPECT_EQ(vi(6), 0x24u);
  EXPECT_EQ(vi(1), 1u);

  r().vi[1] = 0;
  r().vi[7] = 0x30;
  run(VuProgram().add(unop(), jr(7)).add(unop(), lnop()));
  EXPECT_EQ(vi(1), 1u);
}

TEST_P(VuTest, ConditionalBranchesCompareSixteenBitValues) {
  struct Case {
    uint32_t lower;
    uint32_t s, t;
    bool taken;
  } cases[] = {
      {ibeq(2, 1, 2), 0xFFFF, 0xFFFF, true}, {ibeq(2, 1, 2), 1, 2, false},
      {ibne(2, 1, 2), 1, 2, true},           {ibne(2, 1, 2), 3, 3, false},
      {ibltz(1, 2), 0xFFFF, 0, true},        {ibltz(1, 2), 0, 0, false},
      {ibgtz(1, 2), 1, 0, true},             {ibgtz(1, 2), 0x8000, 0, false},
      {iblez(1, 2), 0, 0, true},             {iblez(1, 2), 0x7FFF, 0, false},
      {ibgez(1, 2), 0, 0, true},             {ibgez(1, 2), 0xFFFE, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.lower << " " << c.s << " " << c.t);
    guest_memory_init();
    r().vi[1] = c.s;
    r().vi[2] = c.t;
    run(VuProgram().add(unop(), c.lower).add(unop(), lnop()).add(e(unop()), iaddiu(3, 0, 1)).add(unop(), lnop()).add(e(unop()), iaddiu(4, 0, 1)).add(unop(), lnop()));
    EXPECT_EQ(vi(3), c.taken ? 0u : 1u);
    EXPECT_EQ(vi(4), c.taken ? 1u : 0u);
  }
}

// ---- lower instructions ------------------------------------------------------------------

TEST_P(VuTest, IntegerInstructions) {
  r().vi[2] = 0xFFFF;
  r().vi[8] = 0x00F0;
  r().vi[9] = 0x0F3C;
  run(VuProgram()
          .add(unop(), iaddiu(1, 0, 0x7FFF))
          .add(unop(), iaddiu(2, 2, 1))  // wraps to 0
          .add(unop(), isubiu(3, 0, 1))
          .add(unop(), iadd(4, 8, 9))
          .add(unop(), isub(5, 8, 9))
          .add(unop(), iaddi(6, 8, -3))
          .add(unop(), iand(7, 8, 9))
          .add(unop(), ior(10, 8, 9))
          .end());
  EXPECT_EQ(vi(1), 0x7FFFu);
  EXPECT_EQ(vi(2), 0u);
  EXPECT_EQ(vi(3), 0xFFFFu);
  EXPECT_EQ(vi(4), 0x102Cu);
  EXPECT_EQ(vi(5), (0x00F0u - 0x0F3Cu) & 0xFFFF);
  EXPECT_EQ(vi(6), 0xEDu);
  EXPECT_EQ(vi(7), 0x0030u);
  EXPECT_EQ(vi(10), 0x0FFCu);
}

TEST_P(VuTest, LoadsAndStoresWrapInsideDataMemory) {
  store_qword(1023, 1, 2, 3, 4);
  store_qword(5, 0xAAAA1234, 0xBBBB5678, 0xCCCC9ABC, 0xDDDDDEF0);
  setvu(6, 11, 12, 13, 14);
  r().vi[4] = 1;
  r().vi[5] = 1023;
  r().vi[6] = 5;
  r().vi[7] = 0x8001;
  r().vi[3] = 30;
  run(VuProgram()
          .add(unop(), lq(XYZW, 1, 4, -2))    // index -1: the last quadword
          .add(unop(), sq(Y | W, 6, 5, 2))    // index 1025: quadword 1
          .add(unop(), lqi(XYZW, 0, 6))       // ft 0 still increments: vi6 = 6
          .add(unop(), ilw(0, 8, 6, -1))      // no field: nothing
          .add(unop(), ilw(Z | W, 9, 6, -1))  // first field z of quadword 5
          .add(unop(), isw(X | Z, 7, 0, 20))
          .add(unop(), sqi(XYZW, 6, 5))        // quadword 1023, vi5 = 1024
          .add(unop(), lqd(X, 2, 6))          // vi6 = 5, x of quadword 5
          .add(unop(), sqd(X, 2, 6))          // vi6 = 4, quadword 4
          .add(unop(), ilwr(W, 10, 6))
          .add(unop(), iswr(Y, 7, 3))
          .end());
  EXPECT_EQ(vfu(1, 0), 1u);
  EXPECT_EQ(vfu(1, 3), 4u);
  EXPECT_EQ(data_word(1, 0), 0u);
  EXPECT_EQ(data_word(1, 1), 12u);
  EXPECT_EQ(data_word(1, 3), 14u);
  EXPECT_EQ(vi(8), 0u);
  EXPECT_EQ(vi(9), 0x9ABCu);
  EXPECT_EQ(data_word(20, 0), 0x8001u);
  EXPECT_EQ(data_word(20, 1), 0u);
  EXPECT_EQ(data_word(20, 2), 0x8001u);
  EXPECT_EQ(data_word(1023, 0), 11u);
  EXPECT_EQ(vi(5), 1024u);
  EXPECT_EQ(vfu(2, 0), 0xAAAA1234u);
  EXPECT_EQ(vi(6), 4u);
  EXPECT_EQ(data_word(4, 0), 0xAAAA1234u);
  EXPECT_EQ(vi(10), 0u);
  EXPECT_EQ(data_word(30, 1), 0x8001u);
  EXPECT_EQ(data_word(30, 0), 0u);
}

TEST_P(VuTest, MovesRandomNumbersAndFlagInstructions) {
  setvu(1, 0x11, 0x22, 0x33, 0x44);
  setvu(2, 0x3F812345, 0xFFFF8001, 0, 0);
  r().vi[3] = 0x8000;
  r().r = 0x3F800001;
  run(VuProgram()
          .add(unop(), mr32(XYZW, 4, 1))
          .add(unop(), move(Y | Z, 5, 1))
          .add(unop(), mfir(X | W, 6, 3))
          .add(unop(), mtir(7, 2, FY))
          .add(unop(), rnext(X, 8))
          .add(unop(), rget(Y, 8))
          .end());
  EXPECT_EQ(vfu(4, 0), 0x22u);
  EXPECT_EQ(vfu(4, 3), 0x11u);
  EXPECT_EQ(vfu(5, 0), 0u);
  EXPECT_EQ(vfu(5, 1), 0x22u);
  EXPECT_EQ(vfu(5, 2), 0x33u);
  EXPECT_EQ(vfu(6, 0), 0xFFFF8000u);
  EXPECT_EQ(vfu(6, 3), 0xFFFF8000u);
  EXPECT_EQ(vi(7), 0x8001u);
  EXPECT_EQ(vfu(8, 0), 0x3F800002u);
  EXPECT_EQ(vfu(8, 1), 0x3F800002u);

  run_lower(rinit(2, FX));
  EXPECT_EQ(r().r, 0x3F812345u);
  setvu(2, 0x00000FFF);
  run_lower(rxor(2, FX));
  EXPECT_EQ(r().r, ((0x3F812345u ^ 0xFFFu) & 0x7FFFFF) | 0x3F800000u);

  u()->status = 0xFFF;
  u()->mac = 0x1234;
  r().vi[2] = 0x1234;
  r().vi[3] = 0x00FF;
  run(VuProgram()
          .add(unop(), fsset(0x0C0))
          .add(unop(), fseq(1, 0x0FF))
          .add(unop(), fsor(4, 0x100))
          .add(unop(), fsand(5, 0x0F0))
          .add(unop(), fmeq(6, 2))
          .add(unop(), fmand(7, 3))
          .add(unop(), fmor(8, 3))
          .end());
  EXPECT_EQ(u()->status, 0x0FFu);
  EXPECT_EQ(vi(1), 1u);
  EXPECT_EQ(vi(4), 0x1FFu);
  EXPECT_EQ(vi(5), 0x0F0u);
  EXPECT_EQ(vi(6), 1u);
  EXPECT_EQ(vi(7), 0x34u);
  EXPECT_EQ(vi(8), 0x12FFu);
}

TEST_P(VuTest, TopAndItopAreReadFromTheUnit) {
  vu_set_bench_mode(true);  // keeps the values set here instead of the interfaces' ones
  u()->top = 0x3AB;
  u()->itop = 0x45;
  run(VuProgram().add(unop(), xtop(1)).add(unop(), xitop(2)).end());
  EXPECT_EQ(vi(1), 0x3ABu);
  EXPECT_EQ(vi(2), 0x45u);
}

std::vector<std::pair<const uint8_t*, uint32_t>> g_kicks;
void record_kick(const uint8_t* data, uint32_t addr) { g_kicks.emplace_back(data, addr); }

TEST_P(VuTest, XgkickHandsTheMaskedAddressToTheHookOnVu1Only) {
  g_kicks.clear();
  vu_set_xgkick_hook(record_kick);
  r().vi[1] = 0x1234;
  run(VuProgram().add(unop(), xgkick(1)).end());
  ASSERT_EQ(g_kicks.size(), 1u);
  EXPECT_EQ(g_kicks[0].first, vu_data_memory(1));
  EXPECT_EQ(g_kicks[0].second, 0x2340u);

  Ctx ctx;
  ctx.clear();
  ctx.vi[1] = 3;
  VuProgram().add(unop(), xgkick(1)).end().write(vu_micro_memory(0));
  vu0_call_micro(&ctx, 0);
  EXPECT_EQ(g_kicks.size(), 1u);
}

// What receives a kick may run code that rewrites micro memory (an output of unknown kind,
// or a GS interrupt's handler after an A+D write): a block the program already ran is
// checked again after the kick, so each pass of the loop runs what the last kick wrote.
uint32_t g_rewrites = 0;
void rewrite_loop_step(uint32_t, uint64_t) {
  const uint32_t lower = iaddiu(2, 2, 16 * ++g_rewrites);
  std::memcpy(vu_micro_memory(1) + 8, &lower, 4);
}
void ignore_qword(const uint8_t*) {}

TEST_P(VuTest, AKickWhoseReceiverMayRunCodeHasTheNextBlocksCheckedAgain) {
  const GifOutput unknown = {&rewrite_loop_step, &ignore_qword};
  const GifOutput keeps = {&rewrite_loop_step, &ignore_qword, true};
  struct Case {
    const GifOutput* output;
    uint32_t descriptor;  // of the packet's one register
  };
  for (const Case& c : {Case{&unknown, 0x5}, Case{&keeps, 0xE}}) {
    const uint32_t tag[4] = {1u | 1u << 15, 1u << 28, c.descriptor, 0};
    const uint32_t data[4] = {0, 0, 0x61, 0};  // A+D: FINISH
    std::memcpy(vu_data_memory(1) + 0x100, tag, 16);
    std::memcpy(vu_data_memory(1) + 0x110, data, 16);
    gif_reset_paths_for_tests();
    gif_set_output(c.output);
    r().vi[1] = 0x10;
    r().vi[2] = 0;
    g_rewrites = 0;
    run(VuProgram()
            .add(unop(), iaddiu(3, 0, 3))
            .add(unop(), iaddiu(2, 2, 1))  // rewritten by the kick to add 16
            .add(unop(), xgkick(1))
            .add(unop(), iaddi(3, 3, -1))
            .add(unop(), ibne(3, 0, -4))
            .add(unop(), lnop())
            .add(unop(), lnop())
            .end());
    gif_set_output(nullptr);
    EXPECT_EQ(vi(2), 1u + 16 + 32) << c.descriptor;
  }
}

// ---- VU0 -----------------------------------------------------------------------------------

TEST_P(VuTest, Vu0WorksOnTheBoundContext) {
  Ctx ctx;
  ctx.clear();
  ctx.vf[1] = VuVec{{1, 2, 3, 4}};
  ctx.vf[2] = VuVec{{8, 8, 8, 8}};
  ctx.vi[1] = 256 + 2;  // wraps to quadword 2 of the 4 KB data memory
  std::memcpy(vu_data_memory(0) + 32, "\x00\x00\x80\x3F", 4);
  VuProgram()
      .add(uvec(kMul, XYZW, 3, 1, 2), div(1, FW, 2, FX))
      .add(unop(), lq(X, 4, 1, 0))
      .add(unop(), jr(2))  // vi2 = 0x7FFF: 0x3FFF8 wraps to 0xFF8
      .add(unop(), lnop())
      .write(vu_micro_memory(0));
  // The E pair at the last address; its delay slot wraps to the first pair.
  VuProgram().add(e(unop()), iaddiu(5, 0, 9)).write(vu_micro_memory(0), 0xFF8);
  ctx.vi[2] = 0x7FFF;
  vu0_call_micro(&ctx, 0);
  EXPECT_EQ(ctx.vf[3].f[0], 8.0f);
  EXPECT_EQ(ctx.vf[3].f[3], 32.0f);
  EXPECT_EQ(ctx.q, 0.5f);
  EXPECT_EQ(ctx.vf[4].f[0], 1.0f);
  EXPECT_EQ(ctx.vi[5], 9u);
  EXPECT_EQ(r().vf[3].f[0], 0.0f) << "VU1's registers are untouched";
  EXPECT_EQ(vu_unit(0)->pairs, 6u);  // 0, 8, 16, 24, 0xFF8, then 0 as the delay slot
}

// ---- bad input -----------------------------------------------------------------------------

TEST_P(VuTest, AProgramWithoutAnEndStopsAtThePairLimit) {
  LogCapture log;
  vu_set_pair_limit_for_tests(1000);
  run(VuProgram().add(unop(), iaddiu(1, 1, 1)).add(unop(), b(-2)).add(unop(), lnop()), 0x40);
  EXPECT_EQ(u()->pairs, 1000u);
  EXPECT_EQ(vi(1), 334u);
  EXPECT_NE(log.text().find("VU1: program at 0040 did not end after 1000 pairs, stopping"),
            std::string::npos);
}

// A set-up program ends where its continuation begins; each MSCNT runs the continuation, whose
// E pair's delay slot branches back to its start, as a frame of a program driven by MSCNT does.
// A continuation the frame's share stops part way (or does not start) is not where a program
// ended: the next frame's MSCNT, with a whole share, runs the continuation whole from its start,
// as after a frame that ran it whole.
TEST_P(VuTest, AProgramTheShareStopsLeavesTheNextMscntWhereTheLastProgramEnded) {
  constexpr uint32_t kSteps = 40, kContinuation = 0x10;
  VuProgram p;
  p.add(unop(), iaddiu(1, 0, 1)).end();  // the set-up: pairs 0 and 1
  for (uint32_t k = 0; k < kSteps; ++k) p.add(unop(), iaddiu(2, 2, 1));
  p.add(e(unop()), iaddiu(3, 3, 1));
  p.add(unop(), b(-static_cast<int>(kSteps) - 2));  // in the E pair's delay slot: back to the start
  const uint64_t pairs = kSteps + 2;
  const auto mscnt = [&] {
    const uint32_t vi2 = vi(2), vi3 = vi(3);
    const uint64_t ran = u()->pairs;
    vu_run_micro_at(1, vu_next_pc(1));
    return std::array<uint64_t, 3>{vi(2) - vi2, vi(3) - vi3, u()->pairs - ran};
  };
  const std::array<uint64_t, 3> whole = {kSteps, 1, pairs};
  work_share_open();
  run(p);
  ASSERT_EQ(vu_next_pc(1), kContinuation);
  ASSERT_EQ(mscnt(), whole);
  ASSERT_EQ(vu_next_pc(1), kContinuation);
  for (const uint64_t share_pairs : {uint64_t{0}, uint64_t{1}, uint64_t{20}, pairs - 1}) {
    SCOPED_TRACE(share_pairs);
    work_share_open(kVuProgramUnits + share_pairs * kVuPairUnits + kVuPairUnits - 1);
    const std::array<uint64_t, 3> cut = mscnt();
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(cut[2], share_pairs);
    EXPECT_EQ(vu_next_pc(1), kContinuation);
    work_share_open();
    EXPECT_EQ(mscnt(), whole);
    EXPECT_EQ(vu_next_pc(1), kContinuation);
  }
  work_share_reset_for_tests();
}

// Programs laid one after another: a set-up that ends where the first begins, the first, and
// the second right after it. The first, stopped part way by the frame's share at every size,
// leaves MSCNT where the whole first program would have ended (found by its E bit, walking on
// straight and through B), so the next MSCNT runs the second whole. Where a branch that the
// registers decide lies ahead of the stop, that end is not known: said once, and MSCNT goes on
// where the set-up ended.
TEST_P(VuTest, AProgramTheShareStopsLeavesMscntWhereTheWholeProgramWouldHaveEnded) {
  constexpr uint32_t kFirst = 0x10, kSecondSteps = 6;
  struct Shape {
    const char* name;
    void (*first)(VuProgram& p);
    uint64_t pairs;           // the first's pairs run whole
    uint64_t unknown_before;   // a stop after fewer pairs than this cannot know the end
  };
  const Shape shapes[] = {
      {"straight",
       [](VuProgram& p) {
         for (int k = 0; k < 9; ++k) p.add(unop(), iaddiu(2, 2, 1));
         p.end();
       },
       10, 0},
      {"through_b",
       [](VuProgram& p) {
         for (int k = 0; k < 3; ++k) p.add(unop(), iaddiu(2, 2, 1));
         p.add(unop(), b(2));  // over the next pair but one
         p.add(unop(), iaddiu(2, 2, 1));  // its delay slot
         p.add(unop(), iaddiu(5, 5, 1));  // passed over
         for (int k = 0; k < 2; ++k) p.add(unop(), iaddiu(2, 2, 1));
         p.end();
       },
       8, 0},
      {"conditional_branch",
       [](VuProgram& p) {
         for (int k = 0; k < 4; ++k) p.add(unop(), iaddiu(2, 2, 1));
         p.add(unop(), ibne(0, 0, 1));  // never taken, but the registers decide it
         p.add(unop(), iaddiu(2, 2, 1));
         for (int k = 0; k < 4; ++k) p.add(unop(), iaddiu(2, 2, 1));
         p.end();
       },
       11, 5},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    VuProgram p;
    p.add(unop(), lnop()).end();  // the set-up: pairs 0 and 1
    shape.first(p);
    const uint32_t second = static_cast<uint32_t>(8 * p.pairs.size());
    for (uint32_t k = 0; k < kSecondSteps; ++k) p.add(unop(), iaddiu(3, 3, 1));
    p.end();
    const uint32_t second_end = static_cast<uint32_t>(8 * p.pairs.size());
    p.write(vu_micro_memory(1), 0);
    const auto run_counted = [&](uint32_t at) {
      const uint64_t ran = u()->pairs;
      vu_run_micro_at(1, at);
      return u()->pairs - ran;
    };
    for (uint64_t share_pairs = 1; share_pairs <= shape.pairs; ++share_pairs) {
      SCOPED_TRACE(share_pairs);
      vu_reset_cut_reports_for_tests();
      LogCapture log;
      work_share_open();
      run_counted(0);
      ASSERT_EQ(vu_next_pc(1), kFirst);
      work_share_open(kVuProgramUnits + share_pairs * kVuPairUnits + kVuPairUnits - 1);
      EXPECT_EQ(run_counted(kFirst), share_pairs);
      const bool whole = share_pairs == shape.pairs;
      const bool known = share_pairs >= shape.unknown_before;
      EXPECT_EQ(vu_next_pc(1), known ? second : kFirst);
      // The next frame's MSCNT, with a whole share.
      work_share_open();
      const uint32_t vi3 = vi(3);
      const uint64_t ran = run_counted(vu_next_pc(1));
      if (known) {
        EXPECT_EQ(ran, kSecondSteps + 1);
        EXPECT_EQ(vi(3) - vi3, kSecondSteps);
        EXPECT_EQ(vu_next_pc(1), second_end);
      } else {
        EXPECT_EQ(ran, shape.pairs);
        EXPECT_EQ(vu_next_pc(1), second);
      }
      const std::string text = log.text();
      size_t said = 0;
      for (size_t at = text.find("is not known"); at != std::string::npos; at = text.find("is not known", at + 1))
        ++said;
      EXPECT_EQ(said, known || whole ? 0u : 1u) << text;
    }
  }
  work_share_reset_for_tests();
}

TEST(VuPairLimitTest, AProgramThatLoopsForeverStopsAfterFiftyMillionAndOnePairs) {
  guest_memory_init();
  vu_set_reference_executor_for_tests(false);
  vu_set_pair_limit_for_tests(0);
  LogCapture log;
  VuProgram().add(unop(), b(-1)).add(unop(), lnop()).write(vu_micro_memory(1));  // B to itself
  work_share_open(kVuPairLimit * kVuPairUnits + kVuProgramUnits);  // more than a frame's: the limit stops it
  vu_run_micro_at(1, 0);
  EXPECT_EQ(vu_unit(1)->pairs, 50000001u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_NE(log.text().find("VU1: program at 0000 did not end after 50000001 pairs, stopping"), std::string::npos);
}

TEST_P(VuTest, JumpsAndStartsOutsideMicroMemoryWrap) {
  // JR far beyond the memory and a branch before its start both land inside it.
  r().vi[1] = 0xFFFF;  // 0x7FFF8 & 0x3FFF = 0x3FF8
  VuProgram().add(e(unop()), iaddiu(2, 0, 1)).write(vu_micro_memory(1), 0x3FF8);
  run(VuProgram().add(unop(), jr(1)).add(unop(), lnop()));
  EXPECT_EQ(vi(2), 1u);
  // The E pair's delay slot wrapped to the JR at 0, which sets where MSCNT continues.
  EXPECT_EQ(vu_next_pc(1), 0x3FF8u);
  EXPECT_EQ(u()->pairs, 4u);

  guest_memory_init();
  VuProgram().add(e(unop()), iaddiu(3, 0, 1)).write(vu_micro_memory(1), 0x2008);
  run(VuProgram().add(unop(), b(-1024)).add(unop(), lnop()));  // 0 + 8 - 8192 wraps to 0x2008
  EXPECT_EQ(vi(3), 1u);

  // A start address that is not a pair boundary, even at the very end, stays inside.
  guest_memory_init();
  VuProgram().add(e(unop()), iaddiu(4, 0, 1)).write(vu_micro_memory(1), 0x3FF8);
  vu_run_micro_at(1, 0x13FFC);
  EXPECT_EQ(vi(4), 1u);
}

TEST(VuUnknownTest, EachUnknownInstructionMessageIsLoggedTenTimes) {
  guest_memory_init();
  vu_reset_unknown_counts_for_tests();
  LogCapture log;
  VuProgram p;
  for (int n = 0; n < 12; ++n) {
    p.add(0x00000030u, 0x06000000u);                         // upper op 0x30, lower op 0x03
    p.add(upper_special(0x2B, 0, 0, 0), 0x80000033u);        // upper op2 0x2B, lower sub-op 0x33
    p.add(unop(), lower_special(0x44, 0, 0, 0));             // lower op2 0x44
  }
  p.end();
  p.write(vu_micro_memory(1));
  vu_run_micro_at(1, 0);
  const std::string text = log.text();
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("VU1: unknown upper op 00000030 at "), 10u);
  EXPECT_EQ(count("VU1: unknown upper op2 2B ("), 10u);
  EXPECT_EQ(count("VU1: unknown lower op 03 (06000000) at "), 10u);
  EXPECT_EQ(count("VU1: unknown lower op 80000033 at "), 10u);
  EXPECT_EQ(count("VU1: unknown lower op2 44 ("), 10u);
  EXPECT_NE(text.find("VU1: unknown upper op 00000030 at 0000"), std::string::npos);
  EXPECT_EQ(vu_unit(1)->pairs, 37u) << "unknown instructions still count and the program goes on";
}

// ---- the two executors agree -----------------------------------------------------------

// Random valid pairs: arithmetic, conversions, clipping, loads and stores, integer work,
// flags, Q and P, forward branches and kicks.
uint32_t random_upper(std::mt19937& rng) {
  auto reg = [&] { return 1 + rng() % 8; };
  auto mask = [&] { return 1 + rng() % 15; };
  const Family fam = static_cast<Family>(rng() % 7);
  const Family acc_fam = static_cast<Family>(std::array<int, 5>{0, 1, 2, 3, 6}[rng() % 5]);
  switch (rng() % 14) {
    case 0: return ubc(fam, rng() % 4, mask(), reg(), reg(), reg());
    case 1: return uvec(fam, mask(), reg(), reg(), reg());
    case 2: return ui(fam, mask(), reg(), reg());
    case 3: return uq(acc_fam, mask(), reg(), reg());
    case 4: return uabc(acc_fam, rng() % 4, mask(), reg(), reg());
    case 5: return uavec(acc_fam, mask(), reg(), reg());
    case 6: return uaq(acc_fam, mask(), reg());
    case 7: return rng() % 2 ? opmula(reg(), reg()) : opmsub(reg(), reg(), reg());
    case 8: return itof(std::array<uint32_t, 4>{0, 4, 12, 15}[rng() % 4], mask(), reg(), reg());
    case 9: return ftoi(std::array<uint32_t, 4>{0, 4, 12, 15}[rng() % 4], mask(), reg(), reg());
    case 10: return clip(reg(), reg());
    case 11: return uabs(mask(), reg(), reg());
    case 12: return ui(fam, mask(), reg(), reg());
    default: return unop();
  }
}

uint32_t random_lower(std::mt19937& rng, int forward_room) {
  auto reg = [&] { return 1 + rng() % 8; };
  auto ireg = [&] { return rng() % 7; };
  auto mask = [&] { return rng() % 16; };
  auto field = [&] { return rng() % 4; };
  switch (rng() % 30) {
    case 0: return lq(mask(), reg(), ireg(), static_cast<int>(rng() % 64) - 32);
    case 1: return sq(mask(), reg(), ireg(), static_cast<int>(rng() % 64) - 32);
    case 2: return lqi(mask(), reg(), ireg());
    case 3: return sqd(mask(), reg(), ireg());
    case 4: return iaddiu(ireg(), ireg(), rng() % 0x8000);
    case 5: return iadd(ireg(), ireg(), ireg());
    case 6: return iaddi(ireg(), ireg(), static_cast<int>(rng() % 32) - 16);
    case 7: return ilw(mask(), ireg(), ireg(), static_cast<int>(rng() % 16));
    case 8: return isw(mask(), ireg(), ireg(), static_cast<int>(rng() % 16));
    case 9: return div(reg(), field(), reg(), field());
    case 10: return rsqrt(reg(), field(), reg(), field());
    case 11: return vsqrt(reg(), field());
    case 12: return waitq();
    case 13: return efu(std::array<uint32_t, 13>{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x78, 0x79, 0x7A, 0x7C, 0x7D, 0x7E}[rng() % 13], reg(), field());
    case 14: return mfp(mask(), reg());
    case 15: return waitp();
    case 16: return move(mask(), reg(), reg());
    case 17: return mr32(mask(), reg(), reg());
    case 18: return mtir(ireg(), reg(), field());
    case 19: return mfir(mask(), reg(), ireg());
    case 20: return fmand(ireg(), ireg());
    case 21: return fsand(ireg(), rng() % 0x1000);
    case 22: return fcget(ireg());
    case 23: return fcand(rng() % 0x1000000);
    case 24: return rnext(mask(), reg());
    case 25: return xgkick(ireg());
    case 26: return forward_room > 0 ? b(static_cast<int>(rng() % forward_room)) : lnop();
    case 27: return forward_room > 0 ? ibne(ireg(), ireg(), static_cast<int>(rng() % forward_room)) : lnop();
    case 28: return forward_room > 0 ? ibgez(ireg(), static_cast<int>(rng() % forward_room)) : lnop();
    default: return lqd(mask(), reg(), ireg());
  }
}

// Folds each kick's address and GIF tag into a hash (cheap for any data the programs leave).
uint64_t g_kick_hash;
void hash_kick(const uint8_t* data, uint32_t addr) {
  g_kick_hash = (g_kick_hash ^ addr) * 0x100000001B3ull;
  for (int k = 0; k < 16; ++k) g_kick_hash = (g_kick_hash ^ data[addr + k]) * 0x100000001B3ull;
}

// Random registers and data memory (moderate floats, small integers), Q and I.
void randomise_state(std::mt19937& rng) {
  VuRegs& regs = *vu1_registers();
  for (int n = 1; n < 32; ++n)
    for (int k = 0; k < 4; ++k) regs.vf[n].f[k] = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 8.0f;
  for (int n = 1; n < 16; ++n) regs.vi[n] = rng() % 1024;
  for (uint32_t n = 0; n < kVu1MemBytes; n += 4) {
    const float f = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 16.0f;
    std::memcpy(vu_data_memory(1) + n, &f, 4);
  }
  regs.q = 1.5f;
  regs.i = -2.0f;
}

// A ready cycle at or before the unit's cycle only says "ready": blocks leave out the ready
// cycles their end has reached, so such entries may hold an older cycle. Both read as 0.
void settle_ready_cycles(VuUnit* u) {
  for (int r = 0; r < 32; ++r) {
    for (uint64_t& ready : u->field_ready[r])
      if (ready <= u->cycle) ready = 0;
    if (u->reg_ready[r] <= u->cycle) u->reg_ready[r] = 0;
  }
}

// Runs the program in micro memory from 0 on both executors from the same state (and the
// same pair limit) and asserts equal state, data memory and kick output.
void expect_executors_agree(const VuProgram& p, const std::string& what, uint64_t pair_limit = 0) {
  LogCapture quiet;  // programs stopped by the pair limit say so
  p.write(vu_micro_memory(1));
  std::vector<uint8_t> before(kVuStateBlockBytes), data(kVu1MemBytes);
  vu_state_snapshot(vu_unit(1), before.data());
  std::memcpy(data.data(), vu_data_memory(1), kVu1MemBytes);

  std::vector<uint8_t> after[2], mem[2];
  uint64_t hash[2], pairs[2];
  vu_set_bench_mode(true);
  vu_set_xgkick_hook(hash_kick);
  vu_set_pair_limit_for_tests(pair_limit);
  for (int ref = 0; ref < 2; ++ref) {
    vu_set_reference_executor_for_tests(ref == 1);
    vu_state_load(vu_unit(1), before.data());
    std::memcpy(vu_data_memory(1), data.data(), kVu1MemBytes);
    g_kick_hash = kXgkickHashStart;
    const uint64_t start_pairs = vu_unit(1)->pairs;
    vu_run_micro_at(1, 0);
    pairs[ref] = vu_unit(1)->pairs - start_pairs;
    settle_ready_cycles(vu_unit(1));
    after[ref].resize(kVuStateBlockBytes);
    vu_state_snapshot(vu_unit(1), after[ref].data());
    mem[ref].assign(vu_data_memory(1), vu_data_memory(1) + kVu1MemBytes);
    hash[ref] = g_kick_hash;
  }
  vu_set_pair_limit_for_tests(0);
  vu_set_bench_mode(false);
  vu_set_xgkick_hook(nullptr);
  vu_set_reference_executor_for_tests(false);
  ASSERT_EQ(pairs[0], pairs[1]) << what;
  ASSERT_EQ(after[0], after[1]) << what;
  ASSERT_EQ(mem[0], mem[1]) << what;
  ASSERT_EQ(hash[0], hash[1]) << what;
}

TEST(VuExecutorsTest, BothExecutorsGiveTheSameStateMemoryAndOutput) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 150; ++round) {
    guest_memory_init();
    VuProgram p;
    const int pairs = 48;
    for (int n = 0; n < pairs; ++n) {
      const uint32_t upper = random_upper(rng);
      const int room = pairs - n - 2;
      uint32_t lower = random_lower(rng, room);
      const bool ibit_pair = rng() % 20 == 0;
      if (ibit_pair) lower = float_bits(static_cast<float>(rng() % 1000) / 7.0f);
      p.add(ibit_pair ? ibit(upper) : upper, lower);
    }
    p.end();
    randomise_state(rng);
    expect_executors_agree(p, "round " + std::to_string(round));
  }
}

// Loops of random pairs closed by a conditional branch or a jump back (run until the count
// ends or the pair limit stops them), with random work in the branch pair and its delay slot;
// sometimes the delay slot branches too or carries the E bit. Each body runs many times, so
// what a pass leaves in flight (flags, Q, P, stalls) meets the next pass.
TEST(VuExecutorsTest, LoopsWithWorkInTheirDelaySlotsAgree) {
  std::mt19937 rng(6061);
  for (int round = 0; round < 120; ++round) {
    guest_memory_init();
    VuProgram p;
    int n = 0;
    auto add = [&](uint32_t upper, uint32_t lower) {
      p.add(upper, lower);
      ++n;
    };
    // vi10 counts the passes, vi11 holds the loop start for JR (neither is touched by the body).
    const int start = 2;
    add(unop(), iaddiu(10, 0, 2 + rng() % 6));
    add(unop(), iaddiu(11, 0, start));
    const int body = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < body; ++k) add(random_upper(rng), random_lower(rng, 0));
    const bool jump = round % 4 == 3;  // endless: the pair limit ends it
    add(random_upper(rng), jump ? random_lower(rng, 0) : iaddi(10, 10, -1));
    add(random_upper(rng), jump ? jr(11) : ibne(10, 0, start - (n + 1)));
    const uint32_t slot_kind = rng() % 8;
    const uint32_t slot_upper = random_upper(rng);
    if (slot_kind == 0) {
      add(slot_upper, b(1));  // a branch in the delay slot: its target runs after the loop start
    } else if (slot_kind == 1) {
      add(slot_upper | kEBit, random_lower(rng, 0));  // the program ends in the delay slot
    } else {
      add(slot_upper, random_lower(rng, 0));
    }
    add(random_upper(rng), random_lower(rng, 0));
    add(unop(), iaddiu(12, 12, 1));
    p.end();
    randomise_state(rng);
    const uint64_t limit = jump || round % 5 == 4 ? 1 + rng() % 400 : 0;
    expect_executors_agree(p, "round " + std::to_string(round), limit);
  }
}

// Programs whose E pair and the pair after it do random work: the pair after the E pair runs
// in the E pair's block unless either branches (then pair by pair, a branch there setting
// where pc continues); the I bit, flag readers, Q and P results, a second E bit in the pair
// after, and pair limits that stop the program at, before or just after the E pair.
// A loop whose blocks follow one another without going back to the program loop (a block
// that ends with a branch's delay slot runs on into the target's block), stopped by every
// pair limit over its first passes: the stop lands before, inside and after each block.
TEST(VuExecutorsTest, BlocksRunOnIntoTheBranchTargetUpToEveryPairLimit) {
  std::mt19937 rng(4242);
  guest_memory_init();
  VuProgram p;
  p.add(unop(), iaddiu(10, 0, 6));                           // passes
  p.add(ubc(kAdd, 0, XYZW, 1, 1, 2), sq(XYZW, 1, 10, 0));    // pair 1: the loop start
  p.add(ubc(kMul, 1, XYZ, 3, 1, 2), iaddiu(11, 11, 1));
  p.add(unop(), iaddi(10, 10, -1));
  p.add(unop(), ibne(10, 0, -4));
  p.add(uvec(kSub, XYZW, 4, 3, 1), isw(X, 11, 10, 20));      // the delay slot
  p.add(unop(), lnop()).end();
  randomise_state(rng);
  for (uint64_t limit = 1; limit <= 20; ++limit) expect_executors_agree(p, "limit " + std::to_string(limit), limit);
  expect_executors_agree(p, "no limit");
}

// A register written in the last pairs of a block (still in flight at its end, or ready by
// then) and read again 0 to 5 pairs into the next block: the reader stalls as long on both
// executors, whether or not the block kept that register's ready cycles.
TEST(VuExecutorsTest, ReadsOfRegistersWrittenAtTheEndOfTheBlockBeforeAgree) {
  std::mt19937 rng(1207);
  for (int gap = 0; gap <= 5; ++gap) {
    for (int where = 0; where < 4; ++where) {  // the fourth-last to the last pair of the block
      guest_memory_init();
      VuProgram p;
      const uint32_t write = ubc(kMul, 1, XYZ, 1, 1, 2);
      p.add(unop(), iaddiu(10, 0, 3));
      for (int k = 0; k < gap; ++k) p.add(unop(), lnop());
      p.add(uvec(kAdd, XYZW, 2, 1, 2), lnop());  // reads vf1
      p.add(where == 0 ? write : unop(), lnop());
      p.add(where == 1 ? write : unop(), iaddi(10, 10, -1));
      const int branch = static_cast<int>(p.pairs.size());
      p.add(where == 2 ? write : unop(), ibne(10, 0, 1 - (branch + 1)));
      p.add(where == 3 ? write : unop(), lnop());  // the delay slot
      p.add(unop(), lnop()).end();
      randomise_state(rng);
      expect_executors_agree(p, "gap " + std::to_string(gap) + " where " + std::to_string(where));
    }
  }
}

// ITOF and FTOI run inside the block's loop: each scale, into another register or onto their
// own source, all fields or some, over values at the edges of the conversions (and a lower
// instruction beside them), agree with the reference executor.
TEST(VuExecutorsTest, ConversionsRunInsideTheBlockAgree) {
  const uint32_t kEdges[] = {0x4F000000u, 0xCF000000u, 0x7FC00000u, 0xFF800000u, 0x00000001u,
                             0x80000000u, 0x7FFFFFFFu, 0x3FC00000u, 0xBFC00000u, 0x46FFFE00u};
  std::mt19937 rng(808);
  for (const uint32_t n : {0u, 4u, 12u, 15u}) {
    for (const uint32_t mask : {XYZW, XYZ, X, Y | W}) {
      guest_memory_init();
      randomise_state(rng);
      VuRegs& regs = *vu1_registers();
      for (int k = 0; k < 4; ++k) {
        regs.vf[1].u[k] = kEdges[rng() % std::size(kEdges)];
        regs.vf[2].u[k] = kEdges[rng() % std::size(kEdges)];
      }
      VuProgram p;
      p.add(itof(n, mask, 3, 1), iaddiu(1, 1, 1))
          .add(ftoi(n, mask, 4, 2), sq(XYZW, 3, 0, 40))
          .add(ftoi(n, mask, 2, 2), lnop())
          .add(itof(n, mask, 1, 1), lnop())
          .add(unop(), lnop())
          .add(unop(), lnop())
          .add(unop(), sq(XYZW, 1, 0, 41))
          .add(itof(n, mask, 5, 4), sq(XYZW, 2, 0, 42))
          .add(unop(), lnop())
          .end();
      expect_executors_agree(p, "n " + std::to_string(n) + " mask " + std::to_string(mask));
    }
  }
}

TEST(VuExecutorsTest, ThePairAfterTheEPairAgrees) {
  std::mt19937 rng(3301);
  for (int round = 0; round < 200; ++round) {
    guest_memory_init();
    VuProgram p;
    const int work = static_cast<int>(rng() % 12);
    for (int k = 0; k < work; ++k) p.add(random_upper(rng), rng() % 3 == 0 ? lnop() : random_lower(rng, 0));
    const uint32_t kind = rng() % 8;
    // The E pair: a branch now and then (ahead, past the pairs that follow).
    const uint32_t e_lower = kind == 0 ? b(3) : kind == 1 ? ibne(1 + rng() % 6, 0, 2) : random_lower(rng, 0);
    p.add(e(random_upper(rng)), e_lower);
    // The pair after it: a branch, the I bit, a second E bit, or random work.
    uint32_t after_upper = random_upper(rng), after_lower = random_lower(rng, 0);
    if (kind == 2) after_lower = rng() % 2 ? b(2) : jr(1 + rng() % 6);
    if (kind == 3) after_upper = ibit(after_upper), after_lower = float_bits(static_cast<float>(rng() % 100) / 7.0f);
    if (kind == 4) after_upper = e(after_upper);
    if (kind == 5) after_lower = rng() % 2 ? fcget(1 + rng() % 6) : fmand(1 + rng() % 6, 1 + rng() % 6);
    p.add(after_upper, after_lower);
    // Pairs that must not run.
    for (int k = 0; k < 4; ++k) p.add(random_upper(rng), random_lower(rng, 0));
    randomise_state(rng);
    const int len = work + 2;
    const uint64_t limit = round % 3 == 2 ? static_cast<uint64_t>(std::max(1, len - 2 + static_cast<int>(rng() % 4))) : 0;
    expect_executors_agree(p, "round " + std::to_string(round), limit);
  }
}

// ---- every opcode, with random fields --------------------------------------------------

// The valid upper codes: standard opcodes 0x00-0x2F, then special op2 values + 0x100.
std::vector<uint32_t> all_upper_codes() {
  std::vector<uint32_t> codes;
  for (uint32_t c = 0; c < 0x30; ++c) codes.push_back(c);
  for (uint32_t c = 0; c < 0x30; ++c)
    if (c != 0x2B) codes.push_back(0x100 | c);  // special 0x2B (MAXA) does not exist
  return codes;
}
uint32_t encode_upper(uint32_t code, std::mt19937& rng) {
  uint32_t fields = rng() & 0x01FFFFC0u;  // dest, ft, fs, fd
  fields |= rng() & 0x38000000u;           // M, D, T: ignored
  if (code < 0x100) return fields | code;
  const uint32_t op2 = code & 0xFF;
  return (fields & ~0x7C0u) | ((op2 >> 2) << 6) | 0x3C | (op2 & 3);
}

// The valid lower codes: opcodes, 0x40 sub-opcodes + 0x100, special op2 values + 0x200.
std::vector<uint32_t> all_lower_codes() {
  std::vector<uint32_t> codes = {0x00, 0x01, 0x04, 0x05, 0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x20, 0x21, 0x24, 0x25, 0x28, 0x29, 0x2C, 0x2D,
                                 0x2E, 0x2F, 0x130, 0x131, 0x132, 0x134, 0x135};
  for (uint32_t op2 : {0x30, 0x31, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                       0x41, 0x42, 0x43, 0x64, 0x68, 0x69, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74,
                       0x75, 0x76, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E})
    codes.push_back(0x200 | op2);
  return codes;
}
bool is_jump_code(uint32_t code) { return code >= 0x20 && code <= 0x2F; }
// A lower instruction of the code with random fields. Branches go forward by 0 to room - 1
// pairs; JR and JALR jump through vi15, which the caller sets to a forward pair first.
uint32_t encode_lower(uint32_t code, std::mt19937& rng, int room) {
  const uint32_t fields = rng() & 0x01FFFFFFu;
  if (code < 0x100) {
    if (code == 0x24 || code == 0x25) return (code << 25) | (fields & 0x1F0000u) | (15u << 11);
    if (is_jump_code(code)) return (code << 25) | (fields & 0x01FFF800u) | static_cast<uint32_t>(rng() % room);
    return (code << 25) | fields;
  }
  if (code < 0x200) return (0x40u << 25) | (fields & ~0x3Fu) | (code & 0x3F);
  const uint32_t op2 = code & 0xFF;
  return (0x40u << 25) | (fields & 0x01FFF800u) | ((op2 >> 2) << 6) | 0x3C | (op2 & 3);
}

// Programs of random pairs over the whole instruction set with random fields and random
// pair limits (programs also stop part-way), until every opcode has been run.
TEST(VuExecutorsTest, EveryUpperAndLowerOpcodeWithRandomFieldsAgrees) {
  const std::vector<uint32_t> uppers = all_upper_codes(), lowers = all_lower_codes();
  std::vector<int> upper_seen(uppers.size()), lower_seen(lowers.size());
  std::mt19937 rng(77031);
  for (int round = 0; round < 120; ++round) {
    guest_memory_init();
    VuProgram p;
    const int pairs = 64;
    for (int n = 0; n < pairs; ++n) {
      const size_t ui = round < 4 ? (round * pairs + n) % uppers.size() : rng() % uppers.size();
      size_t li = round < 4 ? (round * pairs + n) % lowers.size() : rng() % lowers.size();
      if (is_jump_code(lowers[li]) && pairs - n < 4) li = 0;  // no room left to jump ahead
      if (lowers[li] == 0x24 || lowers[li] == 0x25) {
        // vi15 = a pair ahead of the jump's delay slot, then the jump in the next pair.
        const int target = n + 2 + static_cast<int>(rng() % static_cast<uint32_t>(pairs - n - 2));
        p.add(unop(), iaddiu(15, 0, static_cast<uint32_t>(target)));
        ++n;
      }
      p.add(encode_upper(uppers[ui], rng), encode_lower(lowers[li], rng, pairs - n - 1));
      ++upper_seen[ui];
      ++lower_seen[li];
    }
    p.end();
    randomise_state(rng);
    const uint64_t limit = round % 3 == 2 ? 1 + rng() % pairs : 4096;
    expect_executors_agree(p, "round " + std::to_string(round), limit);
  }
  for (size_t k = 0; k < uppers.size(); ++k) EXPECT_GT(upper_seen[k], 0) << "upper code " << uppers[k];
  for (size_t k = 0; k < lowers.size(); ++k) EXPECT_GT(lower_seen[k], 0) << "lower code " << lowers[k];
}

// ---- flags read back inside the pipeline window -----------------------------------------

// An upper instruction that queues a MAC or clipping update, over registers 1-4.
uint32_t flag_setter(std::mt19937& rng) {
  const uint32_t mask = rng() % 16, fd = 1 + rng() % 4, fs = 1 + rng() % 4, ft = 1 + rng() % 4;
  const Family fam = static_cast<Family>(std::array<int, 5>{0, 1, 2, 3, 6}[rng() % 5]);
  switch (rng() % 8) {
    case 0: return ubc(fam, rng() % 4, mask, fd, fs, ft);
    case 1: return uvec(fam, mask, fd, fs, ft);
    case 2: return uq(fam, mask, fd, fs);
    case 3: return uabc(fam, rng() % 4, mask, fs, ft);
    case 4: return opmsub(fd, fs, ft);
    case 5: return opmula(fs, ft);
    case 6: return clip(fs, ft);
    default: return uai(fam, mask, fs);
  }
}
// An upper instruction in between: another setter, one that sets no flags, or a NOP.
uint32_t flag_filler(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return flag_setter(rng);
    case 1: return ubc(kMax, rng() % 4, rng() % 16, 1 + rng() % 4, 1 + rng() % 4, 1 + rng() % 4);
    case 2: return uabs(rng() % 16, 1 + rng() % 4, 1 + rng() % 4);
    default: return unop();
  }
}
// A lower instruction that reads the flags into vi[it] (vi1 for the clipping tests).
uint32_t flag_reader(std::mt19937& rng, uint32_t it) {
  switch (rng() % 12) {
    case 0: return fmand(it, 5 + rng() % 3);
    case 1: return fmor(it, 5 + rng() % 3);
    case 2: return fmeq(it, 5 + rng() % 3);
    case 3: return fsand(it, rng() % 0x1000);
    case 4: return fsor(it, rng() % 0x1000);
    case 5: return fseq(it, rng() % 0x1000);
    case 6: return fcand(rng() % 0x1000000);
    case 7: return fceq(rng() % 0x1000000);
    case 8: return fcor(rng() % 0x1000000);
    case 9: return fcget(it);
    case 10: return fsset(rng() % 0x1000);
    default: return fmand(it, 0);
  }
}

// A flag-setting pair, 0 to 7 pairs of other work (more setters among them, stalls on
// registers 1-4, divisions that change the status at once), then a pair that reads the flags
// and one that stores what it read; repeated. Every value read ends in data memory.
TEST(VuExecutorsTest, FlagsReadBackAtEveryDistanceInThePipelineWindowAgree) {
  std::mt19937 rng(5150);
  for (int round = 0; round < 120; ++round) {
    guest_memory_init();
    VuProgram p;
    uint32_t slot = 600;
    for (int seg = 0; seg < 24; ++seg) {
      const int distance = (round + seg) % 8;
      p.add(flag_setter(rng), rng() % 6 == 0 ? div(1 + rng() % 4, rng() % 4, 1 + rng() % 4, rng() % 4) : lnop());
      for (int k = 0; k < distance; ++k) {
        const uint32_t lower = rng() % 5 == 0 ? lq(rng() % 16, 1 + rng() % 4, 0, static_cast<int>(rng() % 8)) : lnop();
        p.add(flag_filler(rng), lower);
      }
      const uint32_t it = 1 + rng() % 4;
      const uint32_t reader = flag_reader(rng, it);
      p.add(flag_filler(rng), reader);
      p.add(flag_filler(rng), isw(XYZW, it, 0, static_cast<int>(slot)));
      p.add(unop(), isw(XYZW, 1, 0, static_cast<int>(slot + 1)));
      slot += 2;
    }
    p.end();
    randomise_state(rng);
    // Zeros, negative zeros and the largest values give every flag a chance.
    VuRegs& regs = *vu1_registers();
    for (int n = 1; n <= 4; ++n)
      for (int k = 0; k < 4; ++k)
        if (rng() % 3 == 0) regs.vf[n].f[k] = std::array<float, 4>{0.0f, -0.0f, 3.0e38f, -3.0e38f}[rng() % 4];
    for (int n = 5; n <= 7; ++n) regs.vi[n] = rng() % 0x10000;
    regs.q = rng() % 2 ? 0.0f : 2.0e38f;
    const uint64_t limit = round % 4 == 3 ? 1 + rng() % 100 : 0;
    expect_executors_agree(p, "round " + std::to_string(round), limit);
  }
}


// ---- straight-line blocks: pairs split into ops, or run whole ---------------------------

// Upper instructions of every arithmetic form over vf0-vf8: broadcast, Q, I and vector
// operands, vf and ACC results, whole and partial masks.
uint32_t block_upper(std::mt19937& rng) {
  auto reg = [&] { return rng() % 9; };
  auto mask = [&] { return rng() % 3 == 0 ? XYZW : rng() % 16; };
  const Family fam = static_cast<Family>(rng() % 7);
  const Family acc_fam = static_cast<Family>(std::array<int, 5>{0, 1, 2, 3, 6}[rng() % 5]);
  switch (rng() % 16) {
    case 0: case 1: return ubc(fam, rng() % 4, mask(), reg(), reg(), reg());
    case 2: return uvec(fam, mask(), reg(), reg(), reg());
    case 3: return ui(fam, mask(), reg(), reg());
    case 4: return uq(acc_fam, mask(), reg(), reg());
    case 5: case 6: return uabc(acc_fam, rng() % 4, mask(), reg(), reg());
    case 7: return uavec(acc_fam, mask(), reg(), reg());
    case 8: return uaq(acc_fam, mask(), reg());
    case 9: return uai(acc_fam, mask(), reg());
    case 10: return rng() % 2 ? opmula(reg(), reg()) : opmsub(reg(), reg(), reg());
    case 11: return rng() % 2 ? itof(std::array<uint32_t, 4>{0, 4, 12, 15}[rng() % 4], mask(), reg(), reg())
                              : ftoi(std::array<uint32_t, 4>{0, 4, 12, 15}[rng() % 4], mask(), reg(), reg());
    case 12: return uabs(mask(), reg(), reg());
    case 13: return clip(reg(), reg());
    default: return unop();
  }
}
// Lower instructions that leave the upper one's operands alone or change them (loads and
// moves into vf0-vf8, DIV and WAITQ beside Q operands), and flag readers and setters.
uint32_t block_lower(std::mt19937& rng) {
  auto reg = [&] { return rng() % 9; };
  auto ireg = [&] { return 1 + rng() % 6; };
  switch (rng() % 20) {
    case 0: return lq(rng() % 2 ? XYZW : rng() % 16, reg(), 0, static_cast<int>(rng() % 64));
    case 1: return lqi(XYZW, reg(), ireg());
    case 2: return move(rng() % 16, reg(), reg());
    case 3: return mr32(XYZW, reg(), reg());
    case 4: return sq(XYZW, reg(), 0, 100 + static_cast<int>(rng() % 64));
    case 5: return div(reg(), rng() % 4, reg(), rng() % 4);
    case 6: return waitq();
    case 7: return fmand(ireg(), ireg());
    case 8: return fsand(ireg(), rng() % 0x1000);
    case 9: return fcand(rng() % 0x1000000);
    case 10: return fcget(ireg());
    case 11: return rng() % 2 ? fsset(rng() % 0x1000) : fcset(rng() % 0x1000000);
    case 12: return iaddiu(ireg(), ireg(), rng() % 100);
    case 13: return isw(XYZW, ireg(), 0, 200 + static_cast<int>(rng() % 32));
    default: return lnop();
  }
}

// Straight-line programs run as blocks, most of their pairs split into a lower and an upper
// op (vertex transforms of four pairs as one), the others (a lower that changes the upper's operands, a Q or P result entering, the I
// bit) run whole; flag updates queued, applied where they are made, or dropped. Every
// integer register and the flags end up in the compared state.
TEST(VuExecutorsTest, StraightLineBlocksOfSplitAndWholePairsAgree) {
  std::mt19937 rng(99173);
  vu_reset_block_stats_for_tests();
  for (int round = 0; round < 150; ++round) {
    guest_memory_init();
    VuProgram p;
    const int pairs = 20 + static_cast<int>(rng() % 60);
    for (int n = 0; n < pairs; ++n) {
      if (rng() % 8 == 0) {
        // A vertex transform: MULAbc, MADDAbc, MADDAbc, then MADDbc into a register, ACC or vf0;
        // now and then with a partial mask or some lower work in it.
        auto reg = [&] { return rng() % 9; };
        auto mask = [&] { return rng() % 6 == 0 ? rng() % 16 : XYZW; };
        auto lower = [&] { return rng() % 6 == 0 ? block_lower(rng) : lnop(); };
        p.add(uabc(kMul, rng() % 4, mask(), reg(), reg()), lower());
        p.add(uabc(kMadd, rng() % 4, mask(), reg(), reg()), lower());
        p.add(uabc(kMadd, rng() % 4, mask(), reg(), reg()), lower());
        const uint32_t last = rng() % 4 == 0 ? uabc(kMadd, rng() % 4, mask(), reg(), reg())
                                             : ubc(kMadd, rng() % 4, mask(), reg(), reg(), reg());
        p.add(last, lower());
        n += 3;
        continue;
      }
      const uint32_t upper = block_upper(rng);
      if (rng() % 25 == 0) {
        p.add(ibit(upper), float_bits(static_cast<float>(rng() % 1000) / 9.0f));
        continue;
      }
      p.add(upper, rng() % 3 == 0 ? lnop() : block_lower(rng));
    }
    p.end();
    randomise_state(rng);
    VuRegs& regs = *vu1_registers();
    for (int n = 1; n <= 8; ++n)
      for (int k = 0; k < 4; ++k)
        if (rng() % 4 == 0) regs.vf[n].f[k] = std::array<float, 4>{0.0f, -0.0f, 3.0e38f, -3.0e38f}[rng() % 4];
    const uint64_t limit = round % 5 == 4 ? 1 + rng() % pairs : 0;
    expect_executors_agree(p, "round " + std::to_string(round), limit);
  }
  const VuBlockStats stats = vu_block_stats_for_tests();
  EXPECT_GT(stats.pairs, 3000u);
  EXPECT_GT(stats.whole, 100u);
  EXPECT_GT(stats.queued, 100u);
  EXPECT_GT(stats.applied, 100u);
  EXPECT_GT(stats.dropped, 100u);
  EXPECT_GT(stats.transforms, 50u);
}

// A vertex transform whose zero, negative or largest result comes from one step only: the
// sticky status bits of the steps whose MAC updates are dropped must still be set.
TEST(VuExecutorsTest, TransformStepsLeaveTheirStickyBits) {
  struct Case {
    float m1, m2, m3, m4;  // ACC = m1, ACC += m2, ACC += m3, vf6 = ACC + m4 (all fields)
  };
  const Case cases[] = {
      {1.0f, -1.0f, -1.0f, 2.0f},       // zero at the second step, negative at the third
      {-1.0f, 2.0f, 0.0f, 0.0f},        // negative at the first step only
      {1.0f, 1.0f, -3.0f, 4.0f},        // negative at the third step only
      {3.0e38f, 3.0e38f, -3.0e38f, 0},  // the largest value at the second step only
      {0.0f, 1.0f, 1.0f, 1.0f},         // zero at the first step only
  };
  for (const Case& c : cases) {
    for (uint32_t last_mask : {XYZW, XYZ}) {
      guest_memory_init();
      VuProgram p;
      p.add(uabc(kMul, FX, XYZW, 1, 5), lnop())
          .add(uabc(kMadd, FY, XYZW, 2, 5), lnop())
          .add(uabc(kMadd, FZ, XYZW, 3, 5), lnop())
          .add(ubc(kMadd, FW, last_mask, 6, 4, 5), lnop());
      for (int n = 0; n < 6; ++n) p.add(unop(), lnop());
      p.end();
      VuRegs& regs = *vu1_registers();
      const float m[4] = {c.m1, c.m2, c.m3, c.m4};
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) regs.vf[1 + r].f[k] = m[r];
      for (int k = 0; k < 4; ++k) regs.vf[5].f[k] = 1.0f;
      vu_reset_block_stats_for_tests();
      expect_executors_agree(p, "case " + std::to_string(c.m1) + " " + std::to_string(c.m2));
      EXPECT_EQ(vu_block_stats_for_tests().transforms, 1u);
    }
  }
}

}  // namespace
}  // namespace gm3
