# The text mode font: code page 437 rendered from Terminus Font Bold 8x16
# (Debian's xfonts-terminus; its licence is content/fonts/terminus-LICENSE.txt).
# The Unicode-encoded strike is the one that holds all 256 characters.
set(INTRO_TEXT_FONT /usr/share/fonts/X11/misc/ter-u16b_unicode.pcf.gz
    CACHE FILEPATH "Terminus Bold 8x16 font the text mode's characters are rendered from")

# A missing font is reported by the tool itself, naming the file, rather than
# by the build tool's "no rule to make" for an absent dependency.
set(text_font_depends textfont)
if(EXISTS ${INTRO_TEXT_FONT})
  list(APPEND text_font_depends ${INTRO_TEXT_FONT})
endif()

add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/pc/text_font.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/pc
  COMMAND textfont ${INTRO_TEXT_FONT} ${INTRO_GENERATED_DIR}/pc/text_font.cpp
  DEPENDS ${text_font_depends}
  COMMENT "textfont: rendering the text mode font from ${INTRO_TEXT_FONT}")
list(APPEND INTRO_MACHINE_GENERATED ${INTRO_GENERATED_DIR}/pc/text_font.cpp)
