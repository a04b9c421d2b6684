# Installs the Windows programs with LICENSE, the guide (README.md and
# doc/), the batch file that converts a folder of pictures and the manual
# pages as HTML, all in one folder, and packs them with `cpack -G ZIP` into
# tessly-<version>-win64.zip, which unpacks into a folder `tessly`: unpacked
# into C:\, the programs are in C:\tessly, as the guide's examples say.
# A manual page is NAME.1.html, so that none is taken for the browser page,
# tessly.html.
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
  install(FILES ${html_pages} DESTINATION tessly)
else()
  message(WARNING "mandoc not found: the zip carries the manual pages as roff source")
  install(FILES ${pages} DESTINATION tessly)
endif()

install(TARGETS ${TESSLY_PROGRAMS} RUNTIME DESTINATION tessly)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION tessly RENAME LICENSE.txt)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/convert-all.bat DESTINATION tessly)
include(${CMAKE_CURRENT_LIST_DIR}/guide.cmake)
tessly_install_guide(tessly)

set(CPACK_PACKAGE_NAME tessly)
set(CPACK_PACKAGE_VENDOR "the tessly authors")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "tessly-${PROJECT_VERSION}-win64")
# The folder is the install's own, not one named after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
