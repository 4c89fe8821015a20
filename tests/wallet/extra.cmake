# The committed older-catalogue data is exactly what its generator writes.
find_program(QUILLON_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(QUILLON_SYSTEM_PYTHON)
  add_test(NAME wallet_legacy_catalogue_generator_output
    COMMAND ${CMAKE_COMMAND}
      -DPYTHON=${QUILLON_SYSTEM_PYTHON}
      -DSCRIPT=${CMAKE_SOURCE_DIR}/tools/legacy-catalogue-gen/generate.py
      -DEXPECTED=${CMAKE_SOURCE_DIR}/resources/wallet/legacy-catalogue.json
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/legacy-catalogue-generated.json
      -P ${CMAKE_CURRENT_SOURCE_DIR}/wallet/compare_generated.cmake)
  set_tests_properties(wallet_legacy_catalogue_generator_output PROPERTIES LABELS "wallet")
endif()
