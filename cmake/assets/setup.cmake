# The configuration screen: its readable layout, checked cell by cell and
# turned into SetupScreenImage and SetupPalette. A folder's setup/credits.txt
# puts its own credit lines into the layout.
intro_content_file(INTRO_SETUP_SOURCE setup/screen.txt)
set(setup_credits "")
intro_content_has(has_credits setup/credits.txt)
if(has_credits)
  set(setup_credits ${INTRO_CONTENT}/setup/credits.txt)
endif()
add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/assets/setup_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND setuppack ${INTRO_SETUP_SOURCE} ${INTRO_GENERATED_DIR}/assets/setup_data.cpp ${setup_credits}
  DEPENDS setuppack ${INTRO_SETUP_SOURCE} ${setup_credits}
  COMMENT "setuppack: checking and packing ${INTRO_SETUP_SOURCE} ${setup_credits}")
list(APPEND INTRO_PROGRAM_GENERATED ${INTRO_GENERATED_DIR}/assets/setup_data.cpp)

# The mixing speed row the shipped settings byte selects: the folder's
# setup/speed-row.txt (1..7), else 1, as the original ships.
intro_content_file(INTRO_SPEED_ROW_FILE setup/speed-row.txt)
set(INTRO_SPEED_ROW 1)
if(EXISTS ${INTRO_SPEED_ROW_FILE})
  file(STRINGS ${INTRO_SPEED_ROW_FILE} speed_row_lines REGEX "^[^#]")
  string(STRIP "${speed_row_lines}" INTRO_SPEED_ROW)
  if(NOT INTRO_SPEED_ROW MATCHES "^[1-7]$")
    message(FATAL_ERROR "${INTRO_SPEED_ROW_FILE}: the mixing speed row is 1 to 7 (4000 hz to 44000 hz), not \"${INTRO_SPEED_ROW}\"")
  endif()
endif()
