# fw_draw_pictures(OUT_VAR): draws the firmware's pictures from their vector
# sources in resources/pictures/ at build time (tools/art/draw.py) into
# ${CMAKE_BINARY_DIR}/pictures/NAME.bmp, with a NAME.png beside each for
# looking at them. OUT_VAR receives the NAME=PATH inputs of the firmware
# volume packer (fw_pack_fv INPUTS); call it in the folder that packs the
# volume. The drawing's dependency file makes a change to a source or to a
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
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()
