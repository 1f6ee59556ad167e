// The movie player's globals and the records it keeps at fixed guest addresses.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- Requests and the start sequence -----------------------------------------------------
inline constexpr GuestGlobal<uint32_t> AA_MovieRedyFlag{0x0193F548};
constexpr GuestAddr kMovieUseBank = 0x01939BF0;  // AA_MovieUseBank: six MovieUseBankEntry
constexpr GuestAddr kMoviFileName = 0x0193F670;  // AA_MoviFileName, 32 bytes
constexpr GuestAddr kMoMiFileName = 0x0193F650;  // AA_MoMiFileName, 32 bytes
constexpr uint32_t kMovieNameBytes = 32;
constexpr GuestAddr kMovFiNameWk = 0x0193F550;   // AA_MovFiNameWk, 256 bytes
constexpr uint32_t kMovFiNameWkBytes = 256;
inline constexpr GuestGlobal<uint32_t> AA_FileHandole{0x0193F0D4};
inline constexpr GuestGlobal<uint32_t> AA_MojiData{0x0193F330};
inline constexpr GuestGlobal<int32_t> AA_MvInWhite{0x0193F0DC};
inline constexpr GuestGlobal<int32_t> AA_MvOutWhite{0x0193F0E0};
inline constexpr GuestGlobal<int32_t> AA_MvFedeOutCut{0x0193F0E4};
inline constexpr GuestGlobal<int32_t> AA_MvFedeOut2Md{0x0193F328};
inline constexpr GuestGlobal<int32_t> AA_MovieStopOkFlag{0x0193F540};
inline constexpr GuestGlobal<int32_t> AA_WaitCount{0x0193F32C};
inline constexpr GuestGlobal<int32_t> AA_YOffset{0x0193F320};
inline constexpr GuestGlobal<int32_t> AA_isWithAudio{0x01939BE0};

// The fixed guest address the movie's text data is read to.
constexpr GuestAddr kMovieTextData = 0x00200000;

// MovieUseBankEntry (16 bytes). Words +4, +8 and +12 are game data and never written.
namespace movie_use_bank {
constexpr uint32_t kFirstRow = 0;  // s32: first BankInfo row, -1 = not chosen
constexpr uint32_t kRows = 4;      // s32: rows the region covers
constexpr uint32_t kVariable = 8;  // u32: guest address of the pointer variable that receives the memory
constexpr uint32_t kLabel = 12;    // u32: used only by the script command's report
constexpr uint32_t kBytes = 16;
constexpr uint32_t kEntries = 6;
constexpr GuestAddr entry(uint32_t i) { return kMovieUseBank + i * kBytes; }
}  // namespace movie_use_bank

// Game-data texts the start sequence uses by address.
constexpr GuestAddr kFadeKeywordCut = 0x019369C8;
constexpr GuestAddr kFadeKeywordWhite = 0x019369D0;
constexpr GuestAddr kFadeKeywordBlack = 0x019369D8;
constexpr GuestAddr kFadeKeywordNone = 0x019369E0;
constexpr GuestAddr kFadeKeywordHold = 0x019369E8;
constexpr GuestAddr kMovieTextFolder = 0x01935510;
constexpr GuestAddr kMoviePathFormatM = 0x019354B0;
constexpr GuestAddr kMoviePathFormatS = 0x01935490;
constexpr GuestAddr kMoviePathFormatOther = 0x019354D0;
constexpr GuestAddr kOpenMovieFormat = 0x019354F0;

// The movie's double buffer (GsDBuff, 560 bytes) and the fields of it the player touches.
constexpr GuestAddr kMovieDb = 0x0193F0F0;  // db
namespace movie_db {
constexpr uint32_t kDisplay0 = 24;       // u64 DISPLAY of display half 0
constexpr uint32_t kDisplay1 = 64;       // u64 DISPLAY of display half 1
constexpr uint32_t kDrawTag0 = 0x50;     // GIF tag of draw environment 0
constexpr uint32_t kDrawEnv0 = 0x60;
constexpr uint32_t kDrawXyOffset0 = 0x80;
constexpr uint32_t kDrawScissor0 = 0x90;
constexpr uint32_t kDrawTag1 = 0x140;
constexpr uint32_t kDrawEnv1 = 0x150;
}  // namespace movie_db

// ---- Records of the playback --------------------------------------------------------------
constexpr GuestAddr kStrFile = 0x0193F4F0;   // AA_infile
constexpr GuestAddr kReadBuf = 0x0193F6B0;   // AA_readBuf (word +0: the ring's data)

// StrFile (56 bytes): the stream a movie is read from.
namespace str_file {
constexpr uint32_t kMode = 0;         // 0 file I/O, 1 CD stream of a disc path, 2 CD stream of a packed file
constexpr uint32_t kSize = 4;         // s32: bytes of the stream
constexpr uint32_t kCdRecord = 8;     // the CD library's file record, 32 bytes
constexpr uint32_t kStartSector = 8;  // u32: first sector (the CD record's word 0)
constexpr uint32_t kCdSize = 12;      // u32: bytes (the CD record's word 1)
constexpr uint32_t kReserved = 40;
constexpr uint32_t kIopBuffer = 44;   // u32: IOP address of the CD stream buffer
constexpr uint32_t kDescriptor = 48;  // s32: sceOpen's descriptor (mode 0)
constexpr uint32_t kOpenFailed = 52;  // 1 = the source is missing
constexpr uint32_t kBytes = 56;
constexpr uint32_t kModeFile = 0, kModeDiscPath = 1, kModePacked = 2;
}  // namespace str_file
// The retry budget of a disc-path open, set by the playback's set-up.
inline constexpr GuestGlobal<int32_t> AA_CdDvd_trial_Ct{0x0193F530};

// ReadBuf (16 bytes): the byte ring between the stream file and the demultiplexer.
namespace read_buf {
constexpr uint32_t kData = 0;   // u32: the data area (the memory set-up stores it)
constexpr uint32_t kWrite = 4;  // s32: offset of the next bytes to write
constexpr uint32_t kHeld = 8;   // s32: bytes written and not yet consumed
constexpr uint32_t kSize = 12;  // s32: bytes of the data area
constexpr uint32_t kBytes = 16;
constexpr int32_t kRingBytes = 0x60000;
}  // namespace read_buf
constexpr GuestAddr kAudioDec = 0x0193F390;  // AA_audioDec
constexpr GuestAddr kVoBuf = 0x0193F340;     // voBuf
constexpr uint32_t kAudioRingIopBytes = 0x6000;

// VoBuf (72 bytes): the two-slot output picture ring between the decoder thread and the
// display, with the display's A/V hold state and the fade plane's colour words.
namespace vo_buf {
constexpr uint32_t kPictures = 0;     // u32: table of picture-buffer addresses, one per slot
constexpr uint32_t kTags = 4;         // u32: the VoTag array
constexpr uint32_t kWriteIndex = 8;   // s32: the slot the decoder fills next
constexpr uint32_t kCount = 12;       // s32: published slots not yet released
constexpr uint32_t kSize = 16;        // s32: slots (2)
constexpr uint32_t kHoldCount = 20;   // s32: countdown between A/V holds
constexpr uint32_t kSkewHistory = 24; // 6 x s32: the last skew samples, 90 kHz ticks
constexpr uint32_t kSkewSamples = 6;
constexpr uint32_t kSkewIndex = 48;   // s32: the next history entry written
constexpr uint32_t kDisplayReady = 52;             // u32: 1 once every slot's packets are built
constexpr uint32_t kFadeColourAddr = 56;           // 4 x u32: entry 2i + f for packet f of slot i
constexpr uint32_t kBytes = 72;
constexpr int32_t kHoldCountReset = 10;
}  // namespace vo_buf
constexpr uint32_t kVoBufDisplayReady = vo_buf::kDisplayReady;
constexpr uint32_t kVoBufFadeColourAddrs[4] = {56, 60, 64, 68};

// VoTag (24 bytes): one output slot.
namespace vo_tag {
constexpr uint32_t kStatus = 0;    // 0 free or shown, 2 waiting, 1 even field shown
constexpr uint32_t kPts = 8;       // s64: the picture's time stamp
constexpr uint32_t kPacket0 = 16;  // u32: GIF packet of the even field
constexpr uint32_t kPacket1 = 20;  // u32: GIF packet of the odd field
constexpr uint32_t kBytes = 24;
constexpr uint32_t kWaiting = 2, kFirstFieldShown = 1, kShown = 0;
}  // namespace vo_tag
constexpr GuestAddr kVoBufTag = 0x0193F6D0;  // AA_voBufTag: the two slots' tags
constexpr uint32_t kVoTagBytes = vo_tag::kBytes;
constexpr uint32_t kVoTagPacket0 = vo_tag::kPacket0;
constexpr uint32_t kVoTagPacket1 = vo_tag::kPacket1;
constexpr uint32_t kVoTagPacketSlot = 0x20000;

// The A/V clock's samples (16 bytes each): +0 s64 pts, +8 u32 cycle count.
constexpr GuestAddr kLastVideo = 0x0193F710;
constexpr GuestAddr kLastAudio = 0x0193F720;
namespace clock_sample {
constexpr uint32_t kPts = 0, kCycles = 8;
}

// A remainder as the console's DIV leaves it: signed, and the dividend itself for a divisor of 0.
constexpr int32_t guest_rem(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}

// ---- Text layer and GS packets --------------------------------------------------------------
inline constexpr GuestGlobal<uint32_t> AA_MoiveMojiFB{0x0193F6C4};  // the text layer, 0 = none
inline constexpr GuestGlobal<uint32_t> AA_MojiBuffWk{0x0193F0D0};   // the layer the even packets upload
constexpr uint32_t kTextLayerBytes = 0x1C000;                       // 512 x 448 pixels of 4 bits
// A row of a text paste besides its bytes: the layer's word read and checked and the cursor
// moved, 5.4 ns a row on a quiet machine over the 16-bit height's largest
// (bench/movie_walks_bench.cpp BM_TextPasteRows), rounded up with room for a loaded one.
constexpr uint64_t kPasteRowUnits = 10;
inline constexpr GuestGlobal<uint32_t> AA_FadePackAdr{0x0193F538};  // the fade-out packet's colour word
inline constexpr GuestGlobal<uint32_t> AA_DISP_TAG{0x0193F544};     // the fade-out packet buffer
inline constexpr GuestGlobal<int32_t> w_image_w{0x0193F734};
inline constexpr GuestGlobal<int32_t> w_image_h{0x0193F730};

// ---- Video input ring and decoder --------------------------------------------------------------
constexpr GuestAddr kVideoDec = 0x0193F410;  // AA_videoDec
constexpr GuestAddr kViBuf = kVideoDec + 72;

// ViBuf (96 bytes): the compressed video between the demultiplexer and the IPU, in 2048-byte
// blocks that a source chain of DMA tags hands to channel 4.
namespace vi_buf {
constexpr uint32_t kData = 0;       // u32: n blocks of 2048 bytes
constexpr uint32_t kTag = 4;        // u32: the n + 1 tags, uncached view
constexpr uint32_t kN = 8;          // s32: blocks
constexpr uint32_t kDmaStart = 12;  // s32: first block of the queued window
constexpr uint32_t kDmaN = 16;      // s32: blocks in the queued window
constexpr uint32_t kPending = 20;   // s32: bytes written after the window, not yet queued
constexpr uint32_t kDataSize = 24;  // s32: n x 2048
constexpr uint32_t kD4Madr = 28, kD4Tadr = 32, kD4Qwc = 36, kD4Chcr = 40;  // saved by a stop
constexpr uint32_t kD3Madr = 44, kD3Qwc = 48, kD3Chcr = 52;
constexpr uint32_t kIpuBp = 56, kIpuCtrl = 60;
constexpr uint32_t kSema = 64;        // s32
constexpr uint32_t kActive = 68;      // s32: 1 while the IPU input runs
constexpr uint32_t kTotalBytes = 72;  // s64
constexpr uint32_t kTsTable = 80;     // u32: VideoTimeStamp entries
constexpr uint32_t kNTs = 84, kTsCount = 88, kTsWrite = 92;  // s32
constexpr uint32_t kBytes = 96;
constexpr uint32_t kBlockBytes = 2048;
}  // namespace vi_buf
// The input ring at vb may hand the decoder, at its next queueing, the whole quadwords of the
// block the writer has begun: no more video can reach the ring before the movie's other rings
// move on. The rest of that block follows from the quadword where the handed part ended.
void movie_input_allow_begun_block(GuestAddr vb);
// The decoder asked the input ring at vb for more and it had nothing left to hand over, not
// even the whole quadwords of a begun block.
bool movie_input_exhausted(GuestAddr vb);

// VideoTimeStamp (24 bytes).
namespace video_ts {
constexpr uint32_t kPts = 0, kDts = 8;  // s64, -1 = none
constexpr uint32_t kPos = 16;           // s32: offset of the stamped data from the ring's data
constexpr uint32_t kLen = 20;           // s32: bytes stamped, 0 = cleared
constexpr uint32_t kBytes = 24;
}  // namespace video_ts

// VideoDec (216 bytes): the decoder library's record, the input ring and the decoder's state.
namespace video_dec {
constexpr uint32_t kWidth = 0, kHeight = 4;  // s32, from the decoder library's record
constexpr uint32_t kFrameCount = 8;          // s32: 0 for the first picture returned
constexpr uint32_t kPts = 16;                // s64: the last picture's time stamp
constexpr uint32_t kInputRing = 72;  // the ViBuf
constexpr uint32_t kState = 168;             // s32: see kState*
constexpr uint32_t kSkipping = 176;          // s32: 1 while B pictures are dropped
constexpr uint32_t kSkewHistory = 180;       // 6 x s32
constexpr uint32_t kSkewIndex = 204;
constexpr uint32_t kGifHandler = 208;        // s32: the playback's GIF end handler id
constexpr uint32_t kVblankHandler = 212;     // s32: the playback's VBlank handler id
constexpr uint32_t kBytes = 216;
constexpr int32_t kDecoding = 0, kAbort = 1, kInputComplete = 2, kFinished = 3;
}  // namespace video_dec
inline constexpr GuestGlobal<int32_t> AA_FadeInCount{0x0193F324};
// True once this movie's decoder thread has left its decode loop: no further picture will
// come into the output ring.
bool movie_decoding_over();
void movie_decoder_thread_reset_for_tests();

// ---- Movie audio ----------------------------------------------------------------------------

// AudioDec (124 bytes): PCM from the audio callback through an EE ring to the IOP's ring.
namespace audio_dec {
constexpr uint32_t kState = 0;  // 0 header, 1 filling the IOP ring, 2 playing, 3 paused
constexpr uint32_t kHeader = 4;  // the stream's first 40 bytes
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kHeaderHeld = 44;
constexpr uint32_t kEeRing = 48, kEeWrite = 52, kEeHeld = 56, kEeSize = 60;
constexpr uint32_t kBytesPut = 64;
constexpr uint32_t kEeTable = 68, kEeCapacity = 72, kEeAdded = 76, kEeIndex = 80;
constexpr uint32_t kIopTable = 84, kIopCapacity = 88, kIopAdded = 92, kIopIndex = 96;
constexpr uint32_t kIopRing = 100, kIopSize = 104, kIopWrite = 108;
constexpr uint32_t kPauseOffset = 112;  // where the block transfer stopped at the last pause
constexpr uint32_t kBytesSent = 116;
constexpr uint32_t kIopZeroBlock = 120;
constexpr uint32_t kBytes = 124;
}  // namespace audio_dec

// AudioTimeStamp (16 bytes): an entry of the EE or the IOP time-stamp table.
namespace audio_ts {
constexpr uint32_t kPts = 0;     // s64, -1 = none
constexpr uint32_t kOffset = 8;  // s32: the piece's offset in its ring
constexpr uint32_t kLength = 12; // s32
constexpr uint32_t kBytes = 16;
}  // namespace audio_ts

// ---- Playback and display ---------------------------------------------------------------------
inline constexpr GuestGlobal<uint32_t> AA_MovieAbortFlag{0x0193F53C};  // 1 once the player skipped
inline constexpr GuestGlobal<uint32_t> AA_FadeOutEnable{0x0193F534};   // the fade packet replaces pictures
inline constexpr GuestGlobal<uint32_t> AA_SOUND_MODE{0x0193F0D8};      // the stereo/mono option's copy
inline constexpr GuestGlobal<uint32_t> AA_videoDecTh{0x0193F52C};      // the decoder thread's id
inline constexpr GuestGlobal<uint32_t> controller_val{0x0193F338};
inline constexpr GuestGlobal<uint32_t> AA_isCountVblank{0x0193F0BC};   // 1 while the display counts and shows
inline constexpr GuestGlobal<uint32_t> AA_vblankCount{0x0193F0C0};
inline constexpr GuestGlobal<uint32_t> AA_isFrameEnd{0x0193F0C4};      // 1 once an odd field's packet is started
inline constexpr GuestGlobal<uint32_t> AA_oddeven{0x0193F0C8};         // the field of this vertical blank
inline constexpr GuestGlobal<uint32_t> AA_handler_error{0x0193F0CC};   // this blank's sceGsSyncPath result
inline constexpr GuestGlobal<uint32_t> AA_frd{0x0193F33C};             // blanks without a new picture
constexpr GuestAddr kVideoDecEntry = 0x018C1B00;                        // AA_videoDecMain
constexpr uint32_t kVideoDecStackBytes = 0x10800;
constexpr int32_t kMovieThreadPriority = 3;

// One step of the waits around a movie: the file loader and the sound server go on, one
// vertical blank passes, and the picture's start countdown runs. The wait of `routine` takes
// the step's cost from the frame's work share first: false (no step made) once the share is
// spent, and the wait ends there (a blank the console waits for opens the next share, so a
// wait of the console's frames never meets it).
bool movie_pump_step(Ctx* ctx, const char* routine);

// One round of the player's other waits and loops over blanks (a poll of the display's field or
// of a transfer, a wait for a free slot, a round of the read, flush and drain loops, a picture
// asked for) takes its own work from the frame's work share first: the round's calls and words
// read and the blank looked at, the units of a round of the decoder thread's wait for the
// display's releases, 34 ns measured (bench/movie_walks_bench.cpp BM_MovieReleaseWait); what its
// callees do that takes (the demultiplexer, the sound's tables, the decoding) takes for itself.
// A share that cannot give a round ends the wait or the loop where it stands.
inline constexpr uint64_t kMovieRoundUnits = 40;
// A round of the player's read loop and of its flush and drain loops (readMpeg) costs more than
// a wait's poll: the pad read, the read ring asked for room and for what it holds, the sound
// sent, the picture looked at and the hand-over to the decoder thread, 294 ns a round where the
// ring has no room for a piece and nothing is read (its device shape, caches emptied, on a
// machine loaded 74 times over), rounded up. What its callees read, demultiplex and decode takes
// for itself.
inline constexpr uint64_t kMovieReadRoundUnits = 300;
// A retry of the stream's open, start or stop: a round and the retry's line printed through the
// game's printf (71 ns a printed line measured, bench/heap_walks_bench.cpp BM_DebugDisplay).
inline constexpr uint64_t kMovieRetryUnits = 120;

// ---- Work memory --------------------------------------------------------------------------
inline constexpr GuestGlobal<uint32_t> AA_viBufTag{0x0193F6CC};
inline constexpr GuestGlobal<uint32_t> AA_timeStamp{0x0193F6A0};
inline constexpr GuestGlobal<uint32_t> AA_audEETimeStamp{0x0193F69C};
inline constexpr GuestGlobal<uint32_t> AA_audIOPTimeStamp{0x0193F698};
inline constexpr GuestGlobal<uint32_t> AA_audioBuff{0x0193F6A4};
inline constexpr GuestGlobal<uint32_t> AA_videoDecStack{0x0193F694};
inline constexpr GuestGlobal<uint32_t> AA_readBufData{kReadBuf};  // word +0 of AA_readBuf
// Filled from the borrowed bank regions through the use table's variable words.
inline constexpr GuestGlobal<uint32_t> AA_mpegWork{0x0193F6C8};
inline constexpr GuestGlobal<uint32_t> AA_viBufData{0x0193F6C0};
constexpr GuestAddr kVoBufData = 0x0193F700;  // AA_voBufData: the two picture buffers

// The work buffers of the sound heap in the order they are taken (alignment 64 for all); the
// read ring's data only when its word is still 0. They are given back in the opposite order.
struct MovieWorkBuffer {
  GuestAddr variable;
  uint32_t bytes;
};
inline constexpr MovieWorkBuffer kMovieWorkBuffers[7] = {
    {kReadBuf, 0x60000}, {0x0193F6CC, 0x1010}, {0x0193F6A0, 0x3000},  {0x0193F69C, 0x400},
    {0x0193F698, 0x400}, {0x0193F6A4, 0xC000}, {0x0193F694, 0x10800},
};
constexpr uint32_t kMovieWorkAlign = 64;

}  // namespace gm3::game
