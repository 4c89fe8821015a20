# The program as a whole: its command line, one copy at a time, and its installation.
target_compile_definitions(app_test_command_line PRIVATE QUILLON_PROJECT_VERSION="${PROJECT_VERSION}")
foreach(t app_test_command_line app_test_single_instance_window app_test_start_up_window app_test_unsaved_settings)
  add_dependencies(${t} quillon)
endforeach()
add_test(NAME app_install COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/app/install_check.cmake)
set_tests_properties(app_install PROPERTIES TIMEOUT 600 LABELS app ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Ending the app while its screens show web pages (Ctrl+Q, after "My Displays" closed, SIGTERM,
# SIGINT, one screen window closed while its page loads), round after round, on both graphics
# paths. The script runs an X server of its own.
foreach(path software opengl)
  set(name app_quit_with_pages)
  if(path STREQUAL "opengl")
    set(name app_quit_with_pages_opengl)
  endif()
  add_test(NAME ${name} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/app/quit_with_pages.py
           --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --rounds 10)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "app;window" ENVIRONMENT "QUILLON_GRAPHICS=${path}")
endforeach()
