# The Windows folder: the programs, the WIC decoder with the batch files
# that register it, convert-all.bat, the page (tessly.html, built by the
# WebAssembly build and named by TESSLY_PAGE), the sample, README.txt for
# Windows users, LICENSE.txt, the guide's pages (README.txt their front
# page; the source README stays out) and the manual pages as HTML, all in
# one folder. `cpack -G ZIP` packs it into tessly-<version>-win64.zip,
# which unpacks into a folder `tessly` (unpacked into C:\, the programs
# are in C:\tessly, as the guide's examples say); `cpack -G NSIS` makes
# tessly-setup.exe, which installs it into Program Files\tessly
# (packaging/windows/NSIS.template.in). Both are refused without the page.
# A manual page is NAME.1.html, so that none is taken for the browser
# page, tessly.html.
set(pages)
foreach(page IN LISTS TESSLY_MANUAL_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} doc/${page} @ONLY)
  list(APPEND pages ${PROJECT_BINARY_DIR}/doc/${page})
endforeach()
find_program(MANDOC mandoc)
if(MANDOC)
  set(html_pages)
  foreach(page IN LISTS TESSLY_MANUAL_PAGES)
    add_custom_command(OUTPUT doc/${page}.html
      COMMAND ${MANDOC} -T html ${PROJECT_BINARY_DIR}/doc/${page}
              > ${PROJECT_BINARY_DIR}/doc/${page}.html
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page})
    list(APPEND html_pages ${PROJECT_BINARY_DIR}/doc/${page}.html)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${html_pages})
  install(FILES ${html_pages} DESTINATION .)
else()
  message(WARNING "mandoc not found: the zip carries the manual pages as roff source")
  install(FILES ${pages} DESTINATION .)
endif()

install(TARGETS ${TESSLY_PROGRAMS} tessly-wic RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/convert-all.bat ${CMAKE_CURRENT_LIST_DIR}/windows/install-thumbnails.bat
              ${CMAKE_CURRENT_LIST_DIR}/windows/uninstall-thumbnails.bat DESTINATION .)
# README.txt with Windows' line ends, for Notepad.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/pcw-screen.mda ${PROJECT_SOURCE_DIR}/examples/pcw-screen.mdp
        DESTINATION examples)
include(${CMAKE_CURRENT_LIST_DIR}/guide.cmake)
tessly_install_guide(. FRONT README.txt)
if(TESSLY_PAGE)
  install(FILES ${TESSLY_PAGE} DESTINATION . RENAME tessly.html)
else()
  message(NOTICE "TESSLY_PAGE is not set: the zip and the installer need the page. ${TESSLY_PAGE_HOW}")
endif()

set(CPACK_PACKAGE_NAME tessly)
set(CPACK_PACKAGE_VENDOR "the tessly authors")
set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_PACKAGE_FILE_NAME "tessly-${PROJECT_VERSION}-win64")
else()
  set(CPACK_PACKAGE_FILE_NAME "tessly-${PROJECT_VERSION}-win32")
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
# The installer: NSIS's script is tessly's own (its template, which makes
# a 64-bit installer).
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
# Read by cpack (packaging/windows/cpack.cmake): the page, how to build
# it, and the build's word size.
set(CPACK_TESSLY_PAGE "${TESSLY_PAGE}")
set(CPACK_TESSLY_PAGE_HOW "${TESSLY_PAGE_HOW}")
set(CPACK_TESSLY_POINTER_SIZE ${CMAKE_SIZEOF_VOID_P})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows/cpack.cmake)
include(CPack)
