# Turns the release's manifest of native files into the compiled table.
#
#   cmake -DMANIFEST=rows.txt -DOUTPUT=table.cpp -P native_manifest.cmake
#   cmake -DSTANDINS="wireguard.dll=/path/a.dll;wintun.dll=/path/b.dll"
#         -DMANIFEST=rows.txt -DOUTPUT=table.cpp -P native_manifest.cmake
#
# With STANDINS the manifest is first written from those files (one row
# each, with the file's own digest): the test build's manifest.
#
#   cmake -DREFUSE_LIST=standins.txt -DMANIFEST=rows.txt -DOUTPUT=table.cpp -P ...
#
# REFUSE_LIST names a file with one "NAME=FILE" line per library the build
# makes for tests only; a manifest row that trusts the digest of any of them
# stops the build, so a release never accepts a test library in place of
# the real one.
#
# The manifest has one row per native file: its path relative to the
# installation directory with "/" between elements, then one or more SHA-256
# digests (64 hexadecimal digits), separated by blanks. "#" starts a comment,
# which may hold any character; blank lines are skipped. Any fault in a row stops the build with the file,
# the row number and the reason, so a wrong manifest never reaches a program.

if(NOT MANIFEST OR NOT OUTPUT)
  message(FATAL_ERROR "native manifest: MANIFEST and OUTPUT are required")
endif()

if(STANDINS)
  set(text "# Written by the build from the stand-in libraries it built, not for release.\n")
  foreach(pair IN LISTS STANDINS)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${pair}")
    if(NOT matched)
      message(FATAL_ERROR "native manifest: stand-in \"${pair}\" is not NAME=FILE")
    endif()
    file(SHA256 "${CMAKE_MATCH_2}" digest)
    string(APPEND text "${CMAKE_MATCH_1} ${digest}\n")
  endforeach()
  file(WRITE "${MANIFEST}" "${text}")
endif()

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "native manifest ${MANIFEST}: file not found")
endif()

# digest -> name of the test library it belongs to
set(refused_digests "")
set(refused_names "")
if(REFUSE_LIST)
  file(STRINGS "${REFUSE_LIST}" refused)
  foreach(pair IN LISTS refused)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${pair}")
    if(NOT matched)
      message(FATAL_ERROR "native manifest: test library \"${pair}\" is not NAME=FILE")
    endif()
    if(NOT EXISTS "${CMAKE_MATCH_2}")
      message(FATAL_ERROR "native manifest: test library ${CMAKE_MATCH_2} not found")
    endif()
    file(SHA256 "${CMAKE_MATCH_2}" digest)
    list(APPEND refused_digests "${digest}")
    list(APPEND refused_names "${CMAKE_MATCH_1}")
  endforeach()
endif()

function(fail row reason)
  message(FATAL_ERROR "native manifest ${MANIFEST}, row ${row}: ${reason}")
endfunction()

file(READ "${MANIFEST}" content)
string(REPLACE "\r" "" content "${content}")
if(NOT content MATCHES "\n$")
  string(APPEND content "\n")
endif()

# Rows are cut out of the text one at a time by position, never by treating
# the text as a CMake list: a list would join or drop rows at "[", "]", ";"
# or a "\" before a line end, even inside a comment. A row becomes a list
# of fields only once it holds no such character.
set(row 0)
set(rows_cpp "")
set(seen_keys "")
while(NOT content STREQUAL "")
  string(FIND "${content}" "\n" end)
  string(SUBSTRING "${content}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${content}" ${end} -1 content)
  math(EXPR row "${row} + 1")
  string(FIND "${line}" "#" comment)
  if(NOT comment EQUAL -1)
    string(SUBSTRING "${line}" 0 ${comment} line)
  endif()
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^[^ \t]+" path "${line}")
  if(path MATCHES "\\\\")
    fail(${row} "${path}: use \"/\" between path elements")
  endif()
  if(line MATCHES "[][;\\\\]")
    fail(${row} "${path}: \"[\", \"]\", \";\" and backslashes are not allowed in a row")
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 2)
    fail(${row} "${path} has no SHA-256 digest")
  endif()
  if(path MATCHES "^/" OR path MATCHES "^.:")
    fail(${row} "${path}: the path must be relative to the installation directory")
  endif()
  string(REPLACE "/" ";" elements "${path}")
  foreach(element IN LISTS elements)
    if(element STREQUAL "" OR element STREQUAL "." OR element STREQUAL "..")
      fail(${row} "${path}: empty, \".\" and \"..\" path elements are not allowed")
    endif()
    if(NOT element MATCHES "^[A-Za-z0-9_.+-]+$")
      fail(${row} "${path}: unexpected character in \"${element}\"")
    endif()
  endforeach()
  string(TOLOWER "${path}" key)
  list(FIND seen_keys "${key}" seen)
  if(NOT seen EQUAL -1)
    fail(${row} "${path} is listed twice")
  endif()
  list(APPEND seen_keys "${key}")
  list(REMOVE_AT fields 0)
  set(digests_cpp "")
  foreach(digest IN LISTS fields)
    if(NOT digest MATCHES "^[0-9a-fA-F]+$")
      fail(${row} "${path}: digest \"${digest}\" is not hexadecimal")
    endif()
    string(LENGTH "${digest}" length)
    if(NOT length EQUAL 64)
      fail(${row} "${path}: digest \"${digest}\" has ${length} digits, not 64")
    endif()
    string(TOLOWER "${digest}" digest)
    list(FIND refused_digests "${digest}" refused_at)
    if(NOT refused_at EQUAL -1)
      list(GET refused_names ${refused_at} refused_name)
      fail(${row} "${path}: digest ${digest} is that of the stand-in ${refused_name} this build makes for tests, which is never shipped")
    endif()
    string(APPEND digests_cpp "\"${digest}\", ")
  endforeach()
  string(APPEND rows_cpp "    {\"${path}\", {${digests_cpp}}},\n")
endwhile()

foreach(required IN ITEMS wireguard.dll wintun.dll)
  list(FIND seen_keys "${required}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "native manifest ${MANIFEST}: ${required} must be listed")
  endif()
endforeach()

set(cpp "// Generated by the build from ${MANIFEST}; do not edit.
#include \"internal/platform/pc/dll_security/native_manifest.h\"

namespace orvel::dll_security {

const nativeManifestMap& NativeManifest() {
  static const nativeManifestMap manifest = MakeNativeManifest({
${rows_cpp}  });
  return manifest;
}

namespace {
// Built during static initialisation, before the program's entry point.
[[maybe_unused]] const nativeManifestMap& built_at_start = NativeManifest();
}  // namespace

}  // namespace orvel::dll_security
")

# Rewrite only on a change, so an unchanged manifest rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL cpp)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${cpp}")
