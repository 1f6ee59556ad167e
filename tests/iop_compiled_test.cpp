// R3000 code from the MIPS cross-compiler runs on the IOP's interpreter with the results of
// the same C built for the host.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/iop_program.h"

namespace gm3 {
namespace host_build {
#include "tests/data/iop_arith.c"
}  // namespace host_build

namespace {

#ifdef GM3_IOP_ARITH_ELF
// Runs the same C functions twice, once as MIPS code in the interpreter and once as host code, and
// demands equal results. SetUp loads the ELF into the machine; entry() turns a symbol name into
// the address that iop_nested_call starts at. The tests share g_iop's error count and the captured
// log, so a wrong result and a fault along the way both show.
class IopCompiledTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    program_ = test::load_iop_program(GM3_IOP_ARITH_ELF);
    // A failed load ends SetUp with a fatal failure, and gtest then skips the test body.
    ASSERT_TRUE(program_.ok);
    g_iop.nested_stack_base = 0x1F8000;
  }
  uint32_t entry(const char* name) const {
    const auto it = program_.symbols.find(name);
    EXPECT_NE(it, program_.symbols.end()) << name;
    // A missing symbol already failed the test above; returning 0 avoids dereferencing end().
    return it == program_.symbols.end() ? 0 : it->second;
  }
  test::IopProgram program_;
};

TEST_F(IopCompiledTest, IntegerWorkMatchesTheHostBuild) {
  struct Function {
    const char* name;
    uint32_t (*host)(uint32_t);
  };
  const Function functions[] = {
      {"t_arith", host_build::t_arith},       {"t_shifts", host_build::t_shifts},
      {"t_compare", host_build::t_compare},   {"t_products", host_build::t_products},
      {"t_divide", host_build::t_divide},     {"t_switch", host_build::t_switch},
      {"t_packed", host_build::t_packed},     {"t_loop", host_build::t_loop},
  };
  const uint32_t inputs[] = {0u, 1u, 2u, 7u, 100u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                             0xFFFFFFFFu, 0xFFFFFFFEu, 0x12345678u, 0xDEADBEEFu, 0x00FF00FFu, 257u};
  for (const Function& f : functions) {
    const uint32_t at = entry(f.name);
    for (uint32_t x : inputs) {
      // The argument of t_loop is kept below 1000, for example 0xFFFFFFFF becomes 295; both sides
      // get the same reduced n.
      const uint32_t n = std::string(f.name) == "t_loop" ? x % 1000 : x;
      EXPECT_EQ(iop_nested_call(at, n, 0), f.host(n)) << f.name << "(" << std::hex << n << ")";
    }
  }
  EXPECT_EQ(g_iop.error_count, 0);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(IopCompiledTest, TheDivisionCheckBreaksOnlyOnAZeroDivisor) {
  const uint32_t at = entry("t_div_by");
  // 0xFFFFFFFD is -3 when read as signed.
  for (uint32_t d : {1u, 3u, 0xFFFFFFFDu, 1000001u}) {
    EXPECT_EQ(iop_nested_call(at, d, 0), host_build::t_div_by(d)) << d;
  }
  EXPECT_EQ(g_iop.error_count, 0);
  // 1000000 / 0 gives all ones, -5000 / 0 gives 1: the sum wraps to 0.
  EXPECT_EQ(iop_nested_call(at, 0, 0), 0u);
  // The count was still 0 before this call, so both errors come from its two divisions.
  EXPECT_EQ(g_iop.error_count, 2);
  EXPECT_EQ(log_.count("IOP: break at"), 2);
}
#endif

}  // namespace
}  // namespace gm3
