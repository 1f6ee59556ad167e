// The hostile sweep's lists: the functions it leaves out, the findings not mended yet and the
// findings that are a function's own harmless design. Each entry names the function as the
// table shows it.
#include "tests/support/hostile_sweep.h"

namespace gm3::test {

// Keeps three fixed tables keyed by function name and two lookups over them. Each table is a
// static local, built on the first call and kept until the program ends, so every call hands back
// the same vector and the entry pointers taken from it stay valid. The lookups compare names only,
// so a finding's kind plays no part in the match.
const std::vector<SweepLeftOut>& sweep_left_out() {
  static const std::vector<SweepLeftOut> list = {
      {"_root", "the program's start code: it ends the main thread through the kernel and never returns"},
      {"main", "the game loop: it never returns"},
      {"_Exit", "ends the program"},
      {"ExitThread", "ends the calling thread: it never returns to it"},
      {"ExitDeleteThread", "ends the calling thread: it never returns to it"},
      {"SleepThread", "waits for a wake-up from another thread"},
      {"SuspendThread", "suspending the calling thread waits for another thread to resume it"},
      {"topThread", "the request thread's body: it waits for requests for ever"},
      {"sceSifRpcLoop", "an RPC server's loop: it waits for requests for ever"},
      {"_Cdvd_cbLoop", "the disc callback thread's body: it waits for callbacks for ever"},
      {"gaWaitVSync", "waits for the vertical blank, which a sweep call has none of"},
      {"sceSifCallRpc", "waits for the IOP's reply to the call"},
      {"sceCdRead", "waits for the disc to read the sectors"},
      {"sceCdStRead", "waits for the disc stream's data"},
      {"FSS_Thread", "the sound queue thread's body: it sleeps for wake-ups and sends queued commands for ever"},
      {"FSS_Thread_Sync", "waits for the sound queue thread to send every queued command and give back its semaphore"},
      {"FSMltLoadEndWaitFile", "waits, running the file server each vertical blank, for a queued file to arrive in its bank (no limit, as the game's)"},
  };
  return list;
}

// Each entry: the function and the kind of its first finding.
const std::vector<SweepKnown>& sweep_not_yet_mended() {
  // Empty, so find_known over this list gives null for any name. A new entry needs the function's
  // name exactly as the table shows it, since nothing looser matches.
  static const std::vector<SweepKnown> list = {};
  return list;
}

// Unlike the list above, these entries are meant to stay. The three kHang ones end once the work
// share is spent: at 5 units a byte, a kCopy count near 2^32 asks for about 21 billion units.
const std::vector<SweepKnown>& sweep_by_design() {
  static const std::vector<SweepKnown> list = {
      {"kCopy", FindingKind::kHang, "copies as many bytes as its caller says (the SDK writes where told), each run of them taking its cost from the work share first (5 units a byte): a count near 2^32 ends where the share ends, 2-3 s of one call with the sweep making the memory it reaches; listed for the sweep's short budget of a call that does not return soon"},
      {"memclr", FindingKind::kHang, "clears as many bytes as its caller says (the SDK writes where told), each stretch taking its cost from the work share first: a count near 2^32 ends where the share ends, seconds of one call with the sweep making the memory it reaches; listed for the sweep's short budget of a call that does not return soon"},
      {"kFindAddress", FindingKind::kHang, "walks memory up to the end address its caller gives, each run of words taking its cost from the work share first (2 units a word): it ends where the share ends, seconds of one call with the sweep making the memory it reaches; listed for the sweep's short budget of a call that does not return soon"},
      {"FlInit", FindingKind::kFatal, "a pack table longer than its 35,200-byte array stops the program with a message, where the game's own code ends in a break instruction; a pack file missing from the disc, which the game looks for without end, stops it too"},
  };
  return list;
}

// Matches the whole name, case included, so "FSS_Thread" does not also find "FSS_Thread_Sync".
// Null means the function is not left out.
const SweepLeftOut* find_left_out(std::string_view name) {
  for (const SweepLeftOut& e : sweep_left_out())
    if (name == e.name) return &e;
  return nullptr;
}

// Returns the first entry of that name whatever its kind: "memclr" finds its kHang entry even when
// the finding at hand is a kFatal, so the kind has to be compared by the caller. A second entry
// for the same name would never be reached. The pointer leads into `list`, which must outlive it.
const SweepKnown* find_known(const std::vector<SweepKnown>& list, std::string_view name) {
  for (const SweepKnown& e : list)
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace gm3::test
