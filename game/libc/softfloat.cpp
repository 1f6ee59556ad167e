// The compiler run-time's software double precision: IEEE double arithmetic rounded to
// nearest, exactly as a host double computes it.
//
// The console's compiler (its MIPS EABI with 64-bit registers and single-precision
// hardware floats) passes a double whole in one 64-bit general register: the first in a0,
// the second in a1, the double result in v0 (all 64 bits). A float argument comes in f12,
// a float result goes to f0; 32-bit integer results are sign-extended in v0, 64-bit ones
// fill v0.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/functions.h"
#include "runtime/core/float_rules.h"

namespace gm3::game {
namespace {

double as_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
uint64_t double_bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}
double arg(const Ctx* ctx, int reg) { return as_double(ctx->r64(reg)); }

constexpr uint64_t kQuietBit = uint64_t{1} << 51;
bool is_nan(uint64_t b) { return (b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }

// a op b. A NaN operand gives that NaN made quiet, the first when both are (so the result
// does not depend on the order the host compiler puts commutative operands in); an invalid
// operation gives the host's default NaN.
template <typename Op>
void binary(Ctx* ctx, Op op) {
  const uint64_t a = ctx->r64(kA0), b = ctx->r64(kA1);
  uint64_t r;
  if (is_nan(a)) r = a | kQuietBit;
  else if (is_nan(b)) r = b | kQuietBit;
  else r = double_bits(op(as_double(a), as_double(b)));
  ctx->set_v0_64(r);
}

}  // namespace

void dpadd(Ctx* ctx) { binary(ctx, [](double a, double b) { return a + b; }); }
void dpsub(Ctx* ctx) { binary(ctx, [](double a, double b) { return a - b; }); }
void dpmul(Ctx* ctx) { binary(ctx, [](double a, double b) { return a * b; }); }
void dpdiv(Ctx* ctx) { binary(ctx, [](double a, double b) { return a / b; }); }

// -1, 0 or 1 as a0 is below, equal to or above a1; unordered (a NaN) gives 1, so that a
// test for "less" or "less or equal" fails.
void dpcmp(Ctx* ctx) {
  const double a = arg(ctx, kA0), b = arg(ctx, kA1);
  ctx->set_v0(a < b ? 0xFFFFFFFFu : a == b ? 0u : 1u);
}

void fptodp(Ctx* ctx) { ctx->set_v0_64(double_bits(static_cast<double>(ctx->f(12)))); }
void dptofp(Ctx* ctx) { ctx->set_f(0, static_cast<float>(arg(ctx, kA0))); }

// Truncation toward zero to a signed 64-bit integer; beyond the range the nearest end of
// it, a NaN gives 0.
void __fixdfdi(Ctx* ctx) { ctx->set_v0_64(static_cast<uint64_t>(ps2_double_to_int64(arg(ctx, kA0)))); }

// Truncation toward zero to an unsigned 64-bit integer; a negative value or a NaN gives 0,
// a value of 2^64 or more the largest.
void __fixunsdfdi(Ctx* ctx) { ctx->set_v0_64(ps2_double_to_uint64(arg(ctx, kA0))); }

}  // namespace gm3::game
