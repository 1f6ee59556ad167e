#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
using test::hex;

constexpr GuestAddr kSlot = 0x00700000;
constexpr uint32_t kBank = 22;

class ParticleDrawTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    bgt_ringbuffer = kBgtRingBase;
    b.emplace(kBank, 0x00800000);
  }
  void run_ss(uint32_t chara = 0, uint32_t bank = kBank) {
    call_game_args(&ctx, main_rtn_Particle, bank, chara, kSlot);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  void run_ti(uint32_t list, uint32_t chara = 0, uint32_t bank = kBank) {
    call_game_args(&ctx, main_rtn_Particle2, bank, chara, list, kSlot);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // The walk's calls other than the clip tests.
  Lines sends() const {
    Lines out;
    for (const std::string& l : d.walk())
      if (l.rfind("gaObjectClippingCheck", 0) != 0) out.push_back(l);
    return out;
  }
  static std::string line(const char* name, uint32_t a0) { return std::string(name) + " " + hex(a0); }

  test::BankDrawDoubles d;
  std::optional<test::BankBuilder> b;
};

// ---- main_rtn_Particle --------------------------------------------------------------------------

TEST_F(ParticleDrawTest, SsSetsUpTheBankWithoutPortalOrCameraPosition) {
  b->ss_section({});
  mem_write32(0x01940EAC, 1);  // Clipping_System
  mem_write32(kSlot, 0x4444);
  run_ss(0, 4);
  EXPECT_EQ(d.walk(true), (Lines{"asCheckBankType 4", "asCheckBankID 4", "asChangeViewMatrix_forTheBank 4",
                                 line("gaSetupFogCtrlData", fog_packet(4)), "gaSet3dlibStruct 193EAC0",
                                 "tnInit3dlibWork 193EAC0", line("gaBGT_ExecFogCtrlData_VIF1", fog_packet(4))}));
  EXPECT_EQ(d.calls_of("gaSet3dlibStruct").at(0).extra.at(0), float_bits(50000.0f));
  EXPECT_EQ(mem_read32(kSlot), 0x4444u);
}

TEST_F(ParticleDrawTest, SsDrawsTheRingOldestFirstAndWrapsAtTheCapacity) {
  auto e = b->ss_emitter(8, 6, 2, 0, 0);
  b->ss_section({e});
  d.clip[e.particle(7)] = -1;
  d.clip[e.particle(0)] = 4;
  mem_write8(e.particle(1) + 2, 0x66);
  drawobj_attr = 9;
  run_ss();
  Lines clips, draws;
  for (const auto& c : d.calls_of("gaObjectClippingCheck")) clips.push_back(hex(c.a[0]));
  for (const auto& c : d.calls_of("gaBGT_DrawObject")) {
    draws.push_back(hex(c.a[0]));
    EXPECT_EQ(c.a[1], 0u);
  }
  EXPECT_EQ(clips, (Lines{hex(e.particle(6)), hex(e.particle(7)), hex(e.particle(0)), hex(e.particle(1))}));
  EXPECT_EQ(draws, (Lines{hex(e.particle(6)), hex(e.particle(0)), hex(e.particle(1))}));
  EXPECT_EQ(mem_read8(e.particle(7) + 2), 0xFFu);  // the result kept though not drawn
  EXPECT_EQ(mem_read8(e.particle(0) + 2), 4u);
  EXPECT_EQ(mem_read8(e.particle(1) + 2), 0u);
  EXPECT_EQ(drawobj_attr.get(), 0u);
}

TEST_F(ParticleDrawTest, SsSendsDrawControlAndTexturesOnlyWhenTheyChange) {
  const GuestAddr image = b->image(128, 128);
  const GuestAddr t1 = b->texture(image), t2 = b->texture(image), t3 = b->texture(b->image(8, 8));
  auto e1 = b->ss_emitter(4, 0, 1, 0xA1, t1);
  auto empty = b->ss_emitter(4, 2, 2, 0xB2, t3);  // head = tail: skipped, state kept
  auto e2 = b->ss_emitter(4, 0, 1, 0xA1, t1);     // shares e1's key and record
  auto e3 = b->ss_emitter(4, 0, 1, 0, t2);        // key 0; another record of the same image
  auto e4 = b->ss_emitter(4, 0, 1, 0xA1, t3);     // the key sent before: sent again after key 0
  b->ss_section({e1, empty, e2, e3, e4});
  run_ss();
  EXPECT_EQ(sends(), (Lines{line("gaBGT_ExecDrawCtrlData_VIF1", e1.packet), line("qelBGT_LoadGSTexClutData_VIF1", e1.work),
                            "gaBGT_End", line("gaBGT_Start", kBgtRingBase), line("qelBGT_ExecTBufferData_VIF1", e1.work),
                            line("gaBGT_DrawObject", e1.particle(0)), line("gaBGT_DrawObject", e2.particle(0)),
                            line("qelBGT_ExecTBufferData_VIF1", e3.work), line("gaBGT_DrawObject", e3.particle(0)),
                            line("gaBGT_ExecDrawCtrlData_VIF1", e4.packet), line("qelBGT_LoadGSTexClutData_VIF1", e4.work),
                            "gaBGT_End", line("gaBGT_Start", kBgtRingBase), line("qelBGT_ExecTBufferData_VIF1", e4.work),
                            line("gaBGT_DrawObject", e4.particle(0))}));
  EXPECT_EQ(mem_read32(kSlot), t3);
}

TEST_F(ParticleDrawTest, SsTheSlotWordNamingTheFirstRecordAndAnEmptyRecordAtTheEnd) {
  const GuestAddr t1 = b->texture(b->image(8, 8));
  auto e1 = b->ss_emitter(2, 0, 1, 0, t1);
  auto e2 = b->ss_emitter(2, 0, 1, 0, 0);
  b->ss_section({e1, e2});
  mem_write32(kSlot, t1);
  run_ss();
  EXPECT_EQ(sends(), (Lines{line("gaBGT_DrawObject", e1.particle(0)), line("gaBGT_DrawObject", e2.particle(0))}));
  EXPECT_EQ(mem_read32(kSlot), 0u);  // the last emitter's record, 0 included
}

TEST_F(ParticleDrawTest, SsCharacterFogComesFromTheCurrentScene) {
  test::BankBuilder scene(40, 0x00C00000);
  idCurrentScene = 40;
  scene.set_part(test::BankBuilder::kParts - 1, 1);
  FOG_mode = 0;
  b->ss_section({});
  run_ss(1);
  const auto fog = d.calls_of("gaSetupFogCtrlData").at(0);
  EXPECT_EQ(fog.a[0], fog_packet(kBank));
  EXPECT_EQ(fog.a[1], mem_read32(scene.fog() + 52));
  EXPECT_EQ(fog.extra.at(2), mem_read32(scene.fog() + 48));
  EXPECT_EQ(FOG_mode.get(), 1u);
}

TEST_F(ParticleDrawTest, SsACorruptRingStillEnds) {
  // Indexes past the capacity: the 16-bit slot runs on to the end of its range and wraps.
  auto past = b->ss_emitter(4, 65530, 2, 0, 0);
  // Capacity 0.
  auto none = b->ss_emitter(0, 65530, 3, 0, 0);
  b->ss_section({past, none});
  d.clip[0] = -1;
  run_ss();
  const auto clips = d.calls_of("gaObjectClippingCheck");
  ASSERT_EQ(clips.size(), (65536u - 65530 + 2) + (65536u - 65530 + 3));
  EXPECT_EQ(clips[0].a[0], past.particle(65530));
  EXPECT_EQ(clips[65536 - 65530].a[0], past.particle(0));
  EXPECT_EQ(clips[65536 - 65530 + 1].a[0], past.particle(1));
  EXPECT_EQ(clips.back().a[0], none.particle(2));
}

// Every named ring is drawn whole, from its oldest particle to its newest: a ring holds at most
// its capacity less one, a ring whose indexes lie past its capacity at most 65,535 slots; the
// texture slot receives the current texture. A section that names rings again and again draws
// them all while the frame's share of work lasts.
TEST_F(ParticleDrawTest, SsEveryRingIsDrawnWhole) {
  struct Case {
    const char* what;
    uint16_t capacity, head, tail;
    uint32_t rings, times;  // distinct rings, each named `times` times
    uint32_t live;          // slots drawn per named ring
  };
  for (const Case& c : {Case{"a ring of 20,000 slots with 19,999 live", 20000, 1, 0, 1, 1, 19999},
                        Case{"two such rings", 20000, 1, 0, 2, 1, 19999},
                        Case{"a ring past its capacity, named twice", 4, 6, 2, 1, 2, 65532},
                        Case{"one ring named many times", 100, 1, 0, 1, 200, 99},
                        Case{"a ring past its capacity, named five times", 4, 6, 2, 1, 5, 65532}}) {
    d.doubles.clear_calls();
    b.emplace(kBank, 0x00800000);
    std::vector<test::BankBuilder::SsEmitter> section;
    for (uint32_t n = 0; n < c.rings; ++n) {
      const auto ring = b->ss_emitter(c.capacity, c.head, c.tail, 0, 0x1234);
      section.insert(section.end(), c.times, ring);
    }
    b->ss_section(section);
    mem_write32(kSlot, 0);
    work_share_open();
    run_ss();
    const auto clips = d.calls_of("gaObjectClippingCheck");
    ASSERT_EQ(clips.size(), c.rings * c.times * c.live) << c.what;
    EXPECT_EQ(clips.front().a[0], section.front().particle(c.head)) << c.what;
    const uint16_t newest = c.tail == 0 ? c.capacity - 1 : c.tail - 1;
    EXPECT_EQ(clips.back().a[0], section.back().particle(newest)) << c.what;
    EXPECT_EQ(mem_read32(kSlot), 0x1234u) << c.what;
    EXPECT_FALSE(work_share_spent()) << c.what;
  }
}

// The draws of both lists end where the frame's share of work ends: a section that names one
// ring of 65,532 slots 400 times, or a ti list naming one ring of 1,000 particles 30,000 times,
// draws part of it and stops at the same particle for the same share; the next frame's share
// draws again, and the texture slot still receives the current texture.
TEST_F(ParticleDrawTest, BothListsEndWhereTheFramesShareEnds) {
  constexpr uint64_t kShare = 20'000'000;
  const auto ring = b->ss_emitter(4, 6, 2, 0, 0x1234);
  b->ss_section(std::vector<test::BankBuilder::SsEmitter>(400, ring));
  const auto big = b->ti_emitter(1000, 0, 1000, 0, 0);
  b->ti_list(0, std::vector<test::BankBuilder::TiEmitter>(30000, big));
  for (const bool ti : {false, true}) {
    const uint64_t named = ti ? 30000ull * 1000 : 400ull * 65532;
    std::vector<size_t> drawn;
    for (int frame = 0; frame < 2; ++frame) {
      d.doubles.clear_calls();
      mem_write32(kSlot, 0);
      work_share_open(kShare);
      if (ti) run_ti(0);
      else run_ss();
      drawn.push_back(d.calls_of("gaObjectClippingCheck").size());
      EXPECT_TRUE(work_share_spent()) << ti;
      if (!ti) EXPECT_EQ(mem_read32(kSlot), 0x1234u);
    }
    EXPECT_GT(drawn[0], 0u) << ti;
    EXPECT_LT(drawn[0], named) << ti;
    EXPECT_EQ(drawn[1], drawn[0]) << ti;
  }
}

// The section is a list ended by its 0 word, however long: an emitter after 70,000 entries whose
// rings are empty is drawn; a section without its 0 word ends where game memory does.
TEST_F(ParticleDrawTest, SsTheSectionRunsToItsZeroWordOrTheEndOfMemory) {
  constexpr uint32_t kEmpty = 70000;
  const auto idle = b->ss_emitter(4, 1, 1, 0, 0);
  const auto live = b->ss_emitter(4, 0, 2, 0, 0);
  std::vector<test::BankBuilder::SsEmitter> section(kEmpty, idle);
  section.push_back(live);
  b->ss_section(section);
  run_ss();
  const auto draws = d.calls_of("gaBGT_DrawObject");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].a[0], live.particle(0));
  EXPECT_EQ(draws[1].a[0], live.particle(1));

  // No 0 word before the end of memory: the entries there are drawn, the walk ends.
  d.doubles.clear_calls();
  const GuestAddr at_end = kGuestRamBytes - 8;
  mem_write32(at_end, live.entry);
  mem_write32(at_end + 4, live.entry);
  const GuestAddr storage = b->alloc(8);
  mem_write32(storage, live.storage);
  mem_write32(storage + 4, live.storage);
  mem_write32(b->table() + bank_table::kEmitters, at_end);
  ParticleObject.set(kBank, storage);
  run_ss();
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").size(), 4u);
}

// ---- main_rtn_Particle2 -------------------------------------------------------------------------

TEST_F(ParticleDrawTest, TiDrawsLiveParticlesFromTheOldestSlot) {
  b->base_position(3, 1.0f, 2.0f, 3.0f, 0.0f);
  auto e = b->ti_emitter(8, 6, 4, 0, 0, 3);
  b->ti_list(0, {e});
  for (uint32_t s = 0; s < 8; ++s) {
    const float v[4] = {10.0f * s, 0.5f, -3.0f, 1.0f};
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(e.particle(s) + 32 + 4 * k, v[k]);
  }
  d.clip[e.ga[7]] = -1;
  mem_write_f32(e.pos[7], 99.0f);
  run_ti(0);
  Lines draws;
  for (const auto& c : d.calls_of("gaBGT_DrawObject")) {
    draws.push_back(hex(c.a[0]));
    EXPECT_EQ(c.a[1], 0u);
  }
  EXPECT_EQ(draws, (Lines{hex(e.ga[6]), hex(e.ga[0]), hex(e.ga[1])}));
  EXPECT_EQ(d.calls_of("gaObjectClippingCheck").size(), 4u);
  EXPECT_EQ(mem_read8(e.ga[7] + 2), 0xFFu);
  EXPECT_EQ(mem_read_f32(e.pos[7]), 99.0f);  // not drawn, not moved
  for (uint32_t s : {6u, 0u, 1u}) {
    EXPECT_EQ(mem_read_f32(e.pos[s]), 1.0f + 10.0f * s);
    EXPECT_EQ(mem_read_f32(e.pos[s] + 4), 2.5f);
    EXPECT_EQ(mem_read_f32(e.pos[s] + 8), 0.0f);
    EXPECT_EQ(mem_read_f32(e.pos[s] + 12), 0.0f);
  }
  EXPECT_TRUE(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").empty());
}

// An emitter list is ended by its 0 word, however long: an emitter after 70,000 idle ones is
// drawn; a list without its 0 word ends where game memory does.
TEST_F(ParticleDrawTest, TiTheListRunsToItsZeroWordOrTheEndOfMemory) {
  constexpr uint32_t kIdle = 70000;
  const auto idle = b->ti_emitter(1, 0, 0, 0, 0);
  const auto live = b->ti_emitter(2, 0, 2, 0, 0);
  std::vector<test::BankBuilder::TiEmitter> list(kIdle, idle);
  list.push_back(live);
  b->ti_list(0, list);
  run_ti(0);
  Lines draws;
  for (const auto& c : d.calls_of("gaBGT_DrawObject")) draws.push_back(hex(c.a[0]));
  EXPECT_EQ(draws, (Lines{hex(live.ga[0]), hex(live.ga[1])}));

  d.doubles.clear_calls();
  const GuestAddr at_end = kGuestRamBytes - 8;
  mem_write32(at_end, live.emitter);
  mem_write32(at_end + 4, live.emitter);
  mem_write32(b->table() + bank_table::kTiEmitters, at_end);
  run_ti(0);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").size(), 4u);

  // A list that names one emitter 300 times draws it 300 times.
  d.doubles.clear_calls();
  const auto big = b->ti_emitter(1000, 0, 1000, 0, 0);
  b->ti_list(0, std::vector<test::BankBuilder::TiEmitter>(300, big));
  run_ti(0);
  EXPECT_EQ(d.calls_of("gaObjectClippingCheck").size(), 300u * 1000);
}

TEST_F(ParticleDrawTest, TiAlphaOfThePosition) {
  struct Case {
    float base_w, particle_w, expect;
  };
  for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, {-128.0f, 0.3f, -128.0f}, {-128.0f, 7.0f, -128.0f},
                        {0.0f, 0.5f, -64.0f}, {127.0f, 1.0f, 127.0f}, {3.0e38f, 3.0e38f, 3.4028235e38f}}) {
    d.doubles.clear_calls();
    b->base_position(0, 0.0f, 0.0f, 0.0f, c.base_w);
    auto e = b->ti_emitter(1, 0, 1, 0, 0);
    mem_write_f32(e.particle(0) + 44, c.particle_w);
    b->ti_list(0, {e});
    run_ti(0);
    EXPECT_EQ(float_bits(mem_read_f32(e.pos[0] + 12)), float_bits(c.expect)) << c.base_w << " " << c.particle_w;
  }
}

TEST_F(ParticleDrawTest, TiSendsDrawControlAndTexturesOnlyWhenTheyChange) {
  const GuestAddr x1 = b->alloc(16), x2 = b->alloc(16), x3 = b->alloc(16);
  mem_write32(x1, 0x77);
  mem_write32(x2, 0x77);  // another texture record of the same id
  mem_write32(x3, 0x88);
  auto e1 = b->ti_emitter(2, 0, 1, 0xA1, x1);
  auto idle = b->ti_emitter(2, 0, 0, 0xB2, x3);  // no live particles: skipped, state kept
  auto e2 = b->ti_emitter(2, 0, 1, 0xA1, x1);
  auto e3 = b->ti_emitter(2, 1, 1, 0xA1, x2);
  b->ti_list(0, {e1, idle, e2, e3});
  run_ti(0);
  EXPECT_EQ(sends(),
            (Lines{line("gaBGT_ExecDrawCtrlData_VIF1", e1.draw_packet), line("qelBGT_LoadGSTexClutData_VIF1", e1.tex_packet),
                   "gaBGT_End", line("gaBGT_Start", kBgtRingBase), line("qelBGT_ExecTBufferData_VIF1", e1.tex_packet),
                   line("gaBGT_DrawObject", e1.ga[0]), line("gaBGT_DrawObject", e2.ga[0]),
                   line("qelBGT_ExecTBufferData_VIF1", e3.tex_packet), line("gaBGT_DrawObject", e3.ga[1])}));
  EXPECT_EQ(mem_read32(kSlot), x2);
}

TEST_F(ParticleDrawTest, TiTheSlotWordAndTheRefractionList) {
  const GuestAddr x1 = b->alloc(16), x2 = b->alloc(16);
  mem_write32(x1, 5);
  mem_write32(x2, 6);
  auto e1 = b->ti_emitter(2, 0, 1, 0xA1, x1);
  auto e2 = b->ti_emitter(2, 0, 1, 0xA2, x2);
  // The slot names the first emitter's texture: only the second sends its own.
  b->ti_list(0, {e1, e2});
  mem_write32(kSlot, x1);
  run_ti(0);
  EXPECT_EQ(sends(), (Lines{line("gaBGT_ExecDrawCtrlData_VIF1", e1.draw_packet), line("gaBGT_DrawObject", e1.ga[0]),
                            line("gaBGT_ExecDrawCtrlData_VIF1", e2.draw_packet),
                            line("qelBGT_LoadGSTexClutData_VIF1", e2.tex_packet), "gaBGT_End",
                            line("gaBGT_Start", kBgtRingBase), line("qelBGT_ExecTBufferData_VIF1", e2.tex_packet),
                            line("gaBGT_DrawObject", e2.ga[0])}));
  EXPECT_EQ(mem_read32(kSlot), x2);
  // The refraction list: no texture steps, yet the last texture address is kept.
  d.doubles.clear_calls();
  b->ti_list(1, {e1, e2, e2});
  mem_write32(kSlot, 0);
  run_ti(1);
  EXPECT_EQ(sends(), (Lines{line("gaBGT_ExecDrawCtrlData_VIF1", e1.draw_packet), line("gaBGT_DrawObject", e1.ga[0]),
                            line("gaBGT_ExecDrawCtrlData_VIF1", e2.draw_packet), line("gaBGT_DrawObject", e2.ga[0]),
                            line("gaBGT_DrawObject", e2.ga[0])}));
  EXPECT_EQ(mem_read32(kSlot), x2);
}

TEST_F(ParticleDrawTest, TiCapacityZeroTakesTheSlotsAsTheyCome) {
  auto e = b->ti_emitter(0, 0, 1, 0, 0);
  // Capacity 0: slots h + i, here 0 only (the fixture gives one slot).
  b->ti_list(0, {e});
  run_ti(0);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").at(0).a[0], e.ga[0]);
}

TEST_F(ParticleDrawTest, TiFogAndTheCameraByBank) {
  test::BankBuilder scene(40, 0x00C00000);
  idCurrentScene = 40;
  b->ti_list(0, {});
  mem_write32(kSlot, 0x1357);
  FOG_mode = 3;
  b->set_part(test::BankBuilder::kParts - 1, 1);
  run_ti(0);
  EXPECT_EQ(d.walk(true), (Lines{"asCheckBankType 16", line("gaSetupFogCtrlData", fog_packet(kBank)),
                                 "gaSet3dlibStruct 193EAC0", "tnInit3dlibWork 193EAC0",
                                 line("gaBGT_ExecFogCtrlData_VIF1", fog_packet(kBank))}));
  EXPECT_EQ(d.calls_of("gaSetupFogCtrlData").at(0).a[1], mem_read32(b->fog() + 28));
  EXPECT_EQ(FOG_mode.get(), 1u);
  EXPECT_EQ(mem_read32(kSlot), 0x1357u);

  d.doubles.clear_calls();
  FOG_mode = 3;
  run_ti(0, 1);
  const auto fog = d.calls_of("gaSetupFogCtrlData").at(0);
  EXPECT_EQ(fog.a[0], fog_packet(kBank));
  EXPECT_EQ(fog.a[2], mem_read32(scene.fog() + 56));
  EXPECT_EQ(fog.extra.at(0), mem_read32(scene.fog() + 40));
  EXPECT_EQ(FOG_mode.get(), 3u);  // the scene's fog part is off
}

}  // namespace
}  // namespace gm3::game
