# testdriver.efi: the QEMU checks' test driver (test_driver.cpp), a boot
# service driver of its own that the launcher starts from its disk; never
# part of fwsetup.efi or fwsetup.fv. Its form set is compiled from
# test_driver.forms by the forms compiler.
set(test_driver_dir ${CMAKE_CURRENT_LIST_DIR})
set(test_driver_forms ${CMAKE_BINARY_DIR}/generated/test_driver_forms.cpp)
fw_compile_forms(SOURCE ${test_driver_dir}/test_driver.forms STRINGS ${test_driver_dir}/strings
                 CPP ${test_driver_forms} SYMBOL kTestDriverPackageList LANGUAGES en-US)
add_library(fw_efi_test_driver OBJECT ${test_driver_dir}/test_driver.cpp ${CMAKE_SOURCE_DIR}/engine/core/util_format.cpp
                                      ${test_driver_forms})
target_link_libraries(fw_efi_test_driver PRIVATE fw_uefi)
target_include_directories(fw_efi_test_driver SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/platform/efi/include)
target_compile_options(fw_efi_test_driver PRIVATE ${FW_PRODUCT_FLAGS} ${FW_WARNINGS})
target_compile_definitions(fw_efi_test_driver PRIVATE ${FW_PRODUCT_DEFINES})
set(test_driver ${CMAKE_BINARY_DIR}/testdriver.efi)
add_custom_command(
  OUTPUT ${test_driver}
  COMMAND ${LLD_LINK} ${FW_EFI_LINK_FLAGS} /entry:TestDriverEntry /out:${test_driver}
          $<TARGET_OBJECTS:fw_efi_test_driver> $<TARGET_OBJECTS:fw_efi_glue> $<TARGET_OBJECTS:fw_base>
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_efi_image.py ${test_driver}
  DEPENDS fw_efi_test_driver fw_efi_glue fw_base $<TARGET_OBJECTS:fw_efi_test_driver>
          ${CMAKE_SOURCE_DIR}/tools/check_efi_image.py
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the QEMU checks' test driver testdriver.efi")
add_custom_target(testdriver_efi ALL DEPENDS ${test_driver})
