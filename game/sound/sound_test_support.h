// The fixture of the sound tests: the kernel library fixture (the test body is guest thread 1
// with a guest stack) with a symbol table that places every function known only by name and
// every sound global known only by its symbol, and the game's global pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/sound/sound_data.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::test {

struct SoundSymbol {
  const char* name;
  uint32_t size;
};

// The sound globals placed by symbol, with their sizes.
inline const std::vector<SoundSymbol>& sound_data_symbols() {
  static const std::vector<SoundSymbol> list = {
      {"RingBuff", 768},       {"wp", 4},
      {"rp", 4},               {"fss_sid", 4},
      {"fss_tid", 4},          {"fss_stack", 4096},
      {"gEE_CliendData", 40},  {"gEE_CliendData_2", 40},
      {"gEE_RetBuf", 6144},    {"gEE_RetBuf_2", 6144},
      {"mySifCBFunc", 4},      {"gEEComRecieveTHSemaParam", 24},
      {"gEEComRecieveTHSemaID", 4}, {"gEEComRecieveTHParam", 48},
      {"gEEComRecieveTHID", 4}, {"gEEComRecieveTH_Stack", 4096},
      {"EESd", 68},            {"EEQd", 24},
      {"gEE_RpcArg", 6144},    {"retVal", 4},
      {"snddrvComMode", 2},    {"gTransDmaDataEEToIOP", 16},
      {"gTransDmaDataEEToIOPCueNo", 4}, {"gAdrIOPStat", 4},
      {"gTransJSLCOM", 32},    {"gTransJSL", 176},
      {"gTransJSLCOM2", 1536}, {"gTransSER", 16},
      {"gTransADS", 136},      {"gArg_VtDriverInit", 32},
      {"gSEHeapBD", 4},        {"gSQHeapBD", 4},
      {"gStereo", 4},          {"gMasterVolSE", 4},
      {"gMasterVolSQ", 4},     {"gSdEffectType", 8},
      {"gSdEffectDepth", 8},   {"effectJSLCOM", 32},
      {"_sce_sdr_transIntr0Hdr", 4}, {"_sce_sdr_transIntr0Arg", 4},
      {"_sce_sdr_transIntr1Hdr", 4}, {"_sce_sdr_transIntr1Arg", 4},
      {"_sce_sdr_spu2IntrHdr", 4}, {"_sce_sdr_spu2IntrArg", 4},
      {"sceSd_gEnd_func", 4},
      {"gUseSoundAlloc", 4},   {"gExecDriver_2", 4},
      {"gSELdHandleCounter", 4},
      {"gLdi", 4},             {"sTransSize", 4},
      {"sTransedSize", 4},     {"sFname", 56},
      {"SdSESuffix1", 8},      {"SdSESuffix2", 8},
      {"SdSESuffix3", 8},
      {"gPlaySESp1", 260},     {"gSavePlaySESp1", 260},
      {"seStopJSLCOM", 32},    {"gFileSE", 84},
      {"gFileADS", 620},       {"gDemoStartFlg", 4},
      {"@1827", 8},            {"@1828", 8},
      {"@1996", 8},            {"@2009", 8},
      {"@2010", 16},           {"@2011", 16},
      {"@2012", 8},            {"@2013", 8},
      {"@379", 16},
      {"gSQLd", 896},          {"gFileSQ", 280},
      {"sLoopSE", 572},        {"gPlayingStageBGM", 4},
      {"gPlayingChaseBGM", 4}, {"gChaseStopDelay", 4},
      {"gPlayTbreak", 4},      {"gBossMariDead", 4},
      {"gNowScene", 4},        {"gBfoScene", 4},
      {"gBgmControl", 4},      {"gBgmControlSaveFile", 56},
      {"gBgmControlSaveVol", 4}, {"gPlayMidiDemo", 56},
      {"gPlayMidiDemoVol", 4}, {"sStopMidi", 16},
      {"sStopVol", 4},         {"@1141", 16},
      {"@66", 16}, {"@67", 16}, {"@68", 16}, {"@69", 16}, {"@70", 16}, {"@71", 16}, {"@72", 16},
      {"@73", 16}, {"@74", 16}, {"@1472", 16}, {"@1473", 16}, {"@1474", 16}, {"@380", 16},
      {"@372", 16}, {"@2021", 16}, {"@2022", 16}, {"@1627", 16}, {"@1628", 16}, {"@1629", 16},
      {"@1630", 16}, {"@1631", 16}, {"@1632", 16}, {"@1872", 32}, {"@1873", 16},
      {"gSdSEHandleCounter", 4}, {"gSdSEKeyOnCH", 4},
      {"gSEi", 4},             {"sIdxUpdate", 4},
      {"sBitRingCH", 4},       {"sBitLastSupplyCH", 4},
      {"sNext$117", 4},
      {"gPlayADS", 144},       {"gSdADSStop", 4},
      {"gMasterVolADS", 4},    {"sLoopWait", 4},
      {"SdADSFolderDigit", 32}, {"SdADSFolder", 32},
      {"sMariFootLeftRight", 4}, {"sMonsterFootLeftRight", 4},
  };
  return list;
}

class SoundTest : public KernelLibraryTest {
 protected:
  static constexpr uint32_t kGp = 0x0193F5F0;
  static constexpr uint32_t kFirstDataSymbol = 0x01D00000;

  void SetUp() override {
    KernelLibraryTest::SetUp();
    main_ctx.set_gp(kGp);
    install_sound_tables();
  }

  // The kernel library fixture's table (every name-only function at kFirstLocalEntry + 16 x its
  // index) with the sound globals from kFirstDataSymbol on and the globals `more` from more_at
  // on (each 16-byte aligned). The symbols are given again as a whole: the table keeps its own
  // copies of the names.
  void install_sound_tables(const std::vector<SoundSymbol>& more = {}, uint32_t more_at = 0) {
    std::vector<GuestSymbol> symbols = local_symbols();
    const auto place = [&symbols](const std::vector<SoundSymbol>& list, uint32_t data) {
      for (const SoundSymbol& s : list) {
        symbols.push_back({data, s.size, 0, s.name});
        data += (s.size + 15u) & ~15u;
      }
    };
    place(sound_data_symbols(), kFirstDataSymbol);
    place(more, more_at);
    install_guest_tables(std::move(symbols));
  }

  uint32_t run(GuestFn fn, std::initializer_list<uint32_t> args = {}) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    int k = 0;
    for (uint32_t v : args) main_ctx.set_r32(kRegs[k++], v);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }
  int32_t run_s32(GuestFn fn, std::initializer_list<uint32_t> args = {}) {
    return static_cast<int32_t>(run(fn, args));
  }
};

}  // namespace gm3::test
