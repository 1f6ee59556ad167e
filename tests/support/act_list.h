// Command lists of a trigger actor for interpreter tests: an assembler of the byte-code, a
// bank with its actor section and one run state, and doubles that record every register a
// callee can take (a0-t3 whole, f12, f13 and the caller's stack slots).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::test {

// Little-endian byte-code, built in stream order.
struct ActBytes {
  std::vector<uint8_t> v;
  ActBytes& op(uint16_t x) { return w(x); }
  ActBytes& b(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  ActBytes& w(uint16_t x) { return b(static_cast<uint8_t>(x)).b(static_cast<uint8_t>(x >> 8)); }
  ActBytes& d(uint32_t x) { return w(static_cast<uint16_t>(x)).w(static_cast<uint16_t>(x >> 16)); }
  ActBytes& q(uint64_t x) { return d(static_cast<uint32_t>(x)).d(static_cast<uint32_t>(x >> 32)); }
  // A text with its NUL, padded with NULs to `width` when given.
  ActBytes& text(const std::string& s, size_t width = 0) {
    for (char c : s) b(static_cast<uint8_t>(c));
    b(0);
    for (size_t n = s.size() + 1; n < width; ++n) b(0);
    return *this;
  }
  ActBytes& fill(size_t n, uint8_t x) {
    for (size_t i = 0; i < n; ++i) b(x);
    return *this;
  }
  ActBytes& then(const ActBytes& other) {
    v.insert(v.end(), other.v.begin(), other.v.end());
    return *this;
  }
  size_t size() const { return v.size(); }
};

// What a recording double keeps of a call (RecordedCall::extra).
namespace act_rec {
constexpr size_t kRegs = 0;   // a0-a3, t0-t3 as 64-bit registers
constexpr size_t kF12 = 8;    // float bits
constexpr size_t kF13 = 9;
constexpr size_t kStack = 10;  // the 64-bit slots at sp+0, sp+8, ... (five)
constexpr size_t kStackSlots = 5;
}  // namespace act_rec

class ActListTest : public GuestCallTest {
 public:
  static constexpr int32_t kBank = 9;
  static constexpr GuestAddr kSection = 0x00300001;  // odd on purpose
  static constexpr GuestAddr kState = 0x00310000;
  static constexpr uint32_t kListOffset = 0x21;
  static constexpr uint32_t kStart = kListOffset + 1;

 protected:

  void SetUp() override {
    GuestCallTest::SetUp();
    game::ActData.set(kBank, kSection);
    set_kind(kBank, 1);
    game::anim_play_slow = 100;
    mem_write32(kState + game::act_cmd_state::kListOffset, kListOffset);
    start();
  }

  static void set_kind(int32_t bank, int32_t kind) {
    mem_write32(game::bank_info::row(static_cast<uint32_t>(bank)) + game::bank_info::kKind, static_cast<uint32_t>(kind));
  }
  // Writes the list after its count byte and starts a run at it.
  void write_list(const ActBytes& list) {
    mem_write8(kSection + kListOffset, 1);
    guest_write_bytes(kSection + kStart, list.v.data(), list.v.size());
  }
  void start() {
    mem_write32(kState + game::act_cmd_state::kCursor, kStart);
    mem_write32(kState + game::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
    mem_write8(kState + game::act_cmd_state::kBlockDepth, 0);
  }
  uint32_t run(int32_t bank = kBank) {
    ctx.set_a0(kState);
    ctx.set_a1(static_cast<uint32_t>(bank));
    call_game(&ctx, game::ssTrigExecuteActCmd);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // The cursor as a byte count from the list's first command.
  uint32_t cursor() const { return mem_read32(kState + game::act_cmd_state::kCursor) - kStart; }
  uint32_t block_depth() const { return mem_read8(kState + game::act_cmd_state::kBlockDepth); }
  uint32_t wait_cell() const { return mem_read32(kState + game::act_cmd_state::kWaitCell); }

  // A double of `name` that records every argument place and returns v0.
  void record(const std::string& name, uint32_t v0 = 0) {
    doubles.stub(name, [v0](Ctx* c, RecordedCall& call) {
      for (int r : {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3}) call.extra.push_back(c->r64(r));
      call.extra.push_back(c->fpr[12]);
      call.extra.push_back(c->fpr[13]);
      for (uint32_t k = 0; k < act_rec::kStackSlots; ++k) call.extra.push_back(mem_read64(c->sp() + 8 * k));
      c->set_v0(v0);
    });
  }

  GameDoubles doubles;
};

}  // namespace gm3::test
