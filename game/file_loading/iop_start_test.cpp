/*
 * Runs IopLoadModules against stubbed SIF, CD, module and bind calls and compares the recorded
 * calls with the expected start-up. One test holds the order and the arguments, the other the
 * retry of a refused reboot. The stubs for the reboot and the sync must end up answering non-zero,
 * since until_nonzero takes 0 as a refusal and asks again.
 */
#include <gtest/gtest.h>

#include "tests/support/file_loading_fixture.h"

namespace gm3::game {
namespace {

class IopStartTest : public test::FileLoadingTest {};

TEST_F(IopStartTest, TheStartUpRunsInItsOrder) {
  // SetDeviceName copies 8 bytes and then the terminator, so the X in the tenth byte must not
  // arrive.
  guest_write_bytes(kDevicePrefixText, "host0:ab\0X", 10);
  for (uint32_t k = 9; k < 32; ++k) mem_write8(kDeviceName + k, 0xA0 + k);
  for (const char* name : {"sceSifInitRpc", "sceCdInit", "sceCdMmode", "sceCdDiskReady", "sceSifRebootIop",
                           "sceSifSyncIop", "IopLoadModule", "bind_rpc", "IopLoadVantorSound"}) {
    doubles.stub(name, 1);
  }
  // Spies run the two helpers and record them when they return.
  doubles.stub("SetDeviceName", [](Ctx* c, test::RecordedCall&) { SetDeviceName(c); });
  // Recorded on return, IOPBindRPC lands after the three bind_rpc calls it makes.
  doubles.stub("IOPBindRPC", [](Ctx* c, test::RecordedCall&) { IOPBindRPC(c); });
  call(IopLoadModules);
  std::vector<std::string> want = {"SetDeviceName",   "sceSifInitRpc", "sceCdInit",     "sceCdMmode", "sceCdDiskReady",
                                   "printf",          "sceSifRebootIop", "sceSifSyncIop", "sceSifInitRpc", "sceCdInit",
                                   "sceCdMmode",      "sceCdDiskReady"};
  for (int i = 0; i < 10; ++i) want.push_back("IopLoadModule");
  for (const char* n : {"bind_rpc", "bind_rpc", "bind_rpc", "IOPBindRPC", "IopLoadVantorSound"}) want.push_back(n);
  EXPECT_EQ(doubles.names(), want);

  const auto calls = doubles.calls();
  EXPECT_EQ(calls[3].a[0], 2u);  // sceCdMmode(2): DVD media
  EXPECT_EQ(calls[5].a[0], kMsgReboot);
  EXPECT_EQ(calls[5].a[1], kIopImagePath);
  EXPECT_EQ(calls[6].a[0], kIopImagePath);
  for (uint32_t i = 0; i < 10; ++i) {
    // Twelve calls come before the modules, so these sit at 12 to 21, the binds at 22 to 24 and
    // IOPBindRPC at 25.
    EXPECT_EQ(calls[12 + i].a[0], kDeviceName);
    EXPECT_EQ(calls[12 + i].a[1], kIopModuleNames + 32 * i);
  }
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(calls[22 + k].a[0], kBindNames[k]);
    EXPECT_EQ(calls[22 + k].a[1], kSCD + 40 * k);
    EXPECT_EQ(calls[22 + k].a[2], kServerIds[k]);
  }
  EXPECT_EQ(calls[26].a[0], kDeviceName);

  EXPECT_EQ(test::guest_bytes(kDeviceName, 9), std::string("host0:ab\0", 9));
  for (uint32_t k = 9; k < 32; ++k) EXPECT_EQ(mem_read8(kDeviceName + k), 0xA0 + k) << k;
}

TEST_F(IopStartTest, TheRebootIsAskedAgainUntilItIsAccepted) {
  int refusals = 3;
  for (const char* name : {"sceSifInitRpc", "sceCdInit", "sceCdMmode", "sceCdDiskReady", "sceSifSyncIop",
                           "IopLoadModule", "bind_rpc", "IopLoadVantorSound"}) {
    doubles.stub(name, 1);
  }
  // The counter refuses at 3, 2 and 1 and accepts at 0, which gives four calls.
  doubles.stub("sceSifRebootIop", [&](Ctx* c, test::RecordedCall&) { c->set_v0(refusals-- > 0 ? 0 : 1); });
  call(IopLoadModules);
  EXPECT_EQ(doubles.calls_of("sceSifRebootIop").size(), 4u);
}

}  // namespace
}  // namespace gm3::game
