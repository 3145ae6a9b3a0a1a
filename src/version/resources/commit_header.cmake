# Writes commit.h for the programs' version resource: the commit the build
# is made from, in a string of its own.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT=commit.h [-DCOMMIT=TEXT] -P commit_header.cmake
#
# COMMIT (the release build gives it) is taken as it is; otherwise the
# checkout's HEAD, with " with uncommitted changes" when tracked files
# differ from it, or "unknown" outside a git checkout. The file is written
# only when its text changes, so an unchanged commit relinks nothing.

if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "commit header: SOURCE_DIR and OUTPUT are required")
endif()

if(NOT COMMIT)
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --verify -q HEAD
    OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT COMMIT)
    set(COMMIT "unknown")
  else()
    execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR changes)
      string(APPEND COMMIT " with uncommitted changes")
    endif()
  endif()
endif()
if(NOT COMMIT MATCHES "^[0-9A-Za-z .+_-]+$")
  message(FATAL_ERROR "commit header: \"${COMMIT}\" may hold only letters, digits, blanks and . + _ -")
endif()

# file(CONFIGURE) leaves a file with the same text untouched.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
  "// Written by the build: the commit of the version resource.\n#define ORVEL_COMMIT \"${COMMIT}\"\n" @ONLY)
