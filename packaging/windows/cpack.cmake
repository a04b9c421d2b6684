# Read by cpack before it makes each package of the Windows build: the zip
# and the installer are refused without the page, the zip unpacks into one
# folder, tessly, and the installer is tessly-setup.exe.
if(NOT CPACK_TESSLY_PAGE OR NOT EXISTS "${CPACK_TESSLY_PAGE}")
  message(FATAL_ERROR "The zip and the installer hold the page, tessly.html, which this build does not have "
                      "(TESSLY_PAGE is \"${CPACK_TESSLY_PAGE}\"). ${CPACK_TESSLY_PAGE_HOW}")
endif()
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGING_INSTALL_PREFIX /tessly)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  if(NOT CPACK_TESSLY_POINTER_SIZE EQUAL 8)
    message(FATAL_ERROR "The installer is made by the 64-bit build (cmake/mingw-w64-x86_64.cmake) alone")
  endif()
  set(CPACK_PACKAGE_FILE_NAME tessly-setup)
endif()
