/*
 * Copies a received packet's two byte runs to the guest addresses the packet itself gives, cutting
 * each run at the room the packet has for it.
 */
#include "game/sdk_io/packet_runs.h"

#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace packet_runs;

// Shared by both runs and all callers, so one long run silences later messages whatever their
// library.
LogOnce g_long_run_said;

// Signed: a count of 0xFFFFFFFF reads as -1 and copies nothing.
int32_t count_at(GuestAddr q, uint32_t field) { return static_cast<int32_t>(mem_read32(q + field)); }

void copy_run(GuestAddr q, uint32_t count, uint32_t to, uint32_t bytes, const char* library) {
  int32_t i = 0;
  // bound: a fixed table's size (the 64 bytes the packet holds for a run)
  for (; i < count_at(q, count) && i < static_cast<int32_t>(kRunBytes); ++i)
    mem_write8(mem_read32(q + to) + static_cast<uint32_t>(i), mem_read8(q + bytes + static_cast<uint32_t>(i)));
  // A count of 64 is copied whole without a message; 65 copies 64 and may log.
  if (i == static_cast<int32_t>(kRunBytes) && count_at(q, count) > i && g_long_run_said.first()) {
    log_printf("%s: a received packet at %08X gives a run of %d bytes; the %u it holds are copied", library, q,
               count_at(q, count), kRunBytes);
  }
}

}  // namespace

void copy_packet_runs(GuestAddr q, const char* library) {
  copy_run(q, kFirstCount, kFirstTo, kFirstBytes, library);
  copy_run(q, kSecondCount, kSecondTo, kSecondBytes, library);
}

void reset_packet_runs_said() { g_long_run_said.reset(); }

}  // namespace gm3::game
