// The set-up actions of a door: the long form that finds the door's camera and parts by names
// built from the door number, the short form that takes them as numbers, and the monster kind
// entry.
#include <cstdint>
#include <optional>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// A word of a bank's link list and its link's number read, taken from the frame's work share:
// 14.5 ns a word at the dearest run on a quiet machine (bench/object_list_walks_bench.cpp:
// 500,000 distinct links at random places over 16 MiB, each read out of the cache), rounded up
// with room for a loaded one.
constexpr uint64_t kLinkWordUnits = 25;

// Constant texts of the game's data that the long form builds its names from.
constexpr GuestAddr kDoorNamePattern = 0x01936E68;    // 8 bytes
constexpr GuestAddr kCameraNamePattern = 0x01936E70;  // 15 bytes
constexpr GuestAddr kPart76Head = 0x01936E80;         // first three characters of part +76
constexpr GuestAddr kPart78Tail = 0x01936E88;         // appended for part +78
constexpr GuestAddr kPartNamePattern = 0x01936E90;    // 14 bytes, parts +64 to +74
constexpr GuestAddr kPart66Head = 0x01936EA0;         // two characters
constexpr GuestAddr kPart66Tail = 0x01936EA8;
constexpr GuestAddr kPart68Tail = 0x01936EB0;         // side bit clear
constexpr GuestAddr kPart72Head = 0x01936EB8;         // two characters, parts +72, +74, +70
constexpr GuestAddr kPart72Tail = 0x01936EC0;
constexpr GuestAddr kKindTailFirst = 0x01936EC8;
constexpr GuestAddr kKindTailSecond = 0x01936ED0;  // the endings of the kind parts (door_kind_form)

constexpr uint32_t kNameBytes = 32;  // the name buffer on the guest frame
constexpr uint32_t kFirstPairArg = 7;
constexpr uint32_t kShortFormArgs = 14;
constexpr uint32_t kMonValues = 3;

// Bounded copies into the name buffer.
void copy_bytes(GuestAddr to, GuestAddr from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) mem_write8(to + i, mem_read8(from + i));
}
void copy_text(GuestAddr name, uint32_t at, GuestAddr from) {
  uint32_t i = at;
  for (; i + 1 < kNameBytes; ++i, ++from) {
    const uint8_t c = mem_read8(from);
    if (c == 0) break;
    mem_write8(name + i, c);
  }
  mem_write8(name + i, 0);
}
void append_text(GuestAddr name, uint32_t from_byte, GuestAddr text) {
  uint32_t end = from_byte;
  // bound: a fixed table's size (the 32-byte name buffer)
  while (end + 1 < kNameBytes && mem_read8(name + end) != 0) ++end;
  copy_text(name, end, text);
}

uint64_t name_key(Ctx* ctx, GuestAddr text) {
  call_game_args(ctx, ahGetHash, text);
  return ctx->r64(kV0);
}

// The model-part table of a bank, 0 when it has none.
GuestAddr part_table(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  return bank_table::word(data, bank_table::kModelParts);
}

void common_start(GuestAddr rec) {
  using namespace door_record;
  mem_write8(rec + state(0), 0);
  mem_write32(rec + cell(0), 0xFFFFFFFFu);
  mem_write8(rec + state(1), 0);
  mem_write32(rec + cell(1), 0xFFFFFFFFu);
  for (uint32_t k = 2; k < 6; ++k) {
    mem_write8(rec + state(k), 0);
    mem_write32(rec + cell(k), 0);
  }
  for (uint32_t k = 0; k < kMonsterKinds; ++k) mem_write16(rec + kind(k) + kKindFlag, 0xFFFF);
}

uint16_t side_flags(GuestAddr code) {
  return static_cast<uint16_t>(door_record::kSetUp | (mem_read8(code + 1) == 'u' ? door_record::kSideBit : 0));
}

}  // namespace

// tkXDTrg_ActorProc_Ini(argc, argv, bank, record) -> 1: the long form, by names
void tkXDTrg_ActorProc_Ini(Ctx* ctx) {
  using namespace door_record;
  const XcmdArgs args(ctx);
  const GuestAddr rec = ctx->a3();
  if (!game_record_present(rec, kBytes)) return ctx->set_v0(1);  // no door record: nothing to set up
  const int32_t bank = args.bank();
  common_start(rec);
  mem_write16(rec + kFlags, side_flags(args.text(1)));

  copy_bytes(rec + kCameraScene, args.text(2), 4);
  mem_write8(rec + kCameraScene + 4, 0);
  copy_bytes(rec + kBehindName, args.text(3), 4);
  mem_write8(rec + kBehindName + 4, 0);
  call_game_args(ctx, GetBankID, rec + kBehindName);
  mem_write16(rec + kBehindBank, static_cast<uint16_t>(ctx->v0()));

  uint8_t door_name[8];
  for (uint32_t i = 0; i < 8; ++i) door_name[i] = mem_read8(kDoorNamePattern + i);
  door_name[5] = mem_read8(args.text(0));
  door_name[6] = mem_read8(args.text(0) + 1);

  mem_write16(rec + kDoorPart, static_cast<uint16_t>(args.number(4)));
  mem_write16(rec + kSwitchPart, static_cast<uint16_t>(args.number(5)));
  mem_write16(rec + kHoldFlag, static_cast<uint16_t>(args.number(6)));

  // The pairs run to the 16-bit count a script's text gives, each taken from the frame's work
  // share: a share spent among them leaves the kinds not reached unset.
  const int32_t pair_span = static_cast<int16_t>(args.count() - static_cast<int32_t>(kFirstPairArg));
  for (int32_t j = 0; 2 * j < pair_span && work_take(kDoorKindPairUnits, "tkXDTrg_ActorProc_Ini"); ++j) {
    const uint32_t at = kFirstPairArg + 2 * static_cast<uint32_t>(j);
    if (static_cast<int32_t>(at + 1) >= args.count()) {
      door_guard_log(DoorGuard::kPairValue, "tkXDTrg_ActorProc_Ini: a kind pair without its value is not read");
      break;
    }
    const int16_t k = static_cast<int16_t>(args.number(at));
    const int32_t v = args.number(at + 1);
    if (k < 1 || k > static_cast<int16_t>(kMonsterKinds)) {
      door_guard_log(DoorGuard::kPairKind, "tkXDTrg_ActorProc_Ini: a kind number outside 1-6 is ignored");
      continue;
    }
    mem_write16(rec + kind(static_cast<uint32_t>(k - 1)) + kKindFlag, static_cast<uint16_t>(v));
  }

  const GuestAddr parts = part_table(bank);
  GuestStackFrame frame(ctx, kNameBytes);
  const GuestAddr name = frame.at(0);
  for (uint32_t i = 0; i < kNameBytes; ++i) mem_write8(name + i, 0);
  // Each lookup stores its index and hands it to the error hook.
  const auto report = [&](uint32_t field) {
    call_game_args(ctx, tkXDTrg_ActorProc_Ini_Error, static_cast<int16_t>(mem_read16(rec + field)), bank, rec, name);
  };
  const auto lookup_part = [&](uint32_t field) {
    const uint64_t key = name_key(ctx, name);
    ctx->set_a0(parts);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    mem_write16(rec + field, static_cast<uint16_t>(ctx->v0()));
    report(field);
  };

  copy_bytes(name, kCameraNamePattern, 15);
  for (uint32_t i = 0; i < 7; ++i) mem_write8(name + 7 + i, door_name[i]);
  {
    const uint64_t key = name_key(ctx, name);
    ctx->set_a0(static_cast<uint32_t>(bank));
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindCamera);
    mem_write16(rec + kCamera, static_cast<uint16_t>(ctx->v0()));
    report(kCamera);
  }
  copy_bytes(name, kPart76Head, 3);
  lookup_part(kPart76);
  append_text(name, 0, kPart78Tail);
  lookup_part(kScenePart);

  copy_bytes(name, kPartNamePattern, 14);
  for (uint32_t i = 0; i < 7; ++i) mem_write8(name + 6 + i, door_name[i]);
  lookup_part(kWarpPart);
  copy_bytes(name, kPart66Head, 2);
  append_text(name, 13, kPart66Tail);
  lookup_part(kSwapPartA);
  if ((mem_read16(rec + kFlags) & kSideBit) == 0) copy_text(name, 14, kPart68Tail);
  else mem_write8(name + 14, 'o');
  lookup_part(kSwapPartB);
  copy_bytes(name, kPart72Head, 2);
  copy_text(name, 14, kPart72Tail);
  lookup_part(kPart72);
  mem_write8(name + 14, 'o');
  lookup_part(kOpenSoundPart);
  mem_write8(name + 14, 'c');
  lookup_part(kCloseSoundPart);

  for (uint32_t k = 0; k < kMonsterKinds; ++k) {
    if (static_cast<int16_t>(mem_read16(rec + kind(k) + kKindFlag)) == -1) continue;
    const std::optional<DoorKindForm> form = door_kind_form(k);
    if (!form) {
      door_guard_log(DoorGuard::kFormTable, "tkXDTrg_ActorProc_Ini: the kind endings were not read from the game's code; no kind parts are looked up");
      continue;
    }
    if (*form == DoorKindForm::kNone) continue;
    copy_text(name, 14, *form == DoorKindForm::kFirst ? kKindTailFirst : kKindTailSecond);
    lookup_part(kind(k) + kKindSoundPart);
    mem_write8(name + 18, 'o');
    lookup_part(kind(k) + kKindPart2);
  }
  ctx->set_v0(1);
}

// tkXDTrg_ActorProc_Ini_New(argc, argv, bank, record) -> 1: the short form, by numbers
void tkXDTrg_ActorProc_Ini_New(Ctx* ctx) {
  using namespace door_record;
  const XcmdArgs args(ctx);
  const GuestAddr rec = ctx->a3();
  if (!game_record_present(rec, kBytes)) return ctx->set_v0(1);  // no door record: nothing to set up
  common_start(rec);
  const GuestAddr code = args.text(1);
  uint16_t flags = side_flags(code);
  const uint8_t c6 = mem_read8(code + 6);
  if (c6 == 'W') flags |= kFlagW;
  else if (c6 != 0) flags |= kFlagAlt;
  mem_write16(rec + kFlags, flags);

  int32_t count = args.count();
  if (count < 11) {
    door_guard_log(DoorGuard::kShortCount, "tkXDTrg_ActorProc_Ini_New: fewer than 11 arguments; the missing ones read as 0");
    count = static_cast<int32_t>(kShortFormArgs);
  }
  // An argument past the ones given reads as 0; its text pointer is not followed.
  const auto arg = [&](uint32_t i) -> uint16_t {
    return static_cast<int32_t>(i) < args.count() ? static_cast<uint16_t>(args.number(i)) : 0;
  };
  for (uint32_t i = 0; i < 7; ++i) mem_write16(rec + kDoorPart + 2 * i, arg(2 + i));
  switch (count) {
    case 11:
      mem_write16(rec + kOpenSoundPart, mem_read16(rec + kCloseSoundPart));
      mem_write16(rec + kScenePart, arg(9));
      mem_write16(rec + kHoldFlag, arg(10));
      break;
    case 12:
      mem_write16(rec + kOpenSoundPart, mem_read16(rec + kCloseSoundPart));
      mem_write16(rec + kPart76, arg(9));
      mem_write16(rec + kScenePart, arg(10));
      mem_write16(rec + kHoldFlag, arg(11));
      break;
    case 13:
      for (uint32_t i = 0; i < 4; ++i) mem_write16(rec + kOpenSoundPart + 2 * i, arg(9 + i));
      break;
    default:
      for (uint32_t i = 0; i < 5; ++i) mem_write16(rec + kPart72 + 2 * i, arg(9 + i));
      break;
  }

  // The scene behind the door: the first link of the bank's link list whose number is +60.
  int16_t behind = -1;
  const int32_t bank = args.bank();
  const GuestAddr data = bank >= 0 && bank < static_cast<int32_t>(kBankCount) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  const GuestAddr list = data == 0 ? 0 : mem_read32(data + bank_link::kListWord);
  const int16_t wanted = static_cast<int16_t>(mem_read16(rec + kSwitchPart));
  // The list keeps no count: it ends at its zero word, or where it leaves the game's memory.
  // Each word takes its cost from the frame's work share; a search the share ends finds no
  // scene behind the door (-1, as for a number no link has).
  for (uint32_t i = 0; list != 0; ++i) {
    if (!work_take(kLinkWordUnits, "tkXDTrg_ActorProc_Ini_New")) {
      behind = -1;
      break;
    }
    if (!game_record_present(list + 4 * i, 4)) {
      door_guard_log(DoorGuard::kLinkWalk, "tkXDTrg_ActorProc_Ini_New: a link list runs past the end of guest memory; the walk stops");
      break;
    }
    const GuestAddr link = mem_read32(list + 4 * i);
    if (link == 0) break;
    if (!game_record_present(link, bank_link::kBytes)) continue;  // no link record to read
    if (static_cast<int16_t>(mem_read16(link + bank_link::kNumber)) == wanted) {
      behind = static_cast<int16_t>(mem_read16(link + bank_link::kBank));
      break;
    }
  }
  mem_write16(rec + kBehindBank, static_cast<uint16_t>(behind));
  ctx->set_v0(1);
}

// tkXDTrg_ActorProc_IniMon(argc, argv, bank, record) -> 1: kind k - 1's entry from argument 3 on.
// Only the arguments given are read: a missing kind number or flag reads as 0 (its text pointer
// is not followed), as in the short form, and with fewer than 5 arguments no further value is
// written.
void tkXDTrg_ActorProc_IniMon(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr rec = ctx->a3();
  if (!game_record_present(rec, door_record::kBytes)) return ctx->set_v0(1);  // no door record: nothing to set up
  const int32_t count = args.count();
  const auto arg = [&](uint32_t i) -> int32_t { return static_cast<int32_t>(i) < count ? args.number(i) : 0; };
  if (count < 4) door_guard_log(DoorGuard::kMonCount, "tkXDTrg_ActorProc_IniMon: fewer than 4 arguments; the missing ones read as 0");
  const int16_t k = static_cast<int16_t>(arg(2));
  if (k < 1 || k > static_cast<int16_t>(kMonsterKinds)) {
    door_guard_log(DoorGuard::kMonKind, "tkXDTrg_ActorProc_IniMon: a kind number outside 1-6 is ignored");
    ctx->set_v0(1);
    return;
  }
  const GuestAddr entry = rec + door_record::kind(static_cast<uint32_t>(k - 1));
  mem_write16(entry + door_record::kKindFlag, static_cast<uint16_t>(arg(3)));
  const uint32_t values = count > 4 ? static_cast<uint32_t>(count - 4) : 0;
  for (uint32_t i = 0; i < values; ++i) {
    if (i >= kMonValues) {
      door_guard_log(DoorGuard::kMonValues, "tkXDTrg_ActorProc_IniMon: more than three further values; the rest are ignored");
      break;
    }
    mem_write16(entry + 2 + 2 * i, static_cast<uint16_t>(args.number(4 + i)));
  }
  ctx->set_v0(1);
}

// tkXDTrg_ActorProc_Ini_Error(index, bank, record, name): the long form's lookup hook; does nothing
void tkXDTrg_ActorProc_Ini_Error(Ctx*) {}

}  // namespace gm3::game
