# Runs a generator into a scratch folder and checks that every file it
# makes is kept in the tree with the same bytes. With -DEXACT=ON the top
# level of KEPT must hold no other file (its folders, such as a merged fuzz
# corpus, are not the generator's).
#   -DMAKE=generator [-DMAKE_ARGS=its arguments before the folder]
#   -DKEPT=folder in the tree -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${MAKE} ${MAKE_ARGS} ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${MAKE} failed: ${rc}")
endif()
file(GLOB made RELATIVE ${WORK} LIST_DIRECTORIES false ${WORK}/*)
foreach(name IN LISTS made)
  if(NOT EXISTS ${KEPT}/${name})
    message(FATAL_ERROR "${KEPT}/${name} is missing; the generator makes it")
  endif()
  file(SHA256 ${WORK}/${name} a)
  file(SHA256 ${KEPT}/${name} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${KEPT}/${name} differs from what the generator writes")
  endif()
endforeach()
if(EXACT)
  file(GLOB kept RELATIVE ${KEPT} LIST_DIRECTORIES false ${KEPT}/*)
  list(REMOVE_ITEM kept ${made})
  if(kept)
    message(FATAL_ERROR "${KEPT} holds files the generator does not make: ${kept}")
  endif()
endif()
list(LENGTH made count)
message(STATUS "${KEPT}: the ${count} generated files match")
