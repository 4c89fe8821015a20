# quillon_compile_qml(<name> <dir> <files...>)
# Compiles the QML and JS files of src/<name> ahead of time with qmlcachegen (to byte code), so
# that the engine loads compiled units for qrc:/quillon/<name>/... instead of parsing and
# compiling the sources at start. The units' registry is linked in by calling
# qInitResources_qmlcache_quillon_<name>() (see src/shell/QmlTypes.cpp); without it the engine
# compiles the sources as before.
function(quillon_compile_qml name dir files)
  set(out ${CMAKE_BINARY_DIR}/qmlcache/${name})
  set(qrc_text "<RCC>\n  <qresource prefix=\"/quillon/${name}\">\n")
  set(paths "")
  set(units)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${dir} ${file})
    string(APPEND qrc_text "    <file alias=\"${rel}\">${file}</file>\n")
    string(APPEND paths "/quillon/${name}/${rel}\n")
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(unit ${out}/${id}.cpp)
    add_custom_command(OUTPUT ${unit}
      COMMAND Qt6::qmlcachegen --only-bytecode --resource-path /quillon/${name}/${rel} -o ${unit} ${file}
      DEPENDS ${file} Qt6::qmlcachegen
      COMMENT "Compiling ${rel} of ${name} ahead of time" VERBATIM)
    list(APPEND units ${unit})
  endforeach()
  string(APPEND qrc_text "  </qresource>\n</RCC>\n")
  # Rewritten only when the list of files changes.
  file(CONFIGURE OUTPUT ${out}/units.qrc CONTENT "${qrc_text}")
  file(CONFIGURE OUTPUT ${out}/units.rsp CONTENT "${paths}")
  set(loader ${out}/quillon_${name}_qmlcache_loader.cpp)
  add_custom_command(OUTPUT ${loader}
    COMMAND Qt6::qmlcachegen --resource-name qmlcache_quillon_${name} --resource ${out}/units.qrc
      -o ${loader} @${out}/units.rsp
    DEPENDS ${out}/units.qrc ${out}/units.rsp Qt6::qmlcachegen VERBATIM)
  target_sources(quillon_${name} PRIVATE ${units} ${loader})
  target_link_libraries(quillon_${name} PRIVATE Qt6::Qml)
endfunction()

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
    quillon_compile_qml(${name} ${dir} "${qmlfiles}")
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
