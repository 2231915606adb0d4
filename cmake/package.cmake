# Installing and packaging. The executable is installed whole and never
# stripped again (its appended block would go): the build strips it as
# Debian's dh_strip does, before the block goes behind it; beside it the man page, the
# desktop entry with its icon (drawn from the logo), the README, the guides and
# the licence. `cpack` in a build folder makes bbsintro_VERSION_amd64.deb; a
# package is built with -DINTRO_PACKAGED=ON -DCMAKE_INSTALL_PREFIX=/usr.
# A board's own intro (scripts/make-intro.sh --deb) is packaged under its own
# name (INTRO_PACKAGE_NAME: the executable, the desktop entry, the icon, the
# man page and the documentation's folder) with the board's name in the menu
# (INTRO_BOARD_NAME), so that it installs beside ours and other boards'.
set(INTRO_PACKAGE_NAME bbsintro CACHE STRING "The Debian package's name, and the installed executable's")
set(INTRO_BOARD_NAME "BBS Intro" CACHE STRING "The desktop entry's name")
if(NOT INTRO_PACKAGE_NAME MATCHES "^[a-z0-9][a-z0-9.+-]+$")
  message(FATAL_ERROR "INTRO_PACKAGE_NAME: '${INTRO_PACKAGE_NAME}' is no Debian package name")
endif()
set(CMAKE_INSTALL_DOCDIR share/doc/${INTRO_PACKAGE_NAME})
include(GNUInstallDirs)

set(intro_icon ${CMAKE_BINARY_DIR}/packaging/${INTRO_PACKAGE_NAME}.png)
set(intro_man_page ${CMAKE_BINARY_DIR}/packaging/${INTRO_PACKAGE_NAME}.6.gz)
set(intro_desktop_entry ${CMAKE_BINARY_DIR}/packaging/${INTRO_PACKAGE_NAME}.desktop)
# The icon from the logo the intro shows (picprep's, the folder's own).
add_custom_command(
  OUTPUT ${intro_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND iconpaint ${INTRO_GENERATED_DIR}/pictures/logo.png 128 ${intro_icon}
  DEPENDS iconpaint ${INTRO_GENERATED_DIR}/pictures/logo.png
  COMMENT "iconpaint: the desktop icon from the logo")
file(READ ${CMAKE_SOURCE_DIR}/packaging/bbsintro.desktop intro_desktop)
string(REPLACE "Name=BBS Intro" "Name=${INTRO_BOARD_NAME}" intro_desktop "${intro_desktop}")
string(REPLACE "Exec=bbsintro" "Exec=${INTRO_PACKAGE_NAME}" intro_desktop "${intro_desktop}")
string(REPLACE "Icon=bbsintro" "Icon=${INTRO_PACKAGE_NAME}" intro_desktop "${intro_desktop}")
file(WRITE ${intro_desktop_entry} "${intro_desktop}")
add_custom_command(
  OUTPUT ${intro_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/bbsintro.6 > ${intro_man_page}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/bbsintro.6
  COMMENT "Compressing the man page")
add_custom_target(package_files ALL DEPENDS ${intro_icon} ${intro_man_page})

install(PROGRAMS ${CMAKE_BINARY_DIR}/bbsintro DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${INTRO_PACKAGE_NAME})
install(FILES ${intro_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${intro_desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${intro_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
file(GLOB intro_guides ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${intro_guides} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INTRO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin-board advertisement intro with tracker music")
set(CPACK_PACKAGE_DESCRIPTION "A BBS advertisement intro made as a DOS demo group of the early nineties
would have made it: a text-mode sound configuration screen, a logo that flashes in from white, a
picture that fades in, a large bevelled scroller and tracker music through an emulated sound card,
on a small virtual PC of its own.")
set(CPACK_PACKAGE_CONTACT "BBSINTRO developers <bbsintro@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only recording a video opens FFmpeg's libraries, so shlibdeps cannot see
# them: recommended, installed by default, left out by a minimal install.
list(JOIN INTRO_AV_PACKAGES ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES OFF)
include(CPack)
