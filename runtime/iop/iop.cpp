// The IOP emulation is not part of this program yet, so every run is as if GM3_AUDIO
// were "0": the emulation stays off and every call answers as it does when off.
#include "runtime/iop/iop.h"

#include "runtime/core/log.h"

namespace gm3 {

void iop_init() { log_printf("IOP: sound emulation off"); }
bool iop_emulation_enabled() { return false; }
void iop_catch_up() {}
bool iop_load_module(const char*, const char*) { return false; }
bool iop_rpc_server_ready(uint32_t) { return false; }
bool iop_wait_rpc_server(uint32_t) { return false; }
bool iop_call_rpc(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

}  // namespace gm3
