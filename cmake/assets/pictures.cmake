# The picture block: the logo and the main picture, each made by picprep from
# the folder's PNG (ours are indexed pictures that keep the rules and pass
# through unchanged; any other PNG is scaled and quantised into
# ${INTRO_GENERATED_DIR}/pictures/, where the author can look at it), run-length
# coded by picpack, then the scroll text, back to back. picpack derives every
# offset and size into assets/picture_block.h and writes the bytes into
# assets/picture_block.cpp; a picture that breaks a rule fails the build here.
#
# The scroll text comes from its own rule (cmake/assets/scroll.cmake) as
# ${INTRO_GENERATED_DIR}/assets/scrolltext.bin: the text bytes, the end mark
# FEh, then CR, LF, four spaces, CR, LF.
intro_content_file(picture_logo_source pictures/logo.png)
intro_content_file(picture_main_source pictures/main.png)
set(picture_band ${INTRO_OWN_CONTENT}/pictures/main.png)
set(picture_logo ${INTRO_GENERATED_DIR}/pictures/logo.png)
set(picture_main ${INTRO_GENERATED_DIR}/pictures/main.png)
add_custom_command(
  OUTPUT ${picture_logo}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/pictures
  COMMAND ${INTRO_NOTED} ${INTRO_NOTES_DIR}/picprep-logo.txt $<TARGET_FILE:picprep> logo ${picture_logo_source}
          ${picture_logo}
  DEPENDS picprep ${picture_logo_source}
  COMMENT "picprep: the logo from ${picture_logo_source}")
add_custom_command(
  OUTPUT ${picture_main}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/pictures
  COMMAND ${INTRO_NOTED} ${INTRO_NOTES_DIR}/picprep-main.txt $<TARGET_FILE:picprep> main ${picture_main_source}
          ${picture_main} --band ${picture_band}
  DEPENDS picprep ${picture_main_source} ${picture_band}
  COMMENT "picprep: the main picture from ${picture_main_source}")

set(picture_scroll_text ${INTRO_GENERATED_DIR}/assets/scrolltext.bin)
set(picture_block_header ${INTRO_GENERATED_DIR}/assets/picture_block.h)
set(picture_block_source ${INTRO_GENERATED_DIR}/assets/picture_block.cpp)
add_custom_command(
  OUTPUT ${picture_block_header} ${picture_block_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND picpack ${picture_logo} ${picture_main} ${picture_scroll_text}
          ${picture_block_header} ${picture_block_source}
  DEPENDS picpack ${picture_logo} ${picture_main} ${picture_scroll_text}
  COMMENT "picpack: packing the picture block from the pictures and the scroll text")
list(APPEND INTRO_PROGRAM_GENERATED ${picture_block_header} ${picture_block_source})
