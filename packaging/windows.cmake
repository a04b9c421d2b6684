# Installs the Windows programs with LICENSE, README, the batch file that
# converts a folder of pictures and the manual pages as HTML, all in one
# folder, and packs them with `cpack -G ZIP` into tessly-<version>-win64.zip.
foreach(page tessly.1 tessly-encode.1 tessly-disk.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} doc/${page} @ONLY)
endforeach()
find_program(MANDOC mandoc)
if(MANDOC)
  set(pages)
  foreach(page tessly tessly-encode tessly-disk)
    add_custom_command(OUTPUT doc/${page}.html
      COMMAND ${MANDOC} -T html ${PROJECT_BINARY_DIR}/doc/${page}.1
              > ${PROJECT_BINARY_DIR}/doc/${page}.html
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page}.1)
    list(APPEND pages ${PROJECT_BINARY_DIR}/doc/${page}.html)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION .)
else()
  message(WARNING "mandoc not found: the zip carries the manual pages as roff source")
  install(FILES ${PROJECT_BINARY_DIR}/doc/tessly.1 ${PROJECT_BINARY_DIR}/doc/tessly-encode.1
                ${PROJECT_BINARY_DIR}/doc/tessly-disk.1 DESTINATION .)
endif()

install(TARGETS tessly tessly-encode tessly-disk RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/windows/convert-all.bat DESTINATION .)

set(CPACK_PACKAGE_NAME tessly)
set(CPACK_PACKAGE_VENDOR "the tessly authors")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "tessly-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
include(CPack)
