// The native handlers of the IOP kernel libraries (intrman, thbase, thsemap, thevent,
// timrman) and of the SIF libraries (sifman, sifcmd), as the export table lists them.
// Each takes the calling code's registers and leaves its result in v0.
#pragma once

#include "runtime/iop/iop_machine.h"

namespace gm3::iopk {

// intrman
void RegisterIntrHandler(IopRegs& r);
void ReleaseIntrHandler(IopRegs& r);
void EnableIntr(IopRegs& r);
void DisableIntr(IopRegs& r);
void CpuDisableIntr(IopRegs& r);
void CpuEnableIntr(IopRegs& r);
void CpuSuspendIntr(IopRegs& r);
void CpuResumeIntr(IopRegs& r);
void QueryIntrContext(IopRegs& r);
// thbase
void CreateThread(IopRegs& r);
void DeleteThread(IopRegs& r);
void StartThread(IopRegs& r);
void ExitThread(IopRegs& r);
void TerminateThread(IopRegs& r);
void ChangeThreadPriority(IopRegs& r);
void RotateThreadReadyQueue(IopRegs& r);
void GetThreadId(IopRegs& r);
void ReferThreadStatus(IopRegs& r);
void SleepThread(IopRegs& r);
void WakeupThread(IopRegs& r);
void CancelWakeupThread(IopRegs& r);
void DelayThread(IopRegs& r);
void GetSystemTime(IopRegs& r);
void SetAlarm(IopRegs& r);
void CancelAlarm(IopRegs& r);
void USec2SysClock(IopRegs& r);
void SysClock2USec(IopRegs& r);
void GetThreadCurrentPriority(IopRegs& r);
void GetSystemTimeLow(IopRegs& r);
// thsemap
void CreateSema(IopRegs& r);
void DeleteSema(IopRegs& r);
void SignalSema(IopRegs& r);
void WaitSema(IopRegs& r);
void PollSema(IopRegs& r);
void ReferSemaStatus(IopRegs& r);
// thevent
void CreateEventFlag(IopRegs& r);
void DeleteEventFlag(IopRegs& r);
void SetEventFlag(IopRegs& r);
void ClearEventFlag(IopRegs& r);
void WaitEventFlag(IopRegs& r);
void PollEventFlag(IopRegs& r);
void ReferEventFlagStatus(IopRegs& r);
// timrman
void AllocHardTimer(IopRegs& r);
void FreeHardTimer(IopRegs& r);
void SetTimerHandler(IopRegs& r);
void SetupHardTimer(IopRegs& r);
void StartHardTimer(IopRegs& r);
void StopHardTimer(IopRegs& r);
// sifman, sifcmd (the SIF between the EE and the IOP)
void sceSifSetDma(IopRegs& r);
void sceSifBindRpc(IopRegs& r);
void sceSifCallRpc(IopRegs& r);
void sceSifRegisterRpc(IopRegs& r);
void sceSifSetRpcQueue(IopRegs& r);
void sceSifRpcLoop(IopRegs& r);

}  // namespace gm3::iopk
