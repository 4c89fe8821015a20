# The program as a whole: its command line, one copy at a time, and its installation.
target_compile_definitions(app_test_command_line PRIVATE QUILLON_PROJECT_VERSION="${PROJECT_VERSION}")
foreach(t app_test_command_line app_test_single_instance_window app_test_start_up_window app_test_unsaved_settings)
  add_dependencies(${t} quillon)
endforeach()
add_test(NAME app_install COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/app/install_check.cmake)
set_tests_properties(app_install PROPERTIES TIMEOUT 600 LABELS app ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
