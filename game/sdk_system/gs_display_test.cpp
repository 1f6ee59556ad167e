// The GS reset, the path reset, the console version check and the display environment, on
// the runtime's real GS, VIF and kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "runtime/core/disc.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
namespace gp = gs_gparam;

// Runs the guest routines for GS reset, path reset, version check and display environment through
// run(), then checks what they leave in the parameter record, the hardware registers and guest
// memory. Kernel and library calls that a case must steer or count go to doubles, which record
// arguments and order. The parameter record links the routines: the reset fills it, and the
// environment builder and its writer read it back, so the display cases seed it with set_modes
// first. Registers and fields are often preset to a marker value so that a missing or an extra
// write shows.
class GsResetAndDisplay : public test::GraphicsLibraryTest {
 protected:
  void TearDown() override {
    // The disc goes first, while the derived fixture's temporary directory, which may be backing
    // it, still exists: members are destroyed after TearDown.
    disc_close();
    GraphicsLibraryTest::TearDown();
  }
  uint64_t disp_field(GuestAddr disp, uint32_t field) { return mem_read64(disp + field); }
};

constexpr GuestAddr kDisp = 0x00200000;

// The routine does nothing but set v0, which is the value run() hands back.
TEST_F(GsResetAndDisplay, GetGParamGivesTheRecordsAddress) { EXPECT_EQ(run(game::sceGsGetGParam), kGsGParam); }

TEST_F(GsResetAndDisplay, FullResetFillsTheRecordMasksTheGsAndSetsTheCrt) {
  doubles.stub("SetGsCrt");
  // Passes the call on to the real GsPutIMR, so its place in the order is recorded and the mask
  // still reaches the IMR read below.
  doubles.stub("GsPutIMR", [](Ctx* c, test::RecordedCall&) { game::GsPutIMR(c); });
  // Bits 16-23 of this seed are 0x34. The record must end up with 0x1B instead, which holds only
  // if the revision is read after the reset bit is written.
  gs_priv_write64(gs_priv::kCsr, 0x12345678);
  run(game::sceGsResetGraph, {0, 1, 2, 1});
  EXPECT_EQ(gparam16(gp::kInterMode), 1);
  EXPECT_EQ(gparam16(gp::kOutMode), 2);
  EXPECT_EQ(gparam16(gp::kFfMode), 1);
  EXPECT_EQ(gparam16(gp::kGsRevision), 0x1B);  // the revision of the reset GS
  EXPECT_EQ(gs_priv_read64(reg::kGsImr), 0xFF00u);
  EXPECT_EQ(doubles.names(), (Names{"GsPutIMR", "SetGsCrt"}));
  const test::RecordedCall& crt = doubles.calls()[1];
  EXPECT_EQ(crt.a[0], 1u);
  EXPECT_EQ(crt.a[1], 2u);
  EXPECT_EQ(crt.a[2], 1u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncCallback), 0u);
}

TEST_F(GsResetAndDisplay, ResetArgumentsAreShortsAndTheCrtGetsTheirLowBits) {
  struct Case {
    uint32_t mode, inter, omode, ffmode;
    int16_t stored_inter, stored_ff;
    uint32_t crt_inter, crt_mode, crt_field;
  } cases[] = {
      {0, 1, 2, 7, 1, 1, 1, 2, 1},        // ffmode 7: field mode, bit 0 passed
      {0, 1, 2, 2, 1, 1, 1, 2, 0},        // ffmode 2: field mode stored, bit 0 clear passed
      {0, 3, 3, 0, 3, 0, 1, 3, 0},        // inter 3 stored as 3, passed as 1
      {0x10000, 0, 0x150, 0, 0, 0, 0, 0x50, 0},  // mode taken from its low 16 bits; video mode's low byte to the CRT
      {5, 1, 0x50, 1, 1, 1, 1, 0x50, 1},  // mode 5: the same fields
      {0, 0, 2, 0x10000, 0, 0, 0, 2, 0},  // ffmode's low 16 bits are 0: frame mode
  };
  // Doubles local to each pass keep the count of one SetGsCrt call per case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " inter " << c.inter << " ffmode " << c.ffmode);
    test::GameDoubles d;
    d.stub("SetGsCrt").stub("GsPutIMR");
    run(game::sceGsResetGraph, {c.mode, c.inter, c.omode, c.ffmode});
    EXPECT_EQ(gparam16(gp::kInterMode), c.stored_inter);
    // The record keeps the whole short while the CRT call gets the low byte: 0x150 is stored as
    // 0x150 but passed as 0x50.
    EXPECT_EQ(gparam16(gp::kOutMode), static_cast<int16_t>(c.omode));
    EXPECT_EQ(gparam16(gp::kFfMode), c.stored_ff);
    const auto crt = d.calls_of("SetGsCrt");
    ASSERT_EQ(crt.size(), 1u);
    EXPECT_EQ(crt[0].a[0], c.crt_inter);
    EXPECT_EQ(crt[0].a[1], c.crt_mode);
    EXPECT_EQ(crt[0].a[2], c.crt_field);
  }
}

TEST_F(GsResetAndDisplay, FullResetRemovesTheVblankCallbackModeFiveKeepsIt) {
  doubles.stub("SetGsCrt").stub("GsPutIMR").stub("DisableIntc").stub("RemoveIntcHandler");
  mem_write32(kGsGParam + gp::kVsyncCallback, 0x01850000);
  mem_write32(kGsGParam + gp::kVsyncHandlerId, 9);
  // Mode 5 has to run first, because the full reset clears the callback and would leave nothing
  // for mode 5 to keep.
  run(game::sceGsResetGraph, {5, 1, 2, 1});
  EXPECT_EQ(doubles.names(), (Names{"SetGsCrt"}));
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncCallback), 0x01850000u);
  // Emptied so that the indices used below count from the full reset's own GsPutIMR.
  doubles.clear_calls();
  run(game::sceGsResetGraph, {0, 1, 2, 1});
  EXPECT_EQ(doubles.names(), (Names{"GsPutIMR", "DisableIntc", "RemoveIntcHandler", "SetGsCrt"}));
  EXPECT_EQ(doubles.calls()[1].a[0], 2u);
  EXPECT_EQ(doubles.calls()[2].a[0], 2u);
  // The handler id is zeroed during the same reset, so seeing 9 here shows it was read for
  // RemoveIntcHandler before being cleared.
  EXPECT_EQ(doubles.calls()[2].a[1], 9u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncCallback), 0u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncHandlerId), 0u);
}

TEST_F(GsResetAndDisplay, FlushModeWritesOnlyTheCsrAndOtherModesNothing) {
  doubles.stub("SetGsCrt").stub("GsPutIMR").stub("DisableIntc").stub("RemoveIntcHandler");
  // The seeds 1, 2 and 1 differ from the arguments 0, 3 and 0 passed below, so a stray store into
  // the interlace or video mode field would be seen.
  set_modes(1, 2, 1, 0x1B);
  // The mode is sign-extended from 16 bits, so 0xFFFF and 0xFFFFFFFF both arrive as -1 and fall to
  // the default branch.
  for (uint32_t mode : {1u, 2u, 3u, 4u, 6u, 0xFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    gs_priv_write64(gs_priv::kCsr, 0x551B2000);  // FIELD set: a reset would clear it
    run(game::sceGsResetGraph, {mode, 0, 3, 0});
    EXPECT_EQ(gs_priv_read64(gs_priv::kCsr) & 0x2000, 0x2000u);
    EXPECT_EQ(gparam16(gp::kInterMode), 1);
    EXPECT_EQ(gparam16(gp::kOutMode), 2);
  }
  EXPECT_TRUE(doubles.names().empty());
}

TEST_F(GsResetAndDisplay, PathResetResetsVif1Vu1AndTheGifAndSendsTheStartUpCodesInOrder) {
  // STCYCL 4/2, STMOD 1, ITOP 0x123; then BASE 0x40, OFFSET 0x80 and STCYCL 3/1.
  const uint32_t codes[8] = {0x01000204, 0x05000001, 0x04000123, 0, 0x03000040, 0x02000080, 0x01000103, 0};
  // Both quadwords carry an STCYCL, with CL in the low byte and WL in the next. Sent in the wrong
  // order they would leave 4/2 rather than 3/1.
  for (uint32_t k = 0; k < 8; ++k) mem_write32(kInitVifRegs + 4 * k, codes[k]);
  // Bits already set in the control register must survive, since the routine ORs in the VU1 reset:
  // 0x5 | 0x200 = 0x205.
  vu0_ctc2(&main_ctx, 28, 0x5);
  run(game::sceGsResetPath);
  EXPECT_EQ(ee_register(path_reg::kVif1Fbrst), 1u);
  EXPECT_EQ(ee_register(path_reg::kVif1Err), 2u);
  EXPECT_EQ(ee_register(path_reg::kGifCtrl), 1u);
  EXPECT_EQ(vu0_cfc2(&main_ctx, 28), 0x205u);
  const VifState& vif = vif_state(1);
  EXPECT_EQ(vif.mode, 1u);
  EXPECT_EQ(vif.itops, 0x123u);
  EXPECT_EQ(vif.base, 0x40u);
  EXPECT_EQ(vif.ofst, 0x80u);
  EXPECT_EQ(vif.cl, 3u);  // the second quadword came last
  EXPECT_EQ(vif.wl, 1u);
}

// ---- The console version -----------------------------------------------------------------

class ModelVersion : public GsResetAndDisplay {
 protected:
  void SetUp() override {
    GsResetAndDisplay::SetUp();
    test::put_guest_string(kVersionFilePath, "cdrom0:\\SYSTEM\\VERSION.TXT;1");
    // Stands in for the guest's atoi: it keeps the text and its address for the checks, then
    // returns the host's conversion so that the date comparison works on a real number.
    doubles.stub("atoi", [this](Ctx* c, test::RecordedCall& call) {
      std::string text;
      // The limit of 300 lies above the 256-byte buffer and ends the scan if no 0 byte turns up.
      for (uint32_t a = c->a0(); text.size() < 300; ++a) {
        const char ch = static_cast<char>(mem_read8(a));
        if (ch == 0) break;
        text += ch;
      }
      atoi_texts.push_back(text);
      call.extra.push_back(c->a0());
      c->set_v0(static_cast<uint32_t>(std::atoi(text.c_str())));
    });
  }
  // Writes the file at the place the guest path names and mounts the directory as the disc, so
  // sceOpen and sceRead run against real content.
  void open_version_file(const std::string& bytes) {
    dir.write("SYSTEM/VERSION.TXT", bytes);
    ASSERT_TRUE(disc_open(dir.str()));
  }
  test::TempDir dir;
  std::vector<std::string> atoi_texts;
};

TEST_F(ModelVersion, TheDateBeforeTheLastCharacterDecides) {
  // In the first row the text is 6 + 8 + 1 = 15 bytes long, so the date starts at 15 - 9 = 6. The
  // 0 byte is appended as a character because a string built from a literal would stop at it, and
  // "junk" shows that reading ends there. 20010608 itself gives 0, since the comparison is
  // strictly greater.
  struct Case {
    std::string file;
    uint32_t result;
    std::string date_text;
  } cases[] = {
      {std::string("0160EC20010704\n") + '\0' + "junk", 1, "20010704\n"},
      {std::string("0160EC20010608\n") + '\0', 0, "20010608\n"},
      {std::string("0190EC20030623\n") + '\0', 1, "20030623\n"},
      {"0160EC20010609\n", 1, "20010609\n"},  // no 0 byte: the text ends with the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The previous case's disc is closed before its file is rewritten.
    disc_close();
    atoi_texts.clear();
    open_version_file(c.file);
    const uint32_t sp = main_ctx.sp();
    EXPECT_EQ(run(game::checkModelVersion), c.result);
    EXPECT_EQ(main_ctx.sp(), sp);
    ASSERT_EQ(atoi_texts.size(), 1u);
    EXPECT_EQ(atoi_texts[0], c.date_text);
    // The text sits at the bottom of a 320-byte frame.
    EXPECT_EQ(doubles.calls_of("atoi").back().extra[0], sp - 320 + 15 - 9);
  }
}

TEST_F(ModelVersion, ALongTextStopsAt256BytesAndAMissingFileAnswersMinusOne) {
  // 247 + 8 digits put the first 'y' at index 255, the last byte read. The count stops at 256 and
  // the date is taken from 256 - 9 = 247.
  open_version_file(std::string(247, 'x') + "20020101" + std::string(50, 'y'));
  EXPECT_EQ(run(game::checkModelVersion), 1u);
  ASSERT_EQ(atoi_texts.size(), 1u);
  // A full buffer gets no 0 byte stored, so what follows the 'y' is not fixed and just nine
  // characters are compared.
  EXPECT_EQ(atoi_texts[0].substr(0, 9), "20020101y");
  disc_close();
  test::LogCapture log;
  atoi_texts.clear();
  EXPECT_EQ(run(game::checkModelVersion), 0xFFFFFFFFu);
  // A failed open returns before the conversion, so atoi must not be reached.
  EXPECT_TRUE(atoi_texts.empty());
  EXPECT_EQ(log.count("sceOpen(cdrom0:\\SYSTEM\\VERSION.TXT;1) failed"), 1);
}

TEST_F(GsResetAndDisplay, DxDyOffsetIsKernelCall128FromItsOwnSyscall) {
  test::LogCapture log;
  // Markers in the four output words show that the runtime, which logs this call as unhandled,
  // leaves them alone.
  for (uint32_t k = 0; k < 4; ++k) mem_write32(0x00300000 + 4 * k, 0xAAAA0000 + k);
  run(game::_GetGsDxDyOffset, {2, 0x00300000, 0x00300004, 0x00300008, 0x0030000C});
  EXPECT_EQ(main_ctx.r64(kV1), 128u);
  EXPECT_EQ(main_ctx.pc, 0x018104FCu);
  EXPECT_EQ(main_ctx.v0(), 0u);
  EXPECT_EQ(log.count("unhandled syscall 0x80 at 018104FC"), 1);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read32(0x00300000 + 4 * k), 0xAAAA0000 + k);
}

// ---- Display environments -------------------------------------------------------------------

uint64_t display_value(uint64_t dx, uint64_t dy, uint64_t magh, uint64_t dw, uint64_t dh) {
  // Nothing is masked here, so callers pass finished field contents, for instance MAGH as the
  // magnification less one.
  return dx | dy << 12 | magh << 23 | dw << 32 | dh << 44;
}

TEST_F(GsResetAndDisplay, DefaultDisplayEnvironmentsOfTheVideoModes) {
  // For NTSC and PAL the magnification is 2560 / w rounded up: 640 gives 3199 / 640 = 4, so MAGH
  // is 3 and DW is 640 * 4 - 1 = 2559. Interlaced field mode doubles the height, 2 * 224 - 1 =
  // 447, whereas frame mode takes 448 - 1. 480p centres the picture in 720: 232 + (720 - 640) =
  // 312. A display of 0 marks a row whose DISPLAY is not compared.
  struct Case {
    const char* name;
    int16_t inter, out, ff;
    uint32_t psm, w, h, dx, dy;
    uint64_t smode2, dispfb, display;
  } cases[] = {
      {"NTSC interlaced field", 1, 2, 1, 0, 640, 224, 0, 0, 3, 10 << 9, display_value(636, 50, 3, 2559, 447)},
      {"NTSC interlaced frame", 1, 2, 0, 0, 640, 448, 0, 0, 1, 10 << 9, display_value(636, 50, 3, 2559, 447)},
      {"NTSC progressive 512", 0, 2, 0, 2, 512, 224, 0, 0, 2, 8 << 9 | 2 << 15, display_value(636, 25, 4, 2559, 223)},
      {"PAL interlaced frame, offsets", 1, 3, 0, 1, 640, 256, 2, 3, 1, 10 << 9 | 1 << 15,
       display_value(656 + 8, 72 + 3, 3, 2559, 255)},
      {"PAL progressive 320", 0, 3, 0, 0, 320, 256, 0, 0, 2, 5 << 9, display_value(656, 36, 7, 2559, 255)},
      {"480p 640", 0, 0x50, 0, 0, 640, 480, 0, 0, 2, 10 << 9, display_value(312, 35, 1, 1279, 479)},
      {"480p 512 with offsets", 0, 0x50, 0, 0x12, 512, 480, 1, 2, 2, 8 << 9 | 2 << 15,
       display_value(2 + 232 + 208, 37, 1, 1023, 479)},
      // The pixel format keeps its low four bits; a width past 4095 spills FBW's top bit away.
      {"format and width masks", 0, 2, 0, 0x31, 4096, 224, 0, 0, 2, 1 << 15, 0},
  };
  // An answer of 0 keeps the kernel out of it, so both console offsets are zero in these rows.
  doubles.stub("checkModelVersion", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_modes(c.inter, c.out, c.ff);
    // Non-zero beforehand, so the zero expected below must come from the routine.
    mem_write64(kDisp + gs_disp_env::kBgcolor, 0xFFFF);
    run(game::sceGsSetDefDispEnv, {kDisp, c.psm, c.w, c.h, c.dx, c.dy});
    EXPECT_EQ(disp_field(kDisp, gs_disp_env::kPmode), 0x66u);
    EXPECT_EQ(disp_field(kDisp, gs_disp_env::kSmode2), c.smode2);
    EXPECT_EQ(disp_field(kDisp, gs_disp_env::kDispfb), c.dispfb);
    if (c.display != 0) {
      EXPECT_EQ(disp_field(kDisp, gs_disp_env::kDisplay), c.display);
    }
    EXPECT_EQ(disp_field(kDisp, gs_disp_env::kBgcolor), 0u);
  }
}

TEST_F(GsResetAndDisplay, NtscAndPalAskTheKernelForOffsetsWhenTheConsoleIsNewer) {
  doubles.stub("checkModelVersion", 1);
  doubles.stub("_GetGsDxDyOffset", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r32(kT0));
    mem_write32(c->a1(), 5);                       // x
    mem_write32(c->a2(), 7);                       // y
    mem_write32(c->a3(), 0x100);                   // not used
    mem_write32(c->r32(kT0), 0x200);               // not used
  });
  set_modes(1, 2, 1);
  const uint32_t sp = main_ctx.sp();
  run(game::sceGsSetDefDispEnv, {kDisp, 0, 640, 224, 0, 0});
  EXPECT_EQ(main_ctx.sp(), sp);
  // The kernel's offsets are added as they are, neither magnified nor doubled: 636 + 5 = 641 and 2
  // * 25 + 7 = 57.
  EXPECT_EQ(disp_field(kDisp, gs_disp_env::kDisplay), display_value(641, 57, 3, 2559, 447));
  const auto calls = doubles.calls_of("_GetGsDxDyOffset");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a[0], 2u);
  EXPECT_EQ(calls[0].a[1], sp - 144);  // the first four words of a 144-byte frame
  EXPECT_EQ(calls[0].a[2], sp - 140);
  EXPECT_EQ(calls[0].a[3], sp - 136);
  EXPECT_EQ(calls[0].extra[0], sp - 132);
  // An unreadable version file (-1) counts as newer; 480p never asks.
  doubles.stub("checkModelVersion", 0xFFFFFFFFu);
  run(game::sceGsSetDefDispEnv, {kDisp, 0, 640, 224, 0, 0});
  EXPECT_EQ(doubles.calls_of("_GetGsDxDyOffset").size(), 2u);
  set_modes(0, 0x50, 0);
  run(game::sceGsSetDefDispEnv, {kDisp, 0, 640, 480, 0, 0});
  // Still two, one for each NTSC run; the 480p run added none.
  EXPECT_EQ(doubles.calls_of("checkModelVersion").size(), 2u);
}

TEST_F(GsResetAndDisplay, WidthZeroBreaksAndTakesTheZeroDivisorQuotient) {
  doubles.stub("checkModelVersion", 0);
  test::LogCapture log;
  set_modes(0, 2, 0);
  run(game::sceGsSetDefDispEnv, {kDisp, 0, 0, 224, 0, 0});
  // The break is logged and the routine carries on, so DISPLAY is still written.
  EXPECT_EQ(log.count("BREAK at"), 1);
  // m = -1: MAGH -2 and DW -1 go in unmasked over everything above them.
  EXPECT_EQ(disp_field(kDisp, gs_disp_env::kDisplay), 0xFFFFFFFFFF01927Cull);
}

TEST_F(GsResetAndDisplay, AnOtherVideoModePrintsAndLeavesDisplayAlone) {
  doubles.stub("checkModelVersion", 1).stub("_GetGsDxDyOffset").stub("scePrintf");
  set_modes(1, 7, 1);
  mem_write64(kDisp + gs_disp_env::kDisplay, 0x123456789ull);
  run(game::sceGsSetDefDispEnv, {kDisp, 0, 640, 224, 0, 0});
  // The version check and the kernel call are stubbed too, so their absence from the list shows
  // that mode 7 asks neither.
  EXPECT_EQ(doubles.names(), (Names{"scePrintf"}));
  EXPECT_EQ(doubles.calls()[0].a[0], kDispEnvBadModeMessage);
  EXPECT_EQ(disp_field(kDisp, gs_disp_env::kDisplay), 0x123456789ull);
  // PMODE and SMODE2 are filled in before the video mode is looked at, so they change even for a
  // mode that is refused.
  EXPECT_EQ(disp_field(kDisp, gs_disp_env::kPmode), 0x66u);
  EXPECT_EQ(disp_field(kDisp, gs_disp_env::kSmode2), 3u);
}

TEST_F(GsResetAndDisplay, PutDispEnvUsesTheReadCircuitOfTheRevision) {
  const uint64_t values[5] = {0x66, 3, 0x1400, display_value(636, 50, 3, 2559, 447), 0x102030};
  // The record is five consecutive doublewords in the order PMODE, SMODE2, DISPFB, DISPLAY,
  // BGCOLOR.
  for (uint32_t k = 0; k < 5; ++k) mem_write64(kDisp + 8 * k, values[k]);
  // Covers the registers of both branches, so each run can also check the ones it must leave at
  // 0xEE.
  const uint32_t regs[] = {gs_priv::kPmode, gs_priv::kSmode2, gs_priv::kDispfb1, gs_priv::kDisplay1,
                           gs_priv::kDispfb2, gs_priv::kDisplay2, gs_priv::kBgcolorRev1, gs_priv::kBgcolor};
  auto clear = [&] { for (uint32_t r : regs) gs_priv_write64(r, 0xEE); };
  clear();
  set_modes(1, 2, 1, 0x1B);
  run(game::sceGsPutDispEnv, {kDisp});
  EXPECT_EQ(gs_priv_read64(gs_priv::kPmode), values[0]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kSmode2), values[1]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kDispfb2), values[2]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kDisplay2), values[3]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kBgcolor), values[4]);
  for (uint32_t r : {gs_priv::kDispfb1, gs_priv::kDisplay1, gs_priv::kBgcolorRev1}) EXPECT_EQ(gs_priv_read64(r), 0xEEu);
  // Without a second clear, PMODE would still hold the value from the first run and prove nothing.
  clear();
  // Revision 1 alone selects circuit 1, and that branch writes no SMODE2.
  set_modes(1, 2, 1, 1);
  run(game::sceGsPutDispEnv, {kDisp});
  EXPECT_EQ(gs_priv_read64(gs_priv::kPmode), values[0]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kDispfb1), values[2]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kDisplay1), values[3]);
  EXPECT_EQ(gs_priv_read64(gs_priv::kBgcolorRev1), values[4]);
  for (uint32_t r : {gs_priv::kSmode2, gs_priv::kDispfb2, gs_priv::kDisplay2, gs_priv::kBgcolor})
    EXPECT_EQ(gs_priv_read64(r), 0xEEu);
}

}  // namespace
}  // namespace gm3::game
