# Installs the build into a fresh DESTDIR and compares the files it holds:
# with the loader (LOADER_FOLDER, gdk-pixbuf's module folder relative to
# the prefix; empty when the build did not make it) and the Qt image
# plugins (QT5_PLUGIN_FOLDER, QT6_PLUGIN_FOLDER: each Qt's imageformats
# folder relative to the prefix; empty for a Qt it was not built for)
# under the same prefix.
#   -DBUILD=build -DWORK=scratch [-DLOADER_FOLDER=lib/.../loaders] [-DPAGE=the page the build was given]
#   [-DQT6_PLUGIN_FOLDER=lib/.../imageformats]
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /opt/tessly
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(GLOB_RECURSE found RELATIVE ${WORK} ${WORK}/*)
list(SORT found)
set(doc opt/tessly/share/doc/tessly)
set(expected opt/tessly/bin/tessly opt/tessly/bin/tessly-disk opt/tessly/bin/tessly-encode opt/tessly/bin/tessly-png
    opt/tessly/bin/tessly-thumbnailer
    ${doc}/README.md ${doc}/changelog.gz ${doc}/copyright
    ${doc}/doc/batch.md ${doc}/doc/building.md ${doc}/doc/converting.md ${doc}/doc/desktop.md ${doc}/doc/development.md
    ${doc}/doc/tessly.magic ${doc}/doc/delegates.xml ${doc}/doc/delegates.mgk
    ${doc}/doc/discs.md ${doc}/doc/dithering-gamma.png ${doc}/doc/dithering.png ${doc}/doc/encoding.md ${doc}/doc/limits.md
    ${doc}/doc/page-make.png ${doc}/doc/page.md ${doc}/doc/page.png ${doc}/doc/python.md ${doc}/doc/windows.md
    ${doc}/examples/pcw-screen.png ${doc}/examples/pcw-screen.mda ${doc}/examples/pcw-screen.mdp
    opt/tessly/share/man/man1/tessly-disk.1.gz opt/tessly/share/man/man1/tessly-encode.1.gz
    opt/tessly/share/man/man1/tessly-png.1.gz opt/tessly/share/man/man1/tessly.1.gz
    opt/tessly/share/man/man1/tessly-thumbnailer.1.gz
    opt/tessly/share/mime/packages/tessly.xml opt/tessly/share/thumbnailers/tessly.thumbnailer)
if(LOADER_FOLDER)
  list(APPEND expected opt/tessly/${LOADER_FOLDER}/libpixbufloader-mda.so
       opt/tessly/share/doc/tessly-pixbuf-loader/changelog.gz opt/tessly/share/doc/tessly-pixbuf-loader/copyright)
endif()
foreach(v 5 6)
  if(QT${v}_PLUGIN_FOLDER)
    list(APPEND expected opt/tessly/${QT${v}_PLUGIN_FOLDER}/libtessly-mda.so
         opt/tessly/share/doc/tessly-qt${v}-imageformat/changelog.gz
         opt/tessly/share/doc/tessly-qt${v}-imageformat/copyright)
  endif()
endforeach()
if(PAGE)
  list(APPEND expected opt/tessly/share/tessly/tessly.html)
endif()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed: ${found}\nexpected: ${expected}")
endif()
# The guide's links work where it is installed.
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_doc_links.sh ${WORK}/${doc} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed guide has links that lead nowhere")
endif()
