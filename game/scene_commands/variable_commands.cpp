// Script commands that compute with trigger variables and event flags: copying, integer
// arithmetic as the console computes it, and a flag set at random with a given chance.
#include <cstdint>

#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/log.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

int32_t get_variable(Ctx* ctx, uint32_t index, uint32_t scope, int32_t bank) {
  call_game_args(ctx, ssTrigGetVariable, index, scope, bank);
  return ctx->v0_s32();
}

// Operand i of wideXcmd_VariableCal: the mode at text i + 1 first, then the text at i as a
// bank variable's index (0), a global variable's index (1) or the number itself (2).
int32_t operand(Ctx* ctx, const XcmdArgs& args, uint32_t i) {
  const int32_t mode = args.number(i + 1);
  const int32_t n = args.number(i);
  switch (mode) {
    case 0: return get_variable(ctx, static_cast<uint32_t>(n) & 0xFFFFu, 0, args.bank());
    case 1: return get_variable(ctx, static_cast<uint32_t>(n) & 0xFFFFu, 1, args.bank());
    case 2: return n;
    default: {
      static LogOnce logged;
      if (logged.first())
        log_printf("wideXcmd_VariableCal: operand mode %d is none of 0-2; the operand reads as 0\n", mode);
      return 0;
    }
  }
}

// The R5900's DIV: quotient and remainder, with its answers for b = 0 and INT_MIN / -1.
void divide(Ctx* ctx, int32_t a, int32_t b, int32_t* quotient, int32_t* remainder) {
  ctx->set_r32(kT0, static_cast<uint32_t>(a));
  ctx->set_r32(kT1, static_cast<uint32_t>(b));
  r5900_div(ctx, kT0, kT1);
  *quotient = static_cast<int32_t>(ctx->lo);
  *remainder = static_cast<int32_t>(ctx->hi);
}

}  // namespace

// wideXcmd_Variable_Copy(to, to scope, from, from scope) -> 1
void wideXcmd_Variable_Copy(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t from = args.number(2), from_scope = args.number(3);
  const int32_t v = get_variable(ctx, static_cast<uint32_t>(from), static_cast<uint32_t>(from_scope), args.bank());
  const int32_t to = args.number(0), to_scope = args.number(1);
  call_game_args(ctx, ssTrigSetVariable, to, v, to_scope, args.bank());
  ctx->set_v0(1);
}

// wideXcmd_VariableCal(to, to scope, a, a mode, b, b mode, operator) -> 1: to = a op b
void wideXcmd_VariableCal(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = operand(ctx, args, 2);
  const int32_t b = operand(ctx, args, 4);
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  const char op = static_cast<char>(mem_read8(args.text(6)));
  int32_t q = 0, r = 0;
  uint32_t result;
  switch (op) {
    case '<': result = ua << (ub & 31u); break;
    case '>': result = static_cast<uint32_t>(a >> (ub & 31u)); break;
    case '|': result = ua | ub; break;
    case '&': result = ua & ub; break;
    case '%': divide(ctx, a, b, &q, &r); result = static_cast<uint32_t>(r); break;
    case '/': divide(ctx, a, b, &q, &r); result = static_cast<uint32_t>(q); break;
    case '*': result = ua * ub; break;
    case '-': result = ua - ub; break;
    case '+': result = ua + ub; break;
    default: {
      static LogOnce logged;
      if (logged.first())
        log_printf("wideXcmd_VariableCal: operator '%c' is unknown; the variable is left as it is\n", op);
      ctx->set_v0(1);
      return;
    }
  }
  const int32_t to = args.number(0), to_scope = args.number(1);
  call_game_args(ctx, ssTrigSetVariable, to, result, to_scope, args.bank());
  ctx->set_v0(1);
}

// tnXcmd_Probability(threshold, flag, scope) -> 1: the flag set when tnRand(100) <= threshold
// (16 bits), else cleared
void tnXcmd_Probability(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t t = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  call_game_args(ctx, tnRand, 100);
  const uint32_t r = ctx->v0();
  const int32_t flag = args.number(1), scope = args.number(2);
  call_game_args(ctx, r <= t ? ssTrigRegisterEvent : ssTrigRemoveEvent, flag, scope, args.bank());
  ctx->set_v0(1);
}

}  // namespace gm3::game
