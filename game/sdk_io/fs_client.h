// The EE side of the console SDK's file I/O client: its state in guest memory.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

inline constexpr GuestGlobal<int32_t> ee_retbuf_sel{0x01906D78};
inline constexpr GuestGlobal<int32_t> _fs_init{0x01906D7C};
inline constexpr GuestGlobal<int32_t> _fs_rcv_bufdbl{0x01906D80};
inline constexpr GuestGlobal<int32_t> _fs_semid{0x01906D84};
inline constexpr GuestGlobal<int32_t> _fs_iob_semid{0x01906D88};
inline constexpr GuestGlobal<int32_t> _fs_fsq_semid{0x01906D8C};
inline constexpr GuestGlobal<uint32_t> _fswildcard{0x01906D90};
inline constexpr GuestArray<int32_t> _sceFs_q{0x01906CF8, 32};
constexpr GuestAddr kFsClientVersion = 0x01906CCC;
constexpr GuestAddr kFsRequestArea = 0x019474C0;
constexpr GuestAddr kFsRpcResult = 0x01948100;
constexpr GuestAddr kFsReplyArea = 0x01948140;  // two buffers of 1088 bytes
constexpr uint32_t kFsReplyBufferBytes = 1088;
constexpr GuestAddr kFsIobTable = 0x019489C0;   // 32 records of 16 bytes
constexpr uint32_t kFsIobCount = 32;
constexpr GuestAddr kFsRpcClient = 0x01948BC0;
constexpr GuestAddr kFsServerVersion = 0x01948BE8;
constexpr GuestAddr kFsPoweroffCallback = 0x01948C40;  // function, argument
constexpr GuestAddr kFsReplyDispatch = 0x01931A70;     // 25 action addresses, by code - 2

// FsIob
constexpr uint32_t kIobServerFd = 0;
constexpr uint32_t kIobMode = 4;  // 0 = free
constexpr uint32_t kIobReserved = 0x10000000;
constexpr uint32_t kIobNoWait = 0x8000;

// FsRequestHeader, and the reply's FsReplyHeader.
constexpr uint32_t kRequestSema = 0, kRequestResultAddr = 4, kRequestResultSize = 8;
constexpr uint32_t kReplySema = 0, kReplyCode = 4, kReplyResultAddr = 8, kReplyResultSize = 12, kReplyResult = 16;

constexpr uint32_t kUncached = 0x20000000;

}  // namespace gm3::game
