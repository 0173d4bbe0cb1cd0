# The C libraries of the product: FreeType, libpng and zlib under the 2D
# kit, as the interface target fw_gfx_libs, and BearSSL's hashes (the
# setup passwords' hashes), as fw_crypto_libs. The emulator links the
# system's; the EFI image compiles the same versions from Debian's source
# packages, which scripts/install-deps.sh fetches into build/deps/
# (platform/efi/libs/).
add_library(fw_gfx_libs INTERFACE)
add_library(fw_crypto_libs INTERFACE)
if(FW_EFI)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/efi/libs ${CMAKE_BINARY_DIR}/libs)
else()
  find_package(Freetype REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(fw_gfx_libs INTERFACE Freetype::Freetype PNG::PNG ZLIB::ZLIB)
  # Debian's libbearssl-dev has no CMake or pkg-config file.
  find_path(BEARSSL_INCLUDE_DIR bearssl.h REQUIRED)
  find_library(BEARSSL_LIBRARY NAMES libbearssl.a bearssl REQUIRED)
  target_include_directories(fw_crypto_libs SYSTEM INTERFACE ${BEARSSL_INCLUDE_DIR})
  target_link_libraries(fw_crypto_libs INTERFACE ${BEARSSL_LIBRARY})
endif()
