# The committed older-catalogue data is exactly what its generator writes.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/GeneratorOutputTest.cmake)
quillon_add_generator_output_test(wallet_legacy_catalogue_generator_output
  LABEL wallet
  WHAT older-catalogue
  SCRIPT ${CMAKE_SOURCE_DIR}/tools/legacy-catalogue-gen/generate.py
  EXPECTED ${CMAKE_SOURCE_DIR}/resources/wallet/legacy-catalogue.json
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/legacy-catalogue-generated.json)
