# R3000 programs for the IOP, made from C by the MIPS cross-compiler for the IOP's processor
# (its libgcc and libc are built for a later ISA, so nothing of them is linked).
find_program(GM3_MIPSEL_GCC mipsel-linux-gnu-gcc)
find_program(GM3_MIPSEL_READELF mipsel-linux-gnu-readelf)
set(GM3_IOP_CFLAGS -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib -O2
  -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns -static -no-pie -Wl,--build-id=none
  -Wl,-z,max-page-size=0x10 -Wa,-I${CMAKE_SOURCE_DIR}/tests/support -I${CMAKE_SOURCE_DIR}/tests/support)

# gm3_iop_program(OUTPUT file SCRIPT linker-script SOURCES c-or-s-files... [FLAGS flags...])
function(gm3_iop_program)
  cmake_parse_arguments(P "" "OUTPUT;SCRIPT" "SOURCES;FLAGS" ${ARGN})
  add_custom_command(
    OUTPUT ${P_OUTPUT}
    COMMAND ${GM3_MIPSEL_GCC} ${GM3_IOP_CFLAGS} ${P_FLAGS} -Wl,-T,${P_SCRIPT} -o ${P_OUTPUT} ${P_SOURCES}
    DEPENDS ${P_SOURCES} ${P_SCRIPT} ${CMAKE_SOURCE_DIR}/tests/support/irx_tables.s
            ${CMAKE_SOURCE_DIR}/tests/support/irx_spu2.h
    COMMENT "Compiling the R3000 program ${P_OUTPUT}")
endfunction()
