// The C library's single-precision trigonometry: the argument in f12, the result in f0.
// Each is the float nearest the exact value (computed in double and rounded once), stored
// under the console's float rules; a result that is no number (acosf of a value beyond
// 1) is what the console's division 0/0 gives, the largest positive float.
#include <cmath>

#include "game/functions.h"
#include "runtime/core/float_rules.h"

namespace gm3::game {
namespace {

template <double (*F)(double)>
void unary(Ctx* ctx) {
  const float r = static_cast<float>(F(static_cast<double>(ctx->f(12))));
  ctx->set_f(0, std::isnan(r) ? bits_float(0x7F7FFFFFu) : ps2_clamp(r));
}

double host_acos(double x) { return std::acos(x); }
double host_atan(double x) { return std::atan(x); }
double host_sin(double x) { return std::sin(x); }
double host_cos(double x) { return std::cos(x); }

}  // namespace

void acosf(Ctx* ctx) { unary<host_acos>(ctx); }
void atanf(Ctx* ctx) { unary<host_atan>(ctx); }
void sinf(Ctx* ctx) { unary<host_sin>(ctx); }
void cosf(Ctx* ctx) { unary<host_cos>(ctx); }

}  // namespace gm3::game
