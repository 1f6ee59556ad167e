// A tiny encoder of VU micro instructions for tests: each function returns one 32-bit
// instruction word; a VuProgram collects (upper, lower) pairs and writes them to micro memory.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3::test::vuasm {

// Dest masks and field numbers.
constexpr uint32_t X = 8, Y = 4, Z = 2, W = 1, XYZ = 14, XYZW = 15;
constexpr uint32_t FX = 0, FY = 1, FZ = 2, FW = 3;

constexpr uint32_t kIBit = 1u << 31;
constexpr uint32_t kEBit = 1u << 30;

// ---- upper ----
enum Family : uint32_t { kAdd = 0, kSub = 1, kMadd = 2, kMsub = 3, kMax = 4, kMini = 5, kMul = 6 };
uint32_t unop();                                                       // NOP
uint32_t ubc(Family f, uint32_t bc, uint32_t mask, uint32_t fd, uint32_t fs, uint32_t ft);  // ADDbc ... MULbc
uint32_t uabc(Family f, uint32_t bc, uint32_t mask, uint32_t fs, uint32_t ft);              // ADDAbc ... MULAbc
uint32_t uvec(Family f, uint32_t mask, uint32_t fd, uint32_t fs, uint32_t ft);              // ADD ... MINI
uint32_t uavec(Family f, uint32_t mask, uint32_t fs, uint32_t ft);                          // ADDA ... MULA
uint32_t uq(Family f, uint32_t mask, uint32_t fd, uint32_t fs);   // ADDq, SUBq, MADDq, MSUBq, MULq
uint32_t ui(Family f, uint32_t mask, uint32_t fd, uint32_t fs);   // ADDi ... MINIi
uint32_t uaq(Family f, uint32_t mask, uint32_t fs);               // ADDAq, SUBAq, MADDAq, MSUBAq, MULAq
uint32_t uai(Family f, uint32_t mask, uint32_t fs);               // ADDAi ... MULAi
uint32_t opmula(uint32_t fs, uint32_t ft);
uint32_t opmsub(uint32_t fd, uint32_t fs, uint32_t ft);
uint32_t itof(uint32_t n, uint32_t mask, uint32_t ft, uint32_t fs);  // n = 0, 4, 12, 15
uint32_t ftoi(uint32_t n, uint32_t mask, uint32_t ft, uint32_t fs);
uint32_t uabs(uint32_t mask, uint32_t ft, uint32_t fs);
uint32_t clip(uint32_t fs, uint32_t ft);
uint32_t upper_special(uint32_t op2, uint32_t mask, uint32_t ft, uint32_t fs);  // any op2
inline uint32_t e(uint32_t upper) { return upper | kEBit; }
inline uint32_t ibit(uint32_t upper) { return upper | kIBit; }

// ---- lower ----
uint32_t lnop();  // MOVE with no fields
uint32_t lq(uint32_t mask, uint32_t ft, uint32_t is, int imm);
uint32_t sq(uint32_t mask, uint32_t fs, uint32_t it, int imm);
uint32_t ilw(uint32_t mask, uint32_t it, uint32_t is, int imm);
uint32_t isw(uint32_t mask, uint32_t it, uint32_t is, int imm);
uint32_t iaddiu(uint32_t it, uint32_t is, uint32_t imm15);
uint32_t isubiu(uint32_t it, uint32_t is, uint32_t imm15);
uint32_t iadd(uint32_t id, uint32_t is, uint32_t it);
uint32_t isub(uint32_t id, uint32_t is, uint32_t it);
uint32_t iaddi(uint32_t it, uint32_t is, int imm5);
uint32_t iand(uint32_t id, uint32_t is, uint32_t it);
uint32_t ior(uint32_t id, uint32_t is, uint32_t it);
uint32_t fceq(uint32_t imm24);
uint32_t fcset(uint32_t imm24);
uint32_t fcand(uint32_t imm24);
uint32_t fcor(uint32_t imm24);
uint32_t fcget(uint32_t it);
uint32_t fseq(uint32_t it, uint32_t imm12);
uint32_t fsset(uint32_t imm12);
uint32_t fsand(uint32_t it, uint32_t imm12);
uint32_t fsor(uint32_t it, uint32_t imm12);
uint32_t fmeq(uint32_t it, uint32_t is);
uint32_t fmand(uint32_t it, uint32_t is);
uint32_t fmor(uint32_t it, uint32_t is);
uint32_t b(int imm11);
uint32_t bal(uint32_t it, int imm11);
uint32_t jr(uint32_t is);
uint32_t jalr(uint32_t it, uint32_t is);
uint32_t ibeq(uint32_t it, uint32_t is, int imm11);
uint32_t ibne(uint32_t it, uint32_t is, int imm11);
uint32_t ibltz(uint32_t is, int imm11);
uint32_t ibgtz(uint32_t is, int imm11);
uint32_t iblez(uint32_t is, int imm11);
uint32_t ibgez(uint32_t is, int imm11);
uint32_t move(uint32_t mask, uint32_t ft, uint32_t fs);
uint32_t mr32(uint32_t mask, uint32_t ft, uint32_t fs);
uint32_t lqi(uint32_t mask, uint32_t ft, uint32_t is);
uint32_t sqi(uint32_t mask, uint32_t fs, uint32_t it);
uint32_t lqd(uint32_t mask, uint32_t ft, uint32_t is);
uint32_t sqd(uint32_t mask, uint32_t fs, uint32_t it);
uint32_t div(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf);
uint32_t vsqrt(uint32_t ft, uint32_t ftf);
uint32_t rsqrt(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf);
uint32_t waitq();
uint32_t mtir(uint32_t it, uint32_t fs, uint32_t fsf);
uint32_t mfir(uint32_t mask, uint32_t ft, uint32_t is);
uint32_t ilwr(uint32_t mask, uint32_t it, uint32_t is);
uint32_t iswr(uint32_t mask, uint32_t it, uint32_t is);
uint32_t rnext(uint32_t mask, uint32_t ft);
uint32_t rget(uint32_t mask, uint32_t ft);
uint32_t rinit(uint32_t fs, uint32_t fsf);
uint32_t rxor(uint32_t fs, uint32_t fsf);
uint32_t mfp(uint32_t mask, uint32_t ft);
uint32_t xtop(uint32_t it);
uint32_t xitop(uint32_t it);
uint32_t xgkick(uint32_t is);
// Elementary functions by their op2 (0x70 ESADD ... 0x7E EEXP); fsf for the one-field ones.
uint32_t efu(uint32_t op2, uint32_t fs, uint32_t fsf = 0);
uint32_t waitp();
uint32_t lower_special(uint32_t op2, uint32_t mask, uint32_t ft, uint32_t fs);  // any op2

// A program: pairs in order from byte address 0 (or where it is written).
struct VuProgram {
  std::vector<uint64_t> pairs;
  VuProgram& add(uint32_t upper, uint32_t lower) {
    pairs.push_back(static_cast<uint64_t>(upper) << 32 | lower);
    return *this;
  }
  // The last pair gets the E bit and one NOP pair follows as its delay slot.
  VuProgram& end();
  void write(uint8_t* micro, uint32_t byte_addr = 0) const;
};

}  // namespace gm3::test::vuasm
