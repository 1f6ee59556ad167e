// The arguments of a script command as the trigger engine's interpreter passes them:
// a0 the argument count, a1 the guest address of the array of guest addresses of the
// zero-terminated argument texts, a2 the bank whose script runs the command.
//
//   void tnXcmd_Example(Ctx* ctx) {
//     const XcmdArgs args(ctx);                 // read before any call changes a0-a2
//     const int32_t n = args.number(0);         // atoi of the first text
//     ...
//     ctx->set_v0(1);                           // done; 0 = run again next frame
//   }
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/act_cmd.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace xcmd_args_detail {
inline LogOnce g_long_count_said;
}
// The note of a count longer than a script gives is given again (for tests).
inline void reset_xcmd_count_said() { xcmd_args_detail::g_long_count_said.reset(); }

class XcmdArgs {
 public:
  explicit XcmdArgs(Ctx* ctx) : ctx_(ctx), argc_(ctx->s32(kA0)), argv_(ctx->a1()), bank_(ctx->s32(kA2)) {}

  int32_t count() const { return argc_; }
  // How many of `wanted` texts a walk over the arguments reads: a script gives at most the
  // 256 texts of the interpreter's argument array (its count is one byte of the trigger
  // data), so a larger count reads those 256 (said once). `wanted` is 64 bits wide so that a
  // size made of a script's count (a + b x n) is asked whole, never wrapped to a few texts.
  uint32_t texts_to_read(uint64_t wanted, const char* command) const {
    if (wanted <= kMaxTexts) return static_cast<uint32_t>(wanted);
    log_once(xcmd_args_detail::g_long_count_said, "%s: argument count %llu is more than a script gives; %u texts read",
             command, static_cast<unsigned long long>(wanted), kMaxTexts);
    return kMaxTexts;
  }
  static constexpr uint32_t kMaxTexts = act_frame::kArgvEntries;
  int32_t bank() const { return bank_; }
  GuestAddr argv() const { return argv_; }
  // The guest address of text i (read from the array whatever the count says, as the
  // commands do).
  GuestAddr text(uint32_t i) const { return mem_read32(argv_ + 4 * i); }
  // atoi of text i, through the game's C library.
  int32_t number(uint32_t i) const {
    call_game_args(ctx_, atoi, text(i));
    return ctx_->v0_s32();
  }
  // atoff of text i.
  float amount(uint32_t i) const {
    call_game_args(ctx_, atoff, text(i));
    return ctx_->f(0);
  }
  // strcmp(text i, other) == 0.
  bool equals(uint32_t i, GuestAddr other) const {
    call_game_args(ctx_, strcmp, text(i), other);
    return ctx_->v0() == 0;
  }

 private:
  Ctx* ctx_;
  int32_t argc_;
  GuestAddr argv_;
  int32_t bank_;
};

// The switch words of the on forms: argument i equal to the game's text @1179 or @1180.
inline const DataSymbol& switch_word_a() {
  static const DataSymbol s{"@1179"};
  return s;
}
inline const DataSymbol& switch_word_b() {
  static const DataSymbol s{"@1180"};
  return s;
}
inline bool switch_word_on(const XcmdArgs& args, uint32_t i) {
  return args.equals(i, switch_word_a().addr()) || args.equals(i, switch_word_b().addr());
}

// A value given as (text i, source text j): source 2 the number itself, 0 the calling bank's
// trigger variable of that number (16 bits), 1 the global one; false for any other source.
inline bool value_source(Ctx* ctx, const XcmdArgs& args, uint32_t i, uint32_t j, int32_t* out) {
  const int32_t source = args.number(j);
  const int32_t n = args.number(i);
  if (source == 2) {
    *out = n;
    return true;
  }
  if (source != 0 && source != 1) return false;
  call_game_args(ctx, ssTrigGetVariable, static_cast<uint32_t>(n) & 0xFFFFu, source, args.bank());
  *out = ctx->v0_s32();
  return true;
}

// Guard for part numbers from script text: the bank's data table when `part` is a record of
// its model-part table, else 0 (with a log line naming the command).
inline GuestAddr bank_table_with_part(const char* command, int32_t bank, int32_t part) {
  const bool bank_ok = bank >= 0 && bank < static_cast<int32_t>(kBankCount);
  const GuestAddr table = bank_ok ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  const GuestAddr parts = bank_ok ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  // The part's record must lie in the game's memory (a table in the kernel's memory or past
  // its end holds none).
  if (table != 0 && model_parts::counted_record(parts, part) != 0) return table;
  log_printf("%s: bank %d has no model part %d, nothing done\n", command, bank, part);
  return 0;
}

// Model part `part` of `bank`, 0 (with a log line naming the command) when the bank's part
// table has no such record.
inline GuestAddr part_of_bank(const char* command, int32_t bank, int32_t part) {
  const bool bank_ok = bank >= 0 && bank < static_cast<int32_t>(kBankCount);
  const GuestAddr table = bank_ok ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  // The record itself must lie in the game's memory too: its flags and matrices are written.
  if (const GuestAddr p = model_parts::counted_record(table, part); p != 0) return p;
  log_printf("%s: bank %d has no model part %d, nothing done\n", command, bank, part);
  return 0;
}
// Switches a part on (bit 0 of its enable word cleared) or off (set), written directly.
inline void switch_part(GuestAddr part, bool on) {
  const uint32_t w = mem_read32(part + model_part::kFlags);
  mem_write32(part + model_part::kFlags, on ? w & ~model_part::kOffBit : w | model_part::kOffBit);
}

// Degrees in an argument to an Angle16 as the commands store it: trunc(deg x 65536 / 360),
// low 16 bits.
inline uint32_t angle16_of_degrees(int32_t degrees) {
  const double turn = static_cast<double>(degrees) * 65536.0 / 360.0;
  return static_cast<uint32_t>(static_cast<int64_t>(turn)) & 0xFFFFu;
}

// asFindModelPartsID(the bank's model-part table, ahGetHash(text)): the index of the part of
// that name, -1 when there is none (or the bank is outside the table).
inline int32_t part_named(Ctx* ctx, int32_t bank, GuestAddr text) {
  call_game_args(ctx, ahGetHash, text);
  const uint64_t key = ctx->r64(kV0);
  const bool bank_ok = bank >= 0 && bank < static_cast<int32_t>(kBankCount);
  ctx->set_a0(bank_ok ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelPartsID);
  return ctx->v0_s32();
}

}  // namespace gm3::game
