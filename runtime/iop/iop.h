// The IOP and sound emulation as the rest of the runtime calls it.
#pragma once

#include <cstdint>

namespace gm3 {

// Chooses whether the emulation runs for this run (GM3_AUDIO "0" or "off" keeps it off).
void iop_init();
bool iop_emulation_enabled();
// Lets the IOP run up to host time plus its lead.
void iop_catch_up();
// Loads one of the game's sound modules from the disc and starts it.
bool iop_load_module(const char* path, const char* args);
bool iop_rpc_server_ready(uint32_t server_id);
bool iop_wait_rpc_server(uint32_t server_id);
bool iop_call_rpc(uint32_t server_id, uint32_t function, uint32_t send_addr, uint32_t send_size,
                  uint32_t recv_addr, uint32_t recv_size);

}  // namespace gm3
