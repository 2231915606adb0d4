# The Windows executable, bbsintro.exe: the program proper, the sound kit and
# the virtual PC (with the Windows disk) over the backends of src/host/win32,
# statically linked, with an icon and a version resource, and the appended
# block of a Linux build of the same sources behind it: the content tools run
# on Linux (scripts/build-windows.sh builds them first).
set(INTRO_HOST_BUILD "" CACHE PATH "The Linux build folder whose generated content the executable carries")
if(NOT EXISTS ${INTRO_HOST_BUILD}/generated/appended.bin)
  message(FATAL_ERROR "INTRO_HOST_BUILD: ${INTRO_HOST_BUILD} holds no built content (generated/appended.bin)")
endif()
set(generated ${INTRO_HOST_BUILD}/generated)
enable_language(RC)
add_compile_options(-Wall -Wextra)
# M_PI and the other constants of <cmath>, which MinGW gives only on request.
add_compile_definitions(_USE_MATH_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The same source lists as every build, with the Windows disk, platform and
# own image in place of the Linux desktop's.
include(cmake/sources.cmake)
file(GLOB intro_sources CONFIGURE_DEPENDS ${INTRO_MACHINE_SOURCES} ${INTRO_WIN32_MACHINE_SOURCES}
     ${INTRO_KIT_SOURCES} ${INTRO_PROGRAM_SOURCES} ${INTRO_HOST_COMMON_SOURCES} ${INTRO_HOST_SOURCES}
     ${INTRO_WIN32_SOURCES})
file(GLOB linux_only_sources ${INTRO_LINUX_ONLY_SOURCES})
list(REMOVE_ITEM intro_sources ${linux_only_sources})
file(GLOB generated_sources ${generated}/assets/*.cpp ${generated}/pc/*.cpp)

# The icon from the logo the intro shows, at the sizes Windows asks for.
set(icon_pngs "")
foreach(size 16 32 48 256)
  set(png ${CMAKE_BINARY_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${png} COMMAND ${INTRO_HOST_BUILD}/iconpaint ${generated}/pictures/logo.png ${size} ${png}
                     DEPENDS ${generated}/pictures/logo.png)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bbsintro.ico
                   COMMAND ${INTRO_HOST_BUILD}/icopack ${CMAKE_BINARY_DIR}/bbsintro.ico ${icon_pngs}
                   DEPENDS ${icon_pngs})
string(REPLACE "." "," version_commas "${PROJECT_VERSION}.0")
configure_file(src/host/win32/bbsintro.rc.in ${CMAKE_BINARY_DIR}/bbsintro.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/bbsintro.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/bbsintro.ico;${CMAKE_SOURCE_DIR}/src/host/win32/bbsintro.manifest")

add_executable(bbsintro-image ${intro_sources} ${generated_sources} ${CMAKE_BINARY_DIR}/bbsintro.rc)
target_include_directories(bbsintro-image PRIVATE src ${generated})
target_link_options(bbsintro-image PRIVATE -static)
target_link_libraries(bbsintro-image PRIVATE z ole32 uuid winmm avrt)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/bbsintro.exe
  COMMAND x86_64-w64-mingw32-strip -o ${CMAKE_BINARY_DIR}/bbsintro.tmp $<TARGET_FILE:bbsintro-image>
  COMMAND cat ${generated}/appended.bin >> ${CMAKE_BINARY_DIR}/bbsintro.tmp
  COMMAND mv ${CMAKE_BINARY_DIR}/bbsintro.tmp ${CMAKE_BINARY_DIR}/bbsintro.exe
  DEPENDS bbsintro-image ${generated}/appended.bin
  COMMENT "Appending the module and the settings byte to bbsintro.exe")
add_custom_target(shipped ALL DEPENDS ${CMAKE_BINARY_DIR}/bbsintro.exe)

# The Windows disk's tests, run under Wine by tests/scripts/windows_test.sh,
# with GoogleTest built here from Debian's sources (libgtest-dev).
if(EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB win32_test_sources CONFIGURE_DEPENDS tests/win32/*.cpp)
  add_executable(windows_tests ${win32_test_sources} src/pc/disk.cpp src/pc/win32/disk_files.cpp)
  target_include_directories(windows_tests PRIVATE src)
  target_link_libraries(windows_tests PRIVATE gtest gtest_main)
  target_link_options(windows_tests PRIVATE -static)
endif()
