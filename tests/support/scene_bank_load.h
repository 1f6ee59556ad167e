// A scene bank's load through the file server, as the waits on it are tested: a room file of
// 5000 bytes (its header's sector, then its body's two) and its request into one bank row, with
// the game data the multi-load reads and doubles for the scene's set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/object_file_builder.h"

namespace gm3::test {

inline std::string scene_room_file() {
  ObjectFileBuilder b(0x4D4F4F52, 0x00100000);
  std::string f(b.image().begin(), b.image().end());
  f += pattern(5000 - f.size(), 6);
  for (int k = 0; k < 4; ++k) f[k] = static_cast<char>(5000 >> (8 * k));
  return f;
}

// Requests "S0101" (the name written at name_at) into bank row `row` as a scene bank, the bank
// table cleared; the scene's set-up calls are doubled in d.
inline void request_scene_bank(Ctx* ctx, GameDoubles& d, GuestAddr name_at, int32_t row) {
  using namespace game;
  gGlobalBankArea = 0x00A00000;
  pGM3H = kBuf1stSector;
  for (GuestAddr text : {kDirResidentText, kDirSceneText, kDirCharacterText}) put_guest_string(text, "data/");
  put_guest_string(kMsgRestart, "restart %s\n");
  for (const char* n : {"scene_init", "scene_end", "BuildMatrixTree", "SSLoadSEfromLoadPoint", "fs_error", "_QelFree"})
    d.stub(n, 0);
  invoke(ctx, FSMltInit);
  invoke(ctx, SceneEndBank, {0, static_cast<uint32_t>(kBankInfoRowCount)});
  put_guest_string(name_at, "S0101");
  ASSERT_GT(invoke_s32(ctx, FSMltLoad, {name_at, 1, static_cast<uint32_t>(row), 1}), 0);
}

}  // namespace gm3::test
