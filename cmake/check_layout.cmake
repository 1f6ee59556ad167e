# The layout rule of the runtime: each subsystem folder includes only itself and the
# folders below it, and runtime/program/ alone wires them together. The recompiled game
# (game/) sits above the core and reaches the runtime only through it; the core never
# includes the game. This script fails when a file breaks the rule outside the decided
# exceptions below. Run by ctest.
#
#   cmake -DGM3_SOURCE_DIR=<tree> -P cmake/check_layout.cmake

if(NOT GM3_SOURCE_DIR)
  get_filename_component(GM3_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# The core reaching the devices it connects: the memory bus (hardware registers), DMA
# feeding VIF and GIF and starting the IOP's side, the SIF calls, and the kernel's tick and
# the frame wrappers driving the IOP's time. A new upward include is a decision: add it here.
set(allowed_core_includes
  "runtime/core/memory.cpp -> runtime/graphics/display.h"
  "runtime/core/memory.cpp -> runtime/graphics/gif.h"
  "runtime/core/memory.cpp -> runtime/graphics/vif.h"
  "runtime/core/memory.cpp -> runtime/graphics/vu.h"
  "runtime/core/dma.cpp -> runtime/graphics/gif.h"
  "runtime/core/dma.cpp -> runtime/graphics/vif.h"
  "runtime/core/dma.cpp -> runtime/graphics/vu.h"
  "runtime/core/dma.cpp -> runtime/iop/iop.h"
  "runtime/core/hle_sif.cpp -> runtime/iop/iop.h"
  "runtime/core/kernel_interrupts.cpp -> runtime/iop/iop.h"
  "runtime/core/kernel_syscalls.cpp -> runtime/iop/iop.h"
  "runtime/core/wrappers.cpp -> runtime/iop/iop.h"
)
# The runtime above the core reaching the game: the mod host reads the game's records by
# their named fields.
set(allowed_game_includes
  "runtime/host/mods.h -> game/triggers/character.h"
)

set(violations)
file(GLOB_RECURSE sources RELATIVE "${GM3_SOURCE_DIR}"
  "${GM3_SOURCE_DIR}/runtime/*.cpp" "${GM3_SOURCE_DIR}/runtime/*.h"
  "${GM3_SOURCE_DIR}/game/*.cpp" "${GM3_SOURCE_DIR}/game/*.h")
foreach(src ${sources})
  if(src MATCHES "_test\\.cpp$")
    continue()  # tests may reach anything they test
  endif()
  file(STRINGS "${GM3_SOURCE_DIR}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(runtime|game)/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    set(bad FALSE)
    set(allowed ${allowed_core_includes})
    if(src MATCHES "^runtime/core/" AND inc MATCHES "^(runtime/(host|graphics|gpu|iop|program)|game)/")
      set(bad TRUE)
    elseif(NOT src MATCHES "^runtime/program/" AND inc MATCHES "^runtime/program/")
      set(bad TRUE)
    elseif(src MATCHES "^game/" AND inc MATCHES "^runtime/" AND NOT inc MATCHES "^runtime/core/")
      set(bad TRUE)  # the game reaches the runtime through the core alone
    elseif(src MATCHES "^runtime/" AND NOT src MATCHES "^runtime/program/" AND inc MATCHES "^game/")
      set(bad TRUE)
      set(allowed ${allowed_game_includes})
    endif()
    if(bad)
      list(FIND allowed "${src} -> ${inc}" found)
      if(found EQUAL -1)
        list(APPEND violations "${src} includes ${inc}")
      endif()
    endif()
  endforeach()
endforeach()

# The launcher is a program of its own: it reaches only itself and runtime/core/, and nothing
# of the game program reaches into it.
file(GLOB_RECURSE launcher_sources RELATIVE "${GM3_SOURCE_DIR}"
  "${GM3_SOURCE_DIR}/launcher/*.cpp" "${GM3_SOURCE_DIR}/launcher/*.h")
foreach(src ${launcher_sources})
  if(src MATCHES "_test\\.cpp$")
    continue()
  endif()
  file(STRINGS "${GM3_SOURCE_DIR}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT inc MATCHES "^(launcher|runtime/core)/")
      list(APPEND violations "${src} includes ${inc}")
    endif()
  endforeach()
endforeach()
foreach(src ${sources})
  if(NOT src MATCHES "_test\\.cpp$")
    file(STRINGS "${GM3_SOURCE_DIR}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"launcher/")
    if(lines)
      list(APPEND violations "${src} includes the launcher")
    endif()
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layout rule:\n  ${text}")
endif()
message(STATUS "layout: every include goes downward")
