# Runs a data generator into OUTPUT and fails unless that equals EXPECTED, the committed data.
# Set with -D: PYTHON, SCRIPT (the generator), EXPECTED, OUTPUT, WHAT (what the generator
# makes, for the messages) and SOURCE_DIR (the source tree, for the paths in the messages).
execute_process(COMMAND ${PYTHON} ${SCRIPT} --output ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ${WHAT} generator failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE different)
if(NOT different EQUAL 0)
  file(RELATIVE_PATH expected_file ${SOURCE_DIR} ${EXPECTED})
  file(RELATIVE_PATH generator ${SOURCE_DIR} ${SCRIPT})
  message(FATAL_ERROR "${expected_file} is not the generator's output; run ${generator}")
endif()
