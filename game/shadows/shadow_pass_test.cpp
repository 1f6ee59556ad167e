/*
 * Drives the shadow volume pass from its per-frame loop down to the bytes of the packets it
 * queues, with the functions around the routine under test replaced by recording doubles. Fixtures
 * build on one another: a base resets the pass and records queue calls, and derived ones prepare
 * the loop, one bank's record list, the set-up and start, or the pass end. Each test seeds guest
 * memory and shared globals such as EffectBuffer_Use, iPleaseShadowDraw and ga_draw_fbuf_address,
 * calls a routine by its guest entry, then compares the order of calls, the packet contents and
 * the globals left behind. Set-up must come before the call, because the routines read their input
 * from that memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/entry.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace si = shadow_info;
namespace vl = shadow_volume_list;
using test::put_vec;
using test::Words;

constexpr int32_t kBank = 7;
// A chain the volume tests link up in SetUp: the bank's table holds the address of the work block,
// and the work block holds the address of the records. The long lists in later tests start at
// 0x00100000 and end well below these addresses, so filling them does not overwrite the chain.
constexpr GuestAddr kTable = 0x01960000, kWork = 0x01960400, kRecords = 0x01961000;
constexpr int32_t kFrame = 300;
// The tests compare these with the addresses that set-up builds at and that the queue calls
// receive, so a packet that moves makes them fail even when its contents are right.
constexpr GuestAddr kS = 0x0193C8C0, kA = 0x0193C980, kClear = 0x0193C3C0, kDBufferA = 0x0193C580;
constexpr GuestAddr kTexA = 0x0193C480, kClearCommand = 0x01937D00;
constexpr GuestAddr kAdd = 0x01937E00, kSubtract = 0x01937E80;  // the two effect-buffer draws
constexpr uint32_t kPair0 = 48;                                // the first A+D pair of a packet

// Reads the data half of the k-th 16-byte A+D pair. The pairs start after three quadwords, so k =
// 2 reads from packet + 48 + 32 = packet + 80. The register number in the pair's other half is not
// looked at, so a check relies on the order of the pairs.
uint64_t reg(GuestAddr packet, uint32_t k) { return mem_read64(packet + kPair0 + 16 * k); }
std::vector<uint8_t> bytes(GuestAddr a, uint32_t n) {
  std::vector<uint8_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = mem_read8(a + i);
  return out;
}
// Puts eight bytes together with the lowest address as the least significant, matching the guest's
// byte order. It works on a saved copy, not on guest memory, and does no bounds check: at + 8 must
// not exceed the size of the copy.
uint64_t word64(const std::vector<uint8_t>& b, uint32_t at) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}

class ShadowPassTest : public test::GuestCallTest {
 protected:
  // The pass keeps state from call to call, for example packets that are built once, so it is
  // reset both before and after a test. Without that, a test that counts builds or messages would
  // depend on which test ran before it.
  void SetUp() override {
    GuestCallTest::SetUp();
    shadows::reset_for_tests();
    FrameCounter = kFrame;
  }
  void TearDown() override { shadows::reset_for_tests(); }

  // What each queue call sent: the queue's name, the packet's address and its bytes.
  struct Queued {
    std::string queue;
    GuestAddr at;
    std::vector<uint8_t> bytes;
  };
  // Replaces the queue functions with doubles that copy each packet at the moment it is queued. A
  // packet's memory can be written again by a later call, as when the fan block is reused, so
  // reading it after the run could show the wrong contents.
  void record_queues() {
    const auto capture = [this](const char* name, auto size) {
      doubles.stub(name, [this, name, size](Ctx* c, test::RecordedCall& call) {
        // Keeps the draw buffer address as it stood during this call. The final value alone could
        // not show whether the buffer was switched before or after the packet was queued.
        call.extra.push_back(ga_draw_fbuf_address.get());
        queued.push_back({name, c->a0(), bytes(c->a0(), size(c->a0()))});
      });
    };
    capture("gaBGT_ExecDrawCtrlData_VIF1", [](GuestAddr) { return 144u; });
    // A draw command's length comes from its own tag: the low 16 bits count the quadwords after
    // the tag, and one is added for the tag itself. A tag of 0x10000005 gives 16 * 6 = 96 bytes.
    // The other packets have fixed sizes here; a draw control's 144 bytes are the 48 before the
    // pairs plus six pairs of 16.
    capture("gaBGT_ExecDrawCommandData_VIF1", [](GuestAddr p) { return 16u * (mem_read16(p) + 1u); });
    capture("gaBGT_ExecDBufferData_VIF1", [](GuestAddr) { return 128u; });
    capture("qelBGT_ExecTBufferData_VIF1", [](GuestAddr) { return 128u; });
    doubles.stub("FlushCache");
  }
  std::vector<std::string> queue_names() const {
    std::vector<std::string> n;
    for (const Queued& q : queued) n.push_back(q.queue);
    return n;
  }

  test::GameDoubles doubles;
  std::vector<Queued> queued;
};

// ---- the driver ----------------------------------------------------------------------------

class ShadowPassDriver : public ShadowPassTest {
 protected:
  // The draw list handed out by a double: `grouping` for rebuilds and queries, then the banks.
  void list(int32_t grouping, std::vector<int32_t> banks) {
    // Commands 0 and 1 return the grouping; any other command takes the next bank, and -1 once the
    // banks run out, which ends the loop. The position lives inside the double, so a used-up list
    // stays used up until list() is called again.
    doubles.stub("asShadowDrawing_CheckTransMode", [this, grouping, banks, next = size_t{0}](Ctx* c, test::RecordedCall&) mutable {
      const int32_t command = c->s32(kA0);
      if (command < 2) c->set_v0(static_cast<uint32_t>(grouping));
      else c->set_v0(next < banks.size() ? static_cast<uint32_t>(banks[next++]) : 0xFFFFFFFFu);
    });
    for (const char* name : {"asDrawShadowVolumeInit", "asShadowStart", "asShadowEnd"}) doubles.stub(name);
    // Records EffectBuffer_Use while a volume is being drawn. The loop has given the buffer back
    // by the time it returns, so the hold can be seen only from inside the call.
    doubles.stub("asDrawShadowVolume", [](Ctx*, test::RecordedCall& call) { call.extra.push_back(EffectBuffer_Use.get()); });
  }
  // The calls but the list's and the time test's, with their bank.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const test::RecordedCall& c : doubles.calls()) {
      if (c.name == "asShadowDrawing_CheckTransMode" || c.name == "asGetForceMatrixOperationFlag") continue;
      // Adds the first argument only for the two calls that take a bank, since for the others a0
      // would hold nothing of interest. A step then reads "asShadowEnd 7".
      const bool banked = c.name == "asDrawShadowVolume" || c.name == "asShadowEnd";
      out.push_back(banked ? c.name + " " + std::to_string(c.a[0]) : c.name);
    }
    return out;
  }
};

// Either condition is enough to skip: the buffer already in use with a request pending, or the
// buffer free with no request. The request is cleared in both cases, so a pass skipped because the
// buffer was taken is dropped and not put off to a later frame.
TEST_F(ShadowPassDriver, ATakenEffectBufferOrNoRequestSkipsThePass) {
  list(0, {3});
  doubles.stub("asGetForceMatrixOperationFlag", 0);
  for (const auto& [use, request] : {std::pair{1, 1}, std::pair{0, 0}}) {
    EffectBuffer_Use = static_cast<uint8_t>(use);
    iPleaseShadowDraw = request;
    call_game(&ctx, asDrawShadowVolumeLoop);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(EffectBuffer_Use.get(), use) << "left alone";
    EXPECT_EQ(iPleaseShadowDraw.get(), 0);
  }
}

// With grouping 0 the loop opens and closes one bracket around all banks, and the closing call
// gets the last bank, 7. With grouping 2 the loop leaves the bracket to the volume draw. When time
// stands the volumes are left out but the list is still walked, because the end still has to
// receive bank 7.
TEST_F(ShadowPassDriver, BracketsByGroupingAndTime) {
  struct Case {
    const char* what;
    int32_t grouping;
    uint32_t time_stands;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"one bracket", 0, 0,
       {"asDrawShadowVolumeInit", "asShadowStart", "asDrawShadowVolume 3", "asDrawShadowVolume 7", "asShadowEnd 7"}},
      {"a bracket per bank", 2, 0, {"asDrawShadowVolume 3", "asDrawShadowVolume 7"}},
      {"time stands", 0, 1, {"asDrawShadowVolumeInit", "asShadowStart", "asShadowEnd 7"}},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    // Arms the list anew for each case, since the previous case used up its banks.
    list(c.grouping, {3, 7});
    doubles.stub("asGetForceMatrixOperationFlag", c.time_stands);
    EffectBuffer_Use = 0;
    iPleaseShadowDraw = 1;
    call_game(&ctx, asDrawShadowVolumeLoop);
    EXPECT_EQ(steps(), c.steps) << c.what;
    for (const auto& v : doubles.calls_of("asDrawShadowVolume")) EXPECT_EQ(v.extra[0], 1u) << "held while drawing";
    EXPECT_EQ(EffectBuffer_Use.get(), 0) << c.what;
    EXPECT_EQ(iPleaseShadowDraw.get(), 0) << c.what;
  }
}

// With no bank there is nothing to hand to asShadowEnd, so the loop itself must undo the start: it
// puts the saved address back and queues the picture's draw buffer. Otherwise later drawing would
// keep going to the effect buffer.
TEST_F(ShadowPassDriver, AnEmptyListStillRestoresThePicturesDrawBuffer) {
  record_queues();
  list(0, {});
  doubles.stub("asGetForceMatrixOperationFlag", 0);
  test::LogCapture log;
  asSD_BackBufferAdd = 0x8C000;
  ga_draw_fbuf_address = kShadowEffectBuffer;
  EffectBuffer_Use = 0;
  iPleaseShadowDraw = 1;
  call_game(&ctx, asDrawShadowVolumeLoop);
  EXPECT_EQ(steps(), (std::vector<std::string>{"asDrawShadowVolumeInit", "asShadowStart", "gaBGT_ExecDBufferData_VIF1"}));
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0x8C000u);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].at, kDrawBuffer0);
  EXPECT_EQ(log.count("the draw list handed out no bank"), 1);
}

// ---- one bank's volume ---------------------------------------------------------------------

class ShadowVolumeDraw : public ShadowPassTest {
 protected:
  // Makes the one bank drawable: its table, work block and records are linked, its light weight is
  // not zero, and its volume is marked as prepared in the current frame. The tests that expect no
  // drawing then break a single one of these conditions.
  void SetUp() override {
    ShadowPassTest::SetUp();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kShadowVolumeWork, kWork);
    mem_write32(kWork + shadow_volume_work::kRecords, kRecords);
    mem_write_f32(row() + si::kLightWeight, 1.0f);
    prepare();
    grouping(0);
    for (const char* name : {"asDrawShadowVolumeInit", "asShadowStart", "asShadowEnd"}) doubles.stub(name);
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    doubles.stub("gaBGT_DrawObject");
  }
  static GuestAddr row() { return bank_info_row(kBank); }
  // Bit 0 of the flags marks a volume waiting to be drawn. 0x41 also sets another bit, so the
  // tests can tell taking bit 0 (0x40 left) from clearing the whole byte.
  static void prepare(int32_t frame = kFrame) {
    mem_write32(row() + si::kPreparedFrame, static_cast<uint32_t>(frame));
    mem_write8(row() + si::kVolumeFlags, 0x41);
  }
  void grouping(uint32_t g) { doubles.stub("asShadowDrawing_CheckTransMode", g); }
  // Writes one kind byte for each 128-byte record and no end record of its own. Where the list
  // should stop by its end kind, the caller passes a final 0.
  static void kinds(const std::vector<uint8_t>& k) {
    for (uint32_t i = 0; i < k.size(); ++i) mem_write8(kRecords + 128 * i + vl::kKind, k[i]);
  }
  void draw(int32_t bank = kBank) { call_game_args(&ctx, asDrawShadowVolume, static_cast<uint32_t>(bank)); }
  // The calls as "S", "A" (the two draw controls) and "draw n" (record n).
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const test::RecordedCall& c : doubles.calls()) {
      // The argument tells the two draw controls apart, so a step shows which blend was chosen. A
      // draw's record number is its offset divided by 128: kRecords + 256 becomes "draw 2". A "!"
      // is added if the second argument is not zero, which makes the comparison fail.
      if (c.name == "gaBGT_ExecDrawCtrlData_VIF1") out.push_back(c.a[0] == kS ? "S" : c.a[0] == kA ? "A" : "?");
      else if (c.name == "gaBGT_DrawObject") out.push_back("draw " + std::to_string((c.a[0] - kRecords) / 128) + (c.a[1] ? "!" : ""));
      else if (c.name != "asShadowDrawing_CheckTransMode") out.push_back(c.name);
    }
    return out;
  }
};

// Kinds 1 and 5 need S, kinds 2 and 6 need A, and a control is queued only when the blend changes:
// record 1 follows record 0 without a second S. Kind 6 also ends the list after its own draw, so
// the sixth record keeps its kind. A kind the code does not know is drawn under whatever control
// is current and is not cleared.
TEST_F(ShadowVolumeDraw, KindsChooseTheBlendAndAreClearedAsDrawn) {
  kinds({1, 1, 2, 5, 6, 1});
  draw();
  EXPECT_EQ(steps(), (std::vector<std::string>{"S", "draw 0", "draw 1", "A", "draw 2", "S", "draw 3", "A", "draw 4"}));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem_read8(kRecords + 128 * i + 1), 0) << i;
  EXPECT_EQ(mem_read8(kRecords + 128 * 5 + 1), 1) << "after the last minus single nothing is drawn";
  EXPECT_EQ(mem_read8(row() + si::kVolumeFlags), 0x40) << "bit 0 taken, the others kept";

  doubles.clear_calls();
  prepare();
  kinds({3, 2, 0});
  draw();
  EXPECT_EQ(steps(), (std::vector<std::string>{"draw 0", "A", "draw 1"})) << "an unknown kind is drawn as it stands";
  EXPECT_EQ(mem_read8(kRecords + 1), 3);
}

// The flags left behind show the order of the gates. A volume from frame 299 loses its waiting bit
// although nothing is drawn, so the bit is taken before the frame is compared. With the shadow off
// or no work block the bit stays set, so those gates come before it is taken. In every case the
// record keeps its kind.
TEST_F(ShadowVolumeDraw, GatesDrawNothing) {
  kinds({1, 0});
  struct Case {
    const char* what;
    void (*change)();
    uint8_t flags_after;
  };
  const Case cases[] = {
      {"an earlier frame's volume", [] { prepare(kFrame - 1); }, 0x40},
      {"drawn already", [] { mem_write8(row() + si::kVolumeFlags, 0x40); }, 0x40},
      {"shadow off", [] { mem_write_f32(row() + si::kLightWeight, 0.0f); }, 0x41},
      {"no work block", [] { mem_write32(kTable + bank_table::kShadowVolumeWork, 0); }, 0x41},
  };
  for (const Case& c : cases) {
    // Runs the set-up again because each case damages the shared guest state; a cleared work block
    // pointer would otherwise make the following cases pass for the wrong reason.
    SetUp();
    doubles.clear_calls();
    kinds({1, 0});
    c.change();
    draw();
    EXPECT_EQ(steps(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(mem_read8(row() + si::kVolumeFlags), c.flags_after) << c.what;
    EXPECT_EQ(mem_read8(kRecords + 1), 1) << c.what;
  }
  doubles.clear_calls();
  draw(-1);
  EXPECT_TRUE(doubles.calls().empty());
}

// This is the other half of the loop's grouping 2 case, where the loop opens no bracket. The list
// here starts with its end record, so it also shows that a bank with nothing to draw still opens
// and closes its own pass.
TEST_F(ShadowVolumeDraw, APerBankGroupingBracketsTheBankItself) {
  grouping(2);
  kinds({0});
  draw();
  EXPECT_EQ(steps(), (std::vector<std::string>{"asDrawShadowVolumeInit", "asShadowStart", "asShadowEnd"}));
  EXPECT_EQ(doubles.calls_of("asShadowEnd")[0].a[0], static_cast<uint32_t>(kBank));
}

// A work block whose record area is 0 has no list: nothing is drawn from guest address 0 and
// no kind there is cleared.
TEST_F(ShadowVolumeDraw, NoRecordAreaDrawsNoVolume) {
  // Places drawable kinds where a walk from address 0 would find them. If the null record area
  // were taken as a list, these records would be drawn and cleared, and the checks below would see
  // both.
  for (uint32_t i = 0; i < 4; ++i) mem_write8(128 * i + vl::kKind, 1);
  mem_write32(kWork + shadow_volume_work::kRecords, 0);
  draw();
  EXPECT_TRUE(doubles.calls_of("gaBGT_DrawObject").empty());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem_read8(128 * i + vl::kKind), 1) << i;
}

// Two ways for a list to stop. Three records fill the last 384 bytes of memory with no end record,
// so the walk must stop at the memory's end and log it. The second list is longer than 65,536
// records, so a 16-bit count or a cap of that size would cut it short; it has a proper end and so
// adds no second message.
TEST_F(ShadowVolumeDraw, AListEndsAtItsEndRecordOrTheEndOfMemory) {
  test::LogCapture log;
  // Records of an unknown kind running to the end of guest memory.
  const GuestAddr last = kGuestRamBytes - 128 * 3;
  mem_write32(kWork + shadow_volume_work::kRecords, last);
  for (uint32_t i = 0; i < 3; ++i) mem_write8(last + 128 * i + 1, 3);
  draw();
  EXPECT_EQ(doubles.calls_of("gaBGT_DrawObject").size(), 3u);
  // The list has no count: a run of 65,537 such records before a kind 0 is drawn whole.
  doubles.clear_calls();
  prepare();
  mem_write32(kWork + shadow_volume_work::kRecords, 0x00100000);
  for (uint32_t i = 0; i < 65537; ++i) mem_write8(0x00100000 + 128 * i + 1, 4);
  mem_write8(0x00100000 + 128 * 65537 + 1, 0);
  draw();
  EXPECT_EQ(doubles.calls_of("gaBGT_DrawObject").size(), 65537u);
  EXPECT_EQ(log.count("a shadow volume list without an end is cut off"), 1);
}

// Records of the list take their draws from the frame's share of work: a share that ends part
// way ends the list there, the records drawn cleared and those after it left as they are, and
// the bank's pass still closes.
TEST_F(ShadowVolumeDraw, AListEndsWhereTheFramesShareEnds) {
  constexpr uint32_t kCount = 100'000;
  mem_write32(kWork + shadow_volume_work::kRecords, 0x00100000);
  for (uint32_t i = 0; i < kCount; ++i) mem_write8(0x00100000 + 128 * i + vl::kKind, vl::kPlusPair);
  mem_write8(0x00100000 + 128 * kCount + vl::kKind, vl::kEnd);
  grouping(2);
  work_share_open(1'000'000);
  draw();
  EXPECT_TRUE(work_share_spent());
  const size_t drawn = doubles.calls_of("gaBGT_DrawObject").size();
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, kCount);
  // A cleared record holds the same kind as an end record. The last record drawn therefore reads
  // as the end, while the one after it still has its pair kind, which marks exactly where the
  // share ran out.
  EXPECT_EQ(mem_read8(0x00100000 + 128 * (drawn - 1) + vl::kKind), vl::kEnd);
  EXPECT_EQ(mem_read8(0x00100000 + 128 * drawn + vl::kKind), vl::kPlusPair);
  EXPECT_EQ(doubles.calls_of("asShadowEnd").size(), 1u);
  // Opens the share again without the small limit, so that later tests do not start with a spent
  // one.
  work_share_open();
}

// ---- the pass's set-up and start -------------------------------------------------------------

class ShadowPassStart : public ShadowPassTest {
 protected:
  void SetUp() override {
    ShadowPassTest::SetUp();
    record_queues();
    doubles.stub("gaSetLight");
    doubles.stub("qelSetupTBufferData");
    // These doubles record the call and then run the real builder, so a test can check both the
    // arguments and the register values that end up in the packet.
    doubles.stub("gaSetupDrawCtrlData", [](Ctx* c, test::RecordedCall&) { gaSetupDrawCtrlData(c); });
    doubles.stub("gaSetupDBufferData", [](Ctx* c, test::RecordedCall&) { gaSetupDBufferData(c); });
  }
  void pass() {
    call_game(&ctx, asDrawShadowVolumeInit);
    call_game(&ctx, asShadowStart);
  }
};

// The first pass builds the draw controls and buffer data, flushes the cache and then queues; the
// flush has to come before the first packet is queued so that the packet's bytes have reached
// memory. The address of the picture's buffer is saved before drawing moves to the effect buffer,
// since the pass end restores it from there.
TEST_F(ShadowPassStart, PacketsAreBuiltOnceAndQueuedInOrder) {
  ga_draw_fbuf_address = 0x8C000;
  pass();
  EXPECT_EQ(asSD_BackBufferAdd.get(), 0x8C000u);
  EXPECT_EQ(ga_draw_fbuf_address.get(), kShadowEffectBuffer);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"gaSetLight", "gaSetupDrawCtrlData", "gaSetupDrawCtrlData", "qelSetupTBufferData",
                                      "gaSetupDBufferData", "FlushCache", "gaBGT_ExecDBufferData_VIF1",
                                      "qelBGT_ExecTBufferData_VIF1", "gaSetupDrawCtrlData",
                                      "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  EXPECT_EQ(doubles.args_of("gaSetLight", 2), (std::vector<Words>{{0x01937830, 0x0193C840}}));
  EXPECT_EQ(doubles.args_of("gaSetupDrawCtrlData", 1), (std::vector<Words>{{kA}, {kS}, {kClear}}));
  EXPECT_EQ(doubles.args_of("qelSetupTBufferData", 8),
            (std::vector<Words>{{kTexA, 0x01937C80, 0xC0000, 0, 0, 1, 1, 0}}));
  EXPECT_EQ(doubles.args_of("FlushCache", 1), (std::vector<Words>{{0}}));
  EXPECT_EQ((std::vector<GuestAddr>{queued[0].at, queued[1].at, queued[2].at, queued[3].at}),
            (std::vector<GuestAddr>{kDBufferA, kTexA, kClear, kClearCommand}));
  // PRMODE, TEST_1, ALPHA_1, FBA_1, TEX1_1, TEXA.
  EXPECT_EQ((std::vector<uint64_t>{reg(kS, 0), reg(kS, 1), reg(kS, 2), reg(kS, 3), reg(kS, 4), reg(kS, 5)}),
            (std::vector<uint64_t>{0x140, 0x51002, 0x42, 0, 0x60, 0}));
  EXPECT_EQ((std::vector<uint64_t>{reg(kA, 0), reg(kA, 1), reg(kA, 2), reg(kA, 4)}),
            (std::vector<uint64_t>{0x140, 0x51002, 0x48, 0x60}));
  EXPECT_EQ((std::vector<uint64_t>{reg(kClear, 0), reg(kClear, 1), reg(kClear, 2), reg(kClear, 4)}),
            (std::vector<uint64_t>{0x100, 0x20002, 0x44, 0x60}));
  // FRAME_1, ZBUF_1, SCISSOR_1, XYOFFSET_1 of the effect buffer.
  EXPECT_EQ((std::vector<uint64_t>{reg(kDBufferA, 0), reg(kDBufferA, 1), reg(kDBufferA, 2), reg(kDBufferA, 3)}),
            (std::vector<uint64_t>{0x80180, 0x100000000ull, 0x01BF000001FF0000ull, 0x0000800000008000ull}));

  // A second pass queues the same packets and builds none; the light is set up again.
  const auto first = queued;
  doubles.clear_calls();
  queued.clear();
  pass();
  EXPECT_TRUE(doubles.calls_of("gaSetupDrawCtrlData").empty());
  EXPECT_TRUE(doubles.calls_of("gaSetupDBufferData").empty());
  EXPECT_TRUE(doubles.calls_of("qelSetupTBufferData").empty());
  EXPECT_EQ(doubles.calls_of("gaSetLight").size(), 1u);
  ASSERT_EQ(queued.size(), first.size());
  // Compares contents as well as counts: a packet that is reused must still hold the bytes it was
  // built with.
  for (size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i].bytes, first[i].bytes) << i;
}

// ---- the pass end ------------------------------------------------------------------------------

class ShadowPassEnd : public ShadowPassTest {
 protected:
  void SetUp() override {
    ShadowPassTest::SetUp();
    record_queues();
    doubles.stub("gaSetupDrawCtrlData", [](Ctx* c, test::RecordedCall&) { gaSetupDrawCtrlData(c); });
    decision(0);
    // Supplies the two effect-buffer draws directly, so these tests do not depend on reading the
    // executable's code. Each gets a tag counting four quadwords, because the queue double works
    // out its copy length from the tag.
    shadows::set_pass_end_draws_for_tests(kAdd, kSubtract);
    mem_write64(kAdd, 0x10000004);
    mem_write64(kSubtract, 0x10000004);
    asSD_BackBufferAdd = 0x8C000;
    ga_draw_fbuf_address = kShadowEffectBuffer;
    colour(100, 200, 100, 50);
    // A screen 512 x 448 from (0, 0), centred at (256, 224), scale 1, projection distance 100,
    // under a unit view.
    const float screen[] = {0, 0, 512, 448, 256, 224, 1, 1, 100};
    for (uint32_t i = 0; i < 9; ++i) mem_write_f32(kScreen0 + 4 * i, screen[i]);
    for (uint32_t i = 0; i < 4; ++i) put_vec(kMatrixGlobalView + 16 * i, i == 0, i == 1, i == 2, i == 3);
  }
  // Sets the answer to the grouping question. The tests on this fixture use 0, which gives the
  // screen tiles; the fan fixture asks for a pass per bank.
  void decision(uint32_t d) { doubles.stub("asShadowDrawing_CheckTransMode", d); }
  static GuestAddr row() { return bank_info_row(kBank); }
  static void colour(int8_t value, uint8_t r, uint8_t g, uint8_t b) {
    mem_write8(row() + si::kShadowValue, static_cast<uint8_t>(value));
    mem_write8(row() + si::kColour, r);
    mem_write8(row() + si::kColour + 1, g);
    mem_write8(row() + si::kColour + 2, b);
  }
  void end(int32_t bank = kBank) {
    queued.clear();
    call_game_args(&ctx, asShadowEnd, static_cast<uint32_t>(bank));
  }
  std::vector<Queued> of(const std::string& name) const {
    std::vector<Queued> out;
    for (const Queued& q : queued)
      if (q.queue == name) out.push_back(q);
    return out;
  }
  // The ALPHA_1 value of the darkening's draw control (the third queued).
  uint64_t blend() const { return word64(of("gaBGT_ExecDrawCtrlData_VIF1").at(2).bytes, kPair0 + 32); }
};

// Without a bank there is no colour to darken with, so the two effect-buffer draws and the tiles
// are left out. The saved address is not put back on this path, unlike in the loop's handling of
// an empty list.
TEST_F(ShadowPassEnd, ANegativeBankOnlyQueuesTheDrawBuffer) {
  end(-1);
  EXPECT_EQ(queue_names(), std::vector<std::string>{"gaBGT_ExecDBufferData_VIF1"});
  EXPECT_EQ(queued[0].at, kDrawBuffer0);
  EXPECT_EQ(ga_draw_fbuf_address.get(), kShadowEffectBuffer) << "not restored";
}

// The 512 x 448 picture is covered by 64-pixel squares, 8 across and 7 down, which makes the 56
// tile commands. The two effect-buffer draws come first, then the switch back to the picture, then
// the blend and the tiles, and last the draw buffer once more.
TEST_F(ShadowPassEnd, TilesDarkenThePictureRowByRow) {
  end();
  std::vector<std::string> want{"gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                                "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                                "gaBGT_ExecDBufferData_VIF1",  "gaBGT_ExecDrawCtrlData_VIF1"};
  want.insert(want.end(), 56, "gaBGT_ExecDrawCommandData_VIF1");
  want.push_back("gaBGT_ExecDBufferData_VIF1");
  EXPECT_EQ(queue_names(), want);
  EXPECT_EQ(doubles.names().front(), "FlushCache");
  EXPECT_EQ(queued[1].at, kAdd);
  EXPECT_EQ(queued[3].at, kSubtract);
  EXPECT_EQ(doubles.calls_of("gaBGT_ExecDBufferData_VIF1")[0].extra[0], 0x8C000u) << "back on the picture";
  EXPECT_EQ(doubles.args_of("asShadowDrawing_CheckTransMode", 1), (std::vector<Words>{{1}}));
  // The two effect-buffer draws: Cd + Cs and Cd - Cs by FIX 128, ZTST always, bilinear.
  const auto ctrl = of("gaBGT_ExecDrawCtrlData_VIF1");
  // In ALPHA_1 the low byte picks the formula and bits 32 to 39 hold FIX. FIX is 0x80 here, which
  // the hardware takes as a factor of 1.0, so the source is added or subtracted at full strength.
  for (const auto& [k, alpha] : {std::pair{0, 0x8000000068ull}, std::pair{1, 0x8000000062ull}}) {
    EXPECT_EQ(word64(ctrl[k].bytes, kPair0), 0x40u);
    EXPECT_EQ(word64(ctrl[k].bytes, kPair0 + 16), 0x21002u);
    EXPECT_EQ(word64(ctrl[k].bytes, kPair0 + 32), alpha);
    EXPECT_EQ(word64(ctrl[k].bytes, kPair0 + 64), 0x61u);
  }
  EXPECT_EQ(word64(ctrl[2].bytes, kPair0), 0x150u) << "textured sprites by UV";
  // Tiles 0 and 55: tag, GIF tag, registers, colour, UV and XYZ2 of both corners.
  const auto tiles = of("gaBGT_ExecDrawCommandData_VIF1");
  // The first two commands are the effect-buffer draws, so tile n is at index n + 2. The packet is
  // 48 bytes of tags followed by six 8-byte registers, 96 in all. Positions are UV plus 0x8000 on
  // both axes in sixteenths of a pixel: 64 pixels is 0x0400 in UV and 0x8400 in XYZ2.
  const auto& t0 = tiles[2].bytes;
  EXPECT_EQ(t0.size(), 96u);
  EXPECT_EQ(word64(t0, 0), 0x10000005u);
  EXPECT_EQ(word64(t0, 24), 0x5000000400000000ull);
  EXPECT_EQ(word64(t0, 32), 0x6400000000008001ull);
  EXPECT_EQ(word64(t0, 40), 0x434310u);
  EXPECT_EQ(word64(t0, 48), 6u);
  EXPECT_EQ((std::vector<uint64_t>{word64(t0, 64), word64(t0, 72), word64(t0, 80), word64(t0, 88)}),
            (std::vector<uint64_t>{0, 0x80008000, 0x04000400, 0x84008400}));
  // Tile 55 is column 7 of row 6, so its corner is at (448, 384), which is 0x1C00 and 0x1800 in
  // sixteenths of a pixel.
  const auto& t55 = tiles.back().bytes;
  EXPECT_EQ((std::vector<uint64_t>{word64(t55, 64), word64(t55, 72), word64(t55, 80), word64(t55, 88)}),
            (std::vector<uint64_t>{0x18001C00, 0x98009C00, 0x1C002000, 0x9C00A000}));
  const auto& t8 = tiles[2 + 8].bytes;
  EXPECT_EQ(word64(t8, 72), 0x84008000u) << "tile 8 starts the second row";
}

// Each channel is multiplied by the size of the value and divided by 100: for -60, red becomes 200
// * 60 / 100 = 120, or 0x78. The sign picks the blend, subtracting for zero or more and adding
// below zero. Nothing is clamped: 255 * 127 / 100 = 323, which is 0x143 and is stored as 0x43.
TEST_F(ShadowPassEnd, TheColourIsTheBanksScaledByItsValue) {
  struct Case {
    int8_t value;
    uint8_t r, g, b;
    uint64_t rgbaq;
    bool light;
  };
  const Case cases[] = {
      {100, 200, 100, 50, 0x3F800000803264C8ull, false},
      {-60, 200, 100, 50, 0x3F800000801E3C78ull, true},
      {0, 200, 100, 50, 0x3F80000080000000ull, false},
      {127, 255, 255, 255, 0x3F80000080434343ull, false},  // 323 keeps its low byte
  };
  for (const Case& c : cases) {
    colour(c.value, c.r, c.g, c.b);
    end();
    const auto tiles = of("gaBGT_ExecDrawCommandData_VIF1");
    EXPECT_EQ(word64(tiles[2].bytes, 56), c.rgbaq) << int{c.value};
    EXPECT_EQ(word64(tiles.back().bytes, 56), c.rgbaq) << int{c.value};
    EXPECT_EQ(blend(), c.light ? 0xFF00000068ull : 0xFF00000062ull) << int{c.value};
  }
  EXPECT_EQ(doubles.calls_of("gaSetupDrawCtrlData").size(), 4u) << "D, F and the tiles' pair, once";
}

// Covers the pass end for a bank with its own pass, where fans around the caster's projected point
// take the place of the tiles. Their packets live in a heap block whose address is kept in the
// bank's row.
class ShadowPassEndFans : public ShadowPassEnd {
 protected:
  static constexpr GuestAddr kBlock = 0x01C00010;
  void SetUp() override {
    ShadowPassEnd::SetUp();
    decision(shadows::kPassPerBankAsked);
    doubles.stub("_QelAlloc", kBlock);
  }
  static void caster(float x, float y, float z) { put_vec(row() + si::kCasterPoint, x, y, z, 1); }
  // The fans queued: each packet's address and its vertices' XYZ2 words, x and y in pixels.
  struct Fan {
    GuestAddr at;
    std::vector<std::pair<int32_t, int32_t>> corners;  // vertices 1-4, then the XYZ3
  };
  std::vector<Fan> fans() const {
    std::vector<Fan> out;
    const auto px = [](uint64_t w) {
      // Undoes the packet's position format: sixteenths of a pixel with an origin of 2048. For
      // example 0x9320 is 37664, and 37664 / 16 - 2048 = 306. Any fraction of a pixel is dropped
      // by the division.
      return std::pair{static_cast<int32_t>(w & 0xFFFF) / 16 - 2048, static_cast<int32_t>((w >> 16) & 0xFFFF) / 16 - 2048};
    };
    for (const Queued& q : of("gaBGT_ExecDrawCommandData_VIF1")) {
      // Leaves out the two effect-buffer draws, so every other draw command counts as a fan. A
      // tile queued by mistake would change the count.
      if (q.at == kAdd || q.at == kSubtract) continue;
      Fan f{q.at, {}};
      for (const uint32_t at : {72u, 96u, 120u, 144u, 152u}) f.corners.push_back(px(word64(q.bytes, at)));
      out.push_back(f);
    }
    return out;
  }
};

// The point splits the screen into four rectangles, each drawn as one fan starting at that point.
// With scale 1 and distance 100, x is 256 + 50 * 100 / 100 = 306, and y is 224 - 100 * 100 / 100 =
// 124, because screen y runs downward.
TEST_F(ShadowPassEndFans, FourFansMeetAtTheCasterPoint) {
  caster(50, 100, 100);  // projects to (306, 124)
  end();
  const auto f = fans();
  ASSERT_EQ(f.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(f[k].at, kBlock + 160 * k);
  const auto commands = of("gaBGT_ExecDrawCommandData_VIF1");
  const auto& p = commands[2].bytes;
  ASSERT_EQ(p.size(), 160u);
  EXPECT_EQ(word64(p, 0), 0x10000009u);
  EXPECT_EQ(word64(p, 24), 0x5000000800000000ull);
  // The tag announces fourteen 8-byte registers: 48 + 14 * 8 = 160 bytes, the spacing of the
  // packets in the block. The fourteenth is an XYZ3 that repeats vertex 4; it makes the count
  // even, so the data ends on a whole quadword.
  EXPECT_EQ(word64(p, 32), 0xE400000000008001ull);
  EXPECT_EQ(word64(p, 40), 0x00D4314314314310ull);
  EXPECT_EQ(word64(p, 48), 5u);
  EXPECT_EQ(word64(p, 56), 0x3F800000803264C8ull);
  EXPECT_EQ(word64(p, 64), 4896u | (1984u << 16));
  EXPECT_EQ(word64(p, 72), 0x87C09320u);
  // The three outer vertices have zero colour with Q = 1.0, while the centre has the bank's
  // colour, so the shadow fades out toward the edges of the screen.
  for (const uint32_t at : {80u, 104u, 128u}) EXPECT_EQ(word64(p, at), 0x3F80000000000000ull);
  using C = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(f[0].corners, (C{{306, 124}, {0, 124}, {0, 0}, {306, 0}, {306, 0}}));
  EXPECT_EQ(f[1].corners, (C{{306, 124}, {306, 0}, {512, 0}, {512, 124}, {512, 124}}));
  EXPECT_EQ(f[2].corners, (C{{306, 124}, {306, 448}, {0, 448}, {0, 124}, {0, 124}}));
  EXPECT_EQ(f[3].corners, (C{{306, 124}, {512, 124}, {512, 448}, {306, 448}, {306, 448}}));
  EXPECT_EQ(word64(p, 136), 4896u) << "the top-left fan's vertex 4 UV: (16 px, 0)";
  EXPECT_EQ(mem_read32(row() + si::kPacketBlock), kBlock);
  EXPECT_EQ(mem_read8(row() + si::kPacketBlockReady), 1);
  EXPECT_EQ(word64(of("gaBGT_ExecDrawCtrlData_VIF1")[2].bytes, kPair0), 0x158u) << "shaded from the centre";
}

// A point off the screen is moved to the nearest edge, and the rectangles that shrink to nothing
// are left out. With x = -300 the projection gives 256 - 300 = -44, clamped to 0, so the two left
// fans go. At depth 0 the centre becomes the corner (512, 0) and one fan covers the whole screen.
// Fans that remain are packed from the block's start without gaps.
TEST_F(ShadowPassEndFans, ClampedSidesLeaveTheirFansOut) {
  struct Case {
    const char* what;
    float x, y, z;
    std::vector<std::pair<int32_t, int32_t>> second_vertices;  // per fan
    std::pair<int32_t, int32_t> centre;
  };
  const Case cases[] = {
      {"left of the left limit", -300, 100, 100, {{0, 0}, {512, 124}}, {0, 124}},
      {"below the bottom", 50, -300, 100, {{0, 448}, {306, 0}}, {306, 448}},
      {"at the viewer's plane", 50, 100, 0, {{512, 448}}, {512, 0}},
  };
  for (const Case& c : cases) {
    caster(c.x, c.y, c.z);
    end();
    const auto f = fans();
    ASSERT_EQ(f.size(), c.second_vertices.size()) << c.what;
    for (size_t k = 0; k < f.size(); ++k) {
      EXPECT_EQ(f[k].at, kBlock + 160 * k) << c.what << ": packets in sequence";
      EXPECT_EQ(f[k].corners[0], c.centre) << c.what;
      EXPECT_EQ(f[k].corners[1], c.second_vertices[k]) << c.what << " fan " << k;
    }
  }
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 1u) << "the block is kept";
  // The one request is for 640 bytes, room for four packets of 160, even though fewer fans may be
  // drawn. Later pass ends reuse the block from the row.
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3), (std::vector<Words>{{kHeapJunc, 640, 16}}));
}

// A failed allocation must leave the row's address and ready byte at zero, since that is what
// makes the next pass end ask again. The draw buffer is still queued last, so losing the fans does
// not leave the pass open.
TEST_F(ShadowPassEndFans, NoBlockLeavesTheFansOutUntilOneIsHad) {
  test::LogCapture log;
  doubles.stub("_QelAlloc", 0);
  caster(50, 100, 100);
  end();
  EXPECT_TRUE(fans().empty());
  EXPECT_EQ(mem_read32(row() + si::kPacketBlock), 0u);
  EXPECT_EQ(mem_read8(row() + si::kPacketBlockReady), 0);
  EXPECT_EQ(queue_names().back(), "gaBGT_ExecDBufferData_VIF1");
  EXPECT_EQ(log.count("no room for the fans' packet block"), 1);
  doubles.stub("_QelAlloc", kBlock);
  end();
  EXPECT_EQ(fans().size(), 4u);
}

// A fan block outside the game's memory, whether the bank's row names it or the heap hands it
// out, holds no fans: nothing is built there, the row keeps its word and the picture still
// gets its draw buffer back.
TEST_F(ShadowPassEndFans, ABlockOutsideTheGamesMemoryLeavesTheFansOut) {
  test::LogCapture log;
  caster(50, 100, 100);
  struct Case {
    GuestAddr in_row, allocated;
  };
  const Case cases[] = {{1, kBlock}, {0x00010000, kBlock}, {kGuestRamBytes - 320, kBlock}, {0, 0x00000040}};
  for (const Case& c : cases) {
    const GuestAddr at = c.in_row != 0 ? c.in_row : c.allocated;
    const GuestAddr from = at & ~0xFFFFu;
    // Fills the 64 KiB around the bad address with a pattern, stopping at the end of memory, so
    // that a write near the block shows up, not just one at its first word. The fill comes before
    // the row is set up, and the pass end runs after both.
    for (GuestAddr a = from; a < from + 0x10000 && a < kGuestRamBytes; a += 4) mem_write32(a, 0x5A5A5A5A);
    mem_write32(row() + si::kPacketBlock, c.in_row);
    mem_write8(row() + si::kPacketBlockReady, 0);
    doubles.stub("_QelAlloc", c.allocated);
    end();
    EXPECT_TRUE(fans().empty()) << std::hex << at;
    for (GuestAddr a = from; a < from + 0x10000 && a < kGuestRamBytes; a += 4)
      ASSERT_EQ(mem_read32(a), 0x5A5A5A5Au) << std::hex << at << " " << a;
    EXPECT_EQ(mem_read32(row() + si::kPacketBlock), c.in_row) << std::hex << at;
    EXPECT_EQ(mem_read8(row() + si::kPacketBlockReady), 0) << std::hex << at;
    EXPECT_EQ(queue_names().back(), "gaBGT_ExecDBufferData_VIF1");
  }
  mem_write32(row() + si::kPacketBlock, 0);
  doubles.stub("_QelAlloc", kBlock);
  end();
  EXPECT_EQ(fans().size(), 4u);
}

// Addresses of 0 mean that the two commands are not known. They are then skipped, not queued as
// packets at address 0, while the 56 tiles still go out; two pass ends give one message between
// them.
TEST_F(ShadowPassEnd, UnreadDrawCommandsAreLeftOutAndSaidOnce) {
  shadows::set_pass_end_draws_for_tests(0, 0);
  test::LogCapture log;
  end();
  end();
  for (const Queued& q : of("gaBGT_ExecDrawCommandData_VIF1")) EXPECT_NE(q.at, 0u);
  EXPECT_EQ(of("gaBGT_ExecDrawCommandData_VIF1").size(), 56u);
  EXPECT_EQ(log.count("the effect buffer's two draw commands were not read"), 1);
}

#ifdef GM3_SHADOW_PASS_END_ELF
// The pass end's two draw commands read from its code as the cross-compiler lays it out.
TEST_F(ShadowPassEnd, TheDrawCommandsAreTheOnesItsCodeQueuesFirst) {
  const LoadedExecutable exe = load_game_executable(GM3_SHADOW_PASS_END_ELF);
  ASSERT_TRUE(exe.ok);
  install_guest_tables(exe.symbols);
  struct Case {
    const char* what;
    uint64_t tag;
    bool read;
    const char* logged;
  };
  const Case cases[] = {
      {"five quadwords each", 0x10000004, true, "draw commands read from the code: 01937E00 and 01937E80"},
      {"a command of another length", 0x10000007, false, "a command is not five quadwords long"},
  };
  for (const Case& c : cases) {
    // The length is judged by the tag: 4 quadwords after it make five with the tag, while 7 make
    // eight and the command is refused.
    mem_write64(kAdd, c.tag);
    mem_write64(kSubtract, 0x10000004);
    test::LogCapture log;
    EXPECT_EQ(shadows::derive_pass_end_draws(), c.read) << c.what << log.text();
    EXPECT_EQ(log.count(c.logged), 1) << c.what << log.text();
  }
  mem_write64(kAdd, 0x10000004);
  // Reads the commands again with a proper tag, because the last case was refused and the pass end
  // below needs both addresses.
  ASSERT_TRUE(shadows::derive_pass_end_draws());
  end();
  EXPECT_EQ(queued[1].at, kAdd);
  EXPECT_EQ(queued[3].at, kSubtract);

  // Without the symbols the code is not found: nothing read, and the pass end leaves the two out.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(shadows::derive_pass_end_draws());
  EXPECT_EQ(log.count("asShadowEnd: the executable does not name this function's code"), 1) << log.text();
  end();
  EXPECT_EQ(of("gaBGT_ExecDrawCommandData_VIF1").size(), 56u);
}

TEST_F(ShadowPassEnd, CodeNotAsThePassEndHasItReadsNoDrawCommandsAndThePassGoesOn) {
  // Builds the MIPS jal instruction for the queue function: the opcode in the top six bits and the
  // target address divided by 4 in the lower 26. For 0x018A2E70 that is 0x00628B9C, giving the
  // word 0x0C628B9C to search for.
  const uint32_t jal_queue = 0x0C000000u | ((0x018A2E70u >> 2) & 0x03FFFFFFu);  // gaBGT_ExecDrawCommandData_VIF1
  struct Case {
    const char* what;
    bool drop_call;  // the first queue call taken out, else its command's address made the second's
    const char* said;
  };
  const Case cases[] = {
      {"the additive command's queue call gone", true, "it does not queue exactly two"},
      {"the same command queued twice", false, "it does not queue exactly two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loads the executable for each case, because the case patches instructions in guest memory
    // and the next one needs the unpatched code.
    const LoadedExecutable exe = load_game_executable(GM3_SHADOW_PASS_END_ELF);
    ASSERT_TRUE(exe.ok);
    install_guest_tables(exe.symbols);
    mem_write64(kAdd, 0x10000004);
    mem_write64(kSubtract, 0x10000004);
    const GuestSymbol* f = find_guest_symbol_by_name("asShadowEnd");
    ASSERT_NE(f, nullptr);
    // The addiu that forms each command's address for its call: the low halves of kAdd and kSubtract.
    GuestAddr first_call = 0, add_lo = 0, sub_lo = 0;
    for (GuestAddr a = f->guest_addr; a < f->guest_addr + f->size; a += 4) {
      const uint32_t w = mem_read32(a);
      if (w == jal_queue && first_call == 0) first_call = a;
      // Opcode 0x09 is addiu, whose low 16 bits are the immediate. The search takes the first one
      // in the function that carries 0x7E00 or 0x7E80, the low halves of the two command
      // addresses.
      if ((w >> 26) == 0x09 && (w & 0xFFFFu) == (kAdd & 0xFFFFu) && add_lo == 0) add_lo = a;
      if ((w >> 26) == 0x09 && (w & 0xFFFFu) == (kSubtract & 0xFFFFu) && sub_lo == 0) sub_lo = a;
    }
    ASSERT_NE(first_call * add_lo * sub_lo, 0u);
    // A zero word is a MIPS nop, so the first queue call disappears and one is left. In the other
    // case the upper half of the addiu is kept, with its opcode and registers, and just the
    // immediate changes, so both calls receive the second command's address. Both must be refused,
    // because two different commands are required.
    if (c.drop_call) mem_write32(first_call, 0);
    else mem_write32(add_lo, (mem_read32(add_lo) & 0xFFFF0000u) | (kSubtract & 0xFFFFu));
    test::LogCapture log;
    EXPECT_FALSE(shadows::derive_pass_end_draws());
    EXPECT_EQ(log.count("asShadowEnd: the effect buffer's draw commands are not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    // The pass end still runs: the two commands are left out (said at most once), the tiles queued.
    end();
    end();
    EXPECT_EQ(of("gaBGT_ExecDrawCommandData_VIF1").size(), 56u);
    EXPECT_LE(log.count("the effect buffer's two draw commands were not read from the game's code"), 1) << log.text();
  }
}
#endif

}  // namespace
}  // namespace gm3::game
