// The hostile sweep's lists: the functions it leaves out, the findings not mended yet and the
// findings that are a function's own harmless design. Each entry names the function as the
// table shows it.
#include "tests/support/hostile_sweep.h"

namespace gm3::test {

const std::vector<SweepLeftOut>& sweep_left_out() {
  static const std::vector<SweepLeftOut> list = {
  };
  return list;
}

const std::vector<SweepKnown>& sweep_not_yet_mended() {
  static const std::vector<SweepKnown> list = {
  };
  return list;
}

const std::vector<SweepKnown>& sweep_by_design() {
  static const std::vector<SweepKnown> list = {
  };
  return list;
}

const SweepLeftOut* find_left_out(std::string_view name) {
  for (const SweepLeftOut& e : sweep_left_out())
    if (name == e.name) return &e;
  return nullptr;
}

const SweepKnown* find_known(const std::vector<SweepKnown>& list, std::string_view name) {
  for (const SweepKnown& e : list)
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace gm3::test
