# The built-in font of the driver image (resources/fonts/builtin_files.cpp
# includes its bytes), from Debian's fonts-open-sans.
find_file(FW_BUILTIN_FONT OpenSans-Regular.ttf PATHS /usr/share/fonts/truetype/open-sans NO_DEFAULT_PATH REQUIRED)
target_compile_definitions(fw_resources_fonts PRIVATE "FW_BUILTIN_FONT=\"${FW_BUILTIN_FONT}\"")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/builtin_files.cpp PROPERTIES OBJECT_DEPENDS ${FW_BUILTIN_FONT})
