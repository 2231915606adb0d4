# FFmpeg's libraries for the video recorder. The executable does not link
# them (their hundred and more dependencies would slow every start): it opens
# them by soname when it records a video. Here each library pkg-config finds
# gives its soname (INTRO_<NAME>_SONAME) and the Debian package holding it
# (INTRO_AV_PACKAGES, also the package's Recommends).
pkg_check_modules(LIBAV REQUIRED libavformat libavcodec libavutil)
set(INTRO_AV_DEFINITIONS "")
set(INTRO_AV_PACKAGES "")
foreach(name avformat avcodec avutil)
  find_library(INTRO_${name}_LIBRARY NAMES ${name} HINTS ${LIBAV_LIBRARY_DIRS} REQUIRED)
  execute_process(COMMAND ${CMAKE_READELF} -d ${INTRO_${name}_LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "no soname in ${INTRO_${name}_LIBRARY} (readelf: '${CMAKE_READELF}')")
  endif()
  set(soname ${CMAKE_MATCH_1})
  # Debian names a library's package after its soname (libavcodec.so.59: libavcodec59);
  # dpkg says which package holds it where it can.
  string(REPLACE ".so." "" package ${soname})
  get_filename_component(real ${INTRO_${name}_LIBRARY} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(package ${CMAKE_MATCH_1})
  endif()
  string(TOUPPER ${name} upper)
  list(APPEND INTRO_AV_DEFINITIONS INTRO_${upper}_SONAME="${soname}")
  list(APPEND INTRO_AV_PACKAGES ${package})
endforeach()
list(JOIN INTRO_AV_PACKAGES " " packages)
list(APPEND INTRO_AV_DEFINITIONS INTRO_AV_PACKAGES="${packages}")
message(STATUS "Recording a video opens FFmpeg's libraries from the packages ${packages}")
