// Stand-in VU0 micro programs for the object drawing's tests, written at the micro addresses
// where the game's own programs lie. They keep the register contracts the drawing relies on
// and nothing more, and each run appends (program, vi13, first input word) to a log in VU0
// data memory, so a test sees the order in which registers were handed over.
//
// - Vertex transforms (0x3C8/0x508, 0x748/0x890, 0x6C8/0x648, 0xA40/0x9D8): pass-through.
//   The four result registers get the four input quadwords unchanged (the test's vertex
//   data carries the clip bits in the fourth words); the billboard programs give their two
//   input quadwords, then vf8 and vf9.
// - Triangle tests (0xB08 -> vi3, 0xAA8 -> vi2) and pair tests (0xB68 -> vi4, vi5;
//   0xC18 -> vi2, vi3): the results come from a table indexed by the run number; a program
//   leaves every other result register alone.
//
// VU0 data memory: qword 0 x = the run counter; qwords 1-128 the log (run r at 1 + (r & 127):
// x = first input word, y = program address, z = vi13); qwords 129-192 the result table
// (run r reads 129 + (r & 63): x = first result, y = second). The programs use vi6-vi11 and
// vi15 as scratch, and a shared logging routine at 0xE00.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/graphics/vu.h"
#include "tests/support/vu_asm.h"

namespace gm3::test::object_draw_vu0 {

constexpr uint32_t kLogBase = 1, kLogEntries = 128, kTableBase = 129, kTableEntries = 64;
constexpr uint32_t kLogRoutine = 0xE00;

struct Run {
  uint32_t program;     // byte address in micro memory
  uint32_t vi13;        // as the program saw it
  uint32_t first_word;  // x of the first input register
  bool operator==(const Run&) const = default;
};

namespace detail {

using namespace vuasm;

inline VuProgram& call_log(VuProgram& p, uint32_t program_addr, uint32_t delay_lower) {
  const int here = static_cast<int>(program_addr / 8 + p.pairs.size());
  p.add(unop(), iaddiu(11, 0, program_addr));
  p.add(unop(), bal(15, static_cast<int>(kLogRoutine / 8) - (here + 2)));
  return p.add(unop(), delay_lower);
}

// vi6 = the counter; vi8 = its log slot less one; vi9 = its table slot less the table base.
inline VuProgram log_routine() {
  VuProgram p;
  p.add(unop(), ilw(X, 6, 0, 0));
  p.add(unop(), iaddiu(7, 0, kLogEntries - 1));
  p.add(unop(), iand(8, 6, 7));
  p.add(unop(), iaddiu(10, 0, kTableEntries - 1));
  p.add(unop(), iand(9, 6, 10));
  p.add(unop(), isw(Y, 11, 8, kLogBase));
  p.add(unop(), isw(Z, 13, 8, kLogBase));
  p.add(unop(), iaddiu(6, 6, 1));
  p.add(unop(), isw(X, 6, 0, 0));
  p.add(unop(), jr(15));
  p.add(unop(), lnop());
  return p;
}

inline VuProgram transform(uint32_t addr, uint32_t in, uint32_t out) {
  VuProgram p;
  call_log(p, addr, move(XYZW, out, in));
  p.add(unop(), sq(X, in, 8, kLogBase));
  for (uint32_t k = 1; k < 4; ++k) p.add(unop(), move(XYZW, out + k, in + k));
  return p.end();
}

inline VuProgram billboard(uint32_t addr, uint32_t in, uint32_t out) {
  VuProgram p;
  call_log(p, addr, move(XYZW, out, in));
  p.add(unop(), sq(X, in, 8, kLogBase));
  p.add(unop(), move(XYZW, out + 1, in + 1));
  p.add(unop(), move(XYZW, out + 2, 8));
  p.add(unop(), move(XYZW, out + 3, 9));
  return p.end();
}

// result_b 0: one result only.
inline VuProgram test(uint32_t addr, uint32_t in, uint32_t result_a, uint32_t result_b) {
  VuProgram p;
  call_log(p, addr, lnop());
  p.add(unop(), sq(X, in, 8, kLogBase));
  p.add(unop(), ilw(X, result_a, 9, kTableBase));
  if (result_b != 0) p.add(unop(), ilw(Y, result_b, 9, kTableBase));
  return p.end();
}

inline uint32_t word(uint32_t qword, int field) {
  uint32_t v;
  std::memcpy(&v, vu_data_memory(0) + 16 * qword + 4 * field, 4);
  return v;
}

}  // namespace detail

// Writes the twelve programs and the logging routine, and clears the log and the table.
inline void install() {
  using namespace vuasm;
  uint8_t* micro = vu_micro_memory(0);
  detail::log_routine().write(micro, kLogRoutine);
  detail::transform(0x3C8, 8, 24).write(micro, 0x3C8);
  detail::transform(0x508, 12, 28).write(micro, 0x508);
  detail::transform(0x6C8, 12, 28).write(micro, 0x6C8);
  detail::transform(0x648, 8, 24).write(micro, 0x648);
  detail::billboard(0x748, 10, 24).write(micro, 0x748);
  detail::billboard(0x890, 12, 28).write(micro, 0x890);
  detail::billboard(0xA40, 12, 28).write(micro, 0xA40);
  detail::billboard(0x9D8, 10, 24).write(micro, 0x9D8);
  detail::test(0xB08, 4, 3, 0).write(micro, 0xB08);
  detail::test(0xAA8, 1, 2, 0).write(micro, 0xAA8);
  detail::test(0xB68, 27, 4, 5).write(micro, 0xB68);
  detail::test(0xC18, 25, 2, 3).write(micro, 0xC18);
  std::memset(vu_data_memory(0), 0, 16 * (kTableBase + kTableEntries));
}

// Results of run r (x: vi3/vi2/vi4, y: vi5/vi3), r counted from 0 over all programs.
inline void set_result(uint32_t run, uint16_t first, uint16_t second = 0) {
  uint8_t* q = vu_data_memory(0) + 16 * (kTableBase + (run & (kTableEntries - 1)));
  const uint32_t a = first, b = second;
  std::memcpy(q, &a, 4);
  std::memcpy(q + 4, &b, 4);
}

inline uint32_t run_count() { return detail::word(0, 0) & 0xFFFF; }

// The logged runs in order (the last 128 when there were more).
inline std::vector<Run> runs() {
  std::vector<Run> out;
  const uint32_t count = run_count();
  const uint32_t first = count > kLogEntries ? count - kLogEntries : 0;
  for (uint32_t r = first; r < count; ++r) {
    const uint32_t q = kLogBase + (r & (kLogEntries - 1));
    out.push_back({detail::word(q, 1), detail::word(q, 2), detail::word(q, 0)});
  }
  return out;
}

}  // namespace gm3::test::object_draw_vu0
