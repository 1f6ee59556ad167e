// A callee that takes, in a translation unit of its own (taken.cpp calls it).
#include <cstdint>

#include "runtime/core/work_share.h"

namespace gm3 {

static bool probe_charge(uint64_t units) { return work_take(units, "probe_pay_for_record"); }

bool probe_pay_for_record(uint32_t record) { return record != 0 && probe_charge(8); }

}  // namespace gm3
