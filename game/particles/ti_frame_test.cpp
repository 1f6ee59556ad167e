/*
 * Runs the per-frame particle step on emitters laid out by hand in game memory and checks what it
 * does to them. The fixture clears the banks, fills the motion table and makes bank 10. The tests
 * then replace the deeper particle functions with recording stubs, call one entry point and
 * compare the recorded names and registers, or the emitter's own fields, with what is expected.
 * The wind list, pause state, tick intervals and work share are shared state, so a test sets what
 * it depends on just before the call.
 */
#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particle_fixture.h"
#include "runtime/core/work_share.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace te = ti_emitter_field;
namespace tp = ti_particle_field;
using test::Words;
using Names = std::vector<std::string>;

constexpr GuestAddr kKindTable = 0x01934550;
constexpr GuestAddr kBlocks[7] = {0x0188F590, 0x0188F5E8, 0x0188F6CC, 0x0188F7B0, 0x0188F808, 0x0188F860, 0x0188F8B8};

class TiFrameTest : public test::ParticleTest {
 protected:
  static constexpr uint32_t kBank = 10;

  // Two tests call this again inside their loops so that each case starts from cleared banks. It
  // also puts back the seven kind words, which matters because other tests overwrite the word of
  // kind 2.
  void SetUp() override {
    ParticleTest::SetUp();
    clear_banks();
    // Kind k is looked up at kKindTable + 4 * k, so kind 2 has its word at offset 8.
    for (uint32_t k = 0; k < 7; ++k) mem_write32(kKindTable + 4 * k, kBlocks[k]);
    pause_ = 0;
    make_bank(kBank);
  }
  // An emitter of `capacity` slots, each with a draw record and a matrix block.
  GuestAddr emitter(uint16_t capacity, uint16_t head, uint16_t live) {
    // `head` is a slot number and the live slots follow it round the ring: capacity 8, head 6 and
    // live 4 means slots 6, 7, 0, 1. Life and age are not written here, so a test about expiry
    // sets them itself.
    const GuestAddr e = alloc(144), slots = alloc(tp::kBytes * capacity);
    mem_write16(e + te::kCapacity, capacity);
    mem_write16(e + te::kHead, head);
    mem_write16(e + te::kLiveCount, live);
    mem_write32(e + te::kSlots, slots);
    for (uint32_t i = 0; i < capacity; ++i) {
      mem_write32(slots + tp::kBytes * i + tp::kDrawObject, alloc(kGaObjectBytes));
      mem_write32(slots + tp::kBytes * i + tp::kMatrixBlock, alloc(192));
    }
    return e;
  }
  // An emitter of `live` particles that never expire, its slots bare.
  GuestAddr bare_emitter(uint16_t capacity, uint16_t live) {
    const GuestAddr e = alloc(144);
    mem_write16(e + te::kCapacity, capacity);
    mem_write16(e + te::kLiveCount, live);
    const GuestAddr slots = alloc(tp::kBytes * capacity);
    mem_write32(e + te::kSlots, slots);
    // A particle expires when its age reaches its life, so a life of 1 keeps a slot alive while
    // its age is 0.
    for (uint32_t i = 0; i < capacity; ++i) mem_write32(slots + tp::kBytes * i + tp::kLifeTicks, 1);
    return e;
  }
  // `s` is the place in memory, not the distance from the head. Passing the capacity gives the
  // address just past the last slot, which calls() uses as its upper bound.
  GuestAddr slot(GuestAddr e, uint32_t s) const { return mem_read32(e + te::kSlots) + tp::kBytes * s; }
  // The four arguments travel in a0 to a3, so the bank number is put in t0 beforehand. The 5 is
  // the tick step, which the motion functions must in turn receive in a0.
  void orbit(GuestAddr e, uint32_t flag = 0, GuestAddr camera = 0x00700000) {
    ctx.set_r32(kT0, kBank);
    call_game_args(&ctx, tiCalc_Orbit, 5, e, flag, camera);
  }
  // Each call as its name and the slot number of a particle argument of e.
  std::vector<std::string> calls(GuestAddr e) const {
    // Only a0 and a1 are searched for a particle address, since the functions checked this way
    // take it in one or the other. The motion functions have the tick count in a0 and the slot in
    // a1, so a call for slot 7 reads "tiCalc_Trans 7"; tick counts and camera addresses fall
    // outside the slot range and add nothing.
    const uint32_t cap = mem_read16(e + te::kCapacity);
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      std::string s = c.name;
      for (uint32_t w : {c.a[0], c.a[1]}) {
        if (w >= slot(e, 0) && w < slot(e, cap)) s += " " + std::to_string((w - slot(e, 0)) / tp::kBytes);
      }
      out.push_back(s);
    }
    return out;
  }
  // With these stubbed, a test sees which functions the step picks and in what order, without
  // their effects. The curve functions are not in the list; a test that sets a curve stubs its
  // function too.
  void stub_motion() {
    for (const char* n : {"tiCalc_Trans", "tiCalc_TransToGoal", "tiCalc_TransToGoal_Stop", "tiCalc_Goal_Disable",
                          "tiCalc_Leaf", "tiCalc_Trans_WIND", "tiCalc_Leaf_WIND", "tiCalc_Twist", "tiCalc_matL2V",
                          "asViewMatrix2PosRUF", "tiCalc_Refraction", "ssParticleCashClear"})
      doubles.stub(n);
  }
};

// A wind kind's step is charged by what the wind list holds: with no wind registered it takes
// what the same motion without wind takes (the straight kind, the leaf kind), and each
// registered wind adds the same again.
TEST_F(TiFrameTest, AWindKindIsChargedByTheWindsItsListHolds) {
  stub_motion();
  const GuestAddr e = emitter(8, 0, 6);
  const GuestAddr winds_at = alloc(wind_data::kBytes * kWindSlots);
  // Rewrites every wind slot, so a count from an earlier call cannot linger, then opens a new
  // share right before the step. The difference from the full share is therefore the cost of this
  // one step over six live particles.
  const auto taken = [&](uint8_t kind, uint32_t winds) {
    for (uint32_t s = 0; s < kWindSlots; ++s) WindList.set(s, s < winds ? winds_at + wind_data::kBytes * s : 0);
    mem_write8(e + te::kMotionKind, kind);
    work_share_open();
    orbit(e);
    return kWorkShareUnits - work_share_left();
  };
  struct Case {
    uint8_t wind_kind, same_motion_kind;
  };
  // Kind 4 is the straight motion with wind and kind 0 the same without; 5 and 3 are the leaf
  // pair.
  for (const Case c : {Case{4, 0}, Case{5, 3}}) {
    SCOPED_TRACE(int{c.wind_kind});
    const uint64_t none = taken(c.wind_kind, 0), one = taken(c.wind_kind, 1);
    // The windless kind is measured with ten winds registered, so equality also shows that such a
    // kind pays nothing for the list. The cost must then grow in a straight line: if no wind costs
    // N and one costs N + d, five must cost exactly N + 5d.
    EXPECT_EQ(none, taken(c.same_motion_kind, 10));
    EXPECT_GT(one, none);
    for (uint32_t n : {2u, 5u, 10u}) EXPECT_EQ(taken(c.wind_kind, n), none + n * (one - none)) << n;
  }
  // The list and the share outlive the test, so both are put back for whatever runs next.
  for (uint32_t s = 0; s < kWindSlots; ++s) WindList.set(s, 0);
  work_share_open();
}

TEST_F(TiFrameTest, TheKindTableChoosesTheMotionOfEveryParticle) {
  struct Case {
    uint8_t kind;
    bool goal_off;
    const char* motion;
  };
  const Case cases[] = {{0, false, "tiCalc_Trans"},       {1, false, "tiCalc_TransToGoal"},
                        {1, true, "tiCalc_Goal_Disable"}, {2, false, "tiCalc_TransToGoal_Stop"},
                        {2, true, "tiCalc_Goal_Disable"}, {3, false, "tiCalc_Leaf"},
                        {4, false, "tiCalc_Trans_WIND"},  {5, false, "tiCalc_Leaf_WIND"},
                        {6, false, "tiCalc_Twist"}};
  stub_motion();
  const GuestAddr e = emitter(8, 7, 2);  // the ring wraps: slots 7, 0
  // Part 4 is the goal. The word at offset 16 of its record, set per case below, decides whether
  // kinds 1 and 2 move towards the goal or go to tiCalc_Goal_Disable.
  mem_write16(e + te::kGoalPartIndex, 4);
  mem_write32(e + te::kGoalPosition, 0x00710000);
  // The drag is a signed byte, so it has to be sign-extended on its way to the leaf motions; read
  // as unsigned it would arrive as 254.
  mem_write8(e + te::kLeafDrag, 0xFE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motion);
    doubles.clear_calls();
    mem_write8(e + te::kMotionKind, c.kind);
    mem_write32(part(4) + 16, c.goal_off ? 1 : 0);
    orbit(e);
    const std::string m = c.motion;
    // Each particle is moved and then given its matrix before the next one is touched, in ring
    // order from the head.
    EXPECT_EQ(calls(e), (Names{m + " 7", "tiCalc_matL2V 7", m + " 0", "tiCalc_matL2V 0"}));
    const auto& first = doubles.calls()[0];
    EXPECT_EQ(first.a[0], 5u);
    if (m == "tiCalc_TransToGoal" || m == "tiCalc_TransToGoal_Stop") EXPECT_EQ(first.a[2], 0x00710000u);
    if (m == "tiCalc_Leaf" || m == "tiCalc_Leaf_WIND") EXPECT_EQ(first.a[2], 0xFFFFFFFEu);  // -2
    if (m == "tiCalc_Twist") EXPECT_EQ(first.a[2], e);
    EXPECT_EQ(doubles.calls()[1].a[1], 0x00700000u);
  }
  doubles.clear_calls();
  // Kind 9 lies beyond the seven table entries, so neither a motion nor a matrix call is made. The
  // size curve and the refraction pass still run: one cache clear before the curve's loop, one
  // camera query before the refraction loop.
  mem_write8(e + te::kMotionKind, 9);
  mem_write32(e + te::kSizeCurve, 0x00720000);
  doubles.stub("tiParticleGetSizeValue");
  orbit(e, 1);
  EXPECT_EQ(calls(e), (Names{"ssParticleCashClear", "tiParticleGetSizeValue 7", "tiParticleGetSizeValue 0",
                             "asViewMatrix2PosRUF", "tiCalc_Refraction 7", "tiCalc_Refraction 0"}));
  const auto ruf = doubles.calls_of("asViewMatrix2PosRUF")[0];
  // The camera goes in a0, while a1, a2, a3 and t0 all carry one and the same address. The
  // refraction call then gets that address in a1.
  EXPECT_EQ((Words{ruf.a[0], ruf.a[2], ruf.a[3], ruf.t[0]}), (Words{0x00700000, ruf.a[1], ruf.a[1], ruf.a[1]}));
  EXPECT_EQ(doubles.calls_of("tiCalc_Refraction")[0].a[1], ruf.a[1]);
}

TEST_F(TiFrameTest, AnUnknownKindWordIsCalledAndEndsTheStep) {
  stub_motion();
  bool ran = false;
  std::vector<GuestFunction> rows(build_time_function_rows().begin(), build_time_function_rows().end());
  // The lambda captures nothing, so it reaches the local `ran` through a static pointer, which is
  // set again on every run because `ran` is a new variable each time.
  static bool* flag = nullptr;
  flag = &ran;
  rows.push_back({0x00780000, [](Ctx*) { *flag = true; }, "kind_block_under_test"});
  install_guest_function_table(rows);
  const GuestAddr e = emitter(4, 0, 1);
  mem_write32(kKindTable + 4 * 2, 0x00780000);
  mem_write8(e + te::kMotionKind, 2);
  // The flag of 1 would bring on the camera query if the step went on after the motion, so the
  // empty lists below show that it stopped at the called block.
  orbit(e, 1);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(doubles.calls_of("asViewMatrix2PosRUF").empty());
  EXPECT_TRUE(doubles.calls_of("tiCalc_matL2V").empty());
}

// A kind word in the game's memory that names no code (the table overwritten) calls nothing,
// said once: the particles stand still and the step ends.
TEST_F(TiFrameTest, AKindWordThatNamesNoCodeCallsNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  // The message is given once until the reports are reset. Resetting first keeps an earlier report
  // from hiding this one, and resetting at the end keeps this one from hiding a later test's. The
  // step runs twice below to show that the second run adds no line.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  stub_motion();
  const GuestAddr e = emitter(4, 0, 1);
  mem_write32(kKindTable + 4 * 2, kNoCode);
  mem_write8(e + te::kMotionKind, 2);
  orbit(e, 1);
  orbit(e, 1);
  EXPECT_TRUE(doubles.calls_of("asViewMatrix2PosRUF").empty());
  EXPECT_EQ(log.count("tiCalc_Orbit: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

TEST_F(TiFrameTest, CurvesGiveColourAlphaAndUvAtTheParticlesAge) {
  stub_motion();
  const GuestAddr e = emitter(4, 0, 1), p = slot(e, 0);
  // Kind 7 is past the end of the table, so no motion is called and the curve calls stand alone in
  // the record.
  mem_write8(e + te::kMotionKind, 7);
  mem_write32(p + tp::kAgeTicks, 40);
  int16_t alpha = 100;
  // The three bytes are read as signed: 0x80 becomes -128, 0x7F becomes 127 and 0xFF becomes -1.
  // Alpha is a signed 16-bit percentage, so 100 gives 1.0 and -50, set further down, gives -0.5.
  doubles.stub("ssParticleGetVRGBValue", [](Ctx* c, test::RecordedCall&) {
    mem_write8(c->a1(), 0x80);
    mem_write8(c->a2(), 0x7F);
    mem_write8(c->a3(), 0xFF);
  });
  doubles.stub("ssParticleGetAlphaValue", [&](Ctx* c, test::RecordedCall&) { mem_write16(c->a1(), static_cast<uint16_t>(alpha)); });
  doubles.stub("ssParticleGetUVValue");
  doubles.stub("tiParticleGetRefractive_IndexValue");
  // Each curve gets a different made-up address, so the UV check below would notice another
  // curve's pointer being passed.
  for (uint32_t f : {te::kColourCurve, te::kAlphaCurve, te::kUvCurve, te::kRefractiveIndexCurve}) mem_write32(e + f, 0x9000 + f);
  orbit(e);
  EXPECT_EQ(vec(p + tp::kColour), (std::array<float, 4>{-128, 127, -1, 1.0f}));
  EXPECT_EQ(doubles.names(), (Names{"ssParticleCashClear", "tiParticleGetRefractive_IndexValue", "ssParticleCashClear",
                                    "ssParticleGetVRGBValue", "ssParticleCashClear", "ssParticleGetAlphaValue",
                                    "ssParticleCashClear", "ssParticleGetUVValue"}));
  const auto uv = doubles.calls_of("ssParticleGetUVValue")[0];
  const GuestAddr g = mem_read32(p + tp::kDrawObject);
  // The age of 40 goes in a0, the two results are written into the draw record at offsets 120 and
  // 124, and t0 points at the particle's own UV key.
  EXPECT_EQ((Words{uv.a[0], uv.a[1], uv.a[2], uv.a[3], uv.t[0]}), (Words{40, g + 120, g + 124, 0x9000 + te::kUvCurve, p + tp::kUvKey}));
  alpha = -50;
  orbit(e);
  EXPECT_EQ(mem_read_f32(p + tp::kColour + 12), -0.5f);

  // No live particle: each curve still clears the cache, the refraction list still asks the camera.
  doubles.clear_calls();
  mem_write16(e + te::kLiveCount, 0);
  orbit(e, 1);
  EXPECT_EQ(doubles.names(), (Names{"ssParticleCashClear", "ssParticleCashClear", "ssParticleCashClear",
                                    "ssParticleCashClear", "asViewMatrix2PosRUF"}));
}

TEST_F(TiFrameTest, LifeSpanRemovesEveryExpiredParticle) {
  struct Case {
    const char* what;
    uint16_t head, live;
    std::vector<uint32_t> expired;
    uint16_t head_after, live_after;
  };
  // In the first case the live slots are 6, 7, 0, 1 and the first three expire, so the head
  // becomes (6 + 3) % 8 = 1 with one left. When all four expire it becomes (6 + 4) % 8 = 2. In the
  // last case slot 6 is old enough to expire but is not live, so nothing changes.
  const Case cases[] = {
      {"front three", 6, 4, {6, 7, 0}, 1, 1},
      {"behind a live one", 6, 4, {7}, 0, 3},
      {"all", 6, 4, {6, 7, 0, 1}, 2, 0},
      {"none live", 6, 0, {6}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuestAddr e = emitter(8, c.head, c.live);
    for (uint32_t s = 0; s < 8; ++s) mem_write32(slot(e, s) + tp::kLifeTicks, 300);
    for (uint32_t s : c.expired) mem_write32(slot(e, s) + tp::kAgeTicks, 300);  // life = age expires
    call_game_args(&ctx, tiCalc_LifeSpan, e);
    EXPECT_EQ(mem_read16(e + te::kHead), c.head_after);
    EXPECT_EQ(mem_read16(e + te::kLiveCount), c.live_after);
  }
  const GuestAddr broken = emitter(2, 1, 5);  // more live than slots: clamped
  for (uint32_t s = 0; s < 2; ++s) mem_write32(slot(broken, s) + tp::kLifeTicks, 300);
  call_game_args(&ctx, tiCalc_LifeSpan, broken);
  // The clamp limits how many slots are walked, not the stored count, which stays at 5 because
  // nothing expired.
  EXPECT_EQ(mem_read16(broken + te::kLiveCount), 5);
  // With a capacity of 0 there is no slot to look at, and the count must come back untouched.
  const GuestAddr none = emitter(0, 0, 3);
  call_game_args(&ctx, tiCalc_LifeSpan, none);
  EXPECT_EQ(mem_read16(none + te::kLiveCount), 3);
}

TEST_F(TiFrameTest, TheUpdateRunsDrawnBanksWithTheirTimeAndCamera) {
  struct Case {
    uint32_t pause;
    std::vector<uint32_t> banks;
  };
  const Case cases[] = {{0, {2, 10, 20}}, {1, {2}}, {2, {2, 10, 20}}, {3, {2, 10, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    SetUp();
    std::vector<uint32_t> with_emitters = {2, 3, 10, 11, 20, 30, 31};
    std::vector<GuestAddr> es;
    for (uint32_t b : with_emitters) {
      make_bank(b);
      const GuestAddr e = emitter(1, 0, 0);
      mem_write16(e + te::kPartIndex, static_cast<uint16_t>(b));
      // The emitter hangs in the refraction list, which is why the orbit call is expected to carry
      // 1 in a2.
      mem_write32(table_ + bank_table::kRefractionEmitters, list({e}));
      es.push_back(e);
      show(b);
    }
    mem_write32(kBankInfo + kBankInfoRowBytes * 3 + kBankDrawn, 0);
    // The second argument is the number of rows the bank covers. Bank 10 covers three, so the walk
    // goes on at 13 and bank 11 is not run, although it is shown and has an emitter.
    show(10, 3);
    show(30, 1, kBankKindBehaviour);
    show(31, 1, 1, 4);  // frozen
    show(4, 0);         // rows 0: run, then the next row
    test::GameDoubles d;
    for (const char* n : {"tiCalc_LifeSpan", "tiGenerateParticle", "tiCalc_Orbit"}) d.stub(n);
    // The trigger check answers 0 for bank 20 only. That is the last bank to run, so the last
    // generate call is the one that must get 0.
    d.stub("ssTrigCheckEnable", [](Ctx* cx, test::RecordedCall&) { cx->set_v0(cx->a0() == 20 ? 0 : 1); });
    gGlobalNextTicksInterval = 5;
    gNextTicksInterval = 10;
    pause_ = c.pause;
    call_game(&ctx, tiParticleUpdate);
    std::vector<uint32_t> banks;
    for (const auto& call : d.calls_of("tiCalc_Orbit")) {
      banks.push_back(call.t[0]);
      // Banks below 6 take the global interval (5) and camera 0; banks from 6 up take the other
      // interval (10) and camera 6. Distinct intervals make a mix-up visible.
      const bool scene = call.t[0] >= 6;
      EXPECT_EQ((Words{call.a[0], call.a[2], call.a[3]}),
                (Words{scene ? 10u : 5u, 1, scene ? Cam.addr(6) : Cam.addr(0)}));
    }
    EXPECT_EQ(banks, c.banks);
    if (c.pause != 1) {
      // An emitter whose object is off still ages and moves: the generate call gets 0.
      const auto gens = d.calls_of("tiGenerateParticle");
      EXPECT_EQ(gens.back().a[2], 0u);
      // Each bank has one emitter and makes four calls: life span, trigger check, generate and
      // orbit. Three banks therefore give 12.
      EXPECT_EQ(d.names().size(), 4u * c.banks.size());
    }
  }
}

// Lists that name one emitter over and over (an empty one 200,000 times, a full ring of 65,535
// named 500 times) end where the frame's share does, at the same emitter for the same share,
// and a later bank's emitter waits for the next frame; lists that fit are stepped whole.
TEST_F(TiFrameTest, ListsNamingOneEmitterOverAndOverEndWithTheFramesShare) {
  constexpr uint32_t kFull = 65535;
  struct Case {
    uint16_t live;
    uint32_t entries;
    uint64_t share;
    bool cut;
  };
  // The full ring named 500 times asks for 500 * 65,535 = 32,767,500 particle visits against a
  // share of 20,000,000, so it is cut. Named 50 times it asks for 3,276,750, which fits the normal
  // share.
  for (const Case& c : {Case{0, 200'000, 10'000'000, true}, Case{0, 25'420, kWorkShareUnits, false},
                        Case{kFull, 500, 20'000'000, true}, Case{kFull, 50, kWorkShareUnits, false}}) {
    SCOPED_TRACE(c.entries);
    std::vector<size_t> orbits;
    // Everything is built and run twice, because the cut must depend on counted work alone and
    // fall at the same entry both times.
    for (int run = 0; run < 2; ++run) {
      SetUp();
      const GuestAddr e = bare_emitter(c.live == 0 ? 1 : kFull, c.live);
      // The extra word, left unwritten, ends the list.
      const GuestAddr names = alloc(4 * (c.entries + 1));
      for (uint32_t i = 0; i < c.entries; ++i) mem_write32(names + 4 * i, e);
      mem_write32(table_ + bank_table::kTiEmitters, names);
      show(kBank);
      // table_ refers to the bank made last, so bank 10's list has to be written before this call
      // and bank 20's after it.
      make_bank(20);  // a later bank with an emitter of its own
      const GuestAddr later = bare_emitter(1, 1);
      mem_write32(table_ + bank_table::kTiEmitters, list({later}));
      show(20);
      test::GameDoubles d;
      d.stub("tiCalc_Orbit");
      work_share_open(c.share);
      call_game(&ctx, tiParticleUpdate);
      EXPECT_EQ(work_share_spent(), c.cut);
      const auto calls = d.calls_of("tiCalc_Orbit");
      ASSERT_FALSE(calls.empty());
      // The last orbit call belongs to the later bank exactly when the share was not used up. That
      // emitter is also the extra one in the entries + 1 count below.
      EXPECT_EQ(calls.back().a[1] == later, !c.cut);
      if (c.cut) EXPECT_LT(calls.size(), c.entries);
      else EXPECT_EQ(calls.size(), c.entries + 1);
      orbits.push_back(calls.size());
    }
    EXPECT_EQ(orbits[0], orbits[1]);
  }
}

TEST_F(TiFrameTest, TriggerActionsSwitchAndEmptyEmitters) {
  doubles.stub("ssTrigSetEnable");
  const GuestAddr m1 = alloc(96), m2 = alloc(96), e1 = alloc(40), e2 = alloc(40);
  mem_write32(e1 + ss_entry::kEmitter, m1);
  mem_write32(e2 + ss_entry::kEmitter, m2);
  // Both entries carry part 5, so the start action has two matches and must warm up only the
  // first.
  mem_write32(e1 + ss_entry::kPartIndex, 5);
  mem_write32(e2 + ss_entry::kPartIndex, 5);
  mem_write32(table_ + bank_table::kEmitters, list({e1, e2}));
  struct Start {
    int32_t warm;
    uint32_t ticks;
  };
  for (const Start& s : {Start{1, 30}, Start{2, 60}, Start{0, 0}}) {
    // The 999 makes a written 0 visible in the last case. Each unit of the warm-up argument is
    // worth 30 ticks: 1 gives 30 and 2 gives 60.
    mem_write32(m1 + ss_emitter_field::kWarmUpTicks, 999);
    // Only the low 16 bits of 0x10005 pick the part, which is 5, while ssTrigSetEnable must still
    // receive the whole number.
    call_game_args(&ctx, ssTrigParticleStart, 0x10005, kBank, s.warm);
    EXPECT_EQ(mem_read32(m1 + ss_emitter_field::kWarmUpTicks), s.ticks);
    EXPECT_EQ(mem_read32(m2 + ss_emitter_field::kWarmUpTicks), 0u);  // only the first
  }
  EXPECT_EQ(doubles.args_of("ssTrigSetEnable", 4)[0], (Words{0x10005, 1, 0, kBank}));
  doubles.clear_calls();
  call_game_args(&ctx, ssTrigParticleStop, 5, kBank);
  EXPECT_EQ(doubles.args_of("ssTrigSetEnable", 4), (std::vector<Words>{{5, 0, 0, kBank}}));

  // All off: type 21 empties the ss ring; type 24 the ti emitter in the second list; type 5 nothing.
  mem_write8(part(5) + 2, 21);
  mem_write16(m1 + ss_emitter_field::kHead, 2);
  mem_write16(m1 + ss_emitter_field::kTail, 6);
  doubles.clear_calls();
  call_game_args(&ctx, ssTrigParticleAllOffImmediately, 5, kBank);
  // Emptying the ss ring moves the head up to the tail, here from 2 to 6.
  EXPECT_EQ(mem_read16(m1 + ss_emitter_field::kHead), 6);
  EXPECT_EQ(doubles.args_of("ssTrigSetEnable", 4), (std::vector<Words>{{5, 0, 0, kBank}}));

  const GuestAddr t1 = emitter(4, 1, 2), t2 = emitter(4, 1, 3);
  mem_write16(t1 + te::kPartIndex, 6);
  mem_write16(t2 + te::kPartIndex, 7);
  mem_write16(t2 + te::kTail, 0);
  mem_write32(table_ + bank_table::kTiEmitters, list({t1}));
  mem_write32(table_ + bank_table::kRefractionEmitters, list({t2}));
  mem_write8(part(7) + 2, 24);
  call_game_args(&ctx, ssTrigParticleAllOffImmediately, 7, kBank);
  // Emptying a ti emitter clears its live count and also sets the head to the tail, here from 1 to
  // 0. Emitter t1 belongs to part 6 and must keep its two particles.
  EXPECT_EQ(mem_read16(t2 + te::kLiveCount), 0);
  EXPECT_EQ(mem_read16(t2 + te::kHead), 0);
  EXPECT_EQ(mem_read16(t1 + te::kLiveCount), 2);

  doubles.clear_calls();
  mem_write8(part(8) + 2, 5);
  call_game_args(&ctx, ssTrigParticleAllOffImmediately, 8, kBank);
  call_game_args(&ctx, ssTrigParticleAllOffImmediately, kParts + 3, kBank);  // no such part
  // Neither a part of another type nor a number past the last part gets as far as the trigger
  // switch.
  EXPECT_TRUE(doubles.calls().empty());
}

// The trigger actions find their emitter anywhere in a list, past a thousand entries too.
TEST_F(TiFrameTest, TriggerActionsFindTheirEmitterInALongList) {
  constexpr uint32_t kLength = 1100;
  doubles.stub("ssTrigSetEnable");
  const GuestAddr section = alloc(4 * (kLength + 1)), ti_list = alloc(4 * (kLength + 1));
  GuestAddr ss_last = 0, ti_last = 0;
  for (uint32_t i = 0; i < kLength; ++i) {
    const GuestAddr entry = alloc(40), m = alloc(96), e = emitter(2, 0, 1);
    mem_write32(entry + ss_entry::kEmitter, m);
    // Only the last of the 1,100 entries belongs to the wanted part, 5 here and 7 in the ti list,
    // so a search that gave up earlier would change nothing.
    mem_write32(entry + ss_entry::kPartIndex, i + 1 == kLength ? 5 : 9);
    mem_write16(e + te::kPartIndex, i + 1 == kLength ? 7 : 9);
    mem_write32(section + 4 * i, entry);
    mem_write32(ti_list + 4 * i, e);
    ss_last = m;
    ti_last = e;
  }
  mem_write32(table_ + bank_table::kEmitters, section);
  mem_write32(table_ + bank_table::kTiEmitters, ti_list);
  call_game_args(&ctx, ssTrigParticleStart, 5, kBank, 2);
  EXPECT_EQ(mem_read32(ss_last + ss_emitter_field::kWarmUpTicks), 60u);
  mem_write8(part(7) + 2, 24);
  call_game_args(&ctx, ssTrigParticleAllOffImmediately, 7, kBank);
  EXPECT_EQ(mem_read16(ti_last + te::kLiveCount), 0);
}

// An ss entry whose emitter lies in the kernel's low memory gets no warm-up and no emptying.
TEST_F(TiFrameTest, TriggerActionsLeaveAnEmitterOutsideTheGamesMemoryAlone) {
  doubles.stub("ssTrigSetEnable");
  mark_low_memory();
  const GuestAddr e = alloc(40);
  mem_write32(e + ss_entry::kPartIndex, 5);
  mem_write32(table_ + bank_table::kEmitters, list({e}));
  // Type 21 sends the all-off action to the ss ring, so that both the warm-up write and the ring
  // write are tried on each address.
  mem_write8(part(5) + 2, 21);
  // The last address is near the top of the 32-bit range, where a field offset of 0x40 or more
  // wraps round into low memory: 0xFFFFFFC0 + 0x40 is 0.
  for (const GuestAddr m : {0x0u, 0x100u, 0xFFFFFFC0u}) {
    mem_write32(e + ss_entry::kEmitter, m);
    call_game_args(&ctx, ssTrigParticleStart, 5, kBank, 2);
    call_game_args(&ctx, ssTrigParticleAllOffImmediately, 5, kBank);
    EXPECT_TRUE(low_memory_intact()) << m;
  }
}

}  // namespace
}  // namespace gm3::game
