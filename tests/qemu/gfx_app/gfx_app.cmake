# The kit's check application for OVMF (tests/qemu/gfx_check.py): an EFI
# application linked from the kit's objects, the file port, the built-in
# font and the C libraries; never part of fwsetup.efi or fwsetup.fv.
add_library(fw_gfx_check_app OBJECT ${CMAKE_CURRENT_LIST_DIR}/gfx_app.cpp)
target_link_libraries(fw_gfx_check_app PRIVATE fw_uefi fw_gfx_libs)
target_include_directories(fw_gfx_check_app SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/platform/efi/include)
target_compile_options(fw_gfx_check_app PRIVATE ${FW_PRODUCT_FLAGS} ${FW_WARNINGS})
target_compile_definitions(fw_gfx_check_app PRIVATE ${FW_PRODUCT_DEFINES})
set(gfx_check_libs fw_base fw_gfx_core fw_gfx_bitmap fw_gfx_stream fw_gfx_path fw_gfx_raster fw_gfx_effects
    fw_gfx_font fw_gfx_canvas fw_gfx_decode fw_gfx_codec fw_resources_fonts fw_gui_file fw_gui_font)
set(gfx_check_objects $<TARGET_OBJECTS:fw_gfx_check_app> $<TARGET_OBJECTS:fw_efi_glue> ${FW_EFI_LIBRARY_OBJECTS})
foreach(lib ${gfx_check_libs})
  list(APPEND gfx_check_objects $<TARGET_OBJECTS:${lib}>)
endforeach()
set(gfx_check ${CMAKE_BINARY_DIR}/gfxcheck.efi)
add_custom_command(
  OUTPUT ${gfx_check}
  COMMAND ${LLD_LINK} ${app_link_flags} /entry:GfxCheckEntry /out:${gfx_check} ${gfx_check_objects}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_efi_image.py ${gfx_check} --subsystem 10
  DEPENDS fw_gfx_check_app fw_efi_glue ${gfx_check_libs} ${gfx_check_objects} ${CMAKE_SOURCE_DIR}/tools/check_efi_image.py
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the 2D kit's OVMF check application gfxcheck.efi")
add_custom_target(gfxcheck_efi ALL DEPENDS ${gfx_check})
