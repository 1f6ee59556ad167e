// Guards of the memory-card save code against hostile records, card images and globals:
// each guard is said once per run (a test resets them).
#pragma once

#include <cstdint>

#include "runtime/core/log.h"

namespace gm3::game::memcard {

enum class Guard : uint32_t {
  kRecordOutside,
  kTooManyBanks,
  kNoModelTable,
  kRowBank,
  kRowCharacter,
  kSceneId,
  kCameraScene,
  kImageOutside,
  kSlotOutside,
  kAllocWhileHeld,
  kNoWorkArea,
  kLoadSlot,
  kPathTooLong,
  kNoTemplate,
  kSaveSlot,
  kIconMissing,
  kMenuPort,
  kDecideSlot,
  kAutoLoadPort,
  kCommandArgument,
  kBankRowCount,
  kNoWorkAreaSave,
  kUnfilledSave,
  kSlotDamaged0,  // eight in a row, one per slot
  kSystemDamaged = kSlotDamaged0 + 8,
  kCount
};

// True the first time the guard fires since the last reset; the caller then logs.
bool first_time(Guard g);
void reset_guards_for_tests();

}  // namespace gm3::game::memcard
