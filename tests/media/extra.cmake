# The sound tests skip the cases that need their own sound server where it is not installed;
# CTest then reports them as not run instead of passed.
set_tests_properties(media_test_sound_window media_test_sound_window_opengl PROPERTIES
                     SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The core test sends mpv commands of its own, besides those of the view.
target_link_libraries(media_test_mpv_core PRIVATE PkgConfig::MPV)
