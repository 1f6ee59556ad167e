/*
 * Encodes VU micro instructions, one 32-bit word per call, for tests that build small programs.
 * The functions place their operands through a few shared field packers, and upper and lower words
 * are then joined in 64-bit pairs by VuProgram. A program is finished with end(), which marks
 * where it stops, and then copied to micro memory with write(). Register numbers and masks are cut
 * to their field width without complaint.
 */
#include "tests/support/vu_asm.h"

#include <cstring>

namespace gm3::test::vuasm {

namespace {

// Fields: mask at bits 21 to 24, ft at 16, fs at 11, fd at 6. For example regs(15, 1, 2, 3) is
// 0x01E110C0.
uint32_t regs(uint32_t mask, uint32_t ft, uint32_t fs, uint32_t fd) {
  return (mask & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | (fd & 31) << 6;
}
uint32_t up(uint32_t op, uint32_t mask, uint32_t fd, uint32_t fs, uint32_t ft) { return regs(mask, ft, fs, fd) | op; }
// Upper instructions without an fd keep the high bits of their opcode in that field and the low
// two at the bottom, beside the fixed 0x3C. The no-op 0x2F gives 0x2C0 | 0x3C | 3 = 0x2FF.
uint32_t usp(uint32_t op2, uint32_t mask, uint32_t fs, uint32_t ft) {
  return regs(mask, ft, fs, op2 >> 2) | 0x3C | (op2 & 3);
}
uint32_t lo(uint32_t op, uint32_t bits) { return op << 25 | bits; }
uint32_t lsub(uint32_t sub, uint32_t id, uint32_t is, uint32_t it) { return 0x80000000u | regs(0, it, is, id) | sub; }
uint32_t lsp(uint32_t op2, uint32_t mask, uint32_t ft, uint32_t fs) {
  return 0x80000000u | regs(mask, ft, fs, op2 >> 2) | 0x3C | (op2 & 3);
}
// A signed offset in two's complement, -1024 to 1023; -1 becomes 0x7FF.
uint32_t imm11(int v) { return static_cast<uint32_t>(v) & 0x7FF; }
uint32_t imm12(uint32_t v) { return ((v >> 11) & 1) << 21 | (v & 0x7FF); }
// The top four bits go where the mask usually sits, so callers pass a mask of 0 to regs: 0x7FFF
// becomes 0x01E007FF.
uint32_t imm15(uint32_t v) { return ((v >> 11) & 0xF) << 21 | (v & 0x7FF); }
// The lane selectors share bits with the mask too, so words that use them are built with mask 0.
uint32_t fsel(uint32_t fsf, uint32_t ftf) { return (ftf & 3) << 23 | (fsf & 3) << 21; }

// Standard opcodes of the Q and I forms by family.
uint32_t q_op(Family f) {
  switch (f) {
    case kAdd: return 0x20;
    case kMadd: return 0x21;
    case kSub: return 0x24;
    case kMsub: return 0x25;
    default: return 0x1C;  // MULq
  }
}
uint32_t i_op(Family f) {
  switch (f) {
    case kAdd: return 0x22;
    case kMadd: return 0x23;
    case kSub: return 0x26;
    case kMsub: return 0x27;
    case kMax: return 0x1D;
    case kMini: return 0x1F;
    default: return 0x1E;  // MULi
  }
}
// Indexed by the number of the Family, which ubc also multiplies by 4: the enum's order is part of
// the encoding, and reordering it changes the opcodes.
uint32_t vec_op(Family f) {
  static constexpr uint32_t kOps[] = {0x28, 0x2C, 0x29, 0x2D, 0x2B, 0x2F, 0x2A};
  return kOps[f];
}

}  // namespace

uint32_t unop() { return usp(0x2F, 0, 0, 0); }
uint32_t ubc(Family f, uint32_t bc, uint32_t mask, uint32_t fd, uint32_t fs, uint32_t ft) {
  return up(f * 4 + (bc & 3), mask, fd, fs, ft);
}
uint32_t uabc(Family f, uint32_t bc, uint32_t mask, uint32_t fs, uint32_t ft) {
  const uint32_t base = f == kMul ? 0x18 : f * 4;
  return usp(base + (bc & 3), mask, fs, ft);
}
uint32_t uvec(Family f, uint32_t mask, uint32_t fd, uint32_t fs, uint32_t ft) { return up(vec_op(f), mask, fd, fs, ft); }
uint32_t uavec(Family f, uint32_t mask, uint32_t fs, uint32_t ft) { return usp(vec_op(f), mask, fs, ft); }
uint32_t uq(Family f, uint32_t mask, uint32_t fd, uint32_t fs) { return up(q_op(f), mask, fd, fs, 0); }
uint32_t ui(Family f, uint32_t mask, uint32_t fd, uint32_t fs) { return up(i_op(f), mask, fd, fs, 0); }
uint32_t uaq(Family f, uint32_t mask, uint32_t fs) { return usp(q_op(f), mask, fs, 0); }
uint32_t uai(Family f, uint32_t mask, uint32_t fs) { return usp(i_op(f), mask, fs, 0); }
// With opmsub this makes a cross product: opmula(a, b), then opmsub(d, b, a) with the operands
// swapped.
uint32_t opmula(uint32_t fs, uint32_t ft) { return usp(0x2E, XYZ, fs, ft); }
uint32_t opmsub(uint32_t fd, uint32_t fs, uint32_t ft) { return up(0x2E, XYZ, fd, fs, ft); }
// n is the count of fraction bits; a value other than 0, 4 or 12 is encoded as 15.
uint32_t itof(uint32_t n, uint32_t mask, uint32_t ft, uint32_t fs) {
  return usp(0x10 + (n == 0 ? 0 : n == 4 ? 1 : n == 12 ? 2 : 3), mask, fs, ft);
}
uint32_t ftoi(uint32_t n, uint32_t mask, uint32_t ft, uint32_t fs) {
  return usp(0x14 + (n == 0 ? 0 : n == 4 ? 1 : n == 12 ? 2 : 3), mask, fs, ft);
}
uint32_t uabs(uint32_t mask, uint32_t ft, uint32_t fs) { return usp(0x1D, mask, fs, ft); }
uint32_t clip(uint32_t fs, uint32_t ft) { return usp(0x1F, XYZ, fs, ft); }
uint32_t upper_special(uint32_t op2, uint32_t mask, uint32_t ft, uint32_t fs) { return usp(op2, mask, fs, ft); }

// A move with an empty mask, which writes nothing: 0x8000033C.
uint32_t lnop() { return lsp(0x30, 0, 0, 0); }
uint32_t lq(uint32_t mask, uint32_t ft, uint32_t is, int imm) { return lo(0x00, regs(mask, ft, is, 0) | imm11(imm)); }
// The stored register takes the fs field and the address register the ft field, the reverse of lq.
uint32_t sq(uint32_t mask, uint32_t fs, uint32_t it, int imm) { return lo(0x01, regs(mask, it, fs, 0) | imm11(imm)); }
uint32_t ilw(uint32_t mask, uint32_t it, uint32_t is, int imm) { return lo(0x04, regs(mask, it, is, 0) | imm11(imm)); }
uint32_t isw(uint32_t mask, uint32_t it, uint32_t is, int imm) { return lo(0x05, regs(mask, it, is, 0) | imm11(imm)); }
uint32_t iaddiu(uint32_t it, uint32_t is, uint32_t v) { return lo(0x08, regs(0, it, is, 0) | imm15(v)); }
uint32_t isubiu(uint32_t it, uint32_t is, uint32_t v) { return lo(0x09, regs(0, it, is, 0) | imm15(v)); }
uint32_t iadd(uint32_t id, uint32_t is, uint32_t it) { return lsub(0x30, id, is, it); }
uint32_t isub(uint32_t id, uint32_t is, uint32_t it) { return lsub(0x31, id, is, it); }
// The immediate takes the place of id, five signed bits: -16 to 15, with -1 stored as 31.
uint32_t iaddi(uint32_t it, uint32_t is, int imm5) { return lsub(0x32, static_cast<uint32_t>(imm5) & 31, is, it); }
uint32_t iand(uint32_t id, uint32_t is, uint32_t it) { return lsub(0x34, id, is, it); }
uint32_t ior(uint32_t id, uint32_t is, uint32_t it) { return lsub(0x35, id, is, it); }
// The fc forms have no register field, as the 24-bit immediate fills the space; those that test
// write their result to vi1.
uint32_t fceq(uint32_t v) { return lo(0x10, v & 0xFFFFFF); }
uint32_t fcset(uint32_t v) { return lo(0x11, v & 0xFFFFFF); }
uint32_t fcand(uint32_t v) { return lo(0x12, v & 0xFFFFFF); }
uint32_t fcor(uint32_t v) { return lo(0x13, v & 0xFFFFFF); }
uint32_t fcget(uint32_t it) { return lo(0x1C, regs(0, it, 0, 0)); }
uint32_t fseq(uint32_t it, uint32_t v) { return lo(0x14, regs(0, it, 0, 0) | imm12(v)); }
uint32_t fsset(uint32_t v) { return lo(0x15, imm12(v)); }
uint32_t fsand(uint32_t it, uint32_t v) { return lo(0x16, regs(0, it, 0, 0) | imm12(v)); }
uint32_t fsor(uint32_t it, uint32_t v) { return lo(0x17, regs(0, it, 0, 0) | imm12(v)); }
uint32_t fmeq(uint32_t it, uint32_t is) { return lo(0x18, regs(0, it, is, 0)); }
uint32_t fmand(uint32_t it, uint32_t is) { return lo(0x1A, regs(0, it, is, 0)); }
uint32_t fmor(uint32_t it, uint32_t is) { return lo(0x1B, regs(0, it, is, 0)); }
// Branch offsets count pairs from the one after the branch, so b(-1) jumps to itself. That next
// pair is the delay slot and still runs.
uint32_t b(int imm) { return lo(0x20, imm11(imm)); }
uint32_t bal(uint32_t it, int imm) { return lo(0x21, regs(0, it, 0, 0) | imm11(imm)); }
uint32_t jr(uint32_t is) { return lo(0x24, regs(0, 0, is, 0)); }
uint32_t jalr(uint32_t it, uint32_t is) { return lo(0x25, regs(0, it, is, 0)); }
uint32_t ibeq(uint32_t it, uint32_t is, int imm) { return lo(0x28, regs(0, it, is, 0) | imm11(imm)); }
uint32_t ibne(uint32_t it, uint32_t is, int imm) { return lo(0x29, regs(0, it, is, 0) | imm11(imm)); }
uint32_t ibltz(uint32_t is, int imm) { return lo(0x2C, regs(0, 0, is, 0) | imm11(imm)); }
uint32_t ibgtz(uint32_t is, int imm) { return lo(0x2D, regs(0, 0, is, 0) | imm11(imm)); }
uint32_t iblez(uint32_t is, int imm) { return lo(0x2E, regs(0, 0, is, 0) | imm11(imm)); }
uint32_t ibgez(uint32_t is, int imm) { return lo(0x2F, regs(0, 0, is, 0) | imm11(imm)); }
uint32_t move(uint32_t mask, uint32_t ft, uint32_t fs) { return lsp(0x30, mask, ft, fs); }
uint32_t mr32(uint32_t mask, uint32_t ft, uint32_t fs) { return lsp(0x31, mask, ft, fs); }
// The i forms use the address and then increment it, the d forms decrement it first.
uint32_t lqi(uint32_t mask, uint32_t ft, uint32_t is) { return lsp(0x34, mask, ft, is); }
uint32_t sqi(uint32_t mask, uint32_t fs, uint32_t it) { return lsp(0x35, mask, it, fs); }
uint32_t lqd(uint32_t mask, uint32_t ft, uint32_t is) { return lsp(0x36, mask, ft, is); }
uint32_t sqd(uint32_t mask, uint32_t fs, uint32_t it) { return lsp(0x37, mask, it, fs); }
// The quotient arrives in Q some cycles later; a program that reads it at once needs waitq before.
uint32_t div(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf) { return lsp(0x38, 0, ft, fs) | fsel(fsf, ftf); }
uint32_t vsqrt(uint32_t ft, uint32_t ftf) { return lsp(0x39, 0, ft, 0) | fsel(0, ftf); }
uint32_t rsqrt(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf) { return lsp(0x3A, 0, ft, fs) | fsel(fsf, ftf); }
uint32_t waitq() { return lsp(0x3B, 0, 0, 0); }
uint32_t mtir(uint32_t it, uint32_t fs, uint32_t fsf) { return lsp(0x3C, 0, it, fs) | fsel(fsf, 0); }
uint32_t mfir(uint32_t mask, uint32_t ft, uint32_t is) { return lsp(0x3D, mask, ft, is); }
uint32_t ilwr(uint32_t mask, uint32_t it, uint32_t is) { return lsp(0x3E, mask, it, is); }
uint32_t iswr(uint32_t mask, uint32_t it, uint32_t is) { return lsp(0x3F, mask, it, is); }
uint32_t rnext(uint32_t mask, uint32_t ft) { return lsp(0x40, mask, ft, 0); }
uint32_t rget(uint32_t mask, uint32_t ft) { return lsp(0x41, mask, ft, 0); }
uint32_t rinit(uint32_t fs, uint32_t fsf) { return lsp(0x42, 0, 0, fs) | fsel(fsf, 0); }
uint32_t rxor(uint32_t fs, uint32_t fsf) { return lsp(0x43, 0, 0, fs) | fsel(fsf, 0); }
uint32_t mfp(uint32_t mask, uint32_t ft) { return lsp(0x64, mask, ft, 0); }
uint32_t xtop(uint32_t it) { return lsp(0x68, 0, it, 0); }
uint32_t xitop(uint32_t it) { return lsp(0x69, 0, it, 0); }
uint32_t xgkick(uint32_t is) { return lsp(0x6C, 0, 0, is); }
// The caller gives the opcode of the EFU function; its result goes to P, for which waitp waits and
// which mfp reads.
uint32_t efu(uint32_t op2, uint32_t fs, uint32_t fsf) { return lsp(op2, 0, 0, fs) | fsel(fsf, 0); }
uint32_t waitp() { return lsp(0x7B, 0, 0, 0); }
uint32_t lower_special(uint32_t op2, uint32_t mask, uint32_t ft, uint32_t fs) { return lsp(op2, mask, ft, fs); }

// The E bit, in the upper word, stops the program only after one more pair, hence the no-op pair
// behind the marked one. An empty program first gets a pair to carry the bit. Call it once, after
// the last add: 14 pairs become 15.
VuProgram& VuProgram::end() {
  if (pairs.empty()) add(unop(), lnop());
  pairs.back() |= static_cast<uint64_t>(kEBit) << 32;
  return add(unop(), lnop());
}

// byte_addr is in bytes and each pair takes 8, so 15 pairs written at 0x340 end before 0x3B8. The
// caller keeps that range inside the micro memory. The copy uses host byte order, which puts the
// lower word first on a little-endian host.
void VuProgram::write(uint8_t* micro, uint32_t byte_addr) const {
  for (size_t n = 0; n < pairs.size(); ++n) std::memcpy(micro + byte_addr + 8 * n, &pairs[n], 8);
}

}  // namespace gm3::test::vuasm
