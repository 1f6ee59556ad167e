// Encoders of R3000 instructions for tests that place small pieces of IOP code by hand.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace gm3::test::r3k {

// The order of the names is the encoding: each takes the next number, from zero = 0 to ra = 31.
// Inserting or moving a name would silently change every register after it.
enum Reg : uint32_t {
  zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra,
};

// Opcode 0, with the operation in `fn`. Nothing is masked, so registers and `sa` must be 0 to 31;
// a larger value would spill into the neighbouring field.
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
// The mask keeps a negative immediate's sign bits out of the register fields: addiu(sp, sp, -32)
// gives 0x27BDFFE0. Values beyond 16 bits lose their upper part without notice.
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}

constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 0); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 2); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return special(0, rt, rd, sa, 3); }
constexpr uint32_t jr(uint32_t rs) { return special(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return special(rs, 0, rd, 0, 9); }
// The code field has 20 bits, starting at bit 6. hle adds 0x80000 to its id, so ids must stay
// below 0x80000 or they would reach the opcode.
constexpr uint32_t syscall(uint32_t code) { return code << 6 | 12; }
constexpr uint32_t brk(uint32_t code) { return code << 6 | 13; }
constexpr uint32_t mfhi(uint32_t rd) { return special(0, 0, rd, 0, 16); }
constexpr uint32_t mflo(uint32_t rd) { return special(0, 0, rd, 0, 18); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 24); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 25); }
// The quotient goes to LO and the remainder to HI, to be fetched with mflo and mfhi. A zero
// divisor raises no exception.
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 26); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return special(rs, rt, 0, 0, 27); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 32); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 33); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 35); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 37); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return special(rs, rt, rd, 0, 42); }

// These branches share opcode 1 and are told apart by `kind` in the rt field. `offset` counts
// instructions, not bytes, from the delay slot, so -1 branches to the branch itself; beq and bne
// count the same way.
constexpr uint32_t regimm(uint32_t rs, uint32_t kind, int32_t offset) { return itype(1, rs, kind, offset); }
constexpr uint32_t bltz(uint32_t rs, int32_t off) { return regimm(rs, 0, off); }
constexpr uint32_t bgez(uint32_t rs, int32_t off) { return regimm(rs, 1, off); }
// The linking forms write the return address to ra even when the branch is not taken.
constexpr uint32_t bltzal(uint32_t rs, int32_t off) { return regimm(rs, 16, off); }
constexpr uint32_t bgezal(uint32_t rs, int32_t off) { return regimm(rs, 17, off); }
// Takes a byte address, unlike the branches. Only bits 2 to 27 are stored; the processor takes the
// top four from the delay slot's address, so a jump stays within its 256 MB region. For example,
// jal(0x80010000) gives 0x0C004000.
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return itype(4, rs, rt, off); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return itype(5, rs, rt, off); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return itype(9, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(13, rs, rt, static_cast<int32_t>(imm)); }
// Pass the upper half already shifted down, since only the low 16 bits of `imm` are kept. ori can
// then fill in the lower half unchanged, while addiu and the loads sign-extend theirs, so the
// upper half needs one more when bit 15 of the address is set.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return itype(15, 0, rt, static_cast<int32_t>(imm)); }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 16u << 26 | 0u << 21 | rt << 16 | rd << 11; }
// The general register comes first here as in mfc0, although this one writes to the coprocessor
// register `rd`.
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 16u << 26 | 4u << 21 | rt << 16 | rd << 11; }
// The loads take their arguments in assembly order, rt, off(base). On the R3000 the instruction
// right after a load cannot yet rely on the new value, so place a nop or unrelated instruction
// there.
constexpr uint32_t lb(uint32_t rt, int32_t off, uint32_t base) { return itype(32, base, rt, off); }
constexpr uint32_t lh(uint32_t rt, int32_t off, uint32_t base) { return itype(33, base, rt, off); }
constexpr uint32_t lwl(uint32_t rt, int32_t off, uint32_t base) { return itype(34, base, rt, off); }
constexpr uint32_t lw(uint32_t rt, int32_t off, uint32_t base) { return itype(35, base, rt, off); }
constexpr uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return itype(36, base, rt, off); }
constexpr uint32_t lhu(uint32_t rt, int32_t off, uint32_t base) { return itype(37, base, rt, off); }
constexpr uint32_t lwr(uint32_t rt, int32_t off, uint32_t base) { return itype(38, base, rt, off); }
constexpr uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return itype(40, base, rt, off); }
constexpr uint32_t sh(uint32_t rt, int32_t off, uint32_t base) { return itype(41, base, rt, off); }
constexpr uint32_t swl(uint32_t rt, int32_t off, uint32_t base) { return itype(42, base, rt, off); }
constexpr uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return itype(43, base, rt, off); }
constexpr uint32_t swr(uint32_t rt, int32_t off, uint32_t base) { return itype(46, base, rt, off); }
// Here `rt` numbers a coprocessor 2 register, not one of the general registers in Reg.
constexpr uint32_t lwc2(uint32_t rt, int32_t off, uint32_t base) { return itype(50, base, rt, off); }

// A kernel call of native export `id`.
constexpr uint32_t hle(uint32_t id) { return syscall(0x80000 + id); }

}  // namespace gm3::test::r3k
