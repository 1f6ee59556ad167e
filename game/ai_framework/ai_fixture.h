// The common ground of the monster AI's tests: fresh guest memory and trigger state, a
// context with a guest stack, vectors and brain records written into guest memory, and a
// double of ssRadianByO that answers a chosen angle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game::test_ai {

constexpr GuestAddr kBrainAt = 0x00400000;   // a brain record
constexpr GuestAddr kMotionTable = 0x00410000;

struct V4 {
  float x, y, z, w;
  bool operator==(const V4&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const V4& v) {
  return o << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline void put_vec(GuestAddr at, V4 v) {
  mem_write_f32(at, v.x);
  mem_write_f32(at + 4, v.y);
  mem_write_f32(at + 8, v.z);
  mem_write_f32(at + 12, v.w);
}
inline V4 get_vec(GuestAddr at) {
  return {mem_read_f32(at), mem_read_f32(at + 4), mem_read_f32(at + 8), mem_read_f32(at + 12)};
}

// The radians whose conversion gives the angle units u exactly (half a unit above, so that
// the truncation cannot fall below u).
inline double radians_of_units(uint32_t u) { return (u + 0.5) * 6.283185307179586 / 65536.0; }

class AiTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
  }
  // Character n with its own number, a brain record at kBrainAt and a motion table.
  GuestAddr monster(int32_t n, GuestAddr brain = kBrainAt) {
    const GuestAddr c = character::record(static_cast<uint32_t>(n));
    mem_write8(c + character::kSlotNo, static_cast<uint8_t>(n));
    mem_write32(c + character::kBrain, brain);
    mem_write32(c + character::kMotionInfo, kMotionTable);
    return c;
  }
  // ssRadianByO answers `rad` (a double in v0) and records the vector's x and z.
  void radians(test::GameDoubles& doubles, const double* rad) {
    doubles.stub("ssRadianByO", [rad](Ctx* c, test::RecordedCall& r) {
      r.extra.push_back(mem_read32(c->a0()));
      r.extra.push_back(mem_read32(c->a0() + 8));
      uint64_t bits;
      std::memcpy(&bits, rad, 8);
      c->set_r64(kV0, bits);
    });
  }
  void event(uint32_t n, bool set) {
    call_game_args(&ctx, set ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, -1);
  }
  uint32_t call(GuestFn fn) {
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
};

}  // namespace gm3::game::test_ai
