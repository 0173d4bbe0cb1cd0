# fw_pack_fv(TARGET name OUTPUT file DESCRIPTION file [INPUTS name=path ...]
#            [DEFINES name=value ...] [DEPENDS target-or-file ...])
# Packs a firmware volume with tools/fv/fvpack.py at build time; the
# packer's dependency file makes a change to any file it reads (fonts
# included) repack the volume.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_FVPACK ${CMAKE_CURRENT_LIST_DIR}/fvpack.py)

# The driver's version text, for the volume's version section.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../engine/core/version.h _fw_version_line
     REGEX "define FWSETUP_VERSION_TEXT")
string(REGEX REPLACE ".*u\"([^\"]*)\".*" "\\1" FW_VERSION_TEXT "${_fw_version_line}")

function(fw_pack_fv)
  cmake_parse_arguments(A "" "TARGET;OUTPUT;DESCRIPTION" "INPUTS;DEFINES;DEPENDS" ${ARGN})
  set(args)
  set(deps ${FW_FVPACK} ${A_DESCRIPTION} ${A_DEPENDS})
  foreach(i ${A_INPUTS})
    list(APPEND args --input ${i})
    string(REGEX REPLACE "^[^=]*=" "" path "${i}")
    list(APPEND deps ${path})
  endforeach()
  foreach(d ${A_DEFINES})
    list(APPEND args --define ${d})
  endforeach()
  add_custom_command(
    OUTPUT ${A_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${FW_FVPACK} ${A_DESCRIPTION} -o ${A_OUTPUT} ${args}
            --depfile ${A_OUTPUT}.d
    DEPENDS ${deps}
    DEPFILE ${A_OUTPUT}.d
    COMMENT "Packing the firmware volume ${A_OUTPUT}")
  add_custom_target(${A_TARGET} ALL DEPENDS ${A_OUTPUT})
endfunction()
