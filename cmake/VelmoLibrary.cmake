# velmo_link_exports(target version_script)
# Every library of the system exports exactly the symbols of its version
# script, resolves its own symbols to itself (-Bsymbolic: each library keeps
# its own copy of the debug log even when another one exports the same names)
# and must be complete at link time.
function(velmo_link_exports target script)
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${script}"
    "-Wl,--no-undefined"
    "-Wl,-Bsymbolic")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  target_link_libraries(${target} PRIVATE velmo_log)
endfunction()

# velmo_add_transport_plugin(name objects)
# A transport plug-in lib<name>.so from an object library, exporting what the
# exports.map of the calling directory lists. The build stages it where
# VELMO_ROOT=${VELMO_STAGE} finds it; install puts it in the plug-in directory.
function(velmo_add_transport_plugin name objects)
  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE ${objects})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${VELMO_STAGE}${VELMO_PLUGIN_DIR})
  velmo_link_exports(${name} ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  install(TARGETS ${name} LIBRARY DESTINATION ${VELMO_PLUGIN_DIR})
endfunction()
