# Run by CPack once the packages are built (CPACK_POST_BUILD_SCRIPTS):
# the field Multi-Arch, which CPack has no variable for: `same` for
# tessly-pixbuf-loader and the Qt image plugins, so that the plugins of
# several architectures can be installed side by side, and `foreign` for
# tessly, whose programs and files serve a plugin of any architecture.
# Each package is unpacked with dpkg-deb, the field put after
# Architecture, and the package built again, owned by root.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(name MATCHES "^(tessly-pixbuf-loader|tessly-qt[56]-imageformat)_.*\\.deb$")
    set(multiarch same)
  elseif(name MATCHES "^tessly_.*\\.deb$")
    set(multiarch foreign)
  else()
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/multiarch)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: ${multiarch}\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${tree} ${deb} RESULT_VARIABLE rc OUTPUT_QUIET)
  file(REMOVE_RECURSE ${tree})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
  endif()
endforeach()
