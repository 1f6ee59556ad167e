// The IOP side of the SIF is not built yet: its library calls log once that they are not
// built and return 0, as an import that nothing serves does.
#include <set>
#include <string>

#include "runtime/core/log.h"
#include "runtime/iop/iop_kernel.h"

namespace gm3::iopk {
namespace {

void not_built(IopRegs& r, const char* name) {
  static std::set<std::string> reported;
  if (reported.insert(name).second) log_printf("IOP: %s is not built yet (returns 0)", name);
  r.gpr[kIopV0] = 0;
}

}  // namespace

void sceSifSetDma(IopRegs& r) { not_built(r, "sceSifSetDma"); }
void sceSifBindRpc(IopRegs& r) { not_built(r, "sceSifBindRpc"); }
void sceSifCallRpc(IopRegs& r) { not_built(r, "sceSifCallRpc"); }
void sceSifRegisterRpc(IopRegs& r) { not_built(r, "sceSifRegisterRpc"); }
void sceSifSetRpcQueue(IopRegs& r) { not_built(r, "sceSifSetRpcQueue"); }
void sceSifRpcLoop(IopRegs& r) { not_built(r, "sceSifRpcLoop"); }

}  // namespace gm3::iopk
