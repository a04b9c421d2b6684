# Puts the style sheet, the Emscripten module and the page's script into
# the HTML template: one self-contained file.
#   -DTEMPLATE= -DSTYLE= -DAPP= -DMODULE= -DOUT=
file(READ ${TEMPLATE} page)
file(READ ${STYLE} style)
file(READ ${APP} app)
file(READ ${MODULE} module)
foreach(part style app module)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script, which would end its script element")
  endif()
endforeach()
string(REPLACE "/*STYLE*/" "${style}" page "${page}")
string(REPLACE "/*MODULE*/" "${module}" page "${page}")
string(REPLACE "/*APP*/" "${app}" page "${page}")
file(WRITE ${OUT} "${page}")
