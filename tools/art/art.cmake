# fw_draw_pictures(OUT_VAR): draws the firmware's pictures from their vector
# sources in resources/pictures/ at build time (tools/art/draw.py) into
# ${CMAKE_BINARY_DIR}/pictures/NAME.bmp, with a NAME.png beside each for
# looking at them. OUT_VAR receives the NAME=PATH inputs of the firmware
# volume packer (fw_pack_fv INPUTS); call it in the folder that packs the
# volume; they include the GUI's image set (fw_draw_image_set). The
# drawing's dependency file makes a change to a source or to a
# font it reads redraw the picture.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FW_ART_DIR ${CMAKE_CURRENT_LIST_DIR})
set(FW_PICTURES post_logo small_logo large_prompt)

function(fw_draw_pictures out_var)
  set(dir ${CMAKE_BINARY_DIR}/pictures)
  file(MAKE_DIRECTORY ${dir})
  set(inputs)
  foreach(name ${FW_PICTURES})
    set(src ${CMAKE_SOURCE_DIR}/resources/pictures/${name}.svg)
    set(bmp ${dir}/${name}.bmp)
    add_custom_command(
      OUTPUT ${bmp}
      BYPRODUCTS ${dir}/${name}.png
      COMMAND ${Python3_EXECUTABLE} ${FW_ART_DIR}/draw.py ${src} -o ${bmp} --png ${dir}/${name}.png
              --depfile ${bmp}.d
      DEPENDS ${FW_ART_DIR}/draw.py ${FW_ART_DIR}/raster.py ${FW_ART_DIR}/ttf.py ${src}
      DEPFILE ${bmp}.d
      COMMENT "Drawing the picture ${name}.bmp")
    list(APPEND inputs ${name}=${bmp})
  endforeach()
  fw_draw_image_set(image_set)
  list(APPEND inputs ${image_set})
  fw_draw_screen_pictures(screen_pictures)
  list(APPEND inputs ${screen_pictures})
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

# fw_draw_screen_pictures(OUT_VAR): draws the screens' pictures of
# resources/pictures/screens/pictures.txt (one firmware file each) with
# tools/art/pictures.py into ${CMAKE_BINARY_DIR}/pictures/screens/NAME.bmp,
# with a NAME.png beside each. OUT_VAR receives their packer inputs
# NAME=PATH.
function(fw_draw_screen_pictures out_var)
  set(dir ${CMAKE_BINARY_DIR}/pictures/screens)
  file(MAKE_DIRECTORY ${dir})
  set(manifest ${CMAKE_SOURCE_DIR}/resources/pictures/screens/pictures.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  file(STRINGS ${manifest} lines REGEX "^[A-Za-z0-9_]+[ \t]")
  set(inputs)
  foreach(line ${lines})
    string(REGEX REPLACE "^([A-Za-z0-9_]+)[ \t]+([^ \t]+).*" "\\1;\\2" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    set(bmp ${dir}/${name}.bmp)
    add_custom_command(
      OUTPUT ${bmp}
      BYPRODUCTS ${dir}/${name}.png
      COMMAND ${Python3_EXECUTABLE} ${FW_ART_DIR}/pictures.py ${manifest} ${name} -o ${bmp} --png ${dir}/${name}.png
              --depfile ${bmp}.d
      DEPENDS ${FW_ART_DIR}/pictures.py ${FW_ART_DIR}/manifest.py ${FW_ART_DIR}/draw.py ${FW_ART_DIR}/raster.py ${FW_ART_DIR}/ttf.py
              ${manifest} ${CMAKE_SOURCE_DIR}/resources/pictures/screens/${source}
      DEPFILE ${bmp}.d
      COMMENT "Drawing the picture ${name}.bmp")
    list(APPEND inputs ${name}=${bmp})
  endforeach()
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

# fw_draw_image_set(OUT_VAR): draws the GUI's image set (the pictures the
# controls name by id, resources/pictures/gui/images.txt) with
# tools/art/imageset.py into ${CMAKE_BINARY_DIR}/pictures/gui.imageset,
# each picture also as gui/ID.png beside it for looking at them. OUT_VAR
# receives the packer input gui_images=PATH.
function(fw_draw_image_set out_var)
  set(dir ${CMAKE_BINARY_DIR}/pictures)
  file(MAKE_DIRECTORY ${dir})
  set(manifest ${CMAKE_SOURCE_DIR}/resources/pictures/gui/images.txt)
  set(out ${dir}/gui.imageset)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/pictures/gui/*.svg)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${FW_ART_DIR}/imageset.py ${manifest} -o ${out} --png-dir ${dir}/gui
            --depfile ${out}.d
    DEPENDS ${FW_ART_DIR}/imageset.py ${FW_ART_DIR}/manifest.py ${FW_ART_DIR}/draw.py ${FW_ART_DIR}/raster.py ${FW_ART_DIR}/ttf.py
            ${manifest} ${sources}
    DEPFILE ${out}.d
    COMMENT "Drawing the GUI's image set")
  set(${out_var} gui_images=${out} PARENT_SCOPE)
endfunction()
