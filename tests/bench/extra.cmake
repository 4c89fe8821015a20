# The benchmark scripts' own arithmetic (the benchmarks themselves are never run by CTest).
add_test(NAME bench_soak_sampling COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/bench/test_soak_sampling.py)
set_tests_properties(bench_soak_sampling PROPERTIES TIMEOUT 120 LABELS bench)
