        .include "irx_tables.s"
        IRX_IMPORTS loadcore
        IRX_STUB RegisterLibraryEntries, 6
        IRX_IMPORTS_END

        IRX_EXPORTS libsd_exports, libsd
        IRX_EXPORT _start
        IRX_EXPORT 0
        IRX_EXPORT 0
        IRX_EXPORT 0
        IRX_EXPORT a_add
        IRX_EXPORT a_twice
        IRX_EXPORTS_END
