# Puts the style sheet, the page's script (its files in SCRIPTS, in that
# order, one after another in one script element), the worker's script (the
# Emscripten module and worker.js) and the bundled sample (as base64) into
# the HTML template: one self-contained file.
#   -DTEMPLATE= -DSTYLE= -DSCRIPTS=a.js;b.js -DSOURCE= -DWORKER= -DMODULE= -DSAMPLE= -DOUT=
file(READ ${TEMPLATE} page)
file(READ ${STYLE} style)
set(app "")
foreach(script ${SCRIPTS})
  file(READ ${SOURCE}/${script} text)
  string(APPEND app "${text}\n")
endforeach()
file(READ ${WORKER} worker)
file(READ ${MODULE} module)

# The comments and the indentation are for the readers of web/: the page
# goes without the lines of comment, the blank lines and the spaces that
# begin a line in its scripts and its style sheet, a quarter of their
# bytes. (No string in them spans lines but HTML, where such spaces do not
# count.)
foreach(part app worker)
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" ${part} "${${part}}")
endforeach()
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" style "${style}")
foreach(part app worker style)
  string(REGEX REPLACE "\n[ \t]+" "\n" ${part} "${${part}}")
  string(REGEX REPLACE "\n\n+" "\n" ${part} "${${part}}")
endforeach()

# The sample's bytes in base64, three bytes (six hex digits) at a time.
file(READ ${SAMPLE} hex HEX)
set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
string(LENGTH "${hex}" hex_length)
set(sample "")
set(at 0)
while(at LESS hex_length)
  math(EXPR left "${hex_length} - ${at}")
  if(left GREATER 6)
    set(left 6)
  endif()
  string(SUBSTRING "${hex}" ${at} ${left} group)
  # Padded to three bytes; the padding's characters become '='.
  string(SUBSTRING "${group}000000" 0 6 padded)
  math(EXPR bits "0x${padded}")
  set(quad "")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${bits} >> ${shift}) & 63")
    string(SUBSTRING "${digits}" ${index} 1 digit)
    string(APPEND quad "${digit}")
  endforeach()
  if(left EQUAL 2)
    string(SUBSTRING "${quad}" 0 2 quad)
    string(APPEND quad "==")
  elseif(left EQUAL 4)
    string(SUBSTRING "${quad}" 0 3 quad)
    string(APPEND quad "=")
  endif()
  string(APPEND sample "${quad}")
  math(EXPR at "${at} + 6")
endwhile()

# Inside a script element, "</script" would end it and "<!--" could change
# how the parser reads the rest.
foreach(part style app worker module)
  foreach(marker "</script" "<!--")
    string(FIND "${${part}}" "${marker}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${part} holds ${marker}, which would break its element")
    endif()
  endforeach()
endforeach()
# The module last, so that nothing in it is taken for a marker.
string(REPLACE "/*SAMPLE*/" "${sample}" app "${app}")
string(REPLACE "/*STYLE*/" "${style}" page "${page}")
string(REPLACE "/*APP*/" "${app}" page "${page}")
string(REPLACE "/*WORKER*/" "${module}\n${worker}" page "${page}")
file(WRITE ${OUT} "${page}")
