# tessly_install_guide(DIR [FRONT PAGE]): installs README.md into DIR, the
# guide's pages into DIR/doc and the pictures they show and the files they
# offer beside them, as they lie in the source, so that every relative link
# of the guide works where it is installed. With FRONT (the Windows
# folder's README.txt, installed by the caller), that page stands in for
# README.md, which is left out: the pages' links back to the README lead
# to it.
function(tessly_install_guide dir)
  cmake_parse_arguments(PARSE_ARGV 1 guide "" "FRONT" "")
  list(TRANSFORM TESSLY_GUIDE_PAGES PREPEND ${PROJECT_SOURCE_DIR}/doc/ OUTPUT_VARIABLE pages)
  if(guide_FRONT)
    set(sources ${pages})
    set(pages)
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME)
      file(READ ${source} text)
      string(REPLACE "](../README.md)" "](../${guide_FRONT})" text "${text}")
      file(WRITE ${PROJECT_BINARY_DIR}/guide/doc/${name} "${text}")
      list(APPEND pages ${PROJECT_BINARY_DIR}/guide/doc/${name})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${dir})
  endif()
  install(FILES ${pages} DESTINATION ${dir}/doc)
  foreach(file IN LISTS TESSLY_GUIDE_PICTURES TESSLY_GUIDE_FILES)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${dir}/${folder})
  endforeach()
endfunction()
