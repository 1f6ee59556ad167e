// The common ground of the ghost brains' tests: a ghost with its brain record, the player in
// the same room, the ghosts' game data placed by symbol, and recording doubles for the callees
// whose calls the brains are judged by, each call written as a short line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "game/ai_framework/ai_fixture.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"

namespace gm3::game::test_ghost {

using test_ai::get_vec;
using test_ai::put_vec;
using test_ai::V4;

// One block of guest memory holds the ghosts' placed data, and the offsets below must not overlap.
// The pole list has 0x20 bytes before the pointer array, and the vectors starting at +0x200 reach
// kCentre at +0x400 after 32 poles of 16 bytes, so poles() can take at most 32 positions.
constexpr GuestAddr kData = 0x00500000;
constexpr GuestAddr kMoveU = kData;
constexpr GuestAddr kMoveD = kData + 4;
constexpr GuestAddr kBankName = kData + 16;
constexpr GuestAddr kInitHeading = kData + 32;
constexpr GuestAddr kWanderHeading = kData + 48;
constexpr GuestAddr kPoleList = kData + 0x100;
constexpr GuestAddr kPoleArray = kData + 0x120;
constexpr GuestAddr kPoleVectors = kData + 0x200;  // 16 bytes each
constexpr GuestAddr kCentre = kData + 0x400;
constexpr GuestAddr B = test_ai::kBrainAt;

inline std::string num(float f) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", static_cast<double>(f));
  return s;
}
// Recorded floats are kept as raw bits in wider integers; the low 32 bits are the float.
inline float as_float(uint64_t bits) { return bits_float(static_cast<uint32_t>(bits)); }

// A test sets guest memory through the helpers, calls run() with a brain function, then compares
// lines() and the memory the brain wrote. B stays the brain's address even when a test points c_
// at another monster.
class GhostTest : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    test::fill_exact_sincos_table();
    // The symbols have to be placed before the writes to kMoveU and kMoveD below.
    install_guest_tables({{kMoveU, 4, 0, "tiMoveU"},
                          {kMoveD, 4, 0, "tiMoveD"},
                          {kBankName, 6, 0, "@1270"},
                          {kInitHeading, 16, 0, "@85"},
                          {kWanderHeading, 16, 0, "@112"}});
    mem_write_f32(kMoveU, 1.0f);
    mem_write_f32(kMoveD, 1.0f);
    Player_BankID = 0;
    player_ = character::record(0);
    // Hit points above zero keep the player reachable; with 0 the search change brains neither
    // approach nor attack.
    mem_write32(player_ + character::kHp, 100);
    put_vec(player_ + character::kPos, {0, 0, 0, 1});
    c_ = monster(29);
    put_vec(c_ + character::kPos, {0, 0, 0, 1});
    mem_write16(c_ + character::kCurrentMotion, 0);
    mem_write16(c_ + character::kSceneNo, 5);
    // The same scene number as the ghost's: search change brains 1 and 3 withdraw as soon as the
    // two differ.
    mem_write16(player_ + character::kSceneNo, 5);
    // Ticks that one brain call adds to its timers, so a timer at 90 stands at 106 after one run.
    gNextTicksInterval = 16;
    install_doubles();
  }
  void TearDown() override { install_guest_tables({}); }

  // The callees recorded as lines; tnRand answers from `draws` (0 when empty).
  void install_doubles() {
    d_.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      int32_t v = 0;
      // A bound of 0 answers -1 and takes nothing from the queue. The pole patrol gets there with
      // two poles, asking for random(2 - 2): from pole 0 the step is -1, which wraps to pole 1.
      // Queued draws are handed out unchecked, so a test must queue values below the bound the
      // brain asks for.
      if (c->a0() == 0) v = -1;
      else if (!draws.empty()) v = draws.front(), draws.pop_front();
      c->set_v0(static_cast<uint32_t>(v));
    });
    d_.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& r) {
      // The probe's two end points lie at +0 and +16 of the block in a1; only their heights are
      // kept, which gives "los 210 -490".
      r.extra = {mem_read32(c->a1() + 4), mem_read32(c->a1() + 20)};
      if (floor_hit) {
        // The hit point goes to +32 of the same block, with x and z fixed at 0, so only its height
        // carries meaning.
        put_vec(c->a1() + 32, {0, floor_y, 0, 1});
        c->set_v0(1);
      } else {
        c->set_v0(0);
      }
    });
    d_.stub("ssAI_CompCharaDir", [](Ctx* c, test::RecordedCall& r) {
      // The direction is copied during the call because it lives in the brain's stack frame, which
      // may be overwritten by the time lines() is read.
      r.extra = {mem_read32(c->a1()), mem_read32(c->a1() + 4), mem_read32(c->a1() + 8)};
    });
    d_.stub("SSPlaySE", [this](Ctx* c, test::RecordedCall&) { c->set_v0(se_handle); });
    d_.stub("SdSetParamSE", 0);
    d_.stub("SSLoadSE", 0);
    d_.stub("asCharacterMortionChangeRequest", 0);
    d_.stub("asChangeMortionInfo_NextMortion", 0);
    d_.stub("asMaribelLockedByAnything", 1);
    d_.stub("ControllerClatteringSet", [this](Ctx* c, test::RecordedCall& r) {
      // The four words behind a0 are kept in extra, but lines() prints only "mash"; a test that
      // needs them reads d_.calls().
      for (uint32_t i = 0; i < 4; ++i) r.extra.push_back(mem_read32(c->a0() + 4 * i));
      c->set_v0(mash_slot);
    });
    d_.stub("ControllerClatteringGet", [this](Ctx* c, test::RecordedCall&) {
      int32_t v = 0;
      if (!mash.empty()) v = mash.front(), mash.pop_front();
      c->set_v0(static_cast<uint32_t>(v));
    });
    d_.stub("ControllerClatteringFree", 0);
    // The amount travels in float register f12, so it is missing from the integer arguments and
    // has to be saved separately.
    d_.stub("PanicSet", [](Ctx* c, test::RecordedCall& r) { r.extra.push_back(float_bits(c->f(12))); });
    d_.stub("Kekkai_Check", [this](Ctx* c, test::RecordedCall&) { c->set_v0(kekkai); });
    d_.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) { c->set_v0(in_cone ? 1 : 0); });
    // Raising and clearing go on to the real functions, so the event state changes as well as
    // being recorded, and a later check in the same test sees it.
    d_.stub("ssTrigRegisterEvent", [](Ctx* c, test::RecordedCall&) { ssTrigRegisterEvent(c); });
    d_.stub("ssTrigRemoveEvent", [](Ctx* c, test::RecordedCall&) { ssTrigRemoveEvent(c); });
    d_.stub("TrgCharacterDraw", 0);
    d_.stub("SdStopSE", 0);
    d_.stub("asChangeCharacterMotionPlayRate", 0);
    // the real rotation, recorded so that the angle shows
    d_.stub("gaSetRotMatrixY", [](Ctx* c, test::RecordedCall&) { gaSetRotMatrixY(c); });
  }

  // The recorded calls as lines: "tnRand 16", "motion 0 3", "next 4 1 -1", "se 6",
  // "volume 63", "turn x y z flag", "los 210 -490", "load".
  // The floor probes are left out unless `with_probes`.
  std::vector<std::string> lines(bool with_probes = false) const {
    std::vector<std::string> out;
    for (const test::RecordedCall& r : d_.calls()) {
      const std::string& n = r.name;
      // Floor probes would otherwise turn up in the expected lists of tests that are not about the
      // floor.
      if (n == "CheckLOS" && !with_probes) continue;
      // Arguments that can be negative are cast to signed, so a final -1 reads "next 4 1 -1" and
      // not a huge number. A call with no branch here appears under its bare name, so an
      // unexpected callee still breaks an exact comparison.
      if (n == "tnRand") out.push_back("tnRand " + std::to_string(r.a[0]));
      else if (n == "asCharacterMortionChangeRequest")
        out.push_back("motion " + std::to_string(r.a[1]) + " " + std::to_string(static_cast<int32_t>(r.a[2])));
      else if (n == "asChangeMortionInfo_NextMortion")
        out.push_back("next " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]) + " " + std::to_string(static_cast<int32_t>(r.a[3])));
      else if (n == "SSPlaySE") out.push_back("se " + std::to_string(r.a[1]));
      else if (n == "SdSetParamSE") out.push_back("volume " + std::to_string(r.a[2]));
      else if (n == "ssAI_CompCharaDir")
        out.push_back("turn " + num(as_float(r.extra[0])) + " " + num(as_float(r.extra[1])) + " " + num(as_float(r.extra[2])) +
                      " " + std::to_string(r.a[3]));
      else if (n == "CheckLOS") out.push_back("los " + num(as_float(r.extra[0])) + " " + num(as_float(r.extra[1])));
      else if (n == "SSLoadSE") out.push_back("load");
      else if (n == "gaSetRotMatrixY") out.push_back("rot " + std::to_string(r.a[1]));
      else if (n == "asMaribelLockedByAnything") out.push_back("lock " + std::to_string(r.a[0]));
      else if (n == "ControllerClatteringSet") out.push_back("mash");
      else if (n == "ControllerClatteringGet") out.push_back("get " + std::to_string(static_cast<int32_t>(r.a[0])));
      else if (n == "ControllerClatteringFree") out.push_back("free " + std::to_string(static_cast<int32_t>(r.a[0])));
      else if (n == "PanicSet") out.push_back("panic " + std::to_string(r.a[0]) + " " + num(as_float(r.extra[0])));
      else if (n == "Kekkai_Check") out.push_back("barrier");
      else if (n == "ssAI_IsTrgWithinAngle") out.push_back("cone " + std::to_string(r.a[2]));
      else if (n == "TrgCharacterDraw") out.push_back("draw " + std::to_string(r.a[0]) + " " + std::to_string(r.a[1]));
      else if (n == "SdStopSE") out.push_back("stop " + std::to_string(r.a[0]));
      else if (n == "asChangeCharacterMotionPlayRate")
        out.push_back("rate " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]));
      else if (n == "ssTrigRegisterEvent") out.push_back("raise " + std::to_string(r.a[0]));
      else if (n == "ssTrigRemoveEvent") out.push_back("clear " + std::to_string(r.a[0]));
      else out.push_back(n);
    }
    return out;
  }
  // The lines of the calls whose line starts with `prefix`.
  std::vector<std::string> lines_of(const std::string& prefix) const {
    std::vector<std::string> out;
    // Probes are included, so "los" can be asked for. Matching is by plain text: "lo" would
    // collect "los", "lock" and "load" alike.
    for (const std::string& l : lines(true)) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  void run(GuestFn fn) {
    // Only the latest run's calls stay visible. Guest memory, events and any unused draws or mash
    // answers carry over to the next run.
    d_.clear_calls();
    ctx.set_a0(c_);
    call(fn);
  }

  // A pole list of the given pole positions (count may differ from the vectors given).
  void poles(const std::vector<V4>& at, int32_t count = -1, float radius = 0.0f, GuestAddr centre = 0) {
    // A negative count means the number of positions given. With a larger count, the surplus
    // pointers are not written here and hold whatever memory had. A centre of 0 means none;
    // otherwise the caller writes the vector it points to.
    mem_write32(kPoleList + ghost_pole_list::kCount, static_cast<uint32_t>(count < 0 ? static_cast<int32_t>(at.size()) : count));
    mem_write_f32(kPoleList + ghost_pole_list::kRadius, radius);
    mem_write32(kPoleList + ghost_pole_list::kCentre, centre);
    mem_write32(kPoleList + ghost_pole_list::kPoles, kPoleArray);
    for (uint32_t i = 0; i < at.size(); ++i) {
      mem_write32(kPoleArray + 4 * i, kPoleVectors + 16 * i);
      put_vec(kPoleVectors + 16 * i, at[i]);
    }
    // The list hangs on the current c_, so a test that switches to another monster has to call
    // poles() again.
    mem_write32(c_ + character::kGhostPole, kPoleList);
  }

  // A ghost at full opacity.
  void visible() {
    // Opacity belongs to the character and its upper value to the brain, so both have to be set.
    set_f(c_ + ghost::kOpacity, 100.0f);
    set_f(B + ghost::kFullOpacity, 100.0f);
  }
  // A visible ghost wandering (motion 3) with its voice timer due far off.
  void wandering() {
    visible();
    set_f(B + ghost::kWanderDist, 30.0f);
    mem_write32(B + ghost::kVoiceTicks, 0);
    // At 16 ticks a frame this takes 6250 frames to run out, so voice lines stay out of the
    // expected calls.
    mem_write32(B + ghost::kVoiceInterval, 100000);
    // In motion 3 the wandering brain makes a decision without requesting the motion again.
    mem_write16(c_ + character::kCurrentMotion, 3);
  }
  // A visible ghost ready to attack within `reach`: chance 4, a 45-degree cone, panic 30,
  // catch at 10, lunge steps of 5, mashing in slot 3 held up to 200.
  void ready_to_attack(float reach) {
    visible();
    set_f(B + ghost::kReach, reach);
    mem_write8(B + ghost::kChance, 4);
    // Angles count 65536 to the full turn, so 8192 is an eighth of it.
    mem_write16(B + ghost::kCone, 8192);
    mem_write16(B + ghost::kPanicAmount, 30);
    set_f(B + ghost::kCatchDist, 10.0f);
    set_f(B + ghost::kLungeStep, 5.0f);
    mem_write8(B + ghost::kCooldown, 0);
    // The same slot that the ControllerClatteringSet double hands out by default.
    mem_write32(B + ghost::kMashSlot, 3);
    mem_write32(B + ghost::kHoldTime, 0);
    mem_write32(B + ghost::kHoldLimit, 200);
  }
  void player_at(V4 p) { put_vec(player_ + character::kPos, p); }
  void motion(int16_t m) { mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(m)); }

  void set_f(GuestAddr a, float v) { mem_write_f32(a, v); }
  float f(GuestAddr a) const { return mem_read_f32(a); }
  int32_t s32(GuestAddr a) const { return static_cast<int32_t>(mem_read32(a)); }

  test::GameDoubles d_;
  // Taken from the front, one for each tnRand call with a nonzero bound, so the order must follow
  // the brain's own order of draws.
  std::deque<int32_t> draws;
  std::deque<int32_t> mash;  // ControllerClatteringGet answers (0 when empty)
  uint32_t mash_slot = 3;
  uint32_t kekkai = 1;
  bool in_cone = true;
  // False makes every floor probe miss; floor_y counts only when this is true.
  bool floor_hit = false;
  float floor_y = 0.0f;
  // Handle returned for every sound, so a test can check that the brain stored it.
  uint32_t se_handle = 0x77;
  // Character records, not brains. Scene, motion and position belong to the record, so they need
  // setting again after c_ is pointed at another monster.
  GuestAddr c_ = 0, player_ = 0;
};

}  // namespace gm3::game::test_ghost

// What every ghost test file names: `using namespace gm3::game::ghost_test_names;`.
namespace gm3::game::ghost_test_names {
using namespace ghost;
using test_ghost::as_float;
using test_ghost::B;
using test_ghost::get_vec;
using test_ghost::put_vec;
using test_ghost::V4;
using Strings = std::vector<std::string>;
}  // namespace gm3::game::ghost_test_names
