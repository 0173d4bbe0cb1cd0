# Product libraries: every .cpp of one folder (not its subfolders, which are
# libraries of their own), compiled as firmware code.

set(FW_PRODUCT_LIBRARIES "" CACHE INTERNAL "product libraries in link order")

set(FW_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wnon-virtual-dtor)
if(FW_WERROR)
  list(APPEND FW_WARNINGS -Werror)
endif()

# The EFI image's optimisation. It is one of the image's own flags, not a
# per-configuration one: the toolchain's Generic system has no
# per-configuration defaults, and the image is never shipped unoptimised.
# -O2 (over -Os) by measurement: see docs/benchmarks.md. Set
# FW_EFI_OPTIMIZE=-O0 for a build to step through in a debugger.
set(FW_EFI_OPTIMIZE -O2 CACHE STRING "Optimisation flag of every compile line of the EFI image")

# The firmware flags of the EFI image (the rules tests compile with them too).
set(FW_EFI_FLAGS
    ${FW_EFI_OPTIMIZE} -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -mno-red-zone
    -mno-stack-arg-probe -fno-stack-protector -fshort-wchar -nostdinc++
    -ffunction-sections -fdata-sections
    # No global objects with constructors or destructors.
    -Werror=global-constructors -Werror=exit-time-destructors)
set(FW_EFI_LINK_FLAGS /nologo /machine:x64 /subsystem:efi_boot_service_driver /nodefaultlib /dll
    /opt:ref /opt:icf)

if(FW_EFI)
  set(FW_PRODUCT_FLAGS ${FW_EFI_FLAGS})
  set(FW_PRODUCT_DEFINES FW_EFI=1)
else()
  set(FW_PRODUCT_FLAGS -fno-exceptions -fno-rtti)
  set(FW_PRODUCT_DEFINES FW_EMU=1)
endif()

function(fw_product_library name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(FW_EFI)
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/platform/efi/include)
  else()
    add_library(${name} STATIC ${sources})
  endif()
  if(NOT FW_EFI)
    # libfwp_*.a: the tests' linker script finds the product's data by it.
    set_target_properties(${name} PROPERTIES OUTPUT_NAME "fwp_${name}")
  endif()
  target_link_libraries(${name} PUBLIC fw_uefi ${A_DEPS})
  target_compile_options(${name} PRIVATE ${FW_PRODUCT_FLAGS} ${FW_WARNINGS})
  target_compile_definitions(${name} PUBLIC ${FW_PRODUCT_DEFINES})
  set(FW_PRODUCT_LIBRARIES ${FW_PRODUCT_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
