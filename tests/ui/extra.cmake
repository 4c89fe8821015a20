# The frosted grid on the software scene graph, where shader effects do not run.
add_test(NAME ui_test_frosted_grid_software COMMAND ui_test_frosted_grid)
set_tests_properties(ui_test_frosted_grid_software PROPERTIES
  TIMEOUT 600 LABELS "ui;window" ENVIRONMENT "QT_QUICK_BACKEND=software")
