# The committed catalogue data is exactly what the generator writes.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/GeneratorOutputTest.cmake)
quillon_add_generator_output_test(catalogue_generator_output
  LABEL catalogue
  WHAT catalogue
  SCRIPT ${CMAKE_SOURCE_DIR}/tools/catalogue-gen/generate.py
  EXPECTED ${CMAKE_SOURCE_DIR}/resources/catalogue/catalogue.json
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/catalogue-generated.json)
