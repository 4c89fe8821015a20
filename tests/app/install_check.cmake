# Installs the build into a fresh prefix and checks what a desktop needs from it: the
# program, a valid desktop entry, the icon in the hicolor theme, and the licence.
# usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(id org.quillon.Quillon)
set(entry ${prefix}/share/applications/${id}.desktop)
foreach(f bin/quillon libexec/quillon/quillon-process-group share/applications/${id}.desktop share/icons/hicolor/scalable/apps/${id}.svg
          share/licenses/quillon/LICENSE)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
file(STRINGS ${entry} lines)
foreach(expected "Exec=quillon" "Icon=${id}" "StartupWMClass=Quillon" "Name=Quillon")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "the desktop entry lacks \"${expected}\"")
  endif()
endforeach()

# Each PNG is a real PNG of its folder's size (width and height from the IHDR chunk).
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${prefix}/share/icons/hicolor/${size}x${size}/apps/${id}.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "not installed: the ${size} pixel icon")
  endif()
  file(READ ${png} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png} is not a ${size}x${size} PNG (${width}x${height})")
  endif()
endforeach()

file(SHA256 ${prefix}/share/licenses/quillon/LICENSE installed)
file(SHA256 ${SOURCE_DIR}/LICENSE source)
if(NOT installed STREQUAL source)
  message(FATAL_ERROR "the installed licence differs from LICENSE")
endif()

# The installed program runs from its new place.
execute_process(COMMAND ${prefix}/bin/quillon --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Quillon [0-9]")
  message(FATAL_ERROR "installed quillon --version: ${rc} ${out}")
endif()
file(REMOVE_RECURSE ${prefix})
