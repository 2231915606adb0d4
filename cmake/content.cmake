# The content folder: intro_content_file(VAR RELATIVE) sets VAR to
# ${INTRO_CONTENT}/RELATIVE when the folder has that file, else to our own
# content's. INTRO_OWN_CONTENT names our own folder.
get_filename_component(INTRO_CONTENT ${INTRO_CONTENT} ABSOLUTE)
set(INTRO_OWN_CONTENT ${CMAKE_SOURCE_DIR}/content)
if(NOT IS_DIRECTORY ${INTRO_CONTENT})
  message(FATAL_ERROR "INTRO_CONTENT: ${INTRO_CONTENT} is no folder")
endif()

function(intro_content_file var relative)
  if(EXISTS ${INTRO_CONTENT}/${relative})
    set(${var} ${INTRO_CONTENT}/${relative} PARENT_SCOPE)
  else()
    set(${var} ${INTRO_OWN_CONTENT}/${relative} PARENT_SCOPE)
  endif()
endfunction()

# True when the folder brings RELATIVE itself.
function(intro_content_has var relative)
  if(EXISTS ${INTRO_CONTENT}/${relative})
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Files the build reads from the folder are watched, so that adding or
# removing one (a music.mod, a font.ttf) configures the build anew.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INTRO_CONTENT})
foreach(sub scroll pictures music setup)
  if(IS_DIRECTORY ${INTRO_CONTENT}/${sub})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INTRO_CONTENT}/${sub})
  endif()
endforeach()
