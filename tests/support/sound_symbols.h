// The sound globals known only by their symbols, with their sizes: what a symbol table must
// place for the sound driver's code to run.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3::test {

// A name and the room it needs, with no address: whoever builds the symbol table chooses the
// places and must keep the ranges from overlapping.
struct SoundSymbol {
  // Must be spelled exactly as the code looks it up, including forms such as "@1827" and
  // "sNext$117". The entries point at string literals, so copies of them stay valid for the whole
  // run.
  const char* name;
  // Not every size is a multiple of four: snddrvComMode takes 2. Packed end to end from an aligned
  // start, gTransDmaDataEEToIOP would begin two bytes off a word boundary, and so would everything
  // after it, while MIPS word loads and stores need addresses divisible by 4. Round each start up
  // when laying the list out.
  uint32_t size;
};

// The sound globals placed by symbol, with their sizes.
inline const std::vector<SoundSymbol>& sound_data_symbols() {
  // Built at the first call and kept until the program ends, so the reference returned stays good
  // and every caller sees the same list. A global that newly ported sound code finds by symbol
  // needs an entry here, with its full size: too small a figure lets its tail share memory with
  // whatever is placed next.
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
      {"gLdi", 4},             {"sFname", 56},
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
      {"sMariFootLeftRight", 4}, {"sMonsterFootLeftRight", 4},
  };
  return list;
}

}  // namespace gm3::test
