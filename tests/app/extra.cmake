# The program as a whole: its command line, one copy at a time, and its installation.
target_compile_definitions(app_test_command_line PRIVATE QUILLON_PROJECT_VERSION="${PROJECT_VERSION}")
foreach(t app_test_command_line app_test_single_instance_window app_test_start_up_window app_test_unsaved_settings)
  add_dependencies(${t} quillon)
endforeach()
add_test(NAME app_install COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/app/install_check.cmake)
set_tests_properties(app_install PROPERTIES TIMEOUT 600 LABELS app ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Ending the app while its screens show web pages (Ctrl+Q, after "My Displays" closed, SIGTERM,
# SIGINT, one screen window closed while its page loads, SIGINT while the first page starts the
# web engine), round after round, on both graphics paths. The script runs an X server of its own.
foreach(path software opengl)
  set(name app_quit_with_pages)
  if(path STREQUAL "opengl")
    set(name app_quit_with_pages_opengl)
  endif()
  add_test(NAME ${name} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/app/quit_with_pages.py
           --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --rounds 12)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "app;window" ENVIRONMENT "QUILLON_GRAPHICS=${path}")
endforeach()

# The helper that starts the web engine's zygotes in a process group of their own.
add_dependencies(app_test_process_group quillon-process-group)
target_compile_definitions(app_test_process_group PRIVATE
  QUILLON_PROCESS_GROUP="$<TARGET_FILE:quillon-process-group>")

# Preloaded into the app by the quit script (from the build's tests folder): the app pauses
# after each fork, as on a busy machine.
add_library(quillon_test_fork_pause SHARED app/fork_pause.cpp)
target_link_libraries(quillon_test_fork_pause PRIVATE ${CMAKE_DL_LIBS})
