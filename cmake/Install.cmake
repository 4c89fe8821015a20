# `cmake --install <build> --prefix P` installs Quillon the freedesktop way:
#   P/bin/quillon
#   P/libexec/quillon/quillon-process-group
#   P/share/applications/org.quillon.Quillon.desktop
#   P/share/icons/hicolor/scalable/apps/org.quillon.Quillon.svg and .../<n>x<n>/apps/*.png
#   P/share/licenses/quillon/LICENSE
include(GNUInstallDirs)
set(QUILLON_APP_ID org.quillon.Quillon)
set(QUILLON_ICON_SVG ${CMAKE_SOURCE_DIR}/resources/shell/icons/${QUILLON_APP_ID}.svg)
set(QUILLON_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(QUILLON_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/icon-render ${CMAKE_BINARY_DIR}/tools/icon-render)
set(icon_pngs)
foreach(size ${QUILLON_ICON_SIZES})
  list(APPEND icon_pngs ${QUILLON_ICON_DIR}/${size}x${size}/apps/${QUILLON_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND icon-render ${QUILLON_ICON_SVG} ${QUILLON_ICON_DIR} ${QUILLON_ICON_SIZES}
  DEPENDS icon-render ${QUILLON_ICON_SVG}
  COMMENT "Rendering the application icon")
add_custom_target(quillon_icons ALL DEPENDS ${icon_pngs})
# Built with the program, so that any build of it (scripts/run's too) can be installed.
add_dependencies(quillon quillon_icons)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillon-process-group RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillon)
# The program finds its helper from its own folder.
file(RELATIVE_PATH helper_dir ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/quillon)
target_compile_definitions(quillon_media PRIVATE QUILLON_HELPER_LIBEXEC_DIR="${helper_dir}")
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${QUILLON_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLON_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${QUILLON_ICON_SIZES})
  install(FILES ${QUILLON_ICON_DIR}/${size}x${size}/apps/${QUILLON_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/quillon)
