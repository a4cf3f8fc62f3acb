# The shared library's export control on ELF platforms: a linker version
# script generated from the export list (src/devicelink/exports.txt), so the
# library exports exactly the listed names and keeps everything else local,
# C++ runtime template symbols included. Second names ("Second = First") are
# exported under their own name; their code makes them aliases of the first.
#
# dactyl_version_script(<shared library target> <export list>)
function(dactyl_version_script target list)
  file(STRINGS ${list} lines)
  set(globals "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)([ \t]*=[ \t]*[A-Za-z_][A-Za-z0-9_]*)?$")
      message(FATAL_ERROR "${list}: cannot read export line '${line}'")
    endif()
    string(APPEND globals "    ${CMAKE_MATCH_1};\n")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # Rewritten only when the list changes, which relinks the library.
  file(CONFIGURE OUTPUT ${script} CONTENT "/* Generated from ${list}; do not edit. */\n{\n  global:\n${globals}  local:\n    *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
