# tessly_install_guide(DIR): installs README.md into DIR, the guide's pages
# into DIR/doc and the pictures they show and the files they offer beside
# them, as they lie in the source, so that every relative link of the
# guide works where it is installed.
function(tessly_install_guide dir)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${dir})
  list(TRANSFORM TESSLY_GUIDE_PAGES PREPEND ${PROJECT_SOURCE_DIR}/doc/ OUTPUT_VARIABLE pages)
  install(FILES ${pages} DESTINATION ${dir}/doc)
  foreach(file IN LISTS TESSLY_GUIDE_PICTURES TESSLY_GUIDE_FILES)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION ${dir}/${folder})
  endforeach()
endfunction()
