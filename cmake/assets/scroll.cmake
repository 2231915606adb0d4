# The scroller's data. The scroll text is packed and checked from its readable
# source into the bytes the picture block embeds after MainPalette; the font's
# glyph sheet is packed and checked into the font block, a source of its own.
set(INTRO_SCROLL_TEXT ${INTRO_GENERATED_DIR}/assets/scrolltext.bin)
add_custom_command(
  OUTPUT ${INTRO_SCROLL_TEXT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND textpack ${CMAKE_SOURCE_DIR}/content/scroll/scrolltext.txt ${INTRO_SCROLL_TEXT}
  DEPENDS textpack ${CMAKE_SOURCE_DIR}/content/scroll/scrolltext.txt
  COMMENT "textpack: checking and packing content/scroll/scrolltext.txt")
# Built with everything, so that a broken text fails every build, not only the
# picture block's.
add_custom_target(scroll_text ALL DEPENDS ${INTRO_SCROLL_TEXT})

# content/scroll/font.png is drawn by tools/scrollfont (run by hand:
# scrollfont /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf content/scroll/font.png).
add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND fontpack ${CMAKE_SOURCE_DIR}/content/scroll/font.png ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp
  DEPENDS fontpack ${CMAKE_SOURCE_DIR}/content/scroll/font.png
  COMMENT "fontpack: checking and packing content/scroll/font.png")
list(APPEND INTRO_PROGRAM_GENERATED ${INTRO_GENERATED_DIR}/assets/scroll_font.cpp)
