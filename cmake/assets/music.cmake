# The song, appended behind the executable as a module: the folder's
# tracker module, music/music.mod (ProTracker), music/music.s3m (Scream
# Tracker 3) or music/music.xm (FastTracker 2), converted by modconvert, else
# its music/song.txt (the tracker text with its sample WAVs beside it in
# samples/), checked and written by songpack; else our own song. Our samples
# are made by tools/synthsamples (run by hand: synthsamples content/music/samples)
# and committed as it wrote them.
set(INTRO_SONG_MODULE ${INTRO_GENERATED_DIR}/music/song.amf)
# Exactly one module, of a kind the converter takes.
set(INTRO_MODULE_NAMES music.mod music.s3m music.xm)
file(GLOB music_modules RELATIVE ${INTRO_CONTENT}/music ${INTRO_CONTENT}/music/music.*)
foreach(found ${music_modules})
  if(NOT found IN_LIST INTRO_MODULE_NAMES)
    message(FATAL_ERROR "${INTRO_CONTENT}/music/${found}: no module the converter takes; "
                        "the song is music/music.mod (ProTracker), music/music.s3m (Scream Tracker 3) "
                        "or music/music.xm (FastTracker 2)")
  endif()
endforeach()
list(LENGTH music_modules module_count)
if(module_count GREATER 1)
  string(REPLACE ";" " and " found "${music_modules}")
  message(FATAL_ERROR "${INTRO_CONTENT}/music/ holds ${found}; it takes exactly one module as the song")
endif()
if(module_count EQUAL 1)
  set(INTRO_TRACKER_MODULE ${INTRO_CONTENT}/music/${music_modules})
  add_custom_command(
    OUTPUT ${INTRO_SONG_MODULE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/music
    COMMAND ${INTRO_NOTED} ${INTRO_NOTES_DIR}/modconvert.txt $<TARGET_FILE:modconvert>
            ${INTRO_TRACKER_MODULE} ${INTRO_SONG_MODULE}
    DEPENDS modconvert ${INTRO_TRACKER_MODULE}
    COMMENT "modconvert: converting ${INTRO_TRACKER_MODULE}")
else()
  file(REMOVE ${INTRO_NOTES_DIR}/modconvert.txt)  # the notes of a module the folder no longer has
  intro_content_file(INTRO_SONG_SOURCE music/song.txt)
  get_filename_component(song_folder ${INTRO_SONG_SOURCE} DIRECTORY)
  file(GLOB INTRO_SONG_SAMPLES CONFIGURE_DEPENDS ${song_folder}/samples/*.wav)
  add_custom_command(
    OUTPUT ${INTRO_SONG_MODULE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/music
    COMMAND songpack ${INTRO_SONG_SOURCE} ${INTRO_SONG_MODULE}
    DEPENDS songpack ${INTRO_SONG_SOURCE} ${INTRO_SONG_SAMPLES}
    COMMENT "songpack: checking and writing ${INTRO_SONG_SOURCE} as the module")
endif()
list(APPEND INTRO_APPENDED_PARTS ${INTRO_SONG_MODULE})
