# The committed catalogue data is exactly what the generator writes.
find_program(QUILLON_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(QUILLON_SYSTEM_PYTHON)
  add_test(NAME catalogue_generator_output
    COMMAND ${CMAKE_COMMAND}
      -DPYTHON=${QUILLON_SYSTEM_PYTHON}
      -DSCRIPT=${CMAKE_SOURCE_DIR}/tools/catalogue-gen/generate.py
      -DEXPECTED=${CMAKE_SOURCE_DIR}/resources/catalogue/catalogue.json
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/catalogue-generated.json
      -P ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/compare_generated.cmake)
  set_tests_properties(catalogue_generator_output PROPERTIES LABELS "catalogue")
endif()
