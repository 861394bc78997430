# cmake -DTEMPLATE=... -DOPTIONS=... -DVERSION=... -DOUTPUT=... -P assemble.cmake
# Makes the manual page of tessaro-cli from its template: the line
# "@TESSARO_CLI_OPTIONS@" becomes the roff of the options, and
# "@TESSARO_VERSION@" the version.
file(READ "${TEMPLATE}" page)
file(READ "${OPTIONS}" options)
string(FIND "${page}" "\n@TESSARO_CLI_OPTIONS@\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no line @TESSARO_CLI_OPTIONS@")
endif()
string(REGEX REPLACE "\n+$" "" options "${options}")
string(REPLACE "\n@TESSARO_CLI_OPTIONS@\n" "\n${options}\n" page "${page}")
string(REPLACE "@TESSARO_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
