// What the IOP offers the rest of the runtime beyond the machine itself. Until the native
// kernel libraries and the module loader exist nothing could serve the game's modules, so
// start-up keeps the emulation off and the loader, the heap and the RPC calls answer as
// they do when it is off.
#include "runtime/iop/iop.h"

#include <map>

#include "runtime/core/log.h"

namespace gm3 {

void iop_init() { log_printf("IOP: sound emulation off"); }
bool iop_load_module(const char*, const char*) { return false; }
bool iop_rpc_server_ready(uint32_t) { return false; }
bool iop_wait_rpc_server(uint32_t) { return false; }
bool iop_call_rpc(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

// With the emulation off there is no IOP memory: transfers go nowhere and the heap is empty.
void sif_dma_to_iop(uint32_t, uint32_t, uint32_t) {}
uint32_t iop_alloc(uint32_t) { return 0; }
void iop_free(uint32_t) {}

namespace {
struct EeRpcServer {
  uint32_t function, buffer, gp;
};
std::map<uint32_t, EeRpcServer>& ee_rpc_servers() {
  static std::map<uint32_t, EeRpcServer> servers;
  return servers;
}
}  // namespace

void register_ee_rpc_server(uint32_t server_id, uint32_t function, uint32_t buffer, uint32_t gp) {
  ee_rpc_servers()[server_id] = EeRpcServer{function, buffer, gp};
  log_printf("EE RPC server %08X registered (function %08X)", server_id, function);
}

}  // namespace gm3
