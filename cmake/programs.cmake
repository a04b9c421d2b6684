# tessly_program(TARGET): links a program as every tessly program is linked.
# On Windows: one .exe with no DLL beside it but Windows' own, with wmain,
# which receives the arguments in UTF-16, and a manifest that declares long
# paths. Elsewhere, outside sanitized and fuzzing builds, the C++ runtime
# linked in: measured with callgrind on a picture with no rows, a run costs
# 0.15 M instructions so, and 1.74 M with the shared runtime, whose symbols
# are resolved at start-up; the benchmark's whole medium page costs about
# 6.7 M. Every program lands at the top of the build folder
# (build/tessly, build/tessly-encode).
function(tessly_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(WIN32)
    target_link_options(${target} PRIVATE -static -municode)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/program.rc)
  elseif(NOT TESSLY_SANITIZE AND NOT TESSLY_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
