// The SIF between the EE and the IOP as far as it is built: RPC to IOP servers answers as
// if no server registered, SIF DMA moves nothing, and EE servers are only recorded.
#include "runtime/iop/iop.h"

#include <map>

#include "runtime/core/log.h"

namespace gm3 {

bool iop_rpc_server_ready(uint32_t) { return false; }
bool iop_wait_rpc_server(uint32_t) { return false; }
bool iop_call_rpc(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

void sif_dma_to_iop(uint32_t, uint32_t, uint32_t) {}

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
