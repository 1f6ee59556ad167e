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
// Copies size bytes from guest memory at ee_src into IOP memory at iop_dst.
void sif_dma_to_iop(uint32_t ee_src, uint32_t iop_dst, uint32_t size);
// Records an EE-side RPC server that the IOP can call; a second one with the same id
// replaces the first.
void register_ee_rpc_server(uint32_t server_id, uint32_t function, uint32_t buffer, uint32_t gp);
// IOP heap: an IOP address or 0; frees the used block that starts at the address.
uint32_t iop_alloc(uint32_t size);
void iop_free(uint32_t iop_addr);

}  // namespace gm3
