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
