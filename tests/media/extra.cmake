# The media views wrap SVG drawings into pages with gumbo's HTML parser. quillon_media does
# not carry that library itself yet, so the media tests that use the views link it here.
foreach(target IN ITEMS media_test_views media_test_views_window)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::GUMBO)
  endif()
endforeach()
