// A boss battle for tests of the boss brains: the boss (record `slot`) with its brain record,
// the player (record 0), the battle record at pBossInfo and recording doubles for what the
// brains call, each answering from a field of the fixture. `said()` gives the calls in a
// short form ("motion 19", "follow 19 8", "event+ 1374", "los", "select", "se 11", ...);
// `doubles.args_of(name, n)` and `requests()` give the arguments of the calls as words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/boss_brains/boss_change.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game::test_boss {

constexpr GuestAddr kBattle = 0x00400000;
constexpr GuestAddr kBrain = 0x00410000;
// The selectors' table slot the fixture's battle uses, and the selector standing in it.
constexpr int32_t kKind = 2;
constexpr GuestAddr kSelectorEntry = 0x01871EB0;  // tiSetSpecialMode_ORVANE
constexpr const char* kSelectorName = "tiSetSpecialMode_ORVANE";

using test::Words;

class BossBattleTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    boss_change::reset_reports_for_tests();
  }
  // With real_selector the game's own selector answers instead of the fixture's `selector`.
  // A test may set up another boss: the context starts afresh each time.
  void set_up_boss(uint32_t slot, bool real_selector = false) {
    ctx.clear();
    ctx.set_sp(kStackTop);
    pBossInfo = kBattle;
    Player_BankID = 0;
    boss = character::record(slot);
    player = character::record(0);
    mem_write8(boss + character::kSlotNo, static_cast<uint8_t>(slot));
    mem_write32(boss + character::kBrain, kBrain);
    mem_write16(boss + character::kSceneNo, 12);
    mem_write32(player + character::kHp, 100);
    mem_write32(kBattle + boss_info::kSpecialModeIndex, kKind);
    mem_write32(kTiSelSpecialMode + 4 * kKind, kSelectorEntry);
    test::put_vec(boss + character::kPos, 0.0f, 0.0f, 0.0f, 1.0f);
    test::put_vec(player + character::kPos, 0.0f, 0.0f, 90.0f, 1.0f);
    stub_calls(real_selector);
  }

  void stub_calls(bool real_selector) {
    doubles.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 32; k += 4) call.extra.push_back(mem_read32(c->a1() + k));
      c->set_v0(blocked.empty() ? 0u : static_cast<uint32_t>(blocked[std::min(los_asked++, blocked.size() - 1)]));
    });
    if (!real_selector)
      doubles.stub(kSelectorName, [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(selector)); });
    doubles.stub("ssTrigRegisterEvent", [this](Ctx*, test::RecordedCall& call) {
      call.extra.push_back(mem_read8(kBrain + brain::kMode));
    });
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(c->a0() == static_cast<uint32_t>(event_set) ? 1 : 0);
    });
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) {
      const auto v = vars.find(c->a0());
      c->set_v0(static_cast<uint32_t>(c->a0() == 82 ? var82 : v == vars.end() ? -1 : v->second));
    });
    doubles.stub("ssTrigSetVariable", [this](Ctx* c, test::RecordedCall&) {
      if (c->a0() == 82) var82 = c->s32(kA1);
      else vars[c->a0()] = c->s32(kA1);
    });
    doubles.stub("ssTrigRemoveEvent");
    doubles.stub("tiGetCharaDirection", [this](Ctx* c, test::RecordedCall&) {
      test::put_vec(c->a0(), facing[0], facing[1], facing[2], 0.0f);
    });
    doubles.stub("gaInnerProductXYZ", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 12; k += 4) call.extra.push_back(mem_read32(c->a0() + k));
      c->set_f(0, dot);
    });
    doubles.stub("ssAI_AXE_IsThrowing", [this](Ctx* c, test::RecordedCall&) { c->set_v0(axe_flying ? 1 : 0); });
    doubles.stub("SSPlaySE", se_handle);
    doubles.stub("asCharacterMortionChangeRequest");
    doubles.stub("asChangeMortionInfo_NextMortion");
  }

  // Runs one change brain on a brain in `mode`, step, mark B +385 and track-0 motion.
  void run(GuestFn brain_fn, uint8_t mode, uint8_t step, int8_t mark, int16_t motion) {
    mem_write8(kBrain + brain::kMode, mode);
    mem_write8(kBrain + brain::kSubState, step);
    mem_write8(kBrain + brain::kAttackIndex, static_cast<uint8_t>(mark));
    mem_write16(boss + character::kCurrentMotion, static_cast<uint16_t>(motion));
    doubles.clear_calls();
    los_asked = 0;
    ctx.set_a0(boss);
    call_game(&ctx, brain_fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }

  // Runs a trace or attack brain (one frame) with its mark B +385 at `state` and the
  // track-0 motion.
  void run_brain(GuestAddr brain_fn, int8_t state, int16_t motion) {
    mem_write8(kBrain + brain::kAttackIndex, static_cast<uint8_t>(state));
    mem_write16(boss + character::kCurrentMotion, static_cast<uint16_t>(motion));
    doubles.clear_calls();
    ctx.set_a0(boss);
    test::call_guest_at(&ctx, brain_fn);
  }

  uint8_t mode() const { return mem_read8(kBrain + brain::kMode); }
  uint8_t step() const { return mem_read8(kBrain + brain::kSubState); }
  int8_t mark() const { return static_cast<int8_t>(mem_read8(kBrain + brain::kAttackIndex)); }
  // The attack and trace brains keep their state in the mark.
  int8_t state() const { return mark(); }
  uint32_t flags() const { return mem_read32(kBattle + boss_info::kFlags); }
  void set_flags(uint32_t f) const { mem_write32(kBattle + boss_info::kFlags, f); }
  int32_t battle_word(uint32_t field) const { return static_cast<int32_t>(mem_read32(kBattle + field)); }

  // The calls made, in a short form.
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    for (const test::RecordedCall& r : doubles.calls()) {
      const std::string& n = r.name;
      if (n == "asCharacterMortionChangeRequest") {
        out.push_back("motion " + std::to_string(static_cast<int32_t>(r.a[2])));
      } else if (n == "asChangeMortionInfo_NextMortion") {
        out.push_back("follow " + std::to_string(static_cast<int32_t>(r.a[1])) + " " +
                      std::to_string(static_cast<int32_t>(r.a[2])));
      } else if (n == "ssTrigRegisterEvent") {
        out.push_back("event+ " + std::to_string(r.a[0]));
      } else if (n == "ssTrigCheckEvent") {
        out.push_back("event? " + std::to_string(r.a[0]));
      } else if (n == "ssTrigGetVariable") {
        out.push_back("var " + std::to_string(r.a[0]));
      } else if (n == "ssTrigSetVariable") {
        out.push_back("var " + std::to_string(r.a[0]) + " = " + std::to_string(static_cast<int32_t>(r.a[1])));
      } else if (n == "ssTrigRemoveEvent") {
        out.push_back("event- " + std::to_string(r.a[0]));
      } else if (n == "CheckLOS") {
        out.push_back("los");
      } else if (n == kSelectorName) {
        out.push_back("select");
      } else if (n == "SSPlaySE") {
        out.push_back("se " + std::to_string(r.a[1]));
      } else if (n == "tiGetCharaDirection") {
        out.push_back("facing");
      } else if (n == "gaInnerProductXYZ") {
        out.push_back("dot");
      } else if (n == "ssAI_AXE_IsThrowing") {
        out.push_back("axe?");
      } else {
        out.push_back(n);
      }
    }
    return out;
  }
  // The motion numbers requested, in order.
  Words requests() const {
    Words out;
    for (const auto& c : doubles.calls_of("asCharacterMortionChangeRequest")) out.push_back(c.a[2]);
    return out;
  }
  // The start and end points of CheckLOS call k, as floats.
  std::vector<float> sight_line(size_t k = 0) const {
    std::vector<float> v;
    const test::RecordedCall call = doubles.calls_of("CheckLOS").at(k);
    for (uint64_t w : call.extra) v.push_back(bits_float(static_cast<uint32_t>(w)));
    return v;
  }

  test::GameDoubles doubles;
  GuestAddr boss = 0, player = 0;
  // What the doubles answer.
  std::vector<int> blocked;  // CheckLOS results in call order (the last repeats); empty = clear
  size_t los_asked = 0;
  int32_t selector = 0, var82 = -1, event_set = -1;
  std::map<uint32_t, int32_t> vars;  // the other global variables (-1 when not set)
  float dot = 1.0f;
  float facing[3] = {0.0f, 0.0f, 1.0f};
  bool axe_flying = false;
  uint32_t se_handle = 0x55;
};

}  // namespace gm3::game::test_boss
