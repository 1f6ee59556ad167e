// The default emission rate of an ss emitter: a bank rate that the arithmetic reads as 0.0
// (either zero, or a denormal of either sign) is replaced; any other rate stays.
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/particles/particle_fixture.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;

class SsEmitRateTest : public test::ParticleTest {
 protected:
  static constexpr uint32_t kBank = 12;

  void SetUp() override {
    ParticleTest::SetUp();
    make_bank(kBank);
    ctx.set_a0(kHeapJunc);
    ctx.set_a1(0x00800000);
    ctx.set_a2(0x10000);
    ctx.set_a3(kHeapJuncLabel);
    call_game(&ctx, QelAllocInit);
  }
  // One emitter of 30 slots living one second (10 tenths) with this bank rate, prepared by
  // ssParticleInit; returns the rate it is left with.
  uint32_t prepared_rate(uint32_t rate_bits) {
    const GuestAddr entry = alloc(40), tmpl = alloc(kGaObjectBytes), emitter = alloc(96);
    mem_write32(entry + ss_entry::kTemplate, tmpl);
    mem_write32(entry + ss_entry::kEmitter, emitter);
    mem_write32(entry + ss_entry::kPartIndex, 3);
    mem_write32(entry + ss_entry::kDrawObjects, alloc(kGaObjectBytes * 30));
    mem_write32(entry + ss_entry::kParticles, alloc(ss_particle::kBytes * 30));
    mem_write16(emitter + em::kCapacity, 30);
    mem_write16(emitter + em::kLifeSpan, 10);
    mem_write32(emitter + em::kEmitRate, rate_bits);
    mem_write32(table_ + bank_table::kEmitters, list({entry}));
    ctx.set_a0(kBank);
    call_game(&ctx, ssParticleInit);
    const uint32_t rate = mem_read32(emitter + em::kEmitRate);
    ctx.set_a0(kBank);
    call_game(&ctx, ssParticleDeInit);
    return rate;
  }
};

TEST_F(SsEmitRateTest, ARateTheArithmeticReadsAsZeroTakesTheDefault) {
  const uint32_t kDefault = float_bits(0.5f);  // 30 / (10 x 6.0)
  struct Case {
    const char* what;
    uint32_t bits, expect;
  };
  const Case cases[] = {
      {"+0.0", 0x00000000u, kDefault},
      {"-0.0", 0x80000000u, kDefault},
      {"the smallest denormal", 0x00000001u, kDefault},
      {"the largest denormal", 0x007FFFFFu, kDefault},
      {"a negative denormal", 0x80400000u, kDefault},
      {"the smallest normal stays", 0x00800000u, 0x00800000u},
      {"a negative rate stays", float_bits(-1.0f), float_bits(-1.0f)},
      {"1.25 stays", float_bits(1.25f), float_bits(1.25f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(prepared_rate(c.bits), c.expect);
  }
}

}  // namespace
}  // namespace gm3::game
