// The IOP loader client and the heap queries over the loader's request record, with the
// RPC calls stood in for by doubles (the real C library copies the texts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

// The addresses lie 0x1000 apart, so the longest text put at kText, 320 bytes, ends well before
// the result word at kResult.
constexpr uint32_t kText = 0x00200000, kResult = 0x00201000, kWildcardText = 0x00202000;
constexpr uint32_t kReq = kLoaderRequest;

// Reads up to the first zero byte. The limit of 1024 characters ends the loop when a text has lost
// its NUL, so such a test fails on the comparison and does not run on through memory.
std::string guest_text(uint32_t addr) {
  std::string s;
  for (char c; (c = static_cast<char>(mem_read8(addr + static_cast<uint32_t>(s.size())))) != 0 && s.size() < 1024;)
    s.push_back(c);
  return s;
}

// Runs the real client code down to sceSifCallRpc, where a double takes the IOP's place. Request
// and answer share the record at kReq, so a test that wants to see a sent word the answer
// overwrites has to read it inside the double.
class SifLoader : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    // _lf_bind looks only at the sign of this word; zero makes it return at once, so most tests
    // see no sceSifBindRpc call.
    lf_bound = 0;  // bound, version accepted unless a test says otherwise
    test::put_guest_string(kLoaderVersion, "0102");
    test::put_guest_string(kOwnLoaderVersion, "0102");
    test::put_guest_string(kWildcardText, "****");
    // The global holds the address of the wildcard text, not its characters: _lf_version hands it
    // to memcmp as a pointer.
    _lfwildcard = kWildcardText;
  }
  // sceSifCallRpc answers with `result`, after writing the answer words into the record.
  void stub_call(test::GameDoubles& d, int32_t result, std::vector<uint32_t> answer = {}) {
    d.stub("sceSifCallRpc", [result, answer](Ctx* c, test::RecordedCall& r) {
      // The ninth argument is passed on the guest stack, in the frame rpc_call closes after the
      // call, so it has to be read while the call is running.
      r.extra.push_back(mem_read32(c->sp()));  // the end argument
      // t1 is the receive address. For loader calls that is the request record itself, so answer
      // word k replaces whatever was sent at +4k.
      for (size_t k = 0; k < answer.size(); ++k) mem_write32(c->t1() + 4 * static_cast<uint32_t>(k), answer[k]);
      c->set_v0(static_cast<uint32_t>(result));
    });
  }
  // The result is read as signed, so the negative error codes compare directly.
  int32_t run(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t t0 = 0) {
    call_game_args(&main_ctx, fn, a0, a1, a2, a3, t0);
    return main_ctx.v0_s32();
  }
  static void expect_call(const test::RecordedCall& c, uint32_t client, uint32_t fno, uint32_t send, uint32_t send_size,
                          uint32_t recv, uint32_t recv_size) {
    EXPECT_EQ(c.a[0], client);
    EXPECT_EQ(c.a[1], fno);
    EXPECT_EQ(c.a[2], 0u);
    EXPECT_EQ(c.a[3], send);
    EXPECT_EQ(c.t[0], send_size);
    EXPECT_EQ(c.t[1], recv);
    EXPECT_EQ(c.t[2], recv_size);
    EXPECT_EQ(c.t[3], 0u);
    EXPECT_EQ(c.extra.at(0), 0u);
  }
};

TEST_F(SifLoader, BindingRetriesUntilBoundAndReadsTheVersionOnce) {
  lf_bound = 0xFFFFFFFF;
  // Stands for the version answer: the double below is given no answer words and leaves the record
  // alone, so _lf_bind copies these four bytes.
  test::put_guest_string(kReq, "9876");
  int binds = 0;
  test::GameDoubles d;
  d.stub("sceSifBindRpc", [&binds](Ctx* c, test::RecordedCall&) {
    // A bind that returns 0 has only been sent; the server word at +36 says whether it was
    // answered. It stays zero for the first two attempts, which makes the loop go round, and the
    // third ends it.
    if (++binds == 3) mem_write32(kLoaderClient + 36, 0x1000);
    c->set_v0(0);
  });
  stub_call(d, 0);
  EXPECT_EQ(run(game::_lf_bind), 0);
  EXPECT_EQ(d.names(), (Names{"sceSifBindRpc", "sceSifBindRpc", "sceSifBindRpc", "sceSifCallRpc"}));
  EXPECT_EQ(d.calls()[0].a[0], kLoaderClient);
  EXPECT_EQ(d.calls()[0].a[1], 0x80000006u);
  expect_call(d.calls()[3], kLoaderClient, 255, kReq, 0, kReq, 4);
  // _lf_bind copies four bytes and no NUL, so this read ends at the zero byte already lying behind
  // the version.
  EXPECT_EQ(guest_text(kLoaderVersion), "9876");
  EXPECT_EQ(lf_bound.get(), 0u);
  d.clear_calls();
  EXPECT_EQ(run(game::_lf_bind), 0);  // bound: nothing more
  EXPECT_TRUE(d.names().empty());
}

TEST_F(SifLoader, BindFailuresGiveTheirCodes) {
  struct Case {
    int32_t bind, call, result;
    uint32_t flag_after;
  };
  // A refused bind leaves the flag negative, so a later call binds again. In the second case the
  // bind holds and the flag is cleared before the version call fails, so it stays 0 although the
  // result is -65537.
  const Case cases[] = {{-5, 0, -1, 0xFFFFFFFF}, {0, -1, -65537, 0}};
  for (const Case& c : cases) {
    lf_bound = 0xFFFFFFFF;
    // The bind double only returns a value, so the server word must be nonzero beforehand or the
    // loop would keep retrying.
    mem_write32(kLoaderClient + 36, 1);
    test::GameDoubles d;
    d.stub("sceSifBindRpc", static_cast<uint32_t>(c.bind));
    stub_call(d, c.call);
    EXPECT_EQ(run(game::_lf_bind), c.result);
    EXPECT_EQ(lf_bound.get(), c.flag_after);
  }
}

TEST_F(SifLoader, TheVersionCheckAcceptsOwnOrWildcard) {
  struct Case {
    const char *loader, *own;
    int32_t result;
  };
  // The last case needs all three comparisons: "0300" differs from "0102"-style own text "****"
  // and from the wildcard, but the own version equals the wildcard, which gives 0.
  const Case cases[] = {{"0102", "0102", 0}, {"****", "0102", 0}, {"0300", "0102", 1}, {"0300", "****", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader);
    test::put_guest_string(kLoaderVersion, c.loader);
    test::put_guest_string(kOwnLoaderVersion, c.own);
    EXPECT_EQ(run(game::_lf_version), c.result);
  }
}

TEST_F(SifLoader, EveryLoaderCallStartsWithBindAndVersion) {
  struct Case {
    GuestFn fn;
    bool checks_version;
  };
  const Case cases[] = {{game::_sceSifLoadModuleBuffer, true}, {game::sceSifStopModule, true},
                        {game::_sceSifLoadModule, true},       {game::sceSifUnloadModule, true},
                        {game::sceSifSearchModuleByName, true}, {game::sceSifSearchModuleByAddress, true},
                        {game::_sceSifLoadElfPart, true},       {game::sceSifGetIopAddr, false},
                        {game::sceSifSetIopAddr, false}};
  for (const Case& c : cases) {
    {
      test::GameDoubles d;
      // Any negative bind result becomes -65536 in loader_start; the -65537 given here must not
      // reach the caller.
      d.stub("_lf_bind", static_cast<uint32_t>(-65537));
      stub_call(d, 0);
      EXPECT_EQ(run(c.fn, kText, 0, kResult, kResult), -65536);
      EXPECT_EQ(d.names(), (Names{"_lf_bind"}));
    }
    test::GameDoubles d;
    d.stub("_lf_bind", 0).stub("_lf_version", 1);
    stub_call(d, 0, {1, 2, 3, 4});
    const int32_t r = run(c.fn, kText, 0, kResult, 1);
    if (c.checks_version) {
      EXPECT_EQ(r, -65540);
      EXPECT_EQ(d.names(), (Names{"_lf_bind", "_lf_version"}));
    } else {
      // These two take a2 as the width code, and kResult is far above 2, so they end with -65538
      // before any RPC. Only the absence of the version check is tested here.
      EXPECT_EQ(d.calls_of("_lf_version").size(), 0u);
    }
  }
}

TEST_F(SifLoader, ArgumentTextsAreCutAt252) {
  struct Case {
    uint32_t length;
    bool text;
    uint32_t stored, copied;
  };
  const Case cases[] = {{10, true, 10, 10}, {252, true, 252, 252}, {300, true, 252, 252},
                        {0xFFFFFFFF, true, 252, 252}, {40, false, 0, 0}};
  // Longer than the 252-byte limit and the 300-byte case, with letters that repeat every 26 bytes,
  // so a copy from a shifted position shows up.
  std::string args(320, 0);
  for (size_t k = 0; k < args.size(); ++k) args[k] = static_cast<char>('A' + k % 26);
  test::put_guest_string(kText, args);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    for (uint32_t k = 0; k < 512; k += 4) mem_write32(kReq + k, 0xEEEEEEEE);
    test::GameDoubles d;
    uint32_t sent_length = 0;
    d.stub("sceSifCallRpc", [&sent_length](Ctx* x, test::RecordedCall& r) {
      r.extra.push_back(mem_read32(x->sp()));
      // Taken before the answer's second word replaces the length at +4.
      sent_length = mem_read32(kReq + 4);
      mem_write32(kReq, 0x11);
      mem_write32(kReq + 4, 0x22);
      x->set_v0(0);
    });
    // A buffer load: the IOP address to +0, the length to +4.
    EXPECT_EQ(run(game::_sceSifLoadModuleBuffer, 0x00080000, c.length, c.text ? kText : 0, kResult), 0x11);
    EXPECT_EQ(mem_read32(kResult), 0x22u);
    const test::RecordedCall call = d.calls_of("sceSifCallRpc").at(0);
    expect_call(call, kLoaderClient, 6, kReq, 512, kReq, 8);
    EXPECT_EQ(sent_length, c.stored);
    for (uint32_t k = 0; k < c.copied; ++k) ASSERT_EQ(mem_read8(kReq + 260 + k), 'A' + k % 26) << k;
    // The copy adds no NUL, so the next byte keeps its fill. With 252 bytes copied there is none
    // to look at: 260 + 252 = 512, the end of the record.
    if (c.copied < 252) EXPECT_EQ(mem_read8(kReq + 260 + c.copied), 0xEE);
  }
}

TEST_F(SifLoader, PathLoadsPutTheirLengthAtZeroAndCutPathsTo251Characters) {
  const std::string long_path(300, 'p');
  test::put_guest_string(kText, long_path);
  test::GameDoubles d;
  // Starts at 1 so that the 0 expected below can only come from the record.
  uint32_t sent_length = 0, sent_args_nul = 1;
  std::string sent_path;
  d.stub("sceSifCallRpc", [&](Ctx* c, test::RecordedCall&) {
    sent_length = mem_read32(kReq);
    sent_args_nul = mem_read8(kReq + 260);
    sent_path = guest_text(kReq + 8);
    mem_write32(kReq, 9);
    mem_write32(kReq + 4, 0x55);
    c->set_v0(0);
  });
  EXPECT_EQ(run(game::_sceSifLoadModule, kText, 12, 0, kResult, 0x77), 9);
  EXPECT_EQ(d.calls_of("sceSifCallRpc").at(0).a[1], 0x77u);
  EXPECT_EQ(sent_length, 0u);
  EXPECT_EQ(sent_args_nul, 0u);
  // strncpy fills +8 to +259 with 252 characters and no NUL; put_text then writes its NUL at +259
  // over the last one, which leaves 251.
  EXPECT_EQ(sent_path, std::string(251, 'p'));
  EXPECT_EQ(mem_read32(kResult), 0x55u);
}

TEST_F(SifLoader, ElfLoadsNeedAnEntryAddress) {
  test::put_guest_string(kText, "host0:a.elf");
  test::put_guest_string(kText + 0x100, "all");
  struct Case {
    int32_t call;
    uint32_t entry;
    int32_t result;
  };
  // The last case answers with a valid entry address as well, to show that a failed call is judged
  // before the entry word.
  const Case cases[] = {{0, 0x00100000, 0}, {0, 0, -65539}, {-1, 0x00100000, -65537}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A marker that must survive both failures: the result record is written only when there is an
    // entry address.
    mem_write32(kResult, 0xAAAA);
    test::GameDoubles d;
    stub_call(d, c.call, {c.entry, 0x1234});
    EXPECT_EQ(run(game::sceSifLoadElfPart, kText, kText + 0x100, kResult), c.result);
    expect_call(d.calls_of("sceSifCallRpc").at(0), kLoaderClient, 1, kReq, 512, kReq, 16);
    EXPECT_EQ(mem_read8(kReq + 259), 0);
    // Still readable after the call, because the double's two answer words cover only +0 to +7.
    EXPECT_EQ(guest_text(kReq + 260), "all");
    EXPECT_EQ(mem_read32(kResult), c.result == 0 ? c.entry : 0xAAAAu);
    if (c.result == 0) EXPECT_EQ(mem_read32(kResult + 4), 0x1234u);
  }
  // sceSifLoadElf passes the section text of the game's data.
  test::GameDoubles d;
  // Replacing the inner function shows the shifted arguments: the result address arrives in a1 and
  // has to move to a2 before a1 takes the section text.
  d.stub("_sceSifLoadElfPart", 0);
  run(game::sceSifLoadElf, kText, kResult);
  const test::RecordedCall call = d.calls().at(0);
  EXPECT_EQ(call.a[1], 0x01931AE8u);
  EXPECT_EQ(call.a[2], kResult);
  EXPECT_EQ(call.a[3], 1u);
}

TEST_F(SifLoader, IopMemoryAccessByWidthCode) {
  struct Case {
    uint32_t code;
    int32_t result;
    bool called;
    uint32_t dest_after;  // the destination word after a read of 0xA1B2C3D4
  };
  // Memory is little-endian, so narrow reads store the low end of the answer: D4 for a byte, C3D4
  // for a halfword, with the rest of the word kept. The code is compared unsigned, so 0xFFFFFFFF
  // is refused like 3.
  const Case cases[] = {{0, 0, true, 0xFFFFFFD4}, {1, 0, true, 0xFFFFC3D4}, {2, 0, true, 0xA1B2C3D4},
                        {3, -65538, false, 0xFFFFFFFF}, {0xFFFFFFFF, -65538, false, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    mem_write32(kResult, 0xFFFFFFFF);
    test::GameDoubles d;
    stub_call(d, 0, {0xA1B2C3D4});
    EXPECT_EQ(run(game::sceSifGetIopAddr, 0x00012340, kResult, c.code), c.result);
    EXPECT_EQ(d.calls_of("sceSifCallRpc").size(), c.called ? 1u : 0u);
    if (c.called) expect_call(d.calls_of("sceSifCallRpc").at(0), kLoaderClient, 3, kReq, 32, kReq, 32);
    EXPECT_EQ(mem_read32(kResult), c.dest_after);
  }
  struct SetCase {
    uint32_t code;
    int32_t result;
    uint32_t value_word;  // +8 after a store of 0x11223344 over 0xEEEEEEEE
  };
  // The value goes to +8, behind address and code, and only its own width is written: a byte store
  // changes EE to 44 and leaves the other three. Code 7 writes no value and sends nothing.
  const SetCase set_cases[] = {{0, 0, 0xEEEEEE44}, {1, 0, 0xEEEE3344}, {2, 0, 0x11223344}, {7, -65538, 0xEEEEEEEE}};
  mem_write32(kText, 0x11223344);
  for (const SetCase& c : set_cases) {
    SCOPED_TRACE(c.code);
    mem_write32(kReq + 8, 0xEEEEEEEE);
    test::GameDoubles d;
    stub_call(d, 0);
    EXPECT_EQ(run(game::sceSifSetIopAddr, 0x00012340, kText, c.code), c.result);
    EXPECT_EQ(mem_read32(kReq), 0x00012340u);  // address and code are in the record either way
    EXPECT_EQ(mem_read32(kReq + 4), c.code);
    EXPECT_EQ(mem_read32(kReq + 8), c.value_word);
    EXPECT_EQ(d.calls_of("sceSifCallRpc").size(), c.result == 0 ? 1u : 0u);
  }
  test::GameDoubles d;
  // The RPC's own negative result is not passed on; the caller gets the fixed code.
  stub_call(d, -3);
  EXPECT_EQ(run(game::sceSifSetIopAddr, 0, kText, 2), -65537);
}

TEST_F(SifLoader, HeapQueriesAskTheHeapServer) {
  struct Case {
    GuestFn fn;
    uint32_t fno;
    int32_t state, call, result;
  };
  // The two failures differ: a failed call gives -1, while a negative client state gives 0 without
  // any call.
  const Case cases[] = {{game::sceSifQueryBlockTopAddress, 8, 0, 0, 0x4321},
                        {game::sceSifQueryBlockSize, 9, 0, 0, 0x4321},
                        {game::sceSifQueryBlockSize, 9, 0, -1, -1},
                        {game::sceSifQueryBlockTopAddress, 8, -1, 0, 0}};
  for (const Case& c : cases) {
    iop_heap_state = static_cast<uint32_t>(c.state);
    test::GameDoubles d;
    stub_call(d, c.call, {0x4321});
    EXPECT_EQ(run(c.fn, 0x00090000), c.result);
    if (c.state < 0) {
      EXPECT_TRUE(d.names().empty());
      continue;
    }
    expect_call(d.calls().at(0), kHeapClient, c.fno, kHeapSendWord, 4, kHeapReceiveWord, 4);
    // The heap queries use separate send and receive words, so the address is still there after
    // the answer.
    EXPECT_EQ(mem_read32(kHeapSendWord), 0x00090000u);
  }
}

}  // namespace
}  // namespace gm3::game
