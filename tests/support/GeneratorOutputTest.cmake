include_guard(GLOBAL)

# quillon_add_generator_output_test(<test name> LABEL <label> WHAT <what it makes>
#                                   SCRIPT <generator> EXPECTED <committed data> OUTPUT <file>)
# A test that the committed data is exactly what its generator writes (run with the system's
# python3; without one there is no test).
function(quillon_add_generator_output_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;WHAT;SCRIPT;EXPECTED;OUTPUT" "")
  find_program(QUILLON_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT QUILLON_SYSTEM_PYTHON)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DPYTHON=${QUILLON_SYSTEM_PYTHON}
      -DSCRIPT=${arg_SCRIPT}
      -DEXPECTED=${arg_EXPECTED}
      -DOUTPUT=${arg_OUTPUT}
      -DWHAT=${arg_WHAT}
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compare_generated.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABEL}")
endfunction()
