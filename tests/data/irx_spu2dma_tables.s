        .include "irx_tables.s"
        IRX_IMPORTS intrman
        IRX_STUB RegisterIntrHandler, 4
        IRX_STUB EnableIntr, 6
        IRX_IMPORTS_END

        IRX_IMPORTS thevent
        IRX_STUB CreateEventFlag, 4
        IRX_STUB iSetEventFlag, 7
        IRX_STUB WaitEventFlag, 10
        IRX_IMPORTS_END
