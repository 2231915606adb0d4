# The scroller's data: the glyph sheet packed into the font block and the
# glyph table, and the scroll text packed into the bytes the picture block
# embeds after MainPalette.
#
# The sheet is the folder's scroll/font.ttf or font.otf drawn by scrollfont,
# else its scroll/font.png, else ours (content/scroll/font.png, drawn by hand:
# scrollfont /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf content/scroll/font.png).
# scroll/font.chars lists the folder's font's characters; without it a font
# draws our own 44.
set(scroll_characters "")
intro_content_has(has_characters scroll/font.chars)
if(has_characters)
  set(scroll_characters ${INTRO_CONTENT}/scroll/font.chars)
endif()
set(scroll_outline "")
foreach(name font.ttf font.otf)
  if(NOT scroll_outline AND EXISTS ${INTRO_CONTENT}/scroll/${name})
    set(scroll_outline ${INTRO_CONTENT}/scroll/${name})
  endif()
endforeach()
if(scroll_outline)
  set(INTRO_SCROLL_SHEET ${INTRO_GENERATED_DIR}/scroll/font.png)
  add_custom_command(
    OUTPUT ${INTRO_SCROLL_SHEET}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/scroll
    COMMAND scrollfont ${scroll_outline} ${INTRO_SCROLL_SHEET} ${scroll_characters}
    DEPENDS scrollfont ${scroll_outline} ${scroll_characters}
    COMMENT "scrollfont: drawing the glyph sheet from ${scroll_outline}")
else()
  intro_content_file(INTRO_SCROLL_SHEET scroll/font.png)
endif()

add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp ${INTRO_GENERATED_DIR}/assets/glyph_order.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND fontpack ${INTRO_SCROLL_SHEET} ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp
          ${INTRO_GENERATED_DIR}/assets/glyph_order.h ${scroll_characters}
  DEPENDS fontpack ${INTRO_SCROLL_SHEET} ${scroll_characters}
  COMMENT "fontpack: checking and packing ${INTRO_SCROLL_SHEET}")
list(APPEND INTRO_PROGRAM_GENERATED ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp
     ${INTRO_GENERATED_DIR}/assets/glyph_order.h)

# The text: ours is also checked against the role layout it was written to.
intro_content_file(scroll_text_source scroll/scrolltext.txt)
set(scroll_text_options "")
if(scroll_text_source STREQUAL "${INTRO_OWN_CONTENT}/scroll/scrolltext.txt")
  list(APPEND scroll_text_options --own)
endif()
if(scroll_characters)
  list(APPEND scroll_text_options --characters ${scroll_characters})
endif()
set(INTRO_SCROLL_TEXT ${INTRO_GENERATED_DIR}/assets/scrolltext.bin)
add_custom_command(
  OUTPUT ${INTRO_SCROLL_TEXT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND textpack ${scroll_text_source} ${INTRO_SCROLL_TEXT} ${scroll_text_options}
  DEPENDS textpack ${scroll_text_source} ${scroll_characters}
  COMMENT "textpack: checking and packing ${scroll_text_source}")
# Built with everything, so that a broken text fails every build, not only the
# picture block's.
add_custom_target(scroll_text ALL DEPENDS ${INTRO_SCROLL_TEXT})
