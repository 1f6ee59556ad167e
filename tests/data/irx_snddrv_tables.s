        .include "irx_tables.s"
        IRX_IMPORTS libsd
        IRX_STUB a_add, 4
        IRX_STUB a_twice, 5
        IRX_IMPORTS_END

        IRX_IMPORTS thbase
        IRX_STUB CreateThread, 4
        IRX_STUB StartThread, 6
        IRX_STUB GetThreadId, 20
        IRX_STUB unknown_call, 99
        IRX_IMPORTS_END

        IRX_IMPORTS thsemap
        IRX_STUB CreateSema, 4
        IRX_STUB SignalSema, 6
        IRX_STUB WaitSema, 8
        IRX_IMPORTS_END

        IRX_IMPORTS thevent
        IRX_STUB CreateEventFlag, 4
        IRX_STUB SetEventFlag, 6
        IRX_STUB WaitEventFlag, 10
        IRX_IMPORTS_END
