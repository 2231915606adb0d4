# Installing and packaging. The executable is installed whole and never
# stripped again (its appended block would go); beside it the man page, the
# desktop entry with its icon (drawn from the logo), the README, the guides and
# the licence. `cpack` in a build folder makes bbsintro_VERSION_amd64.deb; a
# package is built with -DINTRO_PACKAGED=ON -DCMAKE_INSTALL_PREFIX=/usr.
include(GNUInstallDirs)

set(intro_icon ${CMAKE_BINARY_DIR}/packaging/bbsintro.png)
set(intro_man_page ${CMAKE_BINARY_DIR}/packaging/bbsintro.6.gz)
add_custom_command(
  OUTPUT ${intro_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND iconpaint ${CMAKE_SOURCE_DIR}/content/pictures/logo.png 128 ${intro_icon}
  DEPENDS iconpaint ${CMAKE_SOURCE_DIR}/content/pictures/logo.png
  COMMENT "iconpaint: the desktop icon from the logo")
add_custom_command(
  OUTPUT ${intro_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/bbsintro.6 > ${intro_man_page}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/bbsintro.6
  COMMENT "Compressing the man page")
add_custom_target(package_files ALL DEPENDS ${intro_icon} ${intro_man_page})

install(PROGRAMS ${CMAKE_BINARY_DIR}/bbsintro DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${intro_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bbsintro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${intro_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
file(GLOB intro_guides ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${intro_guides} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bbsintro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin-board advertisement intro with tracker music")
set(CPACK_PACKAGE_DESCRIPTION "A BBS advertisement intro made as a DOS demo group of the early nineties
would have made it: a text-mode sound configuration screen, a logo that flashes in from white, a
picture that fades in, a large bevelled scroller and tracker music through an emulated sound card,
on a small virtual PC of its own.")
set(CPACK_PACKAGE_CONTACT "BBSINTRO developers <bbsintro@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES OFF)
include(CPack)
