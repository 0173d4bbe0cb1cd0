# fw_compile_forms(SOURCE file STRINGS dir [TABLES file] [HII file] [CPP file SYMBOL name]
#                  [STORES file] [LANGUAGES en-US,...])
# Compiles a board's forms with tools/forms/fc.py at build time: the
# built-in tables for the setup data (TABLES, read by
# fw_compile_setup_data FORMS), and the HII package list the board's
# configuration driver publishes (HII as a file, CPP as a C++ source), and
# its varstores with their standard defaults (STORES, a C++ source of
# platform/standins/board_forms.h's records: kBoardFormsStores).
# LANGUAGES limits the string packages (default: all nine).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_FC ${CMAKE_CURRENT_LIST_DIR}/fc.py)

function(fw_compile_forms)
  cmake_parse_arguments(A "" "SOURCE;STRINGS;TABLES;HII;CPP;SYMBOL;STORES;LANGUAGES" "" ${ARGN})
  file(GLOB strings CONFIGURE_DEPENDS ${A_STRINGS}/*.txt)
  set(outputs "")
  set(args "")
  if(A_TABLES)
    list(APPEND outputs ${A_TABLES} ${A_TABLES}.txt)
    list(APPEND args --tables ${A_TABLES} --listing ${A_TABLES}.txt)
  endif()
  if(A_LANGUAGES)
    list(APPEND args --languages ${A_LANGUAGES})
  endif()
  if(A_HII)
    list(APPEND outputs ${A_HII})
    list(APPEND args --hii ${A_HII})
  endif()
  if(A_CPP)
    list(APPEND outputs ${A_CPP})
    list(APPEND args --cpp ${A_CPP} --symbol ${A_SYMBOL})
  endif()
  if(A_STORES)
    list(APPEND outputs ${A_STORES})
    list(APPEND args --stores ${A_STORES})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${FW_FC} ${A_SOURCE} --strings ${A_STRINGS} ${args}
    DEPENDS ${FW_FC} ${CMAKE_SOURCE_DIR}/tools/strings/strc.py ${A_SOURCE} ${strings}
    COMMENT "Compiling the forms ${A_SOURCE}")
endfunction()
