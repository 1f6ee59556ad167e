# R3000 programs for the IOP, made from C by the MIPS cross-compiler for the IOP's processor
# (its libgcc and libc are built for a later ISA, so nothing of them is linked).
find_program(GM3_MIPSEL_GCC mipsel-linux-gnu-gcc)
set(GM3_IOP_CFLAGS -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib -O2
  -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns -static -no-pie -Wl,--build-id=none)

# Compiles source into output with the linker script; extra arguments go to the compiler.
function(gm3_iop_program output source script)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GM3_MIPSEL_GCC} ${GM3_IOP_CFLAGS} ${ARGN} -Wl,-T,${script} -o ${output} ${source}
    DEPENDS ${source} ${script}
    COMMENT "Compiling the R3000 program ${output}")
endfunction()
