# The picture block: content/pictures/logo.png and main.png (320 x 200, 8-bit
# indexed, 256-entry palette of 6-bit DAC values stored as v<<2|v>>4), run-length
# coded by picpack, then the scroll text, back to back. picpack derives every
# offset and size into assets/picture_block.h and writes the bytes into
# assets/picture_block.cpp; a picture that breaks a rule fails the build here.
#
# The scroll text comes from its own rule (cmake/assets/scroll.cmake) as
# ${INTRO_GENERATED_DIR}/assets/scrolltext.bin: the text bytes, the end mark
# FEh, then CR, LF, four spaces, CR, LF.
set(picture_logo ${CMAKE_SOURCE_DIR}/content/pictures/logo.png)
set(picture_main ${CMAKE_SOURCE_DIR}/content/pictures/main.png)
set(picture_scroll_text ${INTRO_GENERATED_DIR}/assets/scrolltext.bin)
set(picture_block_header ${INTRO_GENERATED_DIR}/assets/picture_block.h)
set(picture_block_source ${INTRO_GENERATED_DIR}/assets/picture_block.cpp)

add_custom_command(
  OUTPUT ${picture_block_header} ${picture_block_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND picpack ${picture_logo} ${picture_main} ${picture_scroll_text}
          ${picture_block_header} ${picture_block_source}
  DEPENDS picpack ${picture_logo} ${picture_main} ${picture_scroll_text}
  COMMENT "picpack: packing the picture block from content/pictures/ and the scroll text")
list(APPEND INTRO_PROGRAM_GENERATED ${picture_block_header} ${picture_block_source})
