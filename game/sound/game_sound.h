// The game-level sound layer: the texts and fixed game data it compares with, and the small
// helpers over guest texts that its functions share.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "game/animation/data_symbol.h"
#include "game/libc/guest_bytes.h"
#include "game/sound/sound_data.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// ---- Texts of the game's data -----------------------------------------------------------------

// The file-name starts of the two monster effect banks (5 characters compared).
inline DataSymbol kTextMonsterBankA{"@1827"};
inline DataSymbol kTextMonsterBankB{"@1828"};
constexpr uint32_t kMonsterBankPrefixChars = 5;
constexpr int32_t kMonsterJls = 6;  // the bank id of the monsters' effects
// The stream-name start whose streams play 60 steps quieter (3 characters compared).
inline DataSymbol kTextQuietStream{"@1996"};
constexpr uint32_t kQuietStreamPrefixChars = 3;
constexpr int32_t kQuietStreamCut = 60;
// Scene codes and the effect banks loaded with their scenes.
inline DataSymbol kTextSceneA{"@2009"};
inline DataSymbol kTextSceneABank{"@2010"};
inline DataSymbol kTextSceneSharedBank{"@2011"};
inline DataSymbol kTextSceneB{"@2012"};
inline DataSymbol kTextSceneC{"@2013"};
inline DataSymbol kTextSceneCBank{"@379"};
constexpr GuestAddr kTextSceneBBank = 0x019364D8;
// SSLoadSE's texts: the text kept with a requested bank, and its report of an unknown prefix.
constexpr GuestAddr kTextLoadSEKept = 0x019365E0;
constexpr GuestAddr kTextLoadSESource = 0x019365F0;
constexpr GuestAddr kTextLoadSETitle = 0x019365F8;
constexpr GuestAddr kTextLoadSEFormat = 0x01936600;
constexpr uint32_t kLoadSEErrorLine = 674;

// Frame buffers of names: effect bank names and stream names.
constexpr uint32_t kBankNameBuffer = 64, kStreamNameBuffer = 16;

// Event flags and tags of the game-level layer.
constexpr uint32_t kEventNoSoundEffects = 183;

// ---- The background music ------------------------------------------------------------------------

inline SymbolGlobal<int32_t> gChaseStopDelay{"gChaseStopDelay"};
inline SymbolGlobal<int32_t> gPlayTbreak{"gPlayTbreak"};
inline SymbolGlobal<int32_t> gBossMariDead{"gBossMariDead"};
inline SymbolGlobal<uint32_t> gNowScene{"gNowScene"};  // scene codes as 32-bit words
inline SymbolGlobal<uint32_t> gBfoScene{"gBfoScene"};
inline SymbolGlobal<int32_t> gBgmControl{"gBgmControl"};
inline SymbolGlobal<uint32_t> gBgmControlSaveFile{"gBgmControlSaveFile"};  // 56 bytes
inline SymbolGlobal<int32_t> gBgmControlSaveVol{"gBgmControlSaveVol"};
inline SymbolGlobal<uint32_t> gPlayMidiDemo{"gPlayMidiDemo"};  // 56 bytes
inline SymbolGlobal<int32_t> gPlayMidiDemoVol{"gPlayMidiDemoVol"};

// A scene code: the first four characters of a scene bank's name as one little-endian word.
constexpr uint32_t scene_code(const char (&c)[5]) {
  return static_cast<uint8_t>(c[0]) | static_cast<uint8_t>(c[1]) << 8 | static_cast<uint8_t>(c[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}
constexpr uint32_t kSceneBefore = scene_code("Bxxx");  // the previous scene of the first one
constexpr uint32_t kSceneNone = scene_code("Nxxx");

// Music texts: sequences, prefixes, effect banks and streams.
constexpr GuestAddr kTextBranch1Stage = 0x01936430;
constexpr GuestAddr kTextChase12 = 0x01936438;
constexpr GuestAddr kTextBankEffect27 = 0x019364B0;  // also branch 5's bank
constexpr GuestAddr kTextBranch1Bank = 0x019364B8;
constexpr GuestAddr kTextBranch2Bank = 0x019364C8;
inline DataSymbol kTextChase34{"@66"};
inline DataSymbol kText67{"@67"};
inline DataSymbol kText68{"@68"};
inline DataSymbol kText69{"@69"};
inline DataSymbol kText70{"@70"};
inline DataSymbol kText71{"@71"};
inline DataSymbol kText72{"@72"};
inline DataSymbol kText73{"@73"};
inline DataSymbol kText74{"@74"};
inline DataSymbol kText1472{"@1472"};
inline DataSymbol kText1473{"@1473"};
inline DataSymbol kText1474{"@1474"};
inline DataSymbol kTextBank380{"@380"};
inline DataSymbol kTextBank372{"@372"};
inline DataSymbol kTextBankCommon{"@2021"};
inline DataSymbol kTextBranch4Bank{"@2022"};
inline DataSymbol kText1627{"@1627"};
inline DataSymbol kText1628{"@1628"};
inline DataSymbol kText1629{"@1629"};
inline DataSymbol kTextTimedStream{"@1630"};
inline DataSymbol kTextStreamAfter14{"@1631"};
inline DataSymbol kTextStreamAfter5{"@1632"};
inline DataSymbol kTextUnknownSequence{"@1872"};
inline DataSymbol kTextSoundDataFile{"@1873"};

// The game sound's start: the second resident effect bank.
inline DataSymbol kTextResidentBank{"@1141"};
// The music script commands' memory of the sequence a stop found in slot 0.
inline SymbolGlobal<uint32_t> sStopMidi{"sStopMidi"};  // 16 bytes
constexpr uint32_t kStopMidiBytes = 16;
inline SymbolGlobal<int32_t> sStopVol{"sStopVol"};

// Trigger state of the music logic (global scope).
namespace music_ev {
constexpr uint32_t kBattle = 154, kBossDown = 73, kBattleEnd = 81, kNoSpecialSlot = 150, kChaseA = 201,
                   kChaseB = 212;
}  // namespace music_ev
namespace music_var {
constexpr uint32_t kBranch = 29, kBranch1Restart = 38, kNoChase = 77, kTimed660 = 83, kTimed900 = 84,
                   kVolumeControl = 88;
}  // namespace music_var
constexpr int32_t kPlayAndKeepCode = 99;  // a play verdict that leaves gPlayingStageBGM alone

// ---- Guest texts ---------------------------------------------------------------------------------

// The text at `at`, at most `limit` characters.
inline std::string guest_text(GuestAddr at, uint32_t limit) {
  std::string s;
  for (uint32_t k = 0; k < limit; ++k) {
    const char c = static_cast<char>(mem_read8(at + k));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}
inline std::string upper_text(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}
// Writes s with its NUL at `at`.
inline void put_text(GuestAddr at, const std::string& s) {
  for (size_t k = 0; k < s.size(); ++k) mem_write8(at + static_cast<uint32_t>(k), static_cast<uint8_t>(s[k]));
  mem_write8(at + static_cast<uint32_t>(s.size()), 0);
}
// strncmp(a, b, n) == 0 over guest texts. A name's field (n at most a run, kTextRunBytes) is
// bounded work of its caller and runs whole. A longer reach, whose end is the data's, takes its
// bytes from the frame's work share as `routine`, a run at a time before the run is compared (the
// byte walk's kTextByteUnits a byte), and a compare the share cannot give is unequal.
inline bool texts_equal_n(GuestAddr a, GuestAddr b, uint32_t n, const char* routine = nullptr) {
  assert(routine != nullptr || n <= libc::kTextRunBytes);
  for (uint32_t k = 0; k < n; k += libc::kTextRunBytes) {
    const uint32_t run = std::min(n - k, libc::kTextRunBytes);
    if (n > libc::kTextRunBytes && !work_take(run, libc::kTextByteUnits, routine)) return false;
    for (uint32_t j = k; j < k + run; ++j) {
      const uint8_t x = mem_read8(a + j), y = mem_read8(b + j);
      if (x != y) return false;
      if (x == 0) return true;
    }
  }
  return true;
}
// Copies n guest bytes.
inline void copy_guest_bytes(GuestAddr to, GuestAddr from, uint32_t n) {
  std::vector<uint8_t> bytes(n);
  guest_read_bytes(from, bytes.data(), n);
  guest_write_bytes(to, bytes.data(), n);
}
// memcmp(a, b, n) == 0 over guest bytes.
inline bool bytes_equal(GuestAddr a, GuestAddr b, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    if (mem_read8(a + k) != mem_read8(b + k)) return false;
  }
  return true;
}

}  // namespace gm3::game

namespace gm3::game {

// Global trigger state as the game-level layer reads it: an event flag (low byte of the
// answer) and a variable.
bool global_event(Ctx* ctx, uint32_t n);
int32_t global_variable(Ctx* ctx, uint32_t n);

// Copies the name at `name` into the frame buffer at `buffer` of `bytes` bytes (upper-cased
// when asked). A longer name is cut to fit instead of running over the frame; that is logged.
void copy_name_to_frame(GuestAddr buffer, GuestAddr name, uint32_t bytes, bool upper, const char* what);

}  // namespace gm3::game
