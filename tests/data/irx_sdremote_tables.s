        .include "irx_tables.s"
        IRX_IMPORTS thbase
        IRX_STUB CreateThread, 4
        IRX_STUB StartThread, 6
        IRX_STUB GetThreadId, 20
        IRX_STUB DelayThread, 33
        IRX_IMPORTS_END

        IRX_IMPORTS intrman
        IRX_STUB RegisterIntrHandler, 4
        IRX_STUB EnableIntr, 6
        IRX_STUB CpuSuspendIntr, 17
        IRX_STUB CpuResumeIntr, 18
        IRX_IMPORTS_END

        IRX_IMPORTS sifcmd
        IRX_STUB sceSifInitRpc, 14
        IRX_STUB sceSifRegisterRpc, 17
        IRX_STUB sceSifSetRpcQueue, 19
        IRX_STUB sceSifRpcLoop, 22
        IRX_IMPORTS_END
