// What the memory-card save code shares between its files.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::memcard {

// A step of the card work of a save or a read: a card call and its sync, a path built, a
// record cleared and filled; the dearest, a save's icon record, about 1,000 guest accesses
// (its 964 bytes cleared and its texts copied), at 4 accesses a unit with room for the card
// call's own. Such a step runs whole whatever the share gives and takes what it costs.
inline constexpr uint64_t kCardStepUnits = 250;

// True when a whole McGameData record at `record` lies in guest memory; logs once otherwise.
bool whole_record(const char* function, GuestAddr record);
// True while the work area is held: alloc_flag set and mc_data_buff naming a block whose
// whole image lies in guest memory. Nothing reads or writes through mc_data_buff, mc_header
// or mc_databuff otherwise (a failed mc_alloc leaves them 0 or stale).
bool work_area_held();
// The same, logging "<function>: no work area ...; <outcome>" when there is none.
bool work_area_or_say(const char* function, const char* outcome);
// True while the held work area holds what a save may put on the card: the card's data file
// as mc_load_new read it whole, or the defaults of mc_save_init. A work area freshly taken,
// freed, or left by a read that failed (the host refused it, or it broke off part way) holds
// neither, and the menus write none of it over the card.
bool work_area_filled();
// mc_load_new says how its read went, mc_save_init that the defaults are in; mc_alloc and
// mc_free start over. Gives the value it replaces (a test puts it back).
bool set_work_area_filled(bool filled);
// The data file as the card held it when the work area was last filled from it: by a whole
// read (before its checksum check mends anything), or by a save that wrote it. Null when the
// work area holds no file of the card (none was read, the card had none, or the area was
// freed, taken afresh or marked unfilled). A save over the file first asks the card whether
// its file still holds these bytes.
const uint8_t* card_file_as_read();
// Takes the image in the work area as the card's file (after a whole read or a good save).
void remember_card_file();
// A save that failed: nothing of it stays in the work area for a later save to write. The
// area is marked unfilled, so that the menus read the card again before they let a save
// write it.
void forget_failed_save();
// Copies the game's item, letter and arrow lists, the event flags and the variables into the
// record (to_record) or back into the game, list by list in the save's order.
void copy_lists(GuestAddr record, bool to_record);
// The 48 bytes of a PanicInfoData record.
void copy_panic_info(GuestAddr dst, GuestAddr src);
// After a restore: monster AI, the menu and player control stopped, event 202 set, the moth
// paused, fade type 4 started and SkipMain 4.
void hold_play_behind_fade(Ctx* ctx);
// The kept options into a system block at `block` (offsets 8 to 113), then event 168 and
// variables 78 and 79 brought in line with the sound options.
void store_options(Ctx* ctx, GuestAddr block);

}  // namespace gm3::game::memcard
