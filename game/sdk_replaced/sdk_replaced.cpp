// Forwards from the guest function table to the native replacements and wrappers.
#include "game/functions.h"
#include "runtime/core/hle.h"
#include "runtime/core/memcard.h"
#include "runtime/core/support.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {

// Defines a guest entry point whose body passes the same context to its target, so arguments,
// results and side effects are the target's own. FORWARD(scePadInit, hle_return_one) becomes void
// scePadInit(Ctx* ctx) { hle_return_one(ctx); }. Several names may share a target, as VSync and
// VSync2 do, but a name may appear once, since a second row would define the function again. Rows
// take no semicolon because each expands to a complete definition. Library code that calls these
// names, such as _send_to_iop with sceSifSetDma, reaches the replacements through them.
#define FORWARD(name, target) \
  void name(Ctx* ctx) { target(ctx); }

// Shared stub: 0
FORWARD(InitThread, hle_return_zero)
FORWARD(sceDeci2Open, hle_return_zero)
FORWARD(sceDeci2Close, hle_return_zero)
FORWARD(sceDeci2ReqSend, hle_return_zero)
FORWARD(sceDeci2Poll, hle_return_zero)
FORWARD(sceDeci2ExRecv, hle_return_zero)
FORWARD(sceDeci2ExSend, hle_return_zero)
FORWARD(sceDeci2ExReqSend, hle_return_zero)
FORWARD(sceDeci2ExLock, hle_return_zero)
FORWARD(sceDeci2ExUnLock, hle_return_zero)
FORWARD(sceTtyRead, hle_return_zero)
FORWARD(sceSifInitCmd, hle_return_zero)
FORWARD(sceSifWriteBackDCache, hle_return_zero)
FORWARD(sceSifInitRpc, hle_return_zero)
FORWARD(sceSifExitRpc, hle_return_zero)
FORWARD(sceSifCheckStatRpc, hle_return_zero)
FORWARD(sceSifSetRpcQueue, hle_return_zero)
FORWARD(sceFsInit, hle_return_zero)
FORWARD(sceFsReset, hle_return_zero)
FORWARD(sceIoctl, hle_return_zero)
FORWARD(sceDevctl, hle_return_zero)
FORWARD(sceSifInitIopHeap, hle_return_zero)
FORWARD(sceSifFreeSysMemory, hle_return_zero)
FORWARD(sceSifLoadIopHeap, hle_return_zero)
FORWARD(sceSifLoadFileReset, hle_return_zero)
FORWARD(InitTLBFunctions, hle_return_zero)
FORWARD(InitTLB, hle_return_zero)
FORWARD(supplement_crt0, hle_return_zero)
FORWARD(InitSystemCallTableAddress, hle_return_zero)
FORWARD(InitExecPS2, hle_return_zero)
FORWARD(TerminateLibrary, hle_return_zero)
FORWARD(InitAlarm, hle_return_zero)
FORWARD(scePadGetReqState, hle_return_zero)
FORWARD(scePadInfoAct, hle_return_zero)
FORWARD(scePadInfoComb, hle_return_zero)
FORWARD(sceCdDelayThread, hle_return_zero)
FORWARD(sceCdCallback, hle_return_zero)
FORWARD(sceCdInitEeCB, hle_return_zero)
FORWARD(sceCdPOffCallback, hle_return_zero)
FORWARD(sceCdSync, hle_return_zero)
FORWARD(sceCdSyncS, hle_return_zero)
FORWARD(sceCdGetError, hle_return_zero)
FORWARD(sceCdStream, hle_return_zero)
FORWARD(sceMcInit, hle_return_zero)
FORWARD(sceMcEnd, hle_return_zero)
FORWARD(sceMcChangeThreadPriority, hle_return_zero)
FORWARD(sceMcUdCheckNewCard, hle_return_zero)
FORWARD(sceSdCallBack, hle_return_zero)

// Shared stub: 1
FORWARD(sceTtyInit, hle_return_one)
FORWARD(sceSifResetIop, hle_return_one)
FORWARD(sceSifIsAliveIop, hle_return_one)
FORWARD(sceSifSyncIop, hle_return_one)
FORWARD(scePadInit, hle_return_one)
FORWARD(scePadInit2, hle_return_one)
FORWARD(scePadEnd, hle_return_one)
FORWARD(scePadPortOpen, hle_return_one)
FORWARD(scePadPortClose, hle_return_one)
FORWARD(scePadSetReqState, hle_return_one)
FORWARD(scePadSetMainMode, hle_return_one)
FORWARD(scePadSetActDirect, hle_return_one)
FORWARD(scePadSetActAlign, hle_return_one)
FORWARD(scePadInfoPressMode, hle_return_one)
FORWARD(scePadEnterPressMode, hle_return_one)
FORWARD(scePadExitPressMode, hle_return_one)
FORWARD(scePadGetSlotMax, hle_return_one)
FORWARD(sceCdInit, hle_return_one)
FORWARD(sceCdMmode, hle_return_one)
FORWARD(sceCdBreak, hle_return_one)
FORWARD(sceCdStStop, hle_return_one)
FORWARD(sceCdStPause, hle_return_one)
FORWARD(sceCdStResume, hle_return_one)
FORWARD(sceMcGetSlotMax, hle_return_one)

// Shared stub: 2
FORWARD(scePadGetPortMax, hle_return_two)
FORWARD(sceCdNcmdDiskReady, hle_return_two)
FORWARD(sceCdDiskReady, hle_return_two)

// SIF, IOP memory, modules and sound remote
FORWARD(sceSifRebootIop, hle_sceSifRebootIop)
FORWARD(sceSifAllocIopHeap, hle_sceSifAllocIopHeap)
FORWARD(sceSifFreeIopHeap, hle_sceSifFreeIopHeap)
FORWARD(sceSifAllocSysMemory, hle_sceSifAllocSysMemory)
FORWARD(sceSifQueryMaxFreeMemSize, hle_sceSifQueryMaxFreeMemSize)
FORWARD(sceSifQueryTotalFreeMemSize, hle_sceSifQueryTotalFreeMemSize)
FORWARD(sceSifQueryMemSize, hle_sceSifQueryMemSize)
FORWARD(sceSifLoadModule, hle_sceSifLoadModule)
FORWARD(sceSifLoadStartModule, hle_sceSifLoadStartModule)
FORWARD(sceSifSetDma, hle_sceSifSetDma)
FORWARD(sceSifDmaStat, hle_sceSifDmaStat)
FORWARD(sceSifBindRpc, hle_sceSifBindRpc)
FORWARD(sceSifCallRpc, hle_sceSifCallRpc)
FORWARD(sceSifRegisterRpc, hle_sceSifRegisterRpc)
FORWARD(sceSifRpcLoop, hle_sceSifRpcLoop)
FORWARD(sceSdRemoteInit, hle_sceSdRemoteInit)
FORWARD(sceSdRemote, hle_sceSdRemote)
FORWARD(sceSdTransToIOP, hle_sceSdTransToIOP)

// CD and CD stream
FORWARD(sceCdSearchFile, hle_sceCdSearchFile)
FORWARD(sceCdRead, hle_sceCdRead)
FORWARD(sceCdStInit, hle_sceCdStInit)
FORWARD(sceCdStStart, hle_sceCdStStart)
FORWARD(sceCdStSeek, hle_sceCdStSeek)
FORWARD(sceCdStStat, hle_sceCdStStat)
FORWARD(sceCdStRead, hle_sceCdStRead)
FORWARD(sceCdLayerSearchFile, hle_sceCdSearchFile)
FORWARD(sceCdStSeekF, hle_sceCdStSeek)

// File I/O
FORWARD(sceOpen, hle_sceOpen)
FORWARD(sceClose, hle_sceClose)
FORWARD(sceLseek, hle_sceLseek)
FORWARD(sceRead, hle_sceRead)
FORWARD(sceWrite, hle_sceWrite)
FORWARD(sceGetstat, hle_sceGetstat)

// Pads
FORWARD(scePadGetState, hle_scePadGetState)
FORWARD(scePadInfoMode, hle_scePadInfoMode)
FORWARD(scePadGetFrameCount, hle_scePadGetFrameCount)
FORWARD(scePadRead, hle_scePadRead)

// Console output and the vsync wait
FORWARD(scePrintf, hle_scePrintf)
FORWARD(sceTtyWrite, hle_sceTtyWrite)
FORWARD(VSync, hle_VSync)
FORWARD(VSync2, hle_VSync)

// Memory cards
FORWARD(sceMcGetInfo, hle_sceMcGetInfo)
FORWARD(sceMcSync, hle_sceMcSync)
FORWARD(sceMcOpen, hle_sceMcOpen)
FORWARD(sceMcClose, hle_sceMcClose)
FORWARD(sceMcSeek, hle_sceMcSeek)
FORWARD(sceMcRead, hle_sceMcRead)
FORWARD(sceMcWrite, hle_sceMcWrite)
FORWARD(sceMcFlush, hle_sceMcFlush)
FORWARD(sceMcMkdir, hle_sceMcMkdir)
FORWARD(sceMcChdir, hle_sceMcChdir)
FORWARD(sceMcGetDir, hle_sceMcGetDir)
FORWARD(sceMcDelete, hle_sceMcDelete)
FORWARD(sceMcRename, hle_sceMcRename)
FORWARD(sceMcFormat, hle_sceMcFormat)
FORWARD(sceMcUnformat, hle_sceMcUnformat)
FORWARD(sceMcSetFileInfo, hle_sceMcSetFileInfo)
FORWARD(sceMcGetEntSpace, hle_sceMcGetEntSpace)

// Movie library
FORWARD(sceMpegCreate, hle_sceMpegCreate)
FORWARD(sceMpegDelete, hle_sceMpegDelete)
FORWARD(sceMpegReset, hle_sceMpegReset)
FORWARD(sceMpegClearRefBuff, hle_sceMpegClearRefBuff)
FORWARD(sceMpegIsRefBuffEmpty, hle_sceMpegIsRefBuffEmpty)
FORWARD(sceMpegIsEnd, hle_sceMpegIsEnd)
FORWARD(sceMpegSetDecodeMode, hle_sceMpegSetDecodeMode)
FORWARD(sceMpegGetDecodeMode, hle_sceMpegGetDecodeMode)
FORWARD(sceMpegAddCallback, hle_sceMpegAddCallback)
FORWARD(sceMpegGetPicture, hle_sceMpegGetPicture)

// The shared empty routine.
FORWARD(asm_0189F718, guest_nop)
FORWARD(_DmaVIF1_Sync_error_018A1738, guest_nop)
FORWARD(_DmaVIF1_Sync_error_018A3148, guest_nop)
FORWARD(_DmaVIF1_Sync_error_018A4FD8, guest_nop)

// Game functions with native wrappers around the game's own body.
FORWARD(FlProc, hle_FlProc)
FORWARD(gaObjectClippingCheck, hle_gaObjectClippingCheck)
FORWARD(gaWaitVSync, hle_gaWaitVSync)
FORWARD(FSMltLoadEndWaitAll, hle_FSMltLoadEndWaitAll)
FORWARD(VtGetEEIOPStatus, hle_VtGetEEIOPStatus)

#undef FORWARD

}  // namespace gm3::game
