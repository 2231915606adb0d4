# The song: its tracker text and sample WAVs, checked and written as the AMF
# module that the build appends behind the executable. The samples are made
# by tools/synthsamples (run by hand: synthsamples content/music/samples) and
# committed as it wrote them.
set(INTRO_SONG_SOURCE ${CMAKE_SOURCE_DIR}/content/music/song.txt)
file(GLOB INTRO_SONG_SAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/music/samples/*.wav)
add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/music/song.amf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/music
  COMMAND songpack ${INTRO_SONG_SOURCE} ${INTRO_GENERATED_DIR}/music/song.amf
  DEPENDS songpack ${INTRO_SONG_SOURCE} ${INTRO_SONG_SAMPLES}
  COMMENT "songpack: checking and writing content/music/song.txt as the module")
list(APPEND INTRO_APPENDED_PARTS ${INTRO_GENERATED_DIR}/music/song.amf)
