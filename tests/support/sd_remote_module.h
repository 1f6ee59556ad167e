// The test stand-in for the console sound library's remote server on the IOP: the module
// tests/data/irx_sdremote.c, built by the MIPS cross-compiler as sdremote.irx in the IOP
// fixture folder. It serves the RPC server that sceSdRemote binds to and plays an IOP ring
// into sound core 0's sound-data input by AutoDMA (the movie sound's commands 0x8010, 0x80D0,
// 0x80E0, 0x8100 and 0x8180); any other command answers -1 and is counted.
//
// To use it: put sd_remote_module() into a disc folder as kSdRemoteModuleDiscPath, open the
// disc, iop_init(), then start_sd_remote_module(); sceSdRemoteInit then binds to it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/iop/iop.h"
#include "tests/support/iop_program.h"

namespace gm3::test {

#ifdef GM3_IOP_FIXTURES
// The module's bytes (empty when the fixture is missing).
inline std::string sd_remote_module() { return read_binary_file(std::string(GM3_IOP_FIXTURES) + "/sdremote.irx"); }
#endif

// Served under the name of the game's sound remote driver.
inline constexpr const char* kSdRemoteModuleDiscPath = "IOP/SDRDRV.IRX";

// Loads and starts the module from the open disc.
inline bool start_sd_remote_module() { return iop_load_module("SDRDRV.IRX", "", 0); }

// The module's counters, 32-bit words in IOP memory from kSdRemoteState on.
inline constexpr uint32_t kSdRemoteState = 0x1C00;
enum SdRemoteCounter : uint32_t {
  kSdRemoteServed = 0,        // commands served
  kSdRemoteUnknown = 1,       // commands (parameters, modes, channels) it does not know: result -1
  kSdRemoteLastUnknown = 2,   // the last of them
  kSdRemoteInterrupts = 3,    // channel-4 interrupts taken
  kSdRemoteRearms = 4,        // of them, the looping transfer re-armed at the ring's start
  kSdRemoteVoiceDone = 5,     // voice transfers finished
  kSdRemoteLastCommand = 6,
  kSdRemoteReady = 7,         // 1 once the server is registered
};
inline uint32_t sd_remote_counter(SdRemoteCounter k) { return iop_read_u32(kSdRemoteState + 4 * k); }

}  // namespace gm3::test
