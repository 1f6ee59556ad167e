// Where a walk that takes nothing runs: a switch of the measuring build's sweeps for finding the
// walk a finding of the stretch judge stands for (runtime/core/work_share.h).
//
// With GM3_STRETCH_WHERE set in the environment, every guest access is looked at (the access
// hook), and at the first one past what the open stretch's takes so far allow (the floor and
// their units) the host call stack is kept. The stretch judge's finding then says it: the return
// addresses as offsets into their objects, for addr2line -f -C -e <object>. The GS's accesses
// count to the stretch but are not hooked, so a stretch that only the GS takes past its allowance
// is placed at the next guest access. A summed finding (a routine's stretches added up, each
// under its allowance) is placed by the last sample of its routine's stretches. Off (the rule), nothing is
// hooked and the sweeps cost no more. On, the hook slows the work a unit stands for, so the
// sweeps judge no processor time (tests/support/work_time_judge.h) while it is on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::test {

// Whether GM3_STRETCH_WHERE is set (and the build counts accesses); tests may set it.
bool stretch_where_on();
void stretch_where_switch_for_tests(bool on);
// Hooks the accesses from here on (when on). A tool whose own hook is in place calls
// stretch_where_chain from it, and puts back stretch_where_hook when it is done.
void stretch_where_start();
void stretch_where_stop();
void stretch_where_chain(uint32_t addr, uint32_t bytes, bool write);
// This switch's hook while it is started and on, else null.
void (*stretch_where_hook())(uint32_t addr, uint32_t bytes, bool write);
// Writes " where: ..." for the stretch being judged now (called from the judge), or nothing when
// none was kept for it; returns the characters written. A summed finding, or one whose stack
// past the allowance was not kept, says the last sample of its routine's stretches instead (one
// access in 4096 hooked is sampled).
size_t stretch_where_describe(char* out, size_t size, bool summed);

}  // namespace gm3::test
