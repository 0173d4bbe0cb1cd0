# fw_compile_setup_data(OUTPUT file DESCRIPTION file [FORMS tables])
# Compiles a board's setup-data description with tools/setupdata/sdc.py at
# build time (a listing of its variables goes next to the output), with the
# built-in tables of the board's forms (fw_compile_forms TABLES) when
# given; the firmware volume packs the result as the driver's setup-data
# section.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_SDC ${CMAKE_CURRENT_LIST_DIR}/sdc.py)

function(fw_compile_setup_data)
  cmake_parse_arguments(A "" "OUTPUT;DESCRIPTION;FORMS" "" ${ARGN})
  set(forms)
  if(A_FORMS)
    set(forms --forms ${A_FORMS})
  endif()
  add_custom_command(
    OUTPUT ${A_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${FW_SDC} ${A_DESCRIPTION} ${forms} -o ${A_OUTPUT} --listing ${A_OUTPUT}.txt
            --depfile ${A_OUTPUT}.d
    DEPENDS ${FW_SDC} ${A_DESCRIPTION} ${A_FORMS}
    DEPFILE ${A_OUTPUT}.d
    COMMENT "Compiling the setup data ${A_OUTPUT}")
endfunction()
