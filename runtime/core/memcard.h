// Memory cards on host folders: card 0 of port 0 is the folder "memcard" in the working
// directory (a card directory is a host folder, a card file a host file). Every command
// completes inside its call; its code and result wait for the next sceMcSync. A file opened
// for writing is written whole or not at all: its new bytes take its place at a good close
// after every write succeeded, and until then the host file keeps what it held. A file has
// one writer at a time. Only the host's "no such file" makes an entry absent (on Windows the
// Win32 error of the call, never the C runtime's mapping, which folds network and device
// errors into it): a look-up, open or read the host refuses is kMcDenied, so a save the host
// hides for a moment is never taken for a card without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"
#include "runtime/core/memcard_host.h"

namespace gm3 {

constexpr int kMcFileSlots = 16;

// Command codes as sceMcSync reports them.
enum McCommand : int32_t {
  kMcCmdGetInfo = 0x01, kMcCmdOpen = 0x02, kMcCmdClose = 0x03, kMcCmdSeek = 0x04, kMcCmdRead = 0x05,
  kMcCmdWrite = 0x06, kMcCmdFlush = 0x0A, kMcCmdMkdir = 0x0B, kMcCmdChdir = 0x0C, kMcCmdGetDir = 0x0D,
  kMcCmdSetFileInfo = 0x0E, kMcCmdDelete = 0x0F, kMcCmdFormat = 0x10, kMcCmdUnformat = 0x11,
  kMcCmdGetEntSpace = 0x12, kMcCmdRename = 0x13,
};

// Results.
constexpr int32_t kMcNewCard = -1;
constexpr int32_t kMcNoSpace = -3;  // the card's 8 MB would be exceeded
constexpr int32_t kMcNoEntry = -4;  // no such file or folder, bad descriptor, failed host operation, wrong port
constexpr int32_t kMcDenied = -5;   // the host refuses: it will not say whether the entry is there, will not
                                    // open or read it (locked, unreadable, read-only), or the file is open
                                    // for writing already
constexpr int32_t kMcTooManyFiles = -7;
constexpr int32_t kMcNoCard = -10;

// Open-mode bits the card honours.
constexpr uint32_t kMcModeWrite = 0x2;
constexpr uint32_t kMcModeCreate = 0x200;

// Directory entry written by sceMcGetDir.
constexpr uint32_t kMcDirEntryBytes = 64;
constexpr uint32_t kMcDirEntrySize = 16, kMcDirEntryAttr = 20, kMcDirEntryName = 32;
constexpr uint16_t kMcAttrFolder = 0x8427, kMcAttrFile = 0x8497;

// The largest single write: the card's whole capacity.
constexpr uint32_t kMcMaxWriteBytes = 8u << 20;
// The bytes a card holds: all its files together, and every file position, stay within them.
constexpr uint64_t kMcCardBytes = 8u << 20;

void hle_sceMcGetInfo(Ctx* ctx);
void hle_sceMcSync(Ctx* ctx);
void hle_sceMcOpen(Ctx* ctx);
void hle_sceMcClose(Ctx* ctx);
void hle_sceMcSeek(Ctx* ctx);
void hle_sceMcRead(Ctx* ctx);
void hle_sceMcWrite(Ctx* ctx);
void hle_sceMcFlush(Ctx* ctx);
void hle_sceMcMkdir(Ctx* ctx);
void hle_sceMcChdir(Ctx* ctx);
void hle_sceMcGetDir(Ctx* ctx);
void hle_sceMcDelete(Ctx* ctx);
void hle_sceMcRename(Ctx* ctx);
void hle_sceMcFormat(Ctx* ctx);
void hle_sceMcUnformat(Ctx* ctx);
void hle_sceMcSetFileInfo(Ctx* ctx);
void hle_sceMcGetEntSpace(Ctx* ctx);

// A card path resolved against the current directory: the host path below the card root
// and the normalised card path ("/A/B"); false when the path is refused.
bool mc_resolve_path(const std::string& card_path, std::string* host_path, std::string* card_normalised);
// Case-sensitive match of a name against a pattern with '?' and '*'.
bool mc_wildcard_match(const std::string& pattern, const std::string& name);

// The writes to open card file `fd` are given up: at its close the file keeps what it held
// before its open, as after a failed write. The game's save routines call this before they
// close a file whose save failed part way (the card cannot tell a close after the last write
// from one after a step that failed). Nothing happens for a descriptor that is not open.
void memcard_drop_writes(uint32_t fd);

// True when open card file `fd` holds exactly the n bytes at `bytes` (n = 0: it is empty):
// for a file open for writing, what it holds before its new bytes take its place. The game's
// save routines ask this right after the open, so that a save never writes over a data file
// that another program made or changed since the game read the card. False for a descriptor
// that is not open, or when the host will not read the file.
bool memcard_file_holds(uint32_t fd, const uint8_t* bytes, size_t n);

// Program exit: every open card file is closed. A file the guest has not closed keeps what it
// held before its open (its new bytes are dropped); sceMcClose is what puts them in place.
void memcard_close_all();

// Tests: the card root folder (default "memcard") and a fresh card state (all files
// closed, nothing pending, root directory, card not seen).
void memcard_set_root_for_tests(const std::string& root);
void memcard_reset_for_tests();

// Tests: faults of the host's file system; a null member is the host's own behaviour.
struct McHostFaultsForTests {
  // Before each open of an existing card file, for reading or for writing: true makes the
  // open fail as a locked or unreadable file does.
  bool (*open_fails)(const std::string& host_path, bool for_writing) = nullptr;
  // Before each host write of card data: how many of the n bytes the disk takes (fewer when
  // it is full).
  size_t (*disk_takes)(size_t n) = nullptr;
  // Before each look-up, open, read, listing, making, removal and renaming of a card path,
  // and before a closed file's new bytes take its name: true makes the host refuse it, as a
  // folder it cannot search for a moment does.
  bool (*refuses)(const std::string& host_path) = nullptr;
  // Before each host call of a kind (see memcard_host.h) on a path: an error of the host
  // (errno on POSIX, a Win32 error on Windows) makes the call fail with it, to be judged as
  // the host's own; 0 lets the call run.
  int (*host_error)(const std::string& host_path, McHostCall call) = nullptr;
};
void memcard_set_host_faults_for_tests(const McHostFaultsForTests& faults);

}  // namespace gm3
