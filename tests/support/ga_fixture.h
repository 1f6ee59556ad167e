// Tests of the 3D library: the guest symbols its data is found by, stand-ins for the console
// SDK's DMA and GS calls that work on the real registers as the SDK does, and fresh DMA, VIF,
// GIF and GS state. The runtime's real DMA, MFIFO, VIF, GIF and GS carry the packets.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_fixture.h"

namespace gm3::test {

// Where the tests place the library's data known only by symbol.
namespace ga_symbols {
constexpr uint32_t kGaDmaEnv = 0x01B10000;
constexpr uint32_t kDmaVif0 = 0x01B10020, kDmaVif1 = 0x01B10024, kDmafromSPR = 0x01B10028,
                   kDmatoSPR = 0x01B1002C, kDmaGIF = 0x01B10030;
constexpr uint32_t kVifcodeInitVif0 = 0x01B10040, kVifcodeInitVif1 = 0x01B10050, kVifcodeFlush = 0x01B10090,
                   kVifcodeFlushe = 0x01B100A0;
constexpr uint32_t kGaRangeTimer = 0x01B100B0, kCpuTimeCount = 0x01B100B4, kGsTimeCount = 0x01B100B8;
constexpr uint32_t kGaVsyncCallBack = 0x018A8800;  // a function symbol
}  // namespace ga_symbols

// The symbols above (and any extra ones) as the executable's symbol table.
void install_ga_symbols(std::vector<GuestSymbol> extra = {});

// The SDK's DMA channel library and GS calls as doubles: sceDmaReset, sceDmaGetChan,
// sceDmaPutEnv, sceDmaSend, sceDmaSendN, sceDmaSendI, sceDmaRecvI, sceGsSyncV,
// sceGsSyncVCallback (an INTC cause-2 handler through the kernel) and sceGsPutDispEnv (the
// display registers of circuit 2). Each call is recorded in `doubles`.
void stub_ga_sdk(GameDoubles& doubles);

// Kernel fixture, ga symbols, fresh VIF, GIF and GS.
class GaTest : public KernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // sceDmaReset, gaDmaInit and gaVifInit as main's start-up runs them.
  void start_dma();
  GameDoubles doubles;
};

}  // namespace gm3::test
