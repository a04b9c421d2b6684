# The Qt image plugin, installed into each Qt's imageformats folder under
# this install's prefix, and packaged for Debian one package per Qt:
# tessly-qt5-imageformat and tessly-qt6-imageformat, each depending on its
# Qt's GUI library (dpkg-shlibdeps finds it) and on tessly, for the MIME
# types by which KDE's programs know MDA files. Included by unix.cmake
# before CPack is.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
foreach(v IN LISTS TESSLY_QT_BUILT)
  set(component qt${v}_plugin)
  string(TOUPPER ${component} COMPONENT)
  set(package tessly-qt${v}-imageformat)
  install(TARGETS qt${v}-mda LIBRARY DESTINATION ${TESSLY_QT${v}_PLUGIN_FOLDER} COMPONENT ${component})
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION graphics)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS tessly)
  elseif(v EQUAL 5)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS "libc6, libqt5core5a, libqt5gui5, tessly")
  else()
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS "libc6, libqt6core6, libqt6gui6, tessly")
  endif()
  if(v EQUAL 5)
    set(desktop "Gwenview and Dolphin's previews on Plasma 5")
  else()
    set(desktop "Gwenview on Plasma 6")
  endif()
  set(CPACK_DEBIAN_${COMPONENT}_DESCRIPTION "Qt ${v} image plugin for Amstrad PCW MDA and MDP images
This Qt ${v} image format plugin reads the picture files of the Microdesign
program for the Amstrad PCW, MDA areas and MDP pages, as black-and-white
pictures with the PCW's proportions (every row shown twice), so that
programs that read pictures through Qt ${v} open them
(${desktop}, for instance).
Pictures past 2^26 pixels are refused, and so is every damaged file,
with a message in Qt's log.
.
The package tessly makes the files known by type, which KDE's programs
need to offer and open them.")
endforeach()
