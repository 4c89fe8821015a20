# Runs the older-catalogue generator into OUTPUT and fails unless it equals EXPECTED.
execute_process(COMMAND ${PYTHON} ${SCRIPT} --output ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the older-catalogue generator failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE different)
if(NOT different EQUAL 0)
  message(FATAL_ERROR "resources/wallet/legacy-catalogue.json is not the generator's output; run tools/legacy-catalogue-gen/generate.py")
endif()
