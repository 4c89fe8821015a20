# Variables a caller may have set (the README's QUILLON_BUILD_DIR, the demo's port, a setting
# of the build): the tests must not depend on them.
set_property(TEST platform_test_platform APPEND PROPERTY ENVIRONMENT
  "QUILLON_BUILD_DIR=/nowhere;QUILLON_DEMO_PORT=1;QUILLON_ORVANE_API_BASE=https://caller.example")
