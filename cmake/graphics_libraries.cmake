# The C libraries under the 2D kit: FreeType, libpng and zlib, as the
# interface target fw_gfx_libs. The emulator links the system's; the EFI
# image compiles the same versions from Debian's source packages, which
# scripts/install-deps.sh fetches into build/deps/ (platform/efi/libs/).
add_library(fw_gfx_libs INTERFACE)
if(FW_EFI)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/efi/libs ${CMAKE_BINARY_DIR}/libs)
else()
  find_package(Freetype REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(fw_gfx_libs INTERFACE Freetype::Freetype PNG::PNG ZLIB::ZLIB)
endif()
