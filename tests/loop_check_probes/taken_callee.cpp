// A callee that takes, in a translation unit of its own (taken.cpp calls it).
#include <cstdint>

#include "runtime/core/work_share.h"

namespace gm3 {

static bool probe_charge(uint64_t units) { return work_take(units, "probe_pay_for_record"); }

// Takes on every path: a take behind an early return or on the right of && would pay for some
// records only.
bool probe_pay_for_record(uint32_t record) {
  const bool paid = probe_charge(8);
  return paid && record != 0;
}

}  // namespace gm3
