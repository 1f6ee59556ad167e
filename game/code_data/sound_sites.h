// What the sound and panic code takes from the game's data at places only its code gives: the
// file-name suffixes of the effect and sequence loaders' three bank parts and their upload
// counts (the statics of SdLoadSEProc and SdLoadSQProc), the stream folders of SdPlayStream, the
// bank name that freezes PanicUpdate, the heartbeat tables of PanicSound and the bank file that
// EventSoundEnd stops the panic sounds in. Read once from the loaded code at start-up; what is
// not read stays 0 and its feature keeps its safe behaviour (said once when it is first needed).
#pragma once

#include <array>
#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::sound_sites {

// One bank loader's data: the texts of its parts' suffixes and the words of its upload counts.
struct LoaderData {
  std::array<GuestAddr, 3> suffix{};  // parts 1 to 3; 0 = not read
  GuestAddr trans_size = 0;           // sTransSize: the chunk being uploaded; 0 = not read
  GuestAddr transed_size = 0;         // sTransedSize: the bytes uploaded so far; 0 = not read
};
enum class Loader { kEffects, kSequences };
const LoaderData& loader(Loader l);

// The suffix text of part 1 to 3 of that loader; 0 when not read (said once per loader: no bank
// of that loader is loaded).
GuestAddr suffix(Loader l, uint32_t part);
// The stream folder for a name that begins with a digit, or for any other; 0 when not read
// (said once: no stream is started).
GuestAddr stream_folder(bool digit);
// The 8-character bank name that freezes the panic machine while bank 0 carries it; 0 when not
// read (said once: the panic machine is not frozen by that name).
GuestAddr panic_freeze_bank_name();
// The heartbeat's interval and parameter tables (5 words each, by level); 0 when not read (said
// once: no heartbeat sounds).
GuestAddr beat_interval_table();
GuestAddr beat_param_table();
// The 6-character bank file the panic sounds are stopped in at the sound end; 0 when not read
// (said once: they are not stopped by name there).
GuestAddr panic_sound_bank_file();

// An upload count of a loader: its static word where the code shows it, otherwise a word kept
// here, which only that loader reads and writes.
class UploadCount {
 public:
  constexpr UploadCount(Loader l, bool transed) : loader_(l), transed_(transed) {}
  int32_t get() const;
  void set(int32_t v) const;
  operator int32_t() const { return get(); }
  const UploadCount& operator=(int32_t v) const {
    set(v);
    return *this;
  }
  // The guest word used, 0 while the count is kept here.
  GuestAddr addr() const;

 private:
  Loader loader_;
  bool transed_;
};

// The sites, each read from the code now in guest memory; true when read and checked.
bool derive_loader_suffixes();   // both loaders' suffixes, and their shared parts 2 and 3 agree
bool derive_effect_upload_counts();
bool derive_sequence_upload_counts();
bool derive_stream_folders();
bool derive_panic_freeze_name();
bool derive_heartbeat_tables();
bool derive_panic_sound_bank();
// Everything unread again, the kept counts 0 and every "said once" ready to speak (tests).
void reset();

}  // namespace gm3::game::sound_sites
