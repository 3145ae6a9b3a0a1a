# Runs the manifest generator on MANIFEST and checks its outcome: with
# EXPECT_ERROR it must fail and print that text; without, it must succeed
# and the table must contain EXPECT_TEXT and, with EXPECT_ROWS, exactly that
# many rows. REFUSE_LIST is handed on to the generator.
#
# With TRUSTED (a file the build made), MANIFEST is first written from
# TEMPLATE, where @DIGEST@ stands for that file's SHA-256 digest, as
# <digest> does in EXPECT_ERROR.
if(TRUSTED)
  file(SHA256 ${TRUSTED} DIGEST)
  configure_file(${TEMPLATE} ${MANIFEST} @ONLY)
  string(REPLACE "<digest>" "${DIGEST}" EXPECT_ERROR "${EXPECT_ERROR}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${MANIFEST} -DOUTPUT=${OUTPUT}
    -DREFUSE_LIST=${REFUSE_LIST} -P ${SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT_ERROR)
  if(status EQUAL 0)
    message(FATAL_ERROR "${MANIFEST} was accepted; expected: ${EXPECT_ERROR}")
  endif()
  string(REPLACE "\n" " " flat "${err}")
  string(REGEX REPLACE "  +" " " flat "${flat}")
  string(FIND "${flat}" "${EXPECT_ERROR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MANIFEST}: expected \"${EXPECT_ERROR}\", got: ${err}")
  endif()
else()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${MANIFEST} was rejected: ${err}")
  endif()
  file(READ ${OUTPUT} table)
  string(FIND "${table}" "${EXPECT_TEXT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${OUTPUT} lacks \"${EXPECT_TEXT}\":\n${table}")
  endif()
  if(DEFINED EXPECT_ROWS)
    string(REGEX MATCHALL "\n    {\"" rows "${table}")
    list(LENGTH rows count)
    if(NOT count EQUAL EXPECT_ROWS)
      message(FATAL_ERROR "${OUTPUT} has ${count} rows, not ${EXPECT_ROWS}:\n${table}")
    endif()
  endif()
endif()
