/*
 * Walks MIPS code in guest memory and collects what it compares, loads, stores, calls and jumps
 * through, without running it. walk_code keeps a stack of pending paths, each with its own copy of
 * the registers. step applies one instruction to that copy and adds facts to the Walk, which all
 * paths share. Delay slots need care: the code reads a jump's target from the registers before the
 * slot, but call arguments after it. The words are read from memory during the walk, so the guest
 * program must already be loaded.
 */
#include "runtime/core/code_reader.h"

#include <algorithm>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::code {

bool Insn::is_branch() const {
  const uint32_t o = op();
  // REGIMM rt 0x10 to 0x13 are the linking forms (bltzal, bgezal and their likely twins). They
  // count as branches here, but walk_code handles them as calls.
  const bool regimm = o == 0x01 && (rt() <= 3 || (rt() >= 0x10 && rt() <= 0x13));
  const bool cop1 = o == 0x11 && rs() == 8;
  return (o >= 0x04 && o <= 0x07) || (o >= 0x14 && o <= 0x17) || regimm || cop1;
}
// funct means something only under opcode 0; in other instructions those bits belong to the
// immediate or target, so op is tested along with it.
bool Insn::is_jump() const { return op() == 0x02 || op() == 0x03 || (op() == 0 && (funct() == 0x08 || funct() == 0x09)); }

namespace {

std::optional<CodeSpan> in_ram(uint32_t begin, uint32_t bytes) {
  // A size is cut down to whole words, so 10 bytes become 8 and anything under 4 gives no span.
  bytes &= ~3u;
  // begin is checked against the RAM size before the subtraction on the next line, which would
  // otherwise wrap and let a span outside RAM through.
  if (bytes == 0 || (begin & 3) != 0 || (begin >> 28) != 0 || begin >= kGuestRamBytes ||
      bytes > kGuestRamBytes - begin)
    return std::nullopt;
  return CodeSpan{begin, begin + bytes};
}

// A likely branch runs its delay slot only when taken. walk_code asks this to decide whether the
// fall-through path sees the slot's effect.
bool likely(const Insn& i) {
  const uint32_t o = i.op();
  return (o >= 0x14 && o <= 0x17) || (o == 0x01 && (i.rt() == 0x02 || i.rt() == 0x03 || i.rt() == 0x12 || i.rt() == 0x13)) ||
         (o == 0x11 && i.rs() == 8 && (i.rt() & 2) != 0);
}
// beq $zero, $zero and bgez (or bgezl) on $zero cannot fall through. walk_code honours this even
// without fold_known, so bytes after such a branch are not read as code on its account.
bool always_taken(const Insn& i) {
  return (i.op() == 0x04 && i.rs() == 0 && i.rt() == 0) || (i.op() == 0x01 && (i.rt() == 0x01 || i.rt() == 0x03) && i.rs() == 0);
}

// Caps how far a jump table is read, for the case where the words after its end also happen to be
// addresses inside the function.
constexpr uint32_t kMaxTableWords = 64;
// Registers a callee may change: $at, $v0-$v1, $a0-$a3, $t0-$t9 and $ra. What is known of $s0-$s7,
// $gp, $sp and $fp is kept across a call.
constexpr uint32_t kCallerSaved[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 31};

// A SPECIAL instruction worked out on known operands: shifts by a constant, compares, bit
// operations and 32-bit subtraction; none for anything else.
std::optional<int32_t> fold_special(const Insn& in, const std::array<Value, 32>& r) {
  const uint32_t funct = in.funct(), sa = (in.w >> 6) & 31;
  const std::optional<int32_t> a = r[in.rs()].known, b = r[in.rt()].known;
  // Constant shifts read only rt, so they are settled before the test below that asks for both
  // operands.
  switch (funct) {
    case 0x00: if (b) return static_cast<int32_t>(static_cast<uint32_t>(*b) << sa); break;  // sll
    case 0x02: if (b) return static_cast<int32_t>(static_cast<uint32_t>(*b) >> sa); break;  // srl
    case 0x03: if (b) return *b >> sa; break;                                               // sra
    default: break;
  }
  if (!a || !b) return std::nullopt;
  const uint32_t ua = static_cast<uint32_t>(*a), ub = static_cast<uint32_t>(*b);
  switch (funct) {
    // Done on unsigned values so that overflow wraps as the 32-bit register does, where signed
    // overflow would be undefined in C++.
    case 0x23: return static_cast<int32_t>(ua - ub);   // subu
    case 0x24: return static_cast<int32_t>(ua & ub);   // and
    case 0x25: return static_cast<int32_t>(ua | ub);   // or
    case 0x26: return static_cast<int32_t>(ua ^ ub);   // xor
    case 0x27: return static_cast<int32_t>(~(ua | ub));  // nor
    case 0x2A: return *a < *b ? 1 : 0;                 // slt
    case 0x2B: return ua < ub ? 1 : 0;                 // sltu
    default: return std::nullopt;
  }
}

// Where a conditional branch goes when its operands are known: true taken, false not.
std::optional<bool> branch_outcome(const Insn& in, const Registers& regs) {
  // These are the registers before the delay slot, because the condition is evaluated before the
  // slot runs.
  const std::optional<int32_t> a = regs.r[in.rs()].known, b = regs.r[in.rt()].known;
  const uint32_t op = in.op();
  if ((op == 0x04 || op == 0x14 || op == 0x05 || op == 0x15) && a && b)
    return (*a == *b) == (op == 0x04 || op == 0x14);
  if (!a) return std::nullopt;
  if (op == 0x06 || op == 0x16) return *a <= 0;  // blez
  if (op == 0x07 || op == 0x17) return *a > 0;   // bgtz
  // Bit 0 of rt picks the sense and bit 1 the likely form: rt 2 is bltzl, so a known -1 is taken
  // and a known 0 is not.
  if (op == 0x01 && in.rt() <= 3) return (in.rt() & 1) != 0 ? *a >= 0 : *a < 0;  // bgez, bltz
  return std::nullopt;
}

// One instruction's effect on the registers, and the facts it gives. The numbers are those a
// compare chain or a bit test stands for: values set from $zero (addiu, daddiu, ori), the bounds
// of slti/sltiu (the value and the one below it, as "x < v" and "x <= v" are both written so),
// 0 for a compare with $zero, the values that a subtraction followed by a compare with zero or a
// short range test (x - v < n) stands for, and the values whose bits a mask tests by a shift
// (mask >> (x - v), or (1 << (x - v)) & mask). A register of unknown content counts as the
// value the code tests, less 0.
void step(const Insn& in, Registers& regs, Walk& out, bool fold) {
  auto& r = regs.r;
  std::set<int32_t>& k = out.numbers;
  const uint32_t op = in.op(), rs = in.rs(), rt = in.rt(), rd = in.rd();
  const int32_t simm = in.simm();
  const uint32_t uimm = in.uimm();
  // Turns each set bit of a mask back into the tested value. After addiu t0, a0, -4 the register
  // has minus 4, so shifting mask 0x5 by t0 yields 4 and 6.
  const auto bits = [&k](uint32_t mask, int32_t minus) {
    for (int32_t i = 0; i < 32; ++i)
      if (mask >> i & 1u) k.insert(i + minus);
  };
  const auto address_of = [&](const Value& base) -> std::optional<uint32_t> {
    if (base.known) return static_cast<uint32_t>(*base.known) + static_cast<uint32_t>(simm);
    return std::nullopt;
  };
  switch (op) {
    case 0x00: {  // SPECIAL
      const uint32_t funct = in.funct();
      if ((funct == 0x06 || funct == 0x07) && r[rt].known && r[rs].minus)  // srlv, srav
        bits(static_cast<uint32_t>(*r[rt].known), *r[rs].minus);
      if (funct == 0x24) {  // and
        if (r[rs].one_shifted && r[rt].known) bits(static_cast<uint32_t>(*r[rt].known), *r[rs].one_shifted);
        if (r[rt].one_shifted && r[rs].known) bits(static_cast<uint32_t>(*r[rs].known), *r[rt].one_shifted);
      }
      // Leaving here also skips the link register that jalr writes; walk_code forgets $ra with the
      // other caller-saved registers. A write to $zero has no effect.
      if (funct == 0x08 || funct == 0x09 || rd == 0) break;  // jr, jalr: the walk's own business
      Value v;
      if ((funct == 0x22 || funct == 0x23 || funct == 0x2E || funct == 0x2F) && rs == 0 && rt != 0) v.negated = true;
      if (fold) {
        // The result is worked out before r[rd] is cleared, since rd may also be a source. A
        // folded result keeps only its constant and drops marks such as negated.
        if (const std::optional<int32_t> f = fold_special(in, r)) {
          r[rd] = Value{};
          r[rd].known = f;
          break;
        }
      }
      if (funct == 0x04 && r[rt].known == 1 && r[rs].minus) v.one_shifted = r[rs].minus;  // sllv
      const bool add = funct == 0x20 || funct == 0x21 || funct == 0x2C || funct == 0x2D || funct == 0x25;
      if (add && (rs == 0 || rt == 0)) {
        // Adding or or-ing $zero copies every fact, so stack offsets, table words and load
        // addresses survive a register move.
        v = r[rs == 0 ? rt : rs];  // a move
      } else if (add) {
        const Value &a = r[rs], &b = r[rt];
        // Two known operands are summed, except for or, whose result is not a sum and stays
        // unknown here unless fold worked it out above. With one known operand, the constant is
        // taken as a table base: 0x300000 plus an unknown index becomes indexed 0x300000.
        if (a.known && b.known && funct != 0x25) v.known = static_cast<int32_t>(static_cast<uint32_t>(*a.known) + static_cast<uint32_t>(*b.known));
        else if (a.known && !b.known && !b.stack) v.indexed = static_cast<uint32_t>(*a.known) + b.indexed.value_or(0);
        else if (b.known && !a.known && !a.stack) v.indexed = static_cast<uint32_t>(*b.known) + a.indexed.value_or(0);
      }
      r[rd] = v;
      break;
    }
    case 0x09:  // addiu
    case 0x19:  // daddiu
      if (rs == 0) {
        k.insert(simm);
        regs.forget(rt);
        r[rt].known = simm;
      } else {
        const Value& s = r[rs];
        // The new value is built apart from s and stored last, because rt may be the same register
        // as rs.
        Value v;
        if (s.known) {
          v.known = static_cast<int32_t>(static_cast<uint32_t>(*s.known) + static_cast<uint32_t>(simm));
          out.addresses.push_back(static_cast<uint32_t>(*v.known));
        }
        if (s.stack) v.stack = *s.stack + simm;
        if (s.indexed) v.indexed = *s.indexed + static_cast<uint32_t>(simm);
        // Amounts add up over a chain: subtracting 4 gives minus 4, and adding 1 afterwards gives
        // minus 3.
        v.minus = s.minus.value_or(0) - simm;
        r[rt] = v;
      }
      break;
    case 0x0F:  // lui
      regs.forget(rt);
      r[rt].known = static_cast<int32_t>(uimm << 16);
      break;
    case 0x0D: {  // ori
      if (rs == 0) k.insert(static_cast<int32_t>(uimm));
      // Computed before forget(rt), which would wipe the source when rt and rs are the same
      // register.
      std::optional<int32_t> v;
      if (rs == 0) {
        v = static_cast<int32_t>(uimm);
      } else if (r[rs].known) {
        v = *r[rs].known | static_cast<int32_t>(uimm);
        out.addresses.push_back(static_cast<uint32_t>(*v));
      }
      regs.forget(rt);
      r[rt].known = v;
      break;
    }
    case 0x0C: {  // andi
      if (r[rs].one_shifted) bits(uimm, *r[rs].one_shifted);
      const std::optional<int32_t> a = r[rs].known;
      regs.forget(rt);
      if (fold && a) r[rt].known = *a & static_cast<int32_t>(uimm);
      break;
    }
    case 0x0A:    // slti
    case 0x0B: {  // sltiu
      k.insert(simm);
      k.insert(simm - 1);
      // An unsigned x - v < n accepts exactly v to v + n - 1. With minus 5 and a bound of 3 this
      // adds 5, 6 and 7; longer ranges are not expanded.
      if (op == 0x0B && r[rs].minus && simm > 0 && simm <= 4)
        for (int32_t v = 0, n = std::min<int32_t>(simm, 4); v < n; ++v) k.insert(*r[rs].minus + v);
      const std::optional<int32_t> a = r[rs].known;
      regs.forget(rt);
      // sltiu sign-extends its immediate and then compares unsigned, so a bound of -1 acts as
      // 0xFFFFFFFF.
      if (fold && a)
        r[rt].known = op == 0x0A ? (*a < simm ? 1 : 0) : (static_cast<uint32_t>(*a) < static_cast<uint32_t>(simm) ? 1 : 0);
      break;
    }
    case 0x04:  // beq
    case 0x05:  // bne
    case 0x14:  // beql
    case 0x15:  // bnel
      // Exactly one operand is $zero, so rs | rt is the number of the other register. If that
      // holds x - 9, the branch tests x against 9.
      if ((rs == 0) != (rt == 0)) {
        k.insert(0);
        if (r[rs | rt].minus) k.insert(*r[rs | rt].minus);
      }
      break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x37: case 0x1E: case 0x1A: case 0x1B: {  // loads into a GPR
      const Value base = r[rs];
      Value v;
      if (const auto a = address_of(base)) {
        const uint8_t bytes = op == 0x20 || op == 0x24 ? 1 : op == 0x21 || op == 0x25 ? 2 : op == 0x37 ? 8 : op == 0x1E ? 16 : 4;
        out.loads.push_back({*a, bytes});
        v.loaded_from = *a;
        v.loaded_bytes = bytes;
      } else if (base.indexed) {
        // The load's offset joins the base: indexed 0x300000 with offset 8 names the table at
        // 0x300008.
        v.table_word = *base.indexed + static_cast<uint32_t>(simm);
        const uint8_t bytes = op == 0x20 || op == 0x24 ? 1 : op == 0x21 || op == 0x25 ? 2 : op == 0x37 ? 8 : op == 0x1E ? 16 : 4;
        out.table_loads.push_back({*v.table_word, bytes});
      }
      // Only where the word came from is kept, not its content: known stays empty even for a fixed
      // address, since the memory may change before the real code runs.
      r[rt] = v;
      break;
    }
    case 0x31: case 0x35: case 0x36:  // lwc1, ldc1, lqc2: the address only
      if (const auto a = address_of(r[rs])) {
        out.loads.push_back({*a, 0});
        if (op == 0x31)
          if (const std::optional<uint32_t> w = ram_word(*a)) out.float_words.insert(*w);
      }
      break;
    case 0x28: case 0x29: case 0x2B: case 0x3F: case 0x1F: case 0x39: {  // stores
      const uint8_t bytes = op == 0x28 ? 1 : op == 0x29 ? 2 : op == 0x3F ? 8 : op == 0x1F ? 16 : 4;
      Store s{bytes, std::nullopt, address_of(r[rs]), std::nullopt, std::nullopt, rs, simm};
      if (r[rs].stack) s.stack = *r[rs].stack + simm;
      // For swc1 rt numbers a float register, so the general register of that number says nothing
      // about the value stored.
      if (op != 0x39) s.value = r[rt].known, s.value_table = r[rt].table_word;
      out.stores.push_back(s);
      break;
    }
    case 0x0E: {  // xori
      const std::optional<int32_t> a = r[rs].known;
      regs.forget(rt);
      if (fold && a) r[rt].known = *a ^ static_cast<int32_t>(uimm);
      break;
    }
    case 0x08: case 0x18:  // addi, daddi
      regs.forget(rt);
      break;
    case 0x11:  // COP1: mfc1 and cfc1 write a GPR
      if (rs == 4 && r[rt].known) out.float_words.insert(static_cast<uint32_t>(*r[rt].known));  // mtc1
      if (rs == 0 || rs == 2) regs.forget(rt);
      break;
    case 0x1C:  // MMI: everything there writes rd
    case 0x12:  // COP2 moves
      // Which of the two registers a COP2 move writes is not worked out, so both are forgotten;
      // losing a fact is harmless, while keeping a stale one would give wrong constants.
      if (rd != 0) regs.forget(rd);
      if (op == 0x12) regs.forget(rt);
      break;
    default:
      break;
  }
  // Some cases above write r[rt] without checking for register 0, so $zero is restored after every
  // instruction.
  regs.r[0] = Value{};
  regs.r[0].known = 0;
}

// What a call's argument registers hold.
void note_args(Call& c, const Registers& regs) {
  for (uint32_t a = 0; a < 4; ++a) {
    const Value& v = regs.r[4 + a];
    c.args[a] = v.known;
    c.arg_tables[a] = v.table_word;
    if (v.loaded_from) c.arg_loads[a] = Load{*v.loaded_from, v.loaded_bytes};
    c.arg_negated[a] = v.negated;
  }
}

}  // namespace

std::optional<uint32_t> ram_word(uint32_t addr) {
  if ((addr & 3) != 0 || (addr >> 28) != 0 || addr >= kGuestRamBytes) return std::nullopt;
  return mem_read32(addr);
}

bool is_text_of_length(uint32_t addr, uint32_t length) {
  // The room check counts the terminator too, so the read after the loop stays inside RAM.
  if ((addr >> 28) != 0 || addr >= kGuestRamBytes || length + 1 > kGuestRamBytes - addr) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = mem_read8(addr + i);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return mem_read8(addr + length) == 0;
}

std::optional<uint32_t> text_length(uint32_t addr, uint32_t max_length) {
  if ((addr >> 28) != 0 || addr >= kGuestRamBytes) return std::nullopt;
  // The bound is inclusive so that a text of exactly max_length characters still has its
  // terminator examined.
  for (uint32_t i = 0; i <= max_length && addr + i < kGuestRamBytes; ++i) {
    const uint8_t c = mem_read8(addr + i);
    if (c == 0) return i;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c > 0x7E) return std::nullopt;
  }
  return std::nullopt;
}

Registers::Registers() {
  r[0].known = 0;
  r[29].stack = 0;
}

std::optional<CodeSpan> function_named(std::string_view name, uint32_t max_bytes) {
  const GuestSymbol* s = find_guest_symbol_by_name(name);
  if (s == nullptr || s->kind != 1) return std::nullopt;
  return in_ram(s->guest_addr, std::min(s->size, max_bytes));
}

std::optional<CodeSpan> function_at(uint32_t addr, uint32_t fallback_bytes, uint32_t max_bytes) {
  // A symbol of size 0 is passed over, leaving the caller's fallback size to apply.
  for (const GuestSymbol& s : guest_symbol_table())
    if (s.guest_addr == addr && s.kind == 1 && s.size != 0) return in_ram(addr, std::min(s.size, max_bytes));
  return in_ram(addr, std::min(fallback_bytes, max_bytes));
}

bool Walk::calls_function(uint32_t target) const {
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.target == target; });
}
bool Walk::calls_with_a0(int32_t a0) const {
  // An argument that is not known compares unequal to every number, so only calls with a proven a0
  // match.
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.args[0] == a0; });
}
bool Walk::calls_via(uint32_t table) const {
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.via_table == table; });
}
bool Walk::jumps_via(uint32_t table) const {
  return std::any_of(jumps.begin(), jumps.end(), [&](const IndirectJump& j) { return j.via_table == table; });
}
bool Walk::loads_from(uint32_t addr) const {
  return std::any_of(loads.begin(), loads.end(), [addr](const Load& l) { return l.address == addr; });
}
bool Walk::forms(uint32_t addr) const { return std::find(addresses.begin(), addresses.end(), addr) != addresses.end(); }

Walk walk_code(uint32_t start, const CodeSpan& fn, const Registers& at_start, const WalkLimits& limits) {
  Walk out;
  if (fn.end <= fn.begin || fn.end - fn.begin > kGuestRamBytes) return out;
  std::vector<uint8_t> seen(fn.bytes() / 4, 0);
  // A limit of 0 is raised to 1, as otherwise no instruction would be open and the walk would be
  // empty.
  const uint8_t visits = std::max<uint8_t>(limits.visits, 1);
  // Tells whether a path may go on at pc. It bounds loops: a backward branch finds its target used
  // up and the path stops there.
  const auto open = [&](uint32_t pc) { return fn.contains(pc) && seen[(pc - fn.begin) / 4] < visits; };
  struct Path {
    uint32_t pc;
    Registers regs;
    std::optional<size_t> last_call;  // the path's latest call
  };
  Registers first = at_start;
  if (limits.gp) first.r[28].known = static_cast<int32_t>(*limits.gp);
  std::vector<Path> todo{{start, first, std::nullopt}};
  uint32_t budget = limits.instructions;
  const bool fold = limits.fold_known;
  std::optional<size_t> last_call;
  // Queues a branch target with its own copy of the registers, or notes that the path leaves the
  // function.
  const auto follow = [&](uint32_t target, const Registers& regs) {
    if (fn.contains(target)) todo.push_back({target, regs, last_call});
    else out.left_code = true;
  };
  while (!todo.empty()) {
    uint32_t pc = todo.back().pc;
    Registers regs = std::move(todo.back().regs);
    last_call = todo.back().last_call;
    todo.pop_back();
    bool ended = false;
    while (open(pc)) {
      // The facts gathered so far are returned, but paths still waiting are dropped, so a missing
      // fact proves nothing once exhausted is set.
      if (budget == 0) {
        out.exhausted = true;
        return out;
      }
      --budget, ++out.instructions;
      ++seen[(pc - fn.begin) / 4];
      const Insn in{mem_read32(pc)};
      if (!in.is_branch() && !in.is_jump()) {
        step(in, regs, out, fold);
        pc += 4;
        continue;
      }
      // The delay slot may overwrite the register a jump or branch reads, so the target and
      // condition come from this copy.
      const Registers before = regs;
      step(in, regs, out, fold);
      // A slot beyond the function is replaced by word 0, which is sll $zero, a no-op.
      const Insn slot{fn.contains(pc + 4) ? mem_read32(pc + 4) : 0u};
      const uint32_t op = in.op(), funct = in.funct();
      if (op == 0 && funct == 0x08) {  // jr: the path leaves
        if (in.rs() == 31) {
          out.returns = true;
        } else {
          const Value& target = before.r[in.rs()];
          step(slot, regs, out, fold);
          const std::optional<uint32_t> table = target.table_word ? target.table_word : target.loaded_from;
          const bool again = std::any_of(out.jumps.begin(), out.jumps.end(), [pc](const IndirectJump& j) { return j.pc == pc; });
          if (!again) out.jumps.push_back({pc, table, regs});  // each jump once, as the first path met it
          if (!again && limits.through_tables && target.table_word) {
            // Each entry starts a path with the same registers. The read ends at the first word
            // that is not an address in this function; repeated entries are stopped by the visit
            // count.
            for (uint32_t k = 0; k < kMaxTableWords; ++k) {
              const std::optional<uint32_t> w = ram_word(*target.table_word + 4 * k);
              if (!w || !fn.contains(*w)) break;
              todo.push_back({*w, regs, last_call});
            }
          }
          // A known target, or the word of a table at a known index.
          const std::optional<uint32_t> to = !fold              ? std::nullopt
                                             : target.known       ? std::optional<uint32_t>(static_cast<uint32_t>(*target.known))
                                             : target.loaded_from ? ram_word(*target.loaded_from)
                                                                  : std::nullopt;
          if (to && fn.contains(*to)) todo.push_back({*to, regs, last_call});
          ended = true;
          break;
        }
        step(slot, regs, out, fold);
        ended = true;
        break;
      }
      // Opcode 0 can only be jalr here, since jr was dealt with above. For the linking branches
      // target stays 0.
      if (op == 0x03 || op == 0 || (op == 0x01 && in.rt() >= 0x10)) {  // a call: on after the slot
        Call c;
        if (op == 0x03) c.target = in.jump_target(pc);
        if (op == 0) {
          const Value& target = before.r[in.rs()];
          c.via_table = target.table_word ? target.table_word : target.loaded_from;
        }
        // The slot runs before the arguments are noted because it often sets the last one.
        step(slot, regs, out, fold);
        note_args(c, regs);
        // previous links calls along one path, not in the order found. Queued paths carry
        // last_call with them, so both sides of a later branch point to the same earlier call.
        c.previous = last_call;
        last_call = out.calls.size();
        out.calls.push_back(c);
        for (uint32_t reg : kCallerSaved) regs.forget(reg);
        // Skips the call and its slot: a jal at 0x1000 resumes at 0x1008.
        pc += 8;
        continue;
      }
      // The slot is applied to a copy, so regs still holds the state without it for a likely
      // branch that is not taken.
      Registers taken = regs;
      step(slot, taken, out, fold);
      if (op == 0x02 && !fn.contains(in.jump_target(pc))) {  // j out of the function: a tail call
        Call c;
        c.target = in.jump_target(pc);
        note_args(c, taken);
        c.previous = last_call;
        out.calls.push_back(c);
        // The callee returns to this function's own caller, so a tail call counts as a return and
        // not as having left the code.
        out.returns = true;
        ended = true;
        break;
      }
      if (op == 0x02) {  // j
        follow(in.jump_target(pc), taken);
        ended = true;
        break;
      }
      const std::optional<bool> decided = always_taken(in) ? true : fold ? branch_outcome(in, before) : std::nullopt;
      // An undecided branch is not equal to false, so its target is queued and the fall-through is
      // walked as well.
      if (decided != false) follow(in.branch_target(pc), taken);
      if (decided == true) {
        ended = true;
        break;
      }
      if (!likely(in)) regs = std::move(taken);
      pc += 8;
    }
    // A path that stopped only because its next instruction was already used up is still inside
    // the function and is not reported.
    if (!ended && !fn.contains(pc)) out.left_code = true;  // ran on past the function's bytes
  }
  return out;
}

}  // namespace gm3::code
