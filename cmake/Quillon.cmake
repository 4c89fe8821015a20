# quillon_library(<name> DEPS <targets...>)
# Builds src/<name> into the static library quillon_<name>: every .cpp/.h below it
# except src/<name>/app, every .qml/.js below src/<name> as resources under
# qrc:/quillon/<name>/, and resources/<name>/** (if present) under qrc:/quillon/<name>/resources/.
function(quillon_library name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "/src/${name}/app/")
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stub_${name}.cpp)
    file(WRITE ${stub} "// empty subsystem\n")
    set(sources ${stub})
  endif()
  add_library(quillon_${name} STATIC ${sources})
  target_include_directories(quillon_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(quillon_${name} PUBLIC ${Q_DEPS})

  file(GLOB_RECURSE qmlfiles CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.qml ${dir}/*.js)
  if(qmlfiles)
    list(TRANSFORM qmlfiles PREPEND ${dir}/)
    qt_add_resources(quillon_${name} "quillon_${name}_qml"
      PREFIX "/quillon/${name}" BASE ${dir} FILES ${qmlfiles})
  endif()
  set(rdir ${CMAKE_SOURCE_DIR}/resources/${name})
  if(EXISTS ${rdir})
    file(GLOB_RECURSE resfiles CONFIGURE_DEPENDS RELATIVE ${rdir} ${rdir}/*)
    if(resfiles)
      list(TRANSFORM resfiles PREPEND ${rdir}/ OUTPUT_VARIABLE resabs)
      qt_add_resources(quillon_${name} "quillon_${name}_res"
        PREFIX "/quillon/${name}/resources" BASE ${rdir} FILES ${resabs})
    endif()
  endif()
endfunction()
