        .include "irx_tables.s"
        IRX_IMPORTS thbase
        IRX_STUB CreateThread, 4
        IRX_STUB StartThread, 6
        IRX_STUB GetThreadId, 20
        IRX_STUB DelayThread, 33
        IRX_IMPORTS_END

        IRX_IMPORTS sifman
        IRX_STUB sceSifSetDma, 7
        IRX_IMPORTS_END

        IRX_IMPORTS sifcmd
        IRX_STUB sceSifInitRpc, 14
        IRX_STUB sceSifRegisterRpc, 17
        IRX_STUB sceSifSetRpcQueue, 19
        IRX_STUB sceSifRpcLoop, 22
        IRX_IMPORTS_END
