# Writes a module-definition file (.def) for an outside DLL from our own
# header's declarations of its exports, for dlltool to make the import
# library from:
#
#   cmake -DHEADER=exports.h -DMACRO=API_MACRO -DLIBRARY=Name.dll
#         -DOUTPUT=Name.def -P import_def.cmake
#
# Every function declared with MACRO in front is one export, under its plain
# name: the header declares them with C linkage.

if(NOT HEADER OR NOT MACRO OR NOT LIBRARY OR NOT OUTPUT)
  message(FATAL_ERROR "import definition: HEADER, MACRO, LIBRARY and OUTPUT are required")
endif()

file(READ "${HEADER}" text)
# Only declarations count, not the macro's own definition lines.
string(REGEX MATCHALL "\n${MACRO}[ \t][^;(]*[ \t*&]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(" declarations "${text}")
set(def "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(count 0)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" name "${declaration}")
  string(APPEND def "  ${CMAKE_MATCH_1}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "import definition: ${HEADER} declares no function with ${MACRO}")
endif()

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL def)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${def}")
