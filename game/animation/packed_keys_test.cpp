/*
 * Calls the packed key routines as the game would, with keys, weights and results at fixed
 * addresses in guest memory and arguments in the context's registers, then compares results mostly
 * as bit patterns. The fixture writes half-and-half weights before a test begins; a test that
 * needs others writes them before its call. The single-value cases come first and pin exact
 * numbers, and the run tests then lean on them by comparing runs with single calls. Counts,
 * fraction bits and markers travel in registers that differ between the single, unpacking and
 * interpolating forms, so they must be set to suit the form called. Tests that open a work share
 * reset it when they end, as it lives outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// The blocks stand 4096 bytes apart, which bounds the arrays a test may lay out here: 40 results
// of 16 bytes take 640. The addresses are multiples of 16, so a test that passes kOut + 2 or kOut
// + 4 is choosing a weaker alignment on purpose.
constexpr GuestAddr kOut = 0x01960000;
constexpr GuestAddr kA = 0x01961000;
constexpr GuestAddr kB = 0x01962000;
constexpr GuestAddr kWeights = 0x01963000;
constexpr GuestAddr kScratch = 0x01964000;

// Results are compared as bits because a float comparison takes -0.0 for +0.0 and never finds a
// NaN equal to itself.
uint32_t bits(float f) { return float_bits(f); }
float f32(uint32_t b) { return bits_float(b); }

// The cast keeps the value modulo 65536, so a field may be given signed or as a pattern: -1 and
// 0xFFFF store the same halfword, and -32768 stores 0x8000.
void put_s16s(GuestAddr a, std::initializer_list<int> v) {
  for (int x : v) {
    mem_write16(a, static_cast<uint16_t>(x));
    a += 2;
  }
}
void put_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}
std::vector<uint32_t> words(GuestAddr a, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read32(a + 4 * i));
  return v;
}
std::vector<uint16_t> halves(GuestAddr a, int n) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read16(a + 2 * i));
  return v;
}
// Goes byte by byte, so the length and the address need no alignment. Filling a result with 0xAA
// beforehand shows which halfwords or words a routine left untouched.
void fill(GuestAddr a, uint32_t bytes, uint8_t value) {
  for (uint32_t i = 0; i < bytes; ++i) mem_write8(a + i, value);
}

class PackedKeys : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    set_weights(0.5f, 0.5f);
  }
  // Only the first two words are weights to the interpolations here. They need not add up to one,
  // and several tests use a sum other than one to tell a returned key from an interpolated one.
  void set_weights(float w0, float w1) { put_vec(kWeights, w0, w1, 0.0f, 0.0f); }
  // Sets only a0 to a3, with zero for those not given. Whatever a routine takes in t0, t1, t2 or
  // f12 has to be in the context before this is called.
  void call(GuestFn fn, uint32_t a0, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0) {
    call_game_args(&ctx, fn, a0, a1, a2, a3);
  }
  // Suits the interpolating runs only: it passes kB in a2, where the unpacking runs expect their
  // count. n and the marker are written even when left at zero, so no value from an earlier call
  // remains in t1 or t2.
  void run(GuestFn fn, uint32_t count, uint32_t n = 0, uint32_t t2 = 0) {
    ctx.set_r32(kT0, count);
    ctx.set_r32(kT1, n);
    ctx.set_r32(kT2, t2);
    call(fn, kOut, kA, kB, kWeights);
  }
  // A run of `count` elements in its form's registers: the unpackers take the count in a2 and
  // their marker in t0, the interpolations the count in t0, n in t1 and the marker in t2.
  void run_form(GuestFn fn, bool count_in_a2, GuestAddr out, GuestAddr a, GuestAddr b, uint32_t count) {
    // The same t0 is a marker for one group and a count for the other, so the branch must match
    // the routine. Both branches use four fraction bits and the marker 0x7777, which the forms
    // without a marker ignore.
    if (count_in_a2) {
      ctx.set_r32(kT0, 0x7777);
      call(fn, out, a, count, 4);
    } else {
      ctx.set_r32(kT0, count);
      ctx.set_r32(kT1, 4);
      ctx.set_r32(kT2, 0x7777);
      call(fn, out, a, b, kWeights);
    }
  }
};

// ---- Single values ----------------------------------------------------------------------

TEST_F(PackedKeys, FixedPointNumbersUnpack) {
  // The 0_7_9 field is read unsigned and the 1_1_14 field signed. 0xFE00 is 65024, and 65024 / 512
  // = 127, where a sign-extended read would give -1; 0xECCD is read as 60621 - 65536 = -4915. A
  // 16-bit integer times a power of two is exact in a float, so the results can be compared for
  // equality.
  struct Case {
    GuestFn fn;
    uint16_t field;
    float want;
  };
  const Case cases[] = {
      {asZipFloat0_7_9X2Float, 0x0200, 1.0f},         {asZipFloat0_7_9X2Float, 0xFFFF, 127.998046875f},
      {asZipFloat0_7_9X2Float, 0xFE00, 127.0f},       {asZipFloat1_1_14X2Float, 0x8000, -2.0f},
      {asZipFloat1_1_14X2Float, 0x7FFF, 1.99993896484375f}, {asZipFloat1_1_14X2Float, 0xECCD, -4915.0f / 16384.0f},
  };
  for (const Case& c : cases) {
    mem_write16(kA, c.field);
    call(c.fn, kOut, kA);
    EXPECT_EQ(mem_read_f32(kOut), c.want) << std::hex << c.field;
  }
}

TEST_F(PackedKeys, FixedPointNumbersPackTruncatedAndWrapped) {
  struct Case {
    GuestFn fn;
    uint32_t value;
    uint16_t want;
  };
  // Values are given as bit patterns so that an infinity and a denormal reach the routine
  // unchanged. 1.0039 x 512 = 513.99 is cut to 513, or 0x0201; 128 x 512 = 65536 has no low 16
  // bits left and gives 0. 2.0 x 16384 = 32768 is stored as 0x8000, which the unpacker reads back
  // as -2.0.
  const Case cases[] = {
      {asFloat2ZipFloat0_7_9X, bits(1.0039f), 0x0201},   // truncated, not rounded
      {asFloat2ZipFloat0_7_9X, bits(-1.0f), 0xFE00},     // no clamp: wraps
      {asFloat2ZipFloat0_7_9X, bits(128.0f), 0x0000},
      {asFloat2ZipFloat0_7_9X, bits(1e10f), 0xFFFF},     // saturated at 0x7FFFFFFF
      {asFloat2ZipFloat1_1_14X, bits(-0.3f), 0xECCD},    // -4915, toward zero
      {asFloat2ZipFloat1_1_14X, bits(2.0f), 0x8000},
      {asFloat2ZipFloat1_1_14X, 0x7F800000, 0xFFFF},     // infinity is the largest float
      {asFloat2ZipFloat1_1_14X, 0x00400000, 0x0000},     // a denormal is zero
  };
  for (const Case& c : cases) {
    mem_write32(kA, c.value);
    call(c.fn, kOut, kA);
    EXPECT_EQ(mem_read16(kOut), c.want) << std::hex << c.value;
  }
}

TEST_F(PackedKeys, TranslationsWithNFractionBits) {
  struct Case {
    uint32_t n;
    float x, y, z;
  };
  // With n = 4 the fields 16, -8 and 1 are divided by 16. 36 & 31 is also 4, hence the same row
  // twice. For n = 31 the shifted bit is the sign bit, so the scale is -2147483648 and the signs
  // turn over; packing with the same negative scale turns them back.
  const Case cases[] = {
      {4, 1.0f, -0.5f, 0.0625f},
      {36, 1.0f, -0.5f, 0.0625f},  // only the low five bits of n count
      {0, 16.0f, -8.0f, 1.0f},
      {31, -16.0f / 2147483648.0f, 8.0f / 2147483648.0f, -1.0f / 2147483648.0f},  // negative scale
  };
  for (const Case& c : cases) {
    put_s16s(kA, {16, -8, 1});
    fill(kOut, 16, 0xAA);
    call(asZipTrans2Trans_XYZ1, kOut, kA, c.n);
    EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{bits(c.x), bits(c.y), bits(c.z), 0x3F800000})) << c.n;
    call(asZipTrans2Trans_XYZ0, kOut, kA, c.n);
    EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{bits(c.x), bits(c.y), bits(c.z), 0})) << c.n;

    // Packs the value the XYZ0 form has just left at kOut, closing the round trip. Eight bytes are
    // filled but six written, so the fourth halfword must survive.
    fill(kB, 8, 0xAA);
    call(asTrans2ZipTrans_XYZ, kB, kOut, c.n);
    EXPECT_EQ(halves(kB, 4), (std::vector<uint16_t>{16, 0xFFF8, 1, 0xAAAA})) << c.n;  // w not stored
  }
  // -32776 + 65536 = 32760 is 0x7FF8, which would unpack as +2047.5: a translation outside the
  // range of its n changes sign instead of stopping at the limit.
  put_vec(kA, 4096.0f, -2048.5f, 0.0f, 7.0f);
  call(asTrans2ZipTrans_XYZ, kB, kA, 4);
  EXPECT_EQ(halves(kB, 3), (std::vector<uint16_t>{0x0000, 0x7FF8, 0}));  // 65536 wraps; -32776 too
}

TEST_F(PackedKeys, QuaternionsAndUvs) {
  // The round trip is exact even for -1, since -1/16384 times 16384 is exactly -1 and truncation
  // has nothing to remove.
  put_s16s(kA, {16384, -16384, 8192, -1});
  call(asZipQuat2Quat, kOut, kA);
  EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{bits(1.0f), bits(-1.0f), bits(0.5f), bits(-1.0f / 16384)}));
  call(asQuat2ZipQuat, kB, kOut);
  EXPECT_EQ(halves(kB, 4), (std::vector<uint16_t>{16384, 0xC000, 8192, 0xFFFF}));

  // The first two fields are divided by 1024, the last two become whole floats: 512 gives 0.5,
  // while 3 stays 3.0. Reading five words from kOut also covers the word before the result.
  put_s16s(kA, {512, -1024, 3, -4});
  fill(kOut, 16, 0xAA);
  call(asZipUV2UV, kOut + 4, kA);  // four floats, 4-byte aligned
  EXPECT_EQ(words(kOut, 5), (std::vector<uint32_t>{0xAAAAAAAA, bits(0.5f), bits(-1.0f), bits(3.0f), bits(-4.0f)}));

  // ZipUV_R needs 2-byte alignment only; the floats are copied bit for bit.
  mem_write32(kA, 0x00400001);  // a denormal stays as it is
  mem_write32(kA + 4, bits(0.75f));
  // Twelve bytes are filled and eight written from offset 2, leaving a guard halfword at both
  // ends. The low half of a float goes first, so 0.75, 0x3F400000, appears as 0x0000 then 0x3F40.
  fill(kB, 12, 0xAA);
  call(asUV2ZipUV_R, kB + 2, kA);
  EXPECT_EQ(halves(kB, 6), (std::vector<uint16_t>{0xAAAA, 0x0001, 0x0040, 0x0000, 0x3F40, 0xAAAA}));
}

TEST_F(PackedKeys, TruncatedFloatVectors) {
  // 0.1 is 0x3DCCCCCD and 0x3F81FFFF has its low half full; both lose that half without rounding,
  // to 0x3DCC and 0x3F81. The 9.0 in w has no packed field, so the unpackers supply 0 or 1.0
  // themselves.
  put_vec(kA, 0.1f, -2.5f, f32(0x3F81FFFF), 9.0f);
  call(asVECTOR2ZipVECTOR_XYZ, kB, kA);
  EXPECT_EQ(halves(kB, 3), (std::vector<uint16_t>{0x3DCC, 0xC020, 0x3F81}));

  fill(kOut, 16, 0xAA);
  call(asZipVECTOR2VECTOR_XYZ0, kOut, kB);
  EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{0x3DCC0000, 0xC0200000, 0x3F810000, 0}));
  EXPECT_EQ(mem_read_f32(kOut), 0.099609375f);
  call(asZipVECTOR2VECTOR_XYZ1, kOut, kB);
  EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{0x3DCC0000, 0xC0200000, 0x3F810000, 0x3F800000}));
}

TEST_F(PackedKeys, NumberInterpolation) {
  struct Case {
    float a, b, w0, w1, want;
  };
  const Case cases[] = {
      {2.0f, 4.0f, 0.75f, 0.25f, 2.5f},
      {3.0f, 3.0f, 0.0f, 0.0f, 3.0f},  // equal keys: A, not A w0 + B w1
      {1.0f, 2.0f, 2.0f, 2.0f, 6.0f},  // weights are not clamped
  };
  for (const Case& c : cases) {
    set_weights(c.w0, c.w1);
    ctx.set_f(12, c.a);
    ctx.set_f(13, c.b);
    ctx.set_a0(kWeights);
    call_game(&ctx, asInterpolateNumber);
    EXPECT_EQ(ctx.f(0), c.want);
  }
  // Each product is rounded before the sum: (1/3) x 3 rounds to 1.0, so adding -1.0 gives 0
  // (a fused step would keep 3e-8).
  set_weights(3.0f, 1.0f);
  // a0 is not set again: it still points at the weights record from the loop, as
  // asInterpolateNumber writes only f0.
  ctx.set_f(12, 1.0f / 3.0f);
  ctx.set_f(13, -1.0f);
  call_game(&ctx, asInterpolateNumber);
  EXPECT_EQ(ctx.fpr[0], 0u);
}

TEST_F(PackedKeys, VectorInterpolation) {
  // Equal vectors are A itself: -0.0 equals +0.0 and the A bits are written.
  set_weights(0.25f, 0.25f);
  // With weights of 0.25 and 0.25 an interpolated 2.0 would come out as 1.0, so the unchanged
  // components show that the equal-key path was taken.
  put_vec(kA, -0.0f, 2.0f, 3.0f, 4.0f);
  put_vec(kB, 0.0f, 2.0f, 3.0f, 4.0f);
  call(asInterpolateVector, kOut + 4, kA, kB, kWeights);  // low four bits ignored
  EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{0x80000000, bits(2.0f), bits(3.0f), bits(4.0f)}));

  // The result may be A.
  set_weights(0.75f, 0.25f);
  // Writing over A works because both operands are loaded before the store. The first component is
  // 0 x 0.75 + 4 x 0.25 = 1, the third -8 x 0.75 + 8 x 0.25 = -4.
  put_vec(kA, 0.0f, 4.0f, -8.0f, 1.0f);
  put_vec(kB, 4.0f, 0.0f, 8.0f, 1.0f);
  call(asInterpolateVector, kA, kA, kB, kWeights);
  EXPECT_EQ(words(kA, 4), (std::vector<uint32_t>{bits(1.0f), bits(3.0f), bits(-4.0f), bits(1.0f)}));

  // Operands from memory pass the clamp: a denormal is zero, an infinity the largest float.
  set_weights(1.0f, 0.5f);
  // The equality test covers the four components together. w is 1.0 in both keys, yet z differs,
  // so w is interpolated as well: 1 x 1 + 1 x 0.5 = 1.5.
  put_vec(kA, f32(0x00000001), f32(0x7F800000), 1.0f, 1.0f);
  put_vec(kB, 0.0f, 0.0f, 3.0f, 1.0f);
  call(asInterpolateVector, kOut, kA, kB, kWeights);
  EXPECT_EQ(words(kOut, 4), (std::vector<uint32_t>{0, 0x7F7FFFFF, bits(2.5f), bits(1.5f)}));
}

TEST_F(PackedKeys, PackedInterpolationsGoThroughTheValueRoutines) {
  test::GameDoubles doubles;
  std::vector<uint32_t> seen;
  // The operands are copied while the call is running because they sit in the caller's 64-byte
  // stack frame, which is given up on return. The stub then runs the real routine, so the packed
  // result can be checked too.
  doubles.stub("asInterpolateVector", [&](Ctx* c, test::RecordedCall&) {
    seen = words(c->a1(), 4);
    const std::vector<uint32_t> b = words(c->a2(), 4);
    seen.insert(seen.end(), b.begin(), b.end());
    asInterpolateVector(c);
  });
  doubles.stub("asInterpolateNumber", [&](Ctx* c, test::RecordedCall& call) {
    call.extra = {c->fpr[12], c->fpr[13]};
    asInterpolateNumber(c);
  });

  set_weights(0.5f, 0.5f);
  put_s16s(kA, {16, -8, 0});
  put_s16s(kB, {32, 8, 1});
  // The single interpolation takes its fraction bits in t0, the register that holds the count for
  // the interpolating runs. Here 16 and 32 are 1.0 and 2.0, whose mean of 1.5 packs to 24.
  ctx.set_r32(kT0, 4);
  call(asInterpolateZipTrans_XYZ, kOut, kA, kB, kWeights);
  EXPECT_EQ(halves(kOut, 3), (std::vector<uint16_t>{24, 0, 0}));  // 0.5 x 0.0625 packs to 0
  ASSERT_EQ(doubles.calls().size(), 1u);
  const test::RecordedCall& v = doubles.calls()[0];
  EXPECT_EQ(v.a[3], kWeights);
  // Result and operands must lie below the top of the stack, in the frame opened for the call; the
  // check on sp further down shows that the frame was closed again.
  EXPECT_LT(v.a[0], kStackTop);
  EXPECT_LT(v.a[1], kStackTop);
  EXPECT_LT(v.a[2], kStackTop);
  EXPECT_EQ(seen, (std::vector<uint32_t>{bits(1.0f), bits(-0.5f), 0, 0x3F800000,  // XYZ1 form
                                         bits(2.0f), bits(0.5f), bits(0.0625f), 0x3F800000}));
  EXPECT_EQ(ctx.sp(), kStackTop);

  // Clearing the record makes the indices below count from the next two calls. The reference v
  // must not be used after this point.
  doubles.clear_calls();
  mem_write16(kA, 0x0200);
  mem_write16(kB, 0x0600);
  call(asInterpolateZipFloat0_7_9X, kOut, kA, kB, kWeights);
  EXPECT_EQ(mem_read16(kOut), 0x0400);
  mem_write16(kA, 0xC000);
  mem_write16(kB, 0x4000);
  call(asInterpolateZipFloat1_1_14X, kOut, kA, kB, kWeights);
  EXPECT_EQ(mem_read16(kOut), 0x0000);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"asInterpolateNumber", "asInterpolateNumber"}));
  EXPECT_EQ(doubles.calls()[0].extra, (std::vector<uint64_t>{bits(1.0f), bits(3.0f)}));
  EXPECT_EQ(doubles.calls()[1].extra, (std::vector<uint64_t>{bits(-1.0f), bits(1.0f)}));
  EXPECT_EQ(doubles.calls()[0].a[0], kWeights);
}

TEST_F(PackedKeys, EqualKeysGiveTheirPackedValueBack) {
  // The weights add up to 0.6, so a key that was really interpolated would shrink, 12345 to about
  // 7407. Getting the field back proves the equal-key path, and scaling by 512 each way loses
  // nothing.
  set_weights(0.3f, 0.3f);
  put_s16s(kA, {12345, -32768, 7});
  put_s16s(kB, {12345, -32768, 7});
  ctx.set_r32(kT0, 9);
  call(asInterpolateZipTrans_XYZ, kOut, kA, kB, kWeights);
  EXPECT_EQ(halves(kOut, 3), (std::vector<uint16_t>{12345, 0x8000, 7}));
  // The last pattern tests the comparison itself: an IEEE NaN differs from itself, so these bits
  // return unchanged only if the operands are clamped before they are compared.
  put_s16s(kA, {0x7F81, 0x0001, 0xFFFF});  // an infinity, a denormal and a NaN pattern
  put_s16s(kB, {0x7F81, 0x0001, 0xFFFF});
  call(asInterpolateZipVECTOR_XYZ, kOut, kA, kB, kWeights);
  EXPECT_EQ(halves(kOut, 3), (std::vector<uint16_t>{0x7F81, 0x0001, 0xFFFF}));
  mem_write16(kA, 0xABCD);
  mem_write16(kB, 0xABCD);
  call(asInterpolateZipFloat0_7_9X, kOut, kA, kB, kWeights);
  EXPECT_EQ(mem_read16(kOut), 0xABCD);
}

TEST_F(PackedKeys, UvAndTruncatedFloatInterpolation) {
  // u is (0.5 + 1.0) / 2 = 0.75 and v is (1.0 + 0) / 2 = 0.5, stored as full floats by halfwords.
  // The other two fields are interpolated with them but not stored, as the guard after the eighth
  // byte shows.
  put_s16s(kA, {512, 1024, 10, 20});
  put_s16s(kB, {1024, 0, 30, 40});
  fill(kOut, 12, 0xAA);
  call(asInterpolateZipUV, kOut + 2, kA, kB, kWeights);
  EXPECT_EQ(halves(kOut, 6), (std::vector<uint16_t>{0xAAAA, 0x0000, 0x3F40, 0x0000, 0x3F00, 0xAAAA}));

  put_s16s(kA, {0x3F80, 0xC000, 0x0000});  // 1.0, -2.0, 0.0
  put_s16s(kB, {0x4000, 0x4000, 0x3DCC});  // 2.0, 2.0, 0.099609375
  call(asInterpolateZipVECTOR_XYZ, kA, kA, kB, kWeights);  // over A
  EXPECT_EQ(halves(kA, 3), (std::vector<uint16_t>{0x3FC0, 0x0000, 0x3D4C}));
}

TEST_F(PackedKeys, QuaternionInterpolationHandsTheWeightsToQuatSlerp) {
  // QuatSlerp is replaced outright, so this checks only what surrounds it: the unpacked operands,
  // the weights address and the packing of whatever it returns.
  test::GameDoubles doubles;
  std::vector<uint32_t> inputs;
  doubles.stub("QuatSlerp", [&](Ctx* c, test::RecordedCall&) {
    inputs = words(c->a1(), 4);
    const std::vector<uint32_t> b = words(c->a2(), 4);
    inputs.insert(inputs.end(), b.begin(), b.end());
    put_vec(c->a0(), 0.25f, -0.5f, 1.5f, -3.0f);
    // Finding this value in the caller's record afterwards shows that the record itself was passed
    // on, not a copy on the stack.
    mem_write_f32(c->a3() + kWeightsAngle, 99.0f);
  });
  put_s16s(kA, {0, 0, 0, 16384});
  put_s16s(kB, {16384, 0, 0, 0});
  call(asQuatSlerpZipVECTOR, kA, kA, kB, kWeights);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[3], kWeights);
  EXPECT_EQ(doubles.calls()[0].a[0] % 16, 0u);
  EXPECT_EQ(inputs, (std::vector<uint32_t>{0, 0, 0, bits(1.0f), bits(1.0f), 0, 0, 0}));
  EXPECT_EQ(halves(kA, 4), (std::vector<uint16_t>{4096, 0xE000, 24576, 0x4000}));  // -3.0 wraps
  EXPECT_EQ(mem_read_f32(kWeights + kWeightsAngle), 99.0f);
}

// ---- Normals ----------------------------------------------------------------------------

TEST_F(PackedKeys, NormalsAreRenormalised) {
  struct Case {
    std::initializer_list<int> a, b;
    std::vector<uint16_t> want;
  };
  // Opposite keys average to zero length, where the factor becomes the largest float and 0 times
  // it stays 0. The second case averages to (0.5, 0.5, 0) and scales to 0.7071, stored as 11585,
  // or 0x2D41. In the third, 0.5 is stretched to 1.0 although the interpolation returned A
  // untouched.
  const Case cases[] = {
      {{16384, 0, 0}, {-16384, 0, 0}, {0, 0, 0}},            // opposite: zeros, no invalid number
      {{16384, 0, 0}, {0, 16384, 0}, {0x2D41, 0x2D41, 0}},   // 0.70710677 x 16384, truncated
      {{8192, 0, 0}, {8192, 0, 0}, {16384, 0, 0}},           // equal keys are renormalised too
  };
  for (const Case& c : cases) {
    put_s16s(kA, c.a);
    put_s16s(kB, c.b);
    run(asContInterpolateZipNormal_XYZ, 1);
    EXPECT_EQ(halves(kOut, 3), c.want);
  }

  // The FVector form keeps the interpolated w.
  put_vec(kA, 3.0f, 0.0f, 0.0f, 2.0f);
  // The mean is (1.5, 0.5, 0) with w = (2 + 0) / 2 = 1.0, as a packed normal is unpacked with w =
  // 0. Only x, y and z are scaled.
  put_s16s(kB, {0, 16384, 0});
  set_weights(0.5f, 0.5f);
  run(asContInterpolateGA_VECTORZipNormal_XYZ0, 1);
  // The expected values multiply by the reciprocal of the length, in the routine's order; dividing
  // by the length directly could differ in the last bit.
  const float len = std::sqrt(1.5f * 1.5f + 0.5f * 0.5f);
  EXPECT_EQ(words(kOut, 4),
            (std::vector<uint32_t>{bits(1.5f * (1.0f / len)), bits(0.5f * (1.0f / len)), 0, bits(1.0f)}));

  // The pure unpacker does not renormalise.
  put_s16s(kA, {8192, 0, -8192, 4096, 0, 0});
  call(asContZipNormal2Normal_XYZ0, kOut, kA, 2);
  EXPECT_EQ(words(kOut, 8), (std::vector<uint32_t>{bits(0.5f), 0, bits(-0.5f), 0, bits(0.25f), 0, 0, 0}));
}

// ---- Runs -------------------------------------------------------------------------------

TEST_F(PackedKeys, RunsOfCountZeroOrBeyondAnyAnimationWriteNothing) {
  struct Form {
    GuestFn fn;
    bool count_in_a2;
  };
  const Form forms[] = {
      {asContInterpolateVector, false},         {asContInterpolateVector_nw, false},
      {asContInterpolateZipTrans_XYZ, false},   {asContInterpolateGA_VECTORZipTrans_XYZ1, false},
      {asContInterpolateGA_VECTORZipTrans_XYZ1_nw, false}, {asContZipTrans2Trans_XYZ1, true},
      {asContZipTrans2Trans_XYZ1_nw, true},     {asContInterpolateZipNormal_XYZ, false},
      {asContInterpolateGA_VECTORZipNormal_XYZ0, false},   {asContZipNormal2Normal_XYZ0, true},
  };
  put_s16s(kA, {100, 200, 300, 400, 500, 600});
  put_s16s(kB, {700, 800, 900, 1000, 1100, 1200});
  ctx.set_f(12, 123.0f);
  test::LogCapture log;
  // 2^20 + 1 is the first count refused. Zero writes nothing and logs nothing, so the twenty
  // messages counted at the end are two refused counts for ten forms.
  for (uint32_t count : {0u, (1u << 20) + 1, 0xFFFFFFFFu}) {
    for (const Form& f : forms) {
      fill(kOut, 64, 0xAA);
      if (f.count_in_a2) {
        ctx.set_r32(kT0, 0x7777);
        call(f.fn, kOut, kA, count, 4);
      } else {
        run(f.fn, count, 4, 0x7777);
      }
      EXPECT_EQ(words(kOut, 16), std::vector<uint32_t>(16, 0xAAAAAAAA)) << count;
    }
  }
  EXPECT_EQ(log.count("nothing written"), 20);
}

// A run as long as the code allows takes its cost from the frame's work share before its first
// element (ten units or more an element), so a share that cannot give it writes no result, said
// once, and a share that can writes every one; a short run runs whole on a small share.
TEST_F(PackedKeys, RunsTakeTheirElementsFromTheShare) {
  test::HangAlarm alarm("the packed key runs over half a million elements");
  struct Form {
    const char* name;
    GuestFn fn;
    bool count_in_a2;
    uint32_t stride;  // of a result
  };
  const Form forms[] = {
      {"asContInterpolateVector", asContInterpolateVector, false, 16},
      {"asContInterpolateVector_nw", asContInterpolateVector_nw, false, 16},
      {"asContInterpolateZipTrans_XYZ", asContInterpolateZipTrans_XYZ, false, 6},
      {"asContInterpolateGA_VECTORZipTrans_XYZ1", asContInterpolateGA_VECTORZipTrans_XYZ1, false, 16},
      {"asContInterpolateGA_VECTORZipTrans_XYZ1_nw", asContInterpolateGA_VECTORZipTrans_XYZ1_nw, false, 16},
      {"asContZipTrans2Trans_XYZ1", asContZipTrans2Trans_XYZ1, true, 16},
      {"asContZipTrans2Trans_XYZ1_nw", asContZipTrans2Trans_XYZ1_nw, true, 16},
      {"asContInterpolateZipNormal_XYZ", asContInterpolateZipNormal_XYZ, false, 6},
      {"asContInterpolateGA_VECTORZipNormal_XYZ0", asContInterpolateGA_VECTORZipNormal_XYZ0, false, 16},
      {"asContZipNormal2Normal_XYZ0", asContZipNormal2Normal_XYZ0, true, 16},
  };
  constexpr uint32_t kCount = 1u << 19;
  // The longest array here is 2^19 x 16 bytes = 0x800000, exactly the distance between these
  // addresses, so the three arrays meet without overlapping. A larger kCount needs them moved
  // apart.
  constexpr GuestAddr kRunOut = 0x00100000, kRunA = 0x00900000, kRunB = 0x01100000;
  std::memset(guest_fast_ptr(kRunA), 0, kRunB + 16 * kCount - kRunA);  // equal keys, no marker
  ctx.set_f(12, 123.0f);
  for (const Form& f : forms) {
    for (const bool given : {true, false}) {
      SCOPED_TRACE(testing::Message() << f.name << (given ? ", the share gives it" : ", the share cannot"));
      std::memset(guest_fast_ptr(kRunOut), 0xAA, 16 * kCount);
      work_share_reset_for_tests();
      test::LogCapture log;
      // kCount units are one unit an element, below the cheapest form's ten, so the run is refused
      // before its first element.
      work_share_open(given ? kWorkShareUnits : kCount);
      run_form(f.fn, f.count_in_a2, kRunOut, kRunA, kRunB, kCount);
      EXPECT_EQ(work_share_spent(), !given);
      if (given) {
        EXPECT_GE(kWorkShareUnits - work_share_left(), 10ull * kCount);
      }
      EXPECT_EQ(log.count("spent the frame's share of work"), given ? 0 : 1);
      const uint16_t unwritten = 0xAAAA;
      // The first and last elements stand for the run: zero keys give a first halfword of 0, which
      // cannot be mistaken for the 0xAAAA fill.
      EXPECT_EQ(mem_read16(kRunOut) != unwritten, given);
      EXPECT_EQ(mem_read16(kRunOut + f.stride * (kCount - 1)) != unwritten, given);
    }
  }
  work_share_reset_for_tests();
  // The fifty runs of two normals cost 100 x 90 = 9000 units, well within this share.
  work_share_open(50'000);
  put_s16s(kA, {100, 200, 300, 400, 500, 600});
  put_s16s(kB, {100, 200, 300, 400, 500, 600});
  for (int i = 0; i < 50; ++i) run(asContInterpolateZipNormal_XYZ, 2);
  EXPECT_FALSE(work_share_spent());
  EXPECT_NE(mem_read16(kOut), 0u);
  work_share_reset_for_tests();
}

// A run whose source arrays a wrong pointer puts off plain memory (unmapped space, VU1's data
// memory) reads them through the slow paths an access at a time: each element there takes a slow
// read's units (12) for each of its reads past its own, before the run's first element, so a share
// of the plain run's units writes nothing.
TEST_F(PackedKeys, RunsFromOffPlainMemoryTakeASlowReadsUnitsForEachRead) {
  struct Form {
    const char* name;
    GuestFn fn;
    bool count_in_a2;
    uint64_t reads;  // of an element's sources, both arrays
  };
  const Form forms[] = {
      {"asContInterpolateVector", asContInterpolateVector, false, 8},
      {"asContInterpolateVector_nw", asContInterpolateVector_nw, false, 8},
      {"asContInterpolateZipTrans_XYZ", asContInterpolateZipTrans_XYZ, false, 6},
      {"asContInterpolateGA_VECTORZipTrans_XYZ1", asContInterpolateGA_VECTORZipTrans_XYZ1, false, 7},
      {"asContInterpolateGA_VECTORZipTrans_XYZ1_nw", asContInterpolateGA_VECTORZipTrans_XYZ1_nw, false, 8},
      {"asContZipTrans2Trans_XYZ1", asContZipTrans2Trans_XYZ1, true, 3},
      {"asContZipTrans2Trans_XYZ1_nw", asContZipTrans2Trans_XYZ1_nw, true, 4},
      {"asContInterpolateZipNormal_XYZ", asContInterpolateZipNormal_XYZ, false, 6},
      {"asContInterpolateGA_VECTORZipNormal_XYZ0", asContInterpolateGA_VECTORZipNormal_XYZ0, false, 7},
      {"asContZipNormal2Normal_XYZ0", asContZipNormal2Normal_XYZ0, true, 3},
  };
  constexpr uint32_t kCount = 16;
  ctx.set_f(12, 123.0f);
  // Opens a fresh share for a single run and returns the units that run took. Subtracting the
  // figure for plain sources leaves only the slow reads, 16 x 8 x 12 = 1536 for
  // asContInterpolateVector.
  const auto units_of = [&](const Form& f, GuestAddr a, GuestAddr b, uint64_t share) {
    work_share_reset_for_tests();
    work_share_open(share);
    run_form(f.fn, f.count_in_a2, kOut, a, b, kCount);
    return share - work_share_left();
  };
  for (const Form& f : forms) {
    for (const GuestAddr slow : {0x40000000u, 0x1100C000u}) {
      SCOPED_TRACE(testing::Message() << f.name << " from " << std::hex << slow);
      const uint64_t plain = units_of(f, kA, kB, kWorkShareUnits);
      EXPECT_EQ(units_of(f, slow, slow, kWorkShareUnits) - plain, uint64_t{kCount} * f.reads * 12);
      fill(kOut, 16 * kCount, 0xAA);
      // One unit more than the plain cost lets the run pay for its elements and then fail on its
      // slow reads, the second payment. The results must still be untouched, so both payments have
      // to come before the loop.
      units_of(f, slow, slow, plain + 1);
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(words(kOut, 4 * kCount), std::vector<uint32_t>(4 * kCount, 0xAAAAAAAA));
    }
  }
  work_share_reset_for_tests();
}

TEST_F(PackedKeys, PackedMarkersLeaveTheirElementsAlone) {
  // x = 0x8000 marks an element; the marker register's low 16 bits count, read as signed.
  put_s16s(kA, {16, 0, 0, -32768, 5, 5, 32, 0, 0});
  // Both register values become -32768 when cut to 16 bits, which matches the second element. With
  // n = 4 the others unpack to 16 / 16 = 1.0 and 32 / 16 = 2.0.
  for (uint32_t marker : {0xFFFF8000u, 0x00008000u}) {
    fill(kOut, 48, 0xAA);
    ctx.set_r32(kT0, marker);
    call(asContZipTrans2Trans_XYZ1_nw, kOut, kA, 3, 4);
    EXPECT_EQ(words(kOut, 12), (std::vector<uint32_t>{bits(1.0f), 0, 0, 0x3F800000, 0xAAAAAAAA, 0xAAAAAAAA,
                                                      0xAAAAAAAA, 0xAAAAAAAA, bits(2.0f), 0, 0, 0x3F800000}));
  }
  // Without the marker form every element is written.
  call(asContZipTrans2Trans_XYZ1, kOut, kA, 3, 4);
  EXPECT_EQ(mem_read_f32(kOut + 16), -2048.0f);

  // The interpolating form tests B's packed x, with the marker in t2.
  for (int i = 0; i < 3; ++i) put_vec(kA + 16 * i, 1.0f, 1.0f, 1.0f, 1.0f);
  // The second x is the marker. The third element is (3, 0, 0) against ones, giving (2, 0.5, 0.5);
  // its w stays 1.0 because the packed point is unpacked with w = 1.
  put_s16s(kB, {16, 16, 16, -32768, 0, 0, 48, 0, 0});
  fill(kOut, 48, 0xAA);
  run(asContInterpolateGA_VECTORZipTrans_XYZ1_nw, 3, 4, 0x8000);
  EXPECT_EQ(words(kOut, 12), (std::vector<uint32_t>{bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f), 0xAAAAAAAA,
                                                    0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, bits(2.0f), bits(0.5f),
                                                    bits(0.5f), bits(1.0f)}));
}

TEST_F(PackedKeys, FloatMarkerComparesTheWOfA) {
  put_vec(kA, 1.0f, 1.0f, 1.0f, 0.0f);
  // The marker is compared as a float, not as bits, so a w of -0.0 is skipped as well. Only the
  // third element is interpolated, (1 + 3) / 2 = 2.
  put_vec(kA + 16, 1.0f, 1.0f, 1.0f, -0.0f);  // equals 0.0
  put_vec(kA + 32, 1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < 3; ++i) put_vec(kB + 16 * i, 3.0f, 3.0f, 3.0f, 3.0f);
  fill(kOut, 48, 0xAA);
  ctx.set_f(12, 0.0f);
  run(asContInterpolateVector_nw, 3);
  EXPECT_EQ(words(kOut, 12), (std::vector<uint32_t>{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA,
                                                    0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, bits(2.0f), bits(2.0f),
                                                    bits(2.0f), bits(2.0f)}));
}

TEST_F(PackedKeys, RunsMatchTheSingleRoutinesElementByElement) {
  // The fixed seed gives the same fields on every execution, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> field(-32768, 32767);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  constexpr uint32_t kCount = 40, kN = 9;
  set_weights(0.3f, 0.7f);
  for (uint32_t i = 0; i < kCount; ++i) {
    put_s16s(kA + 6 * i, {field(rng), field(rng), field(rng)});
    put_s16s(kB + 6 * i, {field(rng), field(rng), field(rng)});
    put_vec(kScratch + 16 * i, value(rng), value(rng), value(rng), value(rng));
  }
  const GuestAddr kAlone = 0x01970000, kArrayA = 0x01980000;

  // Packed translations: run against the single interpolation.
  run(asContInterpolateZipTrans_XYZ, kCount, kN);
  for (uint32_t i = 0; i < kCount; ++i) {
    // t0 held the count for the run and now has to hold n for the single form. The single results
    // go to kAlone so that the run's results at kOut survive the comparison.
    ctx.set_r32(kT0, kN);
    call(asInterpolateZipTrans_XYZ, kAlone, kA + 6 * i, kB + 6 * i, kWeights);
    EXPECT_EQ(halves(kAlone, 3), halves(kOut + 6 * i, 3)) << i;
  }

  // FVector and packed point: the run against unpack, then the vector interpolation.
  for (uint32_t i = 0; i < kCount; ++i) {
    // Works on a copy of the vectors, since the in-place run below overwrites its A array and
    // kScratch is needed unchanged for the last comparison. Copying words keeps the bits exact.
    for (int k = 0; k < 4; ++k) mem_write32(kArrayA + 16 * i + 4 * k, mem_read32(kScratch + 16 * i + 4 * k));
  }
  ctx.set_r32(kT0, kCount);
  ctx.set_r32(kT1, kN);
  call(asContInterpolateGA_VECTORZipTrans_XYZ1, kOut, kArrayA, kB, kWeights);
  for (uint32_t i = 0; i < kCount; ++i) {
    call(asZipTrans2Trans_XYZ1, kAlone + 16, kB + 6 * i, kN);
    call(asInterpolateVector, kAlone, kArrayA + 16 * i, kAlone + 16, kWeights);
    EXPECT_EQ(words(kAlone, 4), words(kOut + 16 * i, 4)) << i;
  }

  // The same with the result over A (the executors interpolate in place).
  ctx.set_r32(kT0, kCount);
  ctx.set_r32(kT1, kN);
  // The results at kOut were just matched against the single routines, so they serve as the
  // reference for the in-place run.
  std::vector<uint32_t> before = words(kOut, 4 * kCount);
  call(asContInterpolateGA_VECTORZipTrans_XYZ1, kArrayA, kArrayA, kB, kWeights);
  EXPECT_EQ(words(kArrayA, 4 * kCount), before);

  // FVector runs against the single interpolation.
  ctx.set_r32(kT0, kCount / 2);
  // The forty vectors are split in two: the first twenty are A and the next twenty B.
  call(asContInterpolateVector, kOut, kScratch, kScratch + 16 * (kCount / 2), kWeights);
  for (uint32_t i = 0; i < kCount / 2; ++i) {
    call(asInterpolateVector, kAlone, kScratch + 16 * i, kScratch + 16 * (kCount / 2 + i), kWeights);
    EXPECT_EQ(words(kAlone, 4), words(kOut + 16 * i, 4)) << i;
  }
}

TEST_F(PackedKeys, PackedRunOverItsFirstInput) {
  // With equal weights the fields simply average: 16 and 48 give 32, 96 and 32 give 64. Writing
  // over A is possible because an element is read whole before its six bytes are stored, and those
  // bytes end where the next element begins.
  put_s16s(kA, {16, 32, 48, 64, 80, 96});
  put_s16s(kB, {48, 0, 16, 0, 80, 32});
  ctx.set_r32(kT0, 2);
  ctx.set_r32(kT1, 4);
  call(asContInterpolateZipTrans_XYZ, kA, kA, kB, kWeights);
  EXPECT_EQ(halves(kA, 6), (std::vector<uint16_t>{32, 16, 32, 32, 80, 64}));
}

}  // namespace
}  // namespace gm3::game
