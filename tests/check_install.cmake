# Installs the build into a fresh DESTDIR and compares the files it holds.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /opt/tessly
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(GLOB_RECURSE found RELATIVE ${WORK} ${WORK}/*)
list(SORT found)
set(expected "opt/tessly/bin/tessly;opt/tessly/bin/tessly-disk;opt/tessly/bin/tessly-encode;opt/tessly/bin/tessly-png;opt/tessly/share/doc/tessly/changelog.gz;opt/tessly/share/doc/tessly/copyright;opt/tessly/share/man/man1/tessly-disk.1.gz;opt/tessly/share/man/man1/tessly-encode.1.gz;opt/tessly/share/man/man1/tessly-png.1.gz;opt/tessly/share/man/man1/tessly.1.gz")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed: ${found}\nexpected: ${expected}")
endif()
