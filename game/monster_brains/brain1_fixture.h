// The common ground of the type-1 brain's tests: a monster (character 3) with its brain
// record, the player (character 0), bank rows, and recording doubles that answer the
// framework's queries from tables the test fills.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "game/ai_framework/ai_fixture.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_brains/brain_info.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"

namespace gm3::game::test_brain1 {

using namespace brain;
using test_ai::V4;

constexpr int32_t kMonsterNo = 3;
constexpr GuestAddr kBrain = test_ai::kBrainAt;
constexpr GuestAddr kBankTables = 0x00500000;  // bank b's data table at + 0x100 b
constexpr GuestAddr kHitDatas = 0x00540000;    // bank b's hit data at + 0x400 b

// Every query of the framework the brains make, answered by default with 0.
inline const std::vector<std::string>& framework_queries() {
  static const std::vector<std::string> names = {"ssAI_GetNextTargPoleRandom",
                                                 "ssAI_GetNextTargPoleRandom2",
                                                 "ssAI_GetPoleGroupID",
                                                 "ssAI_GetPoleDoorNo",
                                                 "ssAI_GetPoleScnName",
                                                 "ssAI_GetPoleScnBnkID",
                                                 "ssAI_GetScnLinkPoleID",
                                                 "ssAI_GetPairScnLinkPoleID",
                                                 "ssAI_GetPairGrpLinkPoleID",
                                                 "ssAI_GetGLinkPolID",
                                                 "ssAI_GetShadowPolID",
                                                 "ssAI_IsGetShadowPol",
                                                 "ssAI_CheckPoleFlg",
                                                 "ssAI_GRS_InitParam",
                                                 "ssAI_GRS_PushRear",
                                                 "ssAI_GRS_PopFront",
                                                 "ssAI_SetNextGLinkPolePoint",
                                                 "ssAI_IsGetToPole",
                                                 "ssAI_IsGetToPoint",
                                                 "ssAI_IsGetToNextPoint",
                                                 "ssAI_IsGetToGLinkPole",
                                                 "ssAI_IsGetToScnEndPole",
                                                 "ssAI_IsGetToScnNextPoint",
                                                 "ssAI_IsNextScene",
                                                 "ssAI_IsNextGroup",
                                                 "ssAI_IsWarpChara",
                                                 "ssAI_IsDoorClose",
                                                 "ssAI_IsDoorOpenFull",
                                                 "ssAI_IsTrgWithinAngle",
                                                 "ssAI_SerchCheck",
                                                 "ssAI_BarrierCheck",
                                                 "ssAI_CheckHearingRate",
                                                 "ssAI_CheckHideAreaAtkRate",
                                                 "ssAI_CompCharaDir",
                                                 "ssAI_PanicSet",
                                                 "ssAI_IsMortionFramePassed",
                                                 "ssAI_IsWaitPlaying",
                                                 "ssAI_IsForwardPlaying",
                                                 "ssAI_IsRotationPlaying",
                                                 "ssAI_IsDoorOpenPlaying",
                                                 "ssAI_IsDoorPushOpenPlaying",
                                                 "ssAI_IsDoorPullOpenPlaying",
                                                 "ssAI_IsAttackPlaying",
                                                 "ssAI_IsPreAttackPlaying",
                                                 "ssAI_IsPostAttackPlaying",
                                                 "ssAI_IsFarAttackPlaying",
                                                 "ssAI_IsDamagePlaying",
                                                 "ssAI_IsReturnPlaying",
                                                 "ssAI_IsBendPlaying",
                                                 "ssAI_IsDownPlaying",
                                                 "ssAI_MonsterDraw",
                                                 "ssAI_SetMonsterPos",
                                                 "ssAI_LetMonsterInFromShadow",
                                                 "ssAI_BrainEnd",
                                                 "ssAI_BrainEndSpecialProc",
                                                 "asCharacterMortionChangeRequest",
                                                 "asChangeMortionInfo_NextMortion",
                                                 "asChangeCharacterMotionSettingPlayRate",
                                                 "ssTrigCheckRandom",
                                                 "tiVibrationOn",
                                                 "ssPointCheckWithinScreen",
                                                 "ssAI_AXE_IsThrowing"};
  return names;
}

// Each guest address reaches its function through the dispatcher's table.
struct GuestRow {
  GuestAddr at;
  GuestFn fn;
};
inline void expect_guest_rows(std::initializer_list<GuestRow> rows) {
  for (const GuestRow& row : rows) {
    const GuestFunction* f = test::guest_row_at(row.at);
    ASSERT_NE(f, nullptr) << std::hex << row.at;
    EXPECT_EQ(f->guest_addr, row.at) << std::hex << row.at;
    EXPECT_EQ(f->fn, row.fn) << std::hex << row.at;
  }
}

class Brain1Test : public test_ai::AiTest {
 public:
  // A fresh world; a table of cases may call it again for each case.
  void SetUp() override {
    AiTest::SetUp();
    doubles.clear_calls();
    route_length = 100.0f;
    Player_BankID.set(0);
    player = character::record(0);
    mem_write8(player + character::kSlotNo, 0);
    c = monster(kMonsterNo, kBrain);
    for (const std::string& n : framework_queries()) answer(n, 0);
    // Ending the brain frees the record: the double fills it so that a later access shows.
    doubles.stub("ssAI_ForceBrainEnd", [](Ctx*, test::RecordedCall&) {
      for (uint32_t i = 0; i < kBytes; ++i) mem_write8(kBrain + i, 0xCD);
    });
    doubles.stub("ssAI_GrpRouteSearch", [this](Ctx* x, test::RecordedCall&) { x->set_f(0, route_length); });
    doubles.stub("ssAI_GetPolePos", [](Ctx* x, test::RecordedCall&) {
      // Pole p stands at (p, 0, 2p).
      const float p = static_cast<float>(x->s32(kA1));
      test_ai::put_vec(x->a0(), {p, 0.0f, 2.0f * p, 1.0f});
    });
    for (uint32_t bank = 0; bank < kBankCount; ++bank) {
      All_table_TBL.set(bank, kBankTables + 0x100 * bank);
      mem_write32(kBankTables + 0x100 * bank + bank_table::kHitData, kHitDatas + 0x400 * bank);
    }
    set_cells(0, 300.0f, 300.0f);  // factor 1.0
  }

  using test_ai::AiTest::event;

  // name answers v (sign-extended) to every call.
  void answer(const std::string& name, int32_t v) { doubles.stub(name, static_cast<uint32_t>(v)); }
  // name answers fn(call) (the call's a and t registers are filled when fn runs).
  void answer(const std::string& name, std::function<int32_t(const test::RecordedCall&)> fn) {
    doubles.stub(name, [fn](Ctx* x, test::RecordedCall& r) { x->set_v0(static_cast<uint32_t>(fn(r))); });
  }
  // name answers v and records the vector whose address is in argument register reg
  // (kA0..kT3) as four float bit patterns in extra.
  void answer_keeping_vec(const std::string& name, int reg, int32_t v) {
    doubles.stub(name, [reg, v](Ctx* x, test::RecordedCall& r) {
      for (uint32_t i = 0; i < 4; ++i) r.extra.push_back(mem_read32(x->r32(reg) + 4 * i));
      x->set_v0(static_cast<uint32_t>(v));
    });
  }
  static V4 vec_of(const test::RecordedCall& r) {
    if (r.extra.size() < 4) return {};
    return {bits_float(static_cast<uint32_t>(r.extra[0])), bits_float(static_cast<uint32_t>(r.extra[1])),
            bits_float(static_cast<uint32_t>(r.extra[2])), bits_float(static_cast<uint32_t>(r.extra[3]))};
  }
  // name answers the listed values in turn, then the last one again.
  void answer_seq(const std::string& name, std::vector<int32_t> values) {
    auto n = std::make_shared<size_t>(0);
    doubles.stub(name, [values, n](Ctx* x, test::RecordedCall&) {
      const size_t i = *n < values.size() ? (*n)++ : values.size() - 1;
      x->set_v0(static_cast<uint32_t>(values[i]));
    });
  }
  void set_cells(uint32_t bank, float x, float z) {
    mem_write_f32(kHitDatas + 0x400 * bank + 664, x);
    mem_write_f32(kHitDatas + 0x400 * bank + 668, z);
  }
  void drawn(uint32_t bank, bool on, int32_t state = 1) {
    mem_write32(bank_info_row(static_cast<int32_t>(bank)) + kBankDrawn, on ? 1 : 0);
    mem_write32(bank_info_row(static_cast<int32_t>(bank)) + kBankState, static_cast<uint32_t>(state));
  }
  // The names recorded, leaving out the motion tests (asked on most frames).
  std::vector<std::string> names() const { return doubles.names(); }
  std::vector<std::string> names_without(const std::vector<std::string>& drop) const {
    std::vector<std::string> out;
    for (const std::string& n : doubles.names()) {
      bool keep = true;
      for (const std::string& d : drop) keep = keep && n != d;
      if (keep) out.push_back(n);
    }
    return out;
  }
  size_t count(const std::string& name) const { return doubles.calls_of(name).size(); }
  test::RecordedCall only(const std::string& name) const {
    const auto calls = doubles.calls_of(name);
    EXPECT_EQ(calls.size(), 1u) << name;
    return calls.empty() ? test::RecordedCall{} : calls[0];
  }
  // The brain record is as ending the brain left it.
  bool record_freed() const {
    for (uint32_t i = 0; i < kBytes; ++i)
      if (mem_read8(kBrain + i) != 0xCD) return false;
    return true;
  }
  // The brain ended itself: ssAI_ForceBrainEnd once, on the monster with the record's end
  // argument, as the last call made, and the record left freed.
  void expect_brain_ended(const std::string& what, int32_t end_arg) const {
    ASSERT_EQ(count("ssAI_ForceBrainEnd"), 1u) << what;
    const test::RecordedCall end = only("ssAI_ForceBrainEnd");
    EXPECT_EQ(end.a[0], c) << what;
    EXPECT_EQ(end.a[1], static_cast<uint32_t>(end_arg)) << what;
    EXPECT_EQ(names().back(), "ssAI_ForceBrainEnd") << what;
    EXPECT_TRUE(record_freed()) << what;
  }
  // A case of a table whose every case ends the brain: what it is, and what it changes in a
  // fresh world.
  template <class Fixture>
  struct EndingCase {
    const char* what;
    std::function<void(Fixture&)> arrange;
  };
  // Each case, from a fresh world, makes fn end the brain (as expect_brain_ended checks).
  template <class Fixture>
  void expect_each_ends_the_brain(GuestFn fn, int32_t end_arg, const std::vector<EndingCase<Fixture>>& cases) {
    for (const EndingCase<Fixture>& k : cases) {
      SetUp();
      k.arrange(static_cast<Fixture&>(*this));
      run(fn);
      expect_brain_ended(k.what, end_arg);
    }
  }
  // Runs fn itself (never a double standing in for it) on the monster.
  void run(GuestFn fn, uint32_t a1 = 0) {
    remove_game_double(fn);
    ctx.set_a0(c);
    ctx.set_a1(a1);
    call(fn);
  }
  int32_t result() const { return ctx.v0_s32(); }

  void put8(uint32_t off, uint32_t v) { mem_write8(kBrain + off, static_cast<uint8_t>(v)); }
  void put16(uint32_t off, int32_t v) { mem_write16(kBrain + off, static_cast<uint16_t>(v)); }
  void put32(uint32_t off, int32_t v) { mem_write32(kBrain + off, static_cast<uint32_t>(v)); }
  void putf(uint32_t off, float v) { mem_write_f32(kBrain + off, v); }
  int32_t s8(uint32_t off) const { return static_cast<int8_t>(mem_read8(kBrain + off)); }
  int32_t u8(uint32_t off) const { return mem_read8(kBrain + off); }
  int32_t s16(uint32_t off) const { return static_cast<int16_t>(mem_read16(kBrain + off)); }
  int32_t s32(uint32_t off) const { return static_cast<int32_t>(mem_read32(kBrain + off)); }

  test::GameDoubles doubles;
  float route_length = 100.0f;
  GuestAddr c = 0;
  GuestAddr player = 0;
};

}  // namespace gm3::game::test_brain1
