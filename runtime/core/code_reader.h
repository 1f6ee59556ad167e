// The one reader of the game's MIPS machine code in guest memory. What only the user's
// executable holds (which case of a switch a jump-table word selects, the tables and texts a
// function loads, the constants it calls with) is read from the code itself, once it is loaded.
//
// A walk follows every path of a function from one address (both ways at each branch, through
// jumps, into shared tails and through a case that runs on into the next), bounded by an
// instruction budget and by the function's bytes; calls are passed over and `jr` ends a path.
// Along the way it tracks, per register, what the code has put there (a constant, an address
// on the stack, a table address plus an unknown index, a word loaded from a table or a fixed
// address, the negation of another register) and gathers the facts the callers tell cases apart
// by. A walk may also be made for given values of some registers (a function's arguments): what
// those values decide (the branches, a jump table's index) then takes only the way they lead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "runtime/core/ctx.h"

namespace gm3::code {

// Fields of one instruction word.
struct Insn {
  uint32_t w;
  uint32_t op() const { return w >> 26; }
  uint32_t rs() const { return (w >> 21) & 31; }
  uint32_t rt() const { return (w >> 16) & 31; }
  uint32_t rd() const { return (w >> 11) & 31; }
  uint32_t funct() const { return w & 63; }
  int32_t simm() const { return static_cast<int16_t>(w & 0xFFFF); }
  uint32_t uimm() const { return w & 0xFFFF; }
  // The target of a branch at pc, and of a j/jal at pc.
  uint32_t branch_target(uint32_t pc) const { return pc + 4 + (static_cast<uint32_t>(simm()) << 2); }
  uint32_t jump_target(uint32_t pc) const { return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2); }
  bool is_branch() const;  // conditional and unconditional PC-relative branches (with likely forms)
  bool is_jump() const;    // j, jal, jr, jalr
};

// The bytes of one function: [begin, end), inside main RAM.
struct CodeSpan {
  uint32_t begin = 0, end = 0;
  bool contains(uint32_t a) const { return a >= begin && a < end && (a & 3) == 0; }
  uint32_t bytes() const { return end - begin; }
};
// The function named `name` by the executable's symbols (at most max_bytes of it); none when
// the executable does not name it or its bytes leave main RAM.
std::optional<CodeSpan> function_named(std::string_view name, uint32_t max_bytes);
// The function at `addr`: its symbol's size when a function symbol starts there, else
// `fallback_bytes`; none when the bytes leave main RAM.
std::optional<CodeSpan> function_at(uint32_t addr, uint32_t fallback_bytes, uint32_t max_bytes);

// A word of main RAM (a table the code names may lie anywhere): none outside it.
std::optional<uint32_t> ram_word(uint32_t addr);
// The zero-terminated text at addr when it is `length` printable characters long.
bool is_text_of_length(uint32_t addr, uint32_t length);
// The length of the zero-terminated text of printable characters (tabs and line ends too) at
// addr, when it has one of at most max_length characters.
std::optional<uint32_t> text_length(uint32_t addr, uint32_t max_length);

// What a walk knows of one register.
struct Value {
  std::optional<int32_t> known;        // a constant (or an address formed from constants)
  std::optional<int32_t> minus;        // the register the walk began with, less this amount
  std::optional<int32_t> one_shifted;  // 1 << (such a register less this amount)
  std::optional<int32_t> stack;        // the stack pointer the walk began with, plus this
  std::optional<uint32_t> indexed;     // this address plus an unknown index
  std::optional<uint32_t> table_word;  // a word loaded from the table at this address
  std::optional<uint32_t> loaded_from; // a word loaded from this fixed address
  uint8_t loaded_bytes = 0;            // and its width (8 for a doubleword)
  bool negated = false;                // zero less another register
};
struct Registers {
  std::array<Value, 32> r;
  Registers();  // $zero 0, $sp at stack offset 0
  void forget(uint32_t i) {
    if (i != 0) r[i] = Value{};
  }
};

struct Store {
  uint8_t bytes;                        // 1, 2, 4, 8 or 16
  std::optional<int32_t> stack;         // its address as a stack offset, when on the stack
  std::optional<uint32_t> address;      // its address when fixed
  std::optional<int32_t> value;         // the value stored, when known (0 for $zero)
  std::optional<uint32_t> value_table;  // or the table whose word it is
  uint32_t base = 0;                    // the base register
  int32_t offset = 0;                   // and the offset from it
};
struct Load {
  uint32_t address;                     // a fixed address
  uint8_t bytes;                        // 1, 2, 4, 8 or 16; 0 for a load into a float register
  bool operator==(const Load&) const = default;
};
struct Call {
  uint32_t target = 0;                  // the callee of a jal; 0 for a call through a register
  std::optional<uint32_t> via_table;    // the table whose word a jalr calls
  std::array<std::optional<int32_t>, 4> args;  // a0..a3 when known
  std::array<std::optional<uint32_t>, 4> arg_tables;  // or the table whose word each is
  std::array<std::optional<Load>, 4> arg_loads;       // or the fixed address each was loaded from
  std::array<bool, 4> arg_negated{};                  // or zero less another register
  std::optional<size_t> previous;       // the call before it on its path (index into calls)
};
struct IndirectJump {
  uint32_t pc;
  std::optional<uint32_t> via_table;    // the table whose word the jr goes to
  Registers regs;                       // what the registers hold there
};

struct Walk {
  std::set<int32_t> numbers;            // constants loaded and compared (see the key lock)
  std::vector<Store> stores;
  std::vector<Call> calls;
  std::vector<Load> loads;              // loads from fixed addresses (lui/addiu pairs, $gp)
  std::vector<Load> table_loads;        // loads from a table at an unknown index: the table's address
  std::vector<uint32_t> addresses;      // addresses formed into registers (lui with addiu/ori)
  std::set<uint32_t> float_words;       // words put in float registers: known contents by mtc1,
                                        // and the words at fixed addresses loaded by lwc1
  std::vector<IndirectJump> jumps;      // jr other than through $ra, each once
  bool returns = false;                 // some path reaches jr $ra
  bool left_code = false;               // some path went on outside the function
  bool exhausted = false;               // the budget ran out before every path ended
  uint32_t instructions = 0;

  bool calls_function(uint32_t target) const;
  bool calls_with_a0(int32_t a0) const;
  bool calls_via(uint32_t table) const;
  bool jumps_via(uint32_t table) const;
  bool loads_from(uint32_t addr) const;
  bool forms(uint32_t addr) const;
};

struct WalkLimits {
  uint32_t instructions = 1024;
  std::optional<uint32_t> gp;  // what $gp holds, for $gp-relative loads
  // Whether a jump through a table goes on at the table's words (those up to the first word that
  // is not an address of the function, at most 64): a walk over the whole of a function.
  bool through_tables = false;
  // How many times a path may pass one instruction: 1 takes each instruction once, in the
  // state of the first path there; more lets paths that meet again in other states go on.
  uint8_t visits = 1;
  // Whether what the walk knows decides: shifts, compares and bit operations of known values
  // are worked out, a branch whose operands are known goes only the way they send it, and a
  // jump through a word at a known address (a jump table at a known index) goes to that word.
  // A walk of the code for given values of its arguments.
  bool fold_known = false;
};
// Walks the code that runs from `start` inside `fn`, the registers as `at_start` says.
Walk walk_code(uint32_t start, const CodeSpan& fn, const Registers& at_start = {}, const WalkLimits& limits = {});

}  // namespace gm3::code
