# The key update files are signed with. The driver carries its public
# half (generated/update_public_key.cpp, compiled into fw_update_flash).
# FW_UPDATE_KEY names a board maker's key (its private key, or only the
# public half: the build needs no private key); without one the build
# makes a test key of its own in keys/ of the build tree, once, which the
# emulator's demo update files are signed with. docs/firmware-update.md.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_CAPSIGN ${CMAKE_SOURCE_DIR}/tools/update/capsign.py)
set(FW_UPDATE_KEY "" CACHE FILEPATH "Key (PEM) update files must be signed with; empty: a test key made by the build")
if(FW_UPDATE_KEY)
  set(FW_UPDATE_KEY_FILE ${FW_UPDATE_KEY})
else()
  set(FW_UPDATE_KEY_FILE ${CMAKE_BINARY_DIR}/keys/update-test-key.pem)
  add_custom_command(
    OUTPUT ${FW_UPDATE_KEY_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/keys
    COMMAND ${Python3_EXECUTABLE} ${FW_CAPSIGN} keygen --key ${FW_UPDATE_KEY_FILE}
    COMMENT "Making the test key of this build's update files")
endif()
set(update_key_cpp ${CMAKE_BINARY_DIR}/generated/update_public_key.cpp)
add_custom_command(
  OUTPUT ${update_key_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${FW_CAPSIGN} public-key --key ${FW_UPDATE_KEY_FILE} --cpp ${update_key_cpp}
  DEPENDS ${FW_CAPSIGN} ${FW_UPDATE_KEY_FILE}
  COMMENT "Building in the public key of update files")
target_sources(fw_update_flash PRIVATE ${update_key_cpp})
target_include_directories(fw_update_flash PRIVATE ${CMAKE_SOURCE_DIR})
