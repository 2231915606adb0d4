# The configuration screen: its readable layout, checked cell by cell and
# turned into SetupScreenImage and SetupPalette.
set(INTRO_SETUP_SOURCE ${CMAKE_SOURCE_DIR}/content/setup/screen.txt)
add_custom_command(
  OUTPUT ${INTRO_GENERATED_DIR}/assets/setup_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED_DIR}/assets
  COMMAND setuppack ${INTRO_SETUP_SOURCE} ${INTRO_GENERATED_DIR}/assets/setup_data.cpp
  DEPENDS setuppack ${INTRO_SETUP_SOURCE}
  COMMENT "setuppack: checking and packing content/setup/screen.txt")
list(APPEND INTRO_PROGRAM_GENERATED ${INTRO_GENERATED_DIR}/assets/setup_data.cpp)
