# Installs the programs, their compressed manual pages, the guide, the
# copyright notice and the changelog, the desktop's files (the MIME types
# and the thumbnailer's entry) and the gdk-pixbuf loader, and packages them
# for Debian with CPack: `tessly`, everything but the loader, and
# `tessly-pixbuf-loader`, so that the command-line package needs no GTK
# library.

# Every install() below without a component of its own is the package
# `tessly`'s.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tessly)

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
# The sample pictures beside the guide's picture of one, and the page,
# when the build was given it (TESSLY_PAGE); without it, everything else.
install(FILES ${PROJECT_SOURCE_DIR}/examples/pcw-screen.mda ${PROJECT_SOURCE_DIR}/examples/pcw-screen.mdp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(TESSLY_PAGE)
  install(FILES ${TESSLY_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/tessly RENAME tessly.html)
else()
  message(NOTICE "TESSLY_PAGE is not set: the install and the Debian package leave out the page. ${TESSLY_PAGE_HOW}")
endif()

# The desktop: MDA and MDP known by type (shared-mime-info; Debian's
# trigger updates its database, so no cache is shipped) and the
# thumbnailer's entry for file managers.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/freedesktop/tessly.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/freedesktop/tessly.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

# The loader, in gdk-pixbuf's module folder under this install's prefix
# (Debian's trigger registers it), with the notices its package needs.
if(TESSLY_PIXBUF_LOADER)
  install(TARGETS pixbufloader-mda LIBRARY DESTINATION ${TESSLY_PIXBUF_MODULE_FOLDER} COMPONENT pixbuf_loader)
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessly-pixbuf-loader
          COMPONENT pixbuf_loader)
endif()

set(CPACK_PACKAGE_NAME tessly)
set(CPACK_PACKAGE_VENDOR "the tessly authors")
# One package per component, each with its own description (the first
# line its summary).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tessly)
set(CPACK_DEBIAN_TESSLY_PACKAGE_NAME tessly)
set(CPACK_DEBIAN_TESSLY_DESCRIPTION "convert Amstrad PCW MDA and MDP images to PBM or PNG and back
tessly reads the picture files of the Microdesign program for the Amstrad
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
with no other disk tool.
.
On the desktop, MDA and MDP files are known by type (image/x-mda and
image/x-mdp, whatever their names), and file managers show thumbnails of
them through tessly-thumbnailer. Viewers built on gdk-pixbuf open them
with the package tessly-pixbuf-loader.")
if(TESSLY_PIXBUF_LOADER)
  list(APPEND CPACK_COMPONENTS_ALL pixbuf_loader)
  set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_NAME tessly-pixbuf-loader)
  set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_SECTION graphics)
  # gdk-pixbuf knows a file's type from the MIME database before it asks a
  # loader, so the loader needs tessly's MIME types; dpkg-shlibdeps adds
  # gdk-pixbuf and the rest.
  set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_DEPENDS tessly)
  set(CPACK_DEBIAN_PIXBUF_LOADER_DESCRIPTION "gdk-pixbuf loader for Amstrad PCW MDA and MDP images
This gdk-pixbuf module reads the picture files of the Microdesign program
for the Amstrad PCW, MDA areas and MDP pages, as black-and-white pictures
with the PCW's proportions (every row shown twice), so that image viewers
and file choosers built on gdk-pixbuf open them. Pictures past 2^26
pixels are refused, and so is every damaged file, with a message.
.
The package tessly makes the files known by type, which gdk-pixbuf needs
to choose this loader and file managers need to offer these viewers.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/qt.cmake) # the Qt image plugin's packages
# Multi-Arch, which CPack does not write itself, added to each package's
# control file once it is built: `same` for the loader (one for each
# architecture side by side), `foreign` for tessly (its programs and files
# serve a loader of any architecture).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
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
  set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_DEPENDS "libc6, libgdk-pixbuf-2.0-0, tessly")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
