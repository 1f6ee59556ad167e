// Calls through a word of guest memory that damaged data overwrote, one row for each site: a
// callback in a record, a handler the game registered, a jump table of the game's data. The
// word names no code: the site calls nothing, says so once for its function, v0 is 0 where the
// call ends the function, and the call returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_menus.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_io/fs_client.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::test {
namespace {

using namespace game;

// Inside the entry's code, where no function starts.
constexpr uint32_t kNoCode = 0x0181000C;
// Free game memory for the rows' records.
constexpr GuestAddr kRecord = 0x01A00000, kSecond = 0x01A01000;

struct Site {
  const char* name;
  const char* who;  // the function that makes the call
  // Writes the state that leads the function to the word, sets its arguments and calls it.
  void (*run)(Ctx* ctx, GameDoubles& doubles);
  bool call_ends_function;  // v0 is the function's result: 0
};

const Site kSites[] = {
    {"sceFs_Poff_Intr", "_sceFs_Poff_Intr",
     [](Ctx* ctx, GameDoubles&) {
       mem_write32(kRecord, kNoCode);  // the power-off callback record: function, argument
       mem_write32(kRecord + 4, 7);
       call_game_args(ctx, _sceFs_Poff_Intr, 0, kRecord);
     },
     true},
    {"sceFs_Rcv_Intr", "_sceFs_Rcv_Intr",
     [](Ctx* ctx, GameDoubles& doubles) {
       // Reply 2 in the first buffer, for the waiter on semaphore 5: the table's first action.
       // The reply ends as one without an extra copy: the waiter is woken.
       _fs_rcv_bufdbl = 0;
       mem_write32(kFsReplyArea + kReplySema, 5);
       mem_write32(kFsReplyArea + kReplyCode, 2);
       mem_write32(kFsReplyDispatch, kNoCode);
       call_game_args(ctx, _sceFs_Rcv_Intr, kRecord);
       ASSERT_EQ(doubles.calls_of("iSignalSema").size(), 1u);
       EXPECT_EQ(doubles.calls_of("iSignalSema")[0].a[0], 5u);
     },
     true},
    {"request_end", "_request_end",
     [](Ctx* ctx, GameDoubles&) {
       // The end of a call whose client has an end function, and no semaphore.
       mem_write32(kRecord + sif_rpc_packet::kClient, kSecond);
       mem_write32(kRecord + sif_rpc_packet::kWord32, kSifCmdRpcCall);
       mem_write32(kSecond + sif_rpc_client::kEndFunction, kNoCode);
       mem_write32(kSecond + sif_rpc_head::kSema, 0xFFFFFFFF);
       call_game_args(ctx, _request_end, kRecord);
     },
     false},
    {"sceSifCmdIntrHdlr", "_sceSifCmdIntrHdlr",
     [](Ctx* ctx, GameDoubles&) {
       // A 16-byte packet of user command 0, whose handler slot is overwritten.
       mem_write32(kSifCmdData + sif_cmd_data::kEeReceiveBuffer, kRecord);
       mem_write8(kRecord, 16);
       mem_write32(kRecord + sif_cmd_header::kCommand, 0);
       mem_write32(kSifCmdData + sif_cmd_data::kUserTable, kSecond);
       mem_write32(kSifCmdData + sif_cmd_data::kUserCount, 1);
       mem_write32(kSecond + sif_cmd_handler::kFunction, kNoCode);
       call_game(ctx, _sceSifCmdIntrHdlr);
     },
     false},
    {"kTLBException", "_kTLBException",
     [](Ctx* ctx, GameDoubles&) {
       _kTLBRefillHandler = kNoCode;
       call_game(ctx, _kTLBException);
     },
     true},
    {"printf", "_printf",
     [](Ctx* ctx, GameDoubles&) {
       // Three characters through an overwritten sink: one line for all three.
       put_guest_string(kRecord, "abc");
       _putchar = kNoCode;
       call_game_args(ctx, _printf, kRecord, kSecond);
     },
     false},
    {"ssTrigCheckDetector", "ssTrigCheckDetector",
     [](Ctx* ctx, GameDoubles&) {
       // Detector 0 of bank 0, whose area kind (the first byte read) is kind 0.
       DetWork.set(0, kRecord);
       DetData.set(0, kSecond);
       mem_write32(kAreaJumpTable, kNoCode);
       call_game_args(ctx, ssTrigCheckDetector, 0, 0);
     },
     true},
    {"MemorycardUpdate", "MemorycardUpdate",
     [](Ctx* ctx, GameDoubles&) {
       // The save menu's first step.
       mcAccess_ID = 1;
       mcMain_ID = 0;
       mem_write32(card_menu::kSaveTable, kNoCode);
       call_game(ctx, MemorycardUpdate);
     },
     true},
    {"Round2ChangeChar", "Round2ChangeChar",
     [](Ctx* ctx, GameDoubles&) {
       // The costume case of set 0, the pack's targets found.
       mem_write32(kCostumeCaseTable, kNoCode);
       call_game_args(ctx, Round2ChangeChar, 0);
     },
     true},
    {"FlProcBody", "FlProcBody",
     [](Ctx* ctx, GameDoubles&) {
       // Request slot 0 in state 0.
       mem_write32(kFlProcStateTable, kNoCode);
       call_game(ctx, FlProcBody);
     },
     true},
    {"Extract_operation", "Extract",
     [](Ctx* ctx, GameDoubles&) {
       // An escape byte and operation 0 in a chunk of two bytes.
       mem_write8(kRecord + compressed_header::kEscape, 0xAA);
       mem_write8(kSecond, 0xAA);
       mem_write8(kSecond + 1, 0);
       mem_write32(kSecond + 0x100, 0x01A10000);  // the output position
       mem_write32(kExtractOperationTable, kNoCode);
       ExtBufTmpIdx.set(0);
       call_game_args(ctx, Extract, kRecord, kSecond, kSecond + 2, kSecond + 0x100);
     },
     true},
    {"Extract_resume", "Extract",
     [](Ctx* ctx, GameDoubles&) {
       // One byte held over from the last chunk; the chunk's first byte is the item's code 0.
       ExtBufTmpIdx.set(1);
       mem_write8(kSecond, 0);
       mem_write32(kSecond + 0x100, 0x01A10000);
       mem_write32(kExtractResumeTable, kNoCode);
       call_game_args(ctx, Extract, kRecord, kSecond, kSecond + 16, kSecond + 0x100);
     },
     true},
    {"dispatchMpegCallback", "_dispatchMpegCallback",
     [](Ctx* ctx, GameDoubles&) {
       // A decoder whose no-data callback is overwritten.
       mem_write32(kRecord + mpeg_decoder::kState, kSecond);
       mem_write32(kSecond + mpeg_state::callback_entry(mpeg_callback::kNodata) + mpeg_callback::kEntryFunc, kNoCode);
       mem_write32(kRecord + 0x200 + mpeg_callback::kType, mpeg_callback::kNodata);
       call_game_args(ctx, _dispatchMpegCallback, kRecord, kRecord + 0x200);
     },
     true},
    {"sceSifExecRequest", "sceSifExecRequest",
     [](Ctx* ctx, GameDoubles& doubles) {
       // A pending request of a server whose function is overwritten: no reply, the end packet
       // still goes back.
       mem_write32(kRecord + sif_rpc_server::kFunction, kNoCode);
       doubles.stub("_sceRpcGetFPacket", kSecond).stub("sceSifSetDma", 1);
       call_game_args(ctx, sceSifExecRequest, kRecord);
       EXPECT_EQ(doubles.calls_of("sceSifSetDma").size(), 1u);
       EXPECT_EQ(mem_read32(kSecond + sif_rpc_packet::kWord32), kSifCmdRpcCall);
     },
     false},
};

class DataCallSites : public GuestCallTest, public ::testing::WithParamInterface<Site> {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_dispatcher_reports_for_tests();
    // What the sites call besides the word: recorded, answering 0.
    for (const char* name : {"DIntr", "EIntr", "iSignalSema", "isceSifSetDChain", "_sceRpcFreePacket", 
                             "ssTrigRead1Byte", "FlFindPacked",
                             "FlGetProcessIndex"})
      doubles.stub(name);
  }
  void TearDown() override { reset_dispatcher_reports_for_tests(); }
  GameDoubles doubles;
};

TEST_P(DataCallSites, AWordThatNamesNoCodeCallsNothingAndIsSaidOnce) {
  const Site& site = GetParam();
  ASSERT_FALSE(guest_code_at(kNoCode));
  LogCapture log;
  ctx.set_v0(0x55);
  site.run(&ctx, doubles);  // returns: the runtime did not stop
  if (site.call_ends_function) EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(ctx.sp(), kStackTop);
  const std::string said =
      std::string(site.who) + ": game data names 0181000C, where no code starts; that call is left out";
  EXPECT_EQ(log.count(said), 1) << log.text();
  EXPECT_EQ(log.count("where no code starts"), 1) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Sites, DataCallSites, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gm3::test
