// The console SDK's SIF libraries on the EE as the game links them: the command layer and
// its software registers, the RPC internals, and the IOP loader and heap clients. Their
// records, the library's static state and the command and function numbers they use.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- Command layer ------------------------------------------------------------------------

// SifCmdHeader, the first 16 bytes of every command packet.
namespace sif_cmd_header {
constexpr uint32_t kSizes = 0;    // bits 0-7 packet size, bits 8-31 extra data size
constexpr uint32_t kDest = 4;     // extra data destination in the receiver's memory
constexpr uint32_t kCommand = 8;  // bit 31 set: system command
constexpr uint32_t kOption = 12;  // the caller's
constexpr uint32_t kSize = 16;
}  // namespace sif_cmd_header

// SifDmaTransfer, one transfer of sceSifSetDma.
namespace sif_dma_transfer {
constexpr uint32_t kSrc = 0, kDest = 4, kSize = 8, kAttr = 12, kBytes = 16;
}  // namespace sif_dma_transfer
constexpr uint32_t kSifDmaAttrPacket = 0x44;

// SifCmdHandler, one handler table entry.
namespace sif_cmd_handler {
constexpr uint32_t kFunction = 0, kArgument = 4, kBytes = 8;
}  // namespace sif_cmd_handler

// SifCmdData, the command library's state.
constexpr uint32_t kSifCmdData = 0x01945A98;
namespace sif_cmd_data {
constexpr uint32_t kEeReceiveBuffer = 0;
constexpr uint32_t kIopReceiveBuffer = 8;
constexpr uint32_t kSysTable = 12;
constexpr uint32_t kSysCount = 16;
constexpr uint32_t kUserTable = 20;
constexpr uint32_t kUserCount = 24;
constexpr uint32_t kSregs = 28;
}  // namespace sif_cmd_data

inline constexpr GuestGlobal<uint32_t> sif_cmd_dmac_handler_id{0x01945A94};
inline constexpr GuestGlobal<uint32_t> sif_cmd_initialised{0x01906CE8};
constexpr uint32_t kSifSregs = 0x01945BC0;

constexpr uint32_t kSifCmdMinPacket = 16, kSifCmdMaxPacket = 112;
constexpr uint32_t kSifSystemCommand = 0x80000000u;
constexpr uint32_t kSifCmdDmaChannel = 5;

// ---- RPC -------------------------------------------------------------------------------------

constexpr uint32_t kSifCmdRpcEnd = 0x80000008u;
constexpr uint32_t kSifCmdRpcBind = 0x80000009u;
constexpr uint32_t kSifCmdRpcCall = 0x8000000Au;
constexpr uint32_t kSifCmdRpcRdata = 0x8000000Cu;

// SifRpcCmdPacket, 64 bytes.
namespace sif_rpc_packet {
constexpr uint32_t kSlot = 16;       // bit 0 in use, bit 2 from the packet table, bits 16-31 index
constexpr uint32_t kSelf = 20;       // the packet's address in the sender's memory
constexpr uint32_t kRequestId = 24;
constexpr uint32_t kClient = 28;     // the requester's client or receive-data record
constexpr uint32_t kWord32 = 32;     // bind: server id; call: function; rdata: source; end: ended command
constexpr uint32_t kWord36 = 36;     // call: sent size; rdata: destination; end of a bind: server
constexpr uint32_t kWord40 = 40;     // call: receive buffer; rdata: size; end of a bind: buffer
constexpr uint32_t kWord44 = 44;     // call: receive size; end of a bind: second buffer
constexpr uint32_t kRecvMode = 48;
constexpr uint32_t kServer = 52;
constexpr uint32_t kBytes = 64;
}  // namespace sif_rpc_packet
constexpr uint32_t kSifSlotInUse = 1, kSifSlotFromTable = 4, kSifSlotTaken = 5;

// The request head of SifRpcClientData and SifRpcReceiveData.
namespace sif_rpc_head {
constexpr uint32_t kPacket = 0, kRequestId = 4, kSema = 8;
}  // namespace sif_rpc_head

// SifRpcClientData, 40 bytes.
namespace sif_rpc_client {
constexpr uint32_t kServerId = 16;
constexpr uint32_t kBuffer = 20;
constexpr uint32_t kCBuffer = 24;
constexpr uint32_t kEndFunction = 28;
constexpr uint32_t kEndArg = 32;
constexpr uint32_t kServer = 36;
constexpr uint32_t kBytes = 40;
}  // namespace sif_rpc_client

// SifRpcServeData, 68 bytes.
namespace sif_rpc_server {
constexpr uint32_t kServerId = 0;
constexpr uint32_t kFunction = 4;
constexpr uint32_t kBuffer = 8;
constexpr uint32_t kSize = 12;
constexpr uint32_t kCBuffer = 20;
constexpr uint32_t kClient = 28;
constexpr uint32_t kPacket = 32;
constexpr uint32_t kFno = 36;
constexpr uint32_t kReceive = 40;
constexpr uint32_t kReceiveSize = 44;
constexpr uint32_t kReceiveMode = 48;
constexpr uint32_t kSlot = 52;
constexpr uint32_t kNext = 56;
constexpr uint32_t kNextPending = 60;
constexpr uint32_t kQueue = 64;
constexpr uint32_t kBytes = 68;
}  // namespace sif_rpc_server

// SifRpcQueueData, 24 bytes.
namespace sif_rpc_queue {
constexpr uint32_t kThread = 0, kActive = 4, kFirstServer = 8, kFirstPending = 12, kLastPending = 16, kNext = 20;
constexpr uint32_t kBytes = 24;
}  // namespace sif_rpc_queue

// SifRpcState, the RPC library's state.
constexpr uint32_t kSifRpcState = 0x01947440;
namespace sif_rpc_state {
constexpr uint32_t kRequestCounter = 0;
constexpr uint32_t kPacketTable = 4;
constexpr uint32_t kPacketCount = 8;
constexpr uint32_t kRing = 20;
constexpr uint32_t kRingCount = 24;
constexpr uint32_t kAnswerSlots = 28;
constexpr uint32_t kAnswerSlotCount = 32;
constexpr uint32_t kRingNext = 36;
constexpr uint32_t kFirstQueue = 40;
}  // namespace sif_rpc_state

// ---- IOP loader and heap clients -------------------------------------------------------------

constexpr uint32_t kLoaderRequest = 0x01948E40;  // 512 bytes, sent and received
namespace loader_request {
constexpr uint32_t kWord0 = 0;
constexpr uint32_t kWord4 = 4;
constexpr uint32_t kText = 8;        // path or name, NUL at +259
constexpr uint32_t kTextEnd = 259;
constexpr uint32_t kArgs = 260;      // argument text, or the section name with its NUL at +511
constexpr uint32_t kArgsEnd = 511;
constexpr uint32_t kBytes = 512;
constexpr uint32_t kTextMax = 252;
}  // namespace loader_request

constexpr uint32_t kLoaderClient = 0x01949040;
constexpr uint32_t kLoaderVersion = 0x01949068;    // the IOP loader's 4-character version
constexpr uint32_t kOwnLoaderVersion = 0x01906CCC;
inline constexpr GuestGlobal<uint32_t> lf_bound{0x01906DA0};  // negative: not bound
inline constexpr GuestGlobal<uint32_t> _lfwildcard{0x01906DA4};
constexpr uint32_t kLoaderVersionBytes = 4;
constexpr uint32_t kElfSectionNameAll = 0x01931AE8;  // the section text sceSifLoadElf passes

constexpr uint32_t kHeapClient = 0x01948C80;
constexpr uint32_t kHeapSendWord = 0x01948D00;
constexpr uint32_t kHeapReceiveWord = 0x01948CC0;
inline constexpr GuestGlobal<uint32_t> iop_heap_state{0x01906D98};  // negative: client unusable

constexpr uint32_t kLoaderServerId = 0x80000006u;
namespace loader_fno {
constexpr uint32_t kLoadElf = 1, kSetAddr = 2, kGetAddr = 3, kLoadBuffer = 6, kStop = 7, kUnload = 8,
                   kSearchByName = 9, kSearchByAddress = 10, kVersion = 255;
}  // namespace loader_fno
namespace heap_fno {
constexpr uint32_t kBlockTop = 8, kBlockSize = 9;
}  // namespace heap_fno

constexpr int32_t kLoaderBindFailed = -65536;
constexpr int32_t kLoaderCallFailed = -65537;
constexpr int32_t kLoaderBadWidth = -65538;
constexpr int32_t kLoaderNoEntry = -65539;
constexpr int32_t kLoaderBadVersion = -65540;

// The delay a retry loop of these libraries counts between attempts.
constexpr uint32_t kSifRetryDelaySteps = 0x100000;

}  // namespace gm3::game
