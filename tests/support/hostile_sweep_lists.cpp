// The hostile sweep's lists: the functions it leaves out, the findings not mended yet and the
// findings that are a function's own harmless design. Each entry names the function as the
// table shows it.
#include "tests/support/hostile_sweep.h"

namespace gm3::test {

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
      {"gaDmaSync_VIF0", "waits for the DMA channel its global names to end its transfer (no limit, as the game's)"},
      {"gaDmaSync_fromSPR", "waits for the DMA channel its global names to end its transfer (no limit, as the game's)"},
      {"gaBGT_DmaSendN_fromSPR_VIF1", "waits for the MFIFO ring to have room for the packet (no limit, as the game's), after copying as many quadwords as its caller says"},
      {"gaDmaSync_toSPR", "waits for the DMA channel its global names to end its transfer (no limit, as the game's)"},
  };
  return list;
}

// Each entry: the function and the kind of its first finding.
const std::vector<SweepKnown>& sweep_not_yet_mended() {
  static const std::vector<SweepKnown> list = {};
  return list;
}

const std::vector<SweepKnown>& sweep_by_design() {
  static const std::vector<SweepKnown> list = {
      {"Trigger_init", FindingKind::kCallBudget, "its counts are 16 bits: at most 65,535 detectors and actors of a few reads each, which ends"},
      {"kCopy", FindingKind::kHang, "copies as many words as its caller says (the SDK writes where told): a count near 2^32 takes minutes"},
      {"memclr", FindingKind::kHang, "clears as many bytes as its caller says (the SDK writes where told): a count near 2^32 takes minutes"},
      {"kFindAddress", FindingKind::kHang, "walks memory up to the end address its caller gives"},
      {"ssCalcReflectCubeMap", FindingKind::kCallBudget, "an 8-bit entry count times each entry's 16-bit polygon count, the polygons checked inside memory and no more polygons a call in all than memory holds polygon records (2^25 / 48; entries that name one array over and over are cut there), up to 11 calls a polygon: the worst, 255 entries naming one array of 65,535 polygons that all face the eye, is cut at 655,350 polygons and takes 378 ms of one call in the optimised build; it ends"},
      {"ssParticle_main", FindingKind::kCallBudget, "each of 86 banks' sections up to its 0 word or the end of game memory, no more entries a frame in all than memory holds entry records (2^25 / 40 = 838,860) and no more live particles in its normal steps than memory holds particle records (2^25 / 192; sections that name one entry over and over are cut there), four calls an entry: 58 ms of one call for 76 banks that each name one empty ring 200,000 times and 5 ms for a ring of 32,767 (real callees, optimised build). The catch-up steps of the frame's warm-ups, four calls each, move no more than 2^23 particles in all, each step counted as one more (a signed 32-bit warm-up would run 2^31 / 5 steps, hours over a full ring); a warm-up past that ends there: 0.22 s of one call for a warm-up of 2^31 ticks over a ring of 32,767 live particles and 0.35 s over a ring of one (real callees, optimised build); 35 ms of one call to the call budget at seed 2718282980, the only one of 2,000 seeds from base 2718281000 over it; it ends"},
      {"tiCalc_Orbit", FindingKind::kCallBudget, "a ti emitter's live particles, at most its 16-bit capacity inside its checked slot array, up to eight calls each; its five curve passes each step over no more than 2^20 keys one by one and find the rest in a table of the curve's key times: 65,535 particles over five curves of no later key, a motion kind and refraction take 22 ms of one call (real callees, optimised build); 17 of 2,000 seeds from base 2718281000 over the call budget, at most 129 ms to it (seed 2718282842); it ends"},
      {"ssBGT_WaveDrawDiamond", FindingKind::kCallBudget, "the 2D particle ring from front to back, its capacity 16 bits, one draw call a particle: 59,999 particles take 23 ms of one call in the optimised build (the draw call a recording double); 26 of 2,000 seeds from base 2718281000 over the call budget, at most 23 ms to it; it ends"},
      {"tiLensFlaresInit", FindingKind::kCallBudget, "the bank's flare list to its 0 word or the end of game memory (each word once), no more elements in all than guest memory holds element records (2^25 / 20), one texture-buffer call each: a list of 3,000,000 names of one flare takes 243 ms of one call in the optimised build (its callees recording doubles), so well under a second for the 2^23 words memory holds; 386 ms to the call budget at seed 2718281343, one of the 2 of 2,000 seeds from base 2718281000 over it; it ends"},
      {"ssCalc2DParticleOrbit", FindingKind::kCallBudget, "the 2D particle ring inside its buffer (checked for the whole capacity), at most 65,535 particles of one call each: 59,999 particles take 3.2 ms of one call (its callee real, optimised build); 12 of 2,000 seeds from base 2718281000 over the call budget, at most 230 ms to it (seed 2718281624); it ends"},
      {"EA_100", FindingKind::kCallBudget, "a call goes over at most guest memory's worth (2^25 bytes) of track records, of the keys their searches step over (8 bytes at least each) and of run items and elements, a few calls a track: up to 215 ms of one call to the call budget over 2,000 seeds from base 1740213391; at the bound 15 ms a call (every track searching the same 65,535 keys, bench/behaviour_walks_bench.cpp), in the optimised build; it ends"},
      {"EA_010", FindingKind::kCallBudget, "its bindings' value tracks (a 16-bit binding count, each binding's 16-bit track count), no more a call than guest memory's worth (2^25 bytes) of track records, of the objects of their UV and pattern groups (the number entry and the words written) and of run items and elements, a few calls each: clean over 2,000 seeds from base 1740213391 (at most 217 ms of one call); at the bound 193 ms a call (UV tracks that all blend one group of 32,767 objects, bench/behaviour_walks_bench.cpp), in the optimised build; it ends"},
      {"ExecuteAnimation", FindingKind::kCallBudget, "the combined modes go over its bindings' tracks (a 16-bit binding count, each binding's 16-bit track count), no more a call than guest memory's worth (2^25 bytes) of track records, the keys their searches step over, group objects and run items, a few calls each: clean over 2,000 seeds from base 1740213391 (at most 263 ms of one call), seed 1062995365 clean; at the bound its modes' worst, 193 ms a call, in the optimised build; it ends"},
      {"ssTrigProcDetRecur", FindingKind::kCallBudget, "one call walks the whole tree: each list's count is 16 bits, the walk descends only from a detector it proceeds for the first time (at most 32,768) and reads no more entries in all than memory holds two-byte entries (2^24; child lists that name one list over and over are cut there), two to four calls an entry: the worst, 32,768 detectors whose child lists all name one list of 65,535, reads its 2^24 entries in 214 ms of one call in the optimised build (reader and detectors doubles); it ends"},
      {"main_rtn_Particle", FindingKind::kCallBudget, "the section to its 0 word or the end of game memory, each ring drawn whole (at most 65,535 slots), no more slots a call than guest memory holds particle records (2^25 / 128; sections that name one ring over and over are cut there), two calls a slot: a section naming a ring of 65,534 ten times is cut at 262,144 slots in 188 ms of one call in the optimised build (its callees recording doubles); 3 of 2,000 seeds from base 2718281000 over the call budget, at most 83 ms to it; it ends"},
      {"asMakeStraw", FindingKind::kCallBudget, "32,767 strand records at most, their objects' vertices made up to guest memory's worth a call, a few calls a vertex; it ends"},
      {"Trigger_main", FindingKind::kHang, "its actor walk goes over each bank's 16-bit actor count of records in memory, no more a pass in all than memory holds actor records (2^25 / 40; tables that name one table over and over are cut there), and its delayed-enable walk over each bank's 16-bit ring of 4-byte records, one or two calls an item: the cut actor walk, 838,860 records, takes 16 ms in the optimised build (its callee a double); with every callee a double those calls can outlast the time budget, but the walk ends"},
      {"ssHitCheckAllObject", FindingKind::kCallBudget, "at most 65,536 listed hit objects, a few calls each; it ends"},
      {"tiGenerateParticle", FindingKind::kCallBudget, "births stop once the live count reaches the ring's 16-bit capacity: at most 65,535 births of two to six calls each; a mesh birth's vertex pick walks the mesh's flags to the first clear one, and a pick that finds none (flags all set though the count says the cycle goes on) ends the cycle, so the next pick starts clear: 65,535 births on a mesh of 600,000 such flags take 20 ms of one call and on a valid mesh of 65,535 vertices 34 ms (real callees, optimised build); 2 of 2,000 seeds from base 2718281000 over the call budget, at most 228 ms to it; it ends"},
      {"SceneLightSet", FindingKind::kCallBudget, "a pair list runs to its end entry or to the end of the game's memory, each pair once, a few calls each; it ends"},
      {"FlInit", FindingKind::kFatal, "a pack table longer than its 35,200-byte array stops the program with a message, where the game's own code ends in a break instruction; a pack file missing from the disc, which the game looks for without end, stops it too"},
      {"gaDmaSendS_VIF1", FindingKind::kHang, "starts the runtime's chain walk, which ends per start at its end tag, once round a loop, or at four times the tag positions of memory or four times guest RAM in quadwords (as much as a valid chain may move); over hostile tags most of the time goes to the GS work of the DIRECT packets (drawing, texturing and local-to-local transfers), up to 8 s of one call over 2,000 seeds in the optimised build and more under the sanitizers"},
      {"gaDmaSendN_VIF1", FindingKind::kHang, "one normal transfer through VIF1 of at most 65,535 quadwords (its QWC register's 16 bits), as much as the format lets one start move; over hostile data most of the time goes to the GS work of the DIRECT packets (texture decoding and local-to-local transfers reading pixels, fresh texture-cache entries cleared, drawing), the VIF unpack a few percent: up to 2.1 s of one call over 2,000 seeds in the optimised build (seed 1809, after the GS state that the child's earlier seeds left; alone it takes 19 ms)"},
      {"sceGsExecLoadImage", FindingKind::kHang, "sends its six set-up quadwords, then as many image quadwords as the set-up's second tag says (at most 32,767), down the GIF; over hostile data the time goes to the GS drawing what they say, each primitive at most the scissor's 2,048 rows: up to 3.2 s of one call over 2,000 seeds in the optimised build, and more under the sanitizers"},
      {"sceGsPutDrawEnv", FindingKind::kHang, "sends its tag's NLOOP+1 quadwords (at most 32,768) down the GIF in one transfer; over hostile data the time goes to the GS drawing what they say, each primitive at most the scissor's 2,048 rows: up to 1.2 s of one call over 2,000 seeds in the optimised build, and more under the sanitizers"},
      {"ssTransScnDmgHitDataL2W", FindingKind::kHang, "its damage polygons' signed 32-bit count up to where the list leaves game memory (at most 2^23 words), each polygon named by a record in memory transformed with a few calls: up to 1.5 s of one call over 2,000 seeds in the optimised build; it ends"},
      {"ssHitCheckAttackToScn", FindingKind::kHang, "its damage polygons' signed 32-bit count up to where the list leaves game memory (at most 2^23 words), a box test for each on a switched-on part: up to 0.9 s of one call over 2,000 seeds in the optimised build (more on a loaded machine); it ends"},
      {"gaProjectScreen", FindingKind::kHang, "projects as many points as its count's bytes masked to 20 bits give (at most 65,534), a VU0 micro program each pair of points, each program at most the interpreter's pair limit: up to 0.9 s of one call over 2,000 seeds in the optimised build (222 of the seeds over 0.2 s), more than the 3 s budget under the sanitizers; it ends"},
      {"gaContMulMatrix", FindingKind::kHang, "walks its table to its count, the table checked to lie whole in guest memory (at most 2^25 / 12 entries), one VU0 micro program an entry, each program at most the interpreter's pair limit: up to 42 s of one call over 2,000 seeds in the optimised build (seed 1847); it ends"},
      {"qelBGT_LoadGSTexClutData_VIF1", FindingKind::kCallBudget, "uploads every CLUT of a list that lies whole in guest memory (at most 2^23 addresses), three calls each; it ends"},
      {"_nextHeader", FindingKind::kCallBudget, "passes at most as many start codes as the bytes between two pictures hold (a picture's buffer, 18 bits of 16,384-bit units, over four bytes a code: 2^27), a few calls each; with its callees doubles that never show a picture or the end code the walk runs to that bound, but it ends"},
      {"ssTrigVaselineStart", FindingKind::kCallBudget, "places as many diamonds as its count, the trigger command's 16 bits (at most 65,535, the buffer checked inside memory), four to five calls each: 79 ms of one call to the call budget at seed 647589743 (32,768 diamonds) in the optimised build, about 90 ms for 65,535; it ends"},
      {"WatchDma", FindingKind::kHang, "waits for the DMA channel's address to pass the one given, at most the count its caller gives"},
      {"ssCalcParticleOrbit", FindingKind::kCallBudget, "an emitter's live particles in ring order, at most its 16-bit capacity less one inside its checked slot arrays, five passes (motion, size, alpha, UV, colour) of one call a particle and a cache clear before each: at most 327,674 calls; a curve search stops at the last key its 16-bit cursor names, and a pass steps over no more than 2^20 keys one by one before it finds the rest in a table of the curve's key times (10 ms for a pass of 65,534 particles over a curve of no later key, in the optimised build); one call over 32,767 particles, its motion kind and four curves of no later key, takes 3.7 ms (real callees, optimised build), about 7.5 ms for 65,534; 26-29 ms of one call to the call budget at seeds 4083847651 and 4083848937, the only 2 of 2,000 seeds over it, and 49 ms at seed 2718281032, the only one of 2,000 from base 2718281000, in the optimised build; it ends"},
      {"tiLightBelt2Update", FindingKind::kCallBudget, "every drawn bank's belt list to its 0 word or the end of game memory, no more list entries an update in all than memory holds words (2^23), each belt's 16-bit point count, no more points an update in all than memory holds point records (2^21) and no more vertex slots written than memory holds vertices (2^21), each slot list checked as one range: one Bezier call a point of a span belt and a few calls a belt of at least two points (at most 2^21 Bezier calls, 2^20 belts); in the optimised build 0.26 s for 80 banks naming one list of 4M entries of one belt, 61 ms for 64 entries naming a belt of 65,535 rows, 0.1 s for 64 naming a span of 65,535 points, and it was clean over 2,300 seeds of the new generator; it ends"},
      {"asBehaviorStartAnimation", FindingKind::kCallBudget, "starts every track of the behaviour's entries, its s16 entry count read again before each entry and each entry's s16 track count, the entry and track arrays checked inside memory, no more tracks a walk than memory holds track records: one start call a track, at most 2^20 calls; 42 ms of one call to the call budget at seed 595225981, clean over 2,000 seeds from base 1740213391; at the bound 13 ms a call (32,767 entries naming the same 32,767 tracks, bench/behaviour_walks_bench.cpp), in the optimised build; it ends"},
      {"asBehaviorStartAnimationFromTop", FindingKind::kCallBudget, "the same walk as asBehaviorStartAnimation, one start-from-the-top call a track: at most 2^20 calls; 39 ms of one call to the call budget at seed 595225981, clean over 2,000 seeds from base 1740213391; at the bound 12 ms a call, in the optimised build; it ends"},
      {"asWarpObjectBody", FindingKind::kCallBudget, "mode 1 runs each record the list holds once, the list checked to lie within its room and in the game's memory (at most 1,015,808 records of 32 bytes), one executor call a record: a list of memory's worth runs in 12 ms of one call in the optimised build (its executors doubles); it ends"},
      {"Execute_ExecuteAnimationHistory", FindingKind::kCallBudget, "replays its recorded requests, no more than the array's room and than game memory holds entries (2^21 of 16 bytes), two calls each, the requests and the tracks, keys, objects, runs and followers of all their replays no more than guest memory's worth (2^25 bytes) in all: 453 ms of one call to the call budget at seed 4083848109, at most 418 ms over 2,000 seeds from base 1740213391; at the bound 193 ms a call (UV tracks that all blend one group of 32,767 objects) and 70 ms (1,835,008 requests of an empty behaviour), bench/behaviour_walks_bench.cpp, in the optimised build; it ends"},
  };
  return list;
}

const SweepLeftOut* find_left_out(std::string_view name) {
  for (const SweepLeftOut& e : sweep_left_out())
    if (name == e.name) return &e;
  return nullptr;
}

const SweepKnown* find_known(const std::vector<SweepKnown>& list, std::string_view name) {
  for (const SweepKnown& e : list)
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace gm3::test
