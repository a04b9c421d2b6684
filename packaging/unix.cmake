# Installs the programs, their compressed manual pages, the guide, the
# copyright notice and the changelog, and packages them for Debian with
# CPack.

# The package's maintainer: a placeholder until the project has one.
set(TESSLY_MAINTAINER "Placeholder - tessly has no maintainer yet <maintainer@example.org>")

# The manual pages carry the version; installed, they are compressed as
# Debian wants them (gzip -9n: no name or time stamp inside).
include(GNUInstallDirs)
find_program(GZIP gzip)
set(man_pages)
foreach(page IN LISTS TESSLY_MANUAL_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} doc/${page} @ONLY)
  if(GZIP)
    add_custom_command(OUTPUT doc/${page}.gz
      COMMAND ${GZIP} -9n -c ${PROJECT_BINARY_DIR}/doc/${page} > ${PROJECT_BINARY_DIR}/doc/${page}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page})
    list(APPEND man_pages ${PROJECT_BINARY_DIR}/doc/${page}.gz)
  else()
    list(APPEND man_pages ${PROJECT_BINARY_DIR}/doc/${page})
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${man_pages})

# The copyright notice and the changelog, in Debian's forms.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog doc/changelog @ONLY)
set(doc_files ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
if(GZIP)
  add_custom_command(OUTPUT doc/changelog.gz
    COMMAND ${GZIP} -9n -c ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog)
  add_custom_target(changelog ALL DEPENDS doc/changelog.gz)
  list(APPEND doc_files ${PROJECT_BINARY_DIR}/doc/changelog.gz)
endif()

# Installs the programs, their manual pages and the notices; maplib stays
# inside the programs.
install(TARGETS ${TESSLY_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(${CMAKE_CURRENT_LIST_DIR}/guide.cmake)
tessly_install_guide(${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tessly)
set(CPACK_PACKAGE_VENDOR "the tessly authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Amstrad PCW MDA and MDP images to PBM or PNG and back")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tessly reads the picture files of the Microdesign program for the Amstrad
PCW, MDA areas and MDP pages in either of their two encodings, and writes
them as PBM images, raw or plain, with the double height that gives the
proportions the PCW screen showed and with inverted colours on request.
.
tessly-png writes the same pictures as PNG images, for the programs that
show PNG but not PBM.
.
tessly-encode writes PBM, PGM, PPM and PAM images back as MDA files, with
the smallest picture data each encoding allows, so that pictures edited
with modern tools can be loaded on a PCW or an emulator. Greyscale and
colour pictures are dithered to black and white (Floyd-Steinberg,
Atkinson, ordered or a threshold), transparent pixels white, and squashed
on request for the PCW's tall pixels.
.
All are small command-line filters: they read a named file or standard
input, write standard output, and report every failure in one line.
.
tessly-disk lists, copies out and converts the files on PCW disk images
(CPCEMU and Extended .DSK files and raw dumps, 180K and 720K discs),
with no other disk tool.")
set(CPACK_PACKAGE_CONTACT "${TESSLY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSLY_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
