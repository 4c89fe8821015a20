# The committed catalogue data is exactly what the generator writes.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/GeneratorOutputTest.cmake)
quillon_add_generator_output_test(catalogue_generator_output
  LABEL catalogue
  WHAT catalogue
  SCRIPT ${CMAKE_SOURCE_DIR}/tools/catalogue-gen/generate.py
  EXPECTED ${CMAKE_SOURCE_DIR}/resources/catalogue/catalogue.json
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/catalogue-generated.json)

# The registry's first use from many threads needs a process in which nothing used it before.
set_property(TEST catalogue_test_catalogue_registry APPEND PROPERTY
  ENVIRONMENT "GTEST_FILTER=-Registry.ConcurrentFirstUseSeesOneRegistry")
add_test(NAME catalogue_registry_first_use
  COMMAND catalogue_test_catalogue_registry --gtest_filter=Registry.ConcurrentFirstUseSeesOneRegistry)
set_tests_properties(catalogue_registry_first_use PROPERTIES
  TIMEOUT 600 LABELS catalogue ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
