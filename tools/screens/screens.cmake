# fw_compile_screen(SOURCE file OUT_VAR var): compiles a screen's table
# (tools/screens/scc.py) at build time into
# ${CMAKE_BINARY_DIR}/generated/screens/NAME.cpp and NAME.h (included as
# "screens/NAME.h" with ${CMAKE_BINARY_DIR}/generated on the include
# path); `var` receives the source to add to a target. A malformed table
# fails the build with the compiler's message and line.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_SCC ${CMAKE_CURRENT_LIST_DIR}/scc.py)
set(FW_SCREEN_KINDS ${CMAKE_SOURCE_DIR}/gui/setup/tables/property_kinds.inc)

function(fw_compile_screen)
  cmake_parse_arguments(A "" "SOURCE;OUT_VAR" "" ${ARGN})
  get_filename_component(name ${A_SOURCE} NAME_WE)
  set(dir ${CMAKE_BINARY_DIR}/generated/screens)
  set(cpp ${dir}/${name}.cpp)
  set(header ${dir}/${name}.h)
  add_custom_command(
    OUTPUT ${cpp} ${header}
    COMMAND ${Python3_EXECUTABLE} ${FW_SCC} ${A_SOURCE} --kinds ${FW_SCREEN_KINDS} --cpp ${cpp} --header ${header}
    DEPENDS ${FW_SCC} ${FW_SCREEN_KINDS} ${A_SOURCE}
    COMMENT "Compiling the screen table ${name}")
  set(${A_OUT_VAR} ${cpp} PARENT_SCOPE)
endfunction()
