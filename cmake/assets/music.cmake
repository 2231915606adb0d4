# The song, appended behind the executable as a module: the folder's
# music/music.mod or music/music.xm (exactly one of them), a ProTracker or
# FastTracker 2 module converted by modconvert, else its
# music/song.txt (the tracker text with its sample WAVs beside it in
# samples/), checked and written by songpack; else our own song. Our samples
# are made by tools/synthsamples (run by hand: synthsamples content/music/samples)
# and committed as it wrote them.
set(INTRO_SONG_MODULE ${INTRO_GENERATED_DIR}/music/song.amf)
file(GLOB song_modules ${INTRO_CONTENT}/music/music.*)
list(LENGTH song_modules song_module_count)
if(song_module_count GREATER 1)
  message(FATAL_ERROR "${INTRO_CONTENT}/music: holds ${song_modules}; the song is one module, music.mod or music.xm")
endif()
intro_content_has(has_protracker music/music.mod)
intro_content_has(has_xm music/music.xm)
if(song_module_count EQUAL 1 AND NOT has_protracker AND NOT has_xm)
  message(FATAL_ERROR "${song_modules}: the song's module is music.mod (ProTracker) or music.xm (FastTracker 2)")
endif()
if(has_protracker OR has_xm)
  set(song_tracker_module ${INTRO_CONTENT}/music/music.mod)
  if(has_xm)
    set(song_tracker_module ${INTRO_CONTENT}/music/music.xm)
  endif()
  add_custom_command(
    OUTPUT ${INTRO_SONG_MODULE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/music
    COMMAND ${INTRO_NOTED} ${INTRO_NOTES_DIR}/modconvert.txt $<TARGET_FILE:modconvert>
            ${song_tracker_module} ${INTRO_SONG_MODULE}
    DEPENDS modconvert ${song_tracker_module}
    COMMENT "modconvert: converting ${song_tracker_module}")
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
