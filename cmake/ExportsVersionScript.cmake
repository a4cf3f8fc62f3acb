# The shared library's export control on ELF platforms: a linker version
# script generated from the export list (src/devicelink/abi/exports.txt), so the
# library exports exactly the listed names and keeps everything else local,
# C++ runtime template symbols included. Second names ("Second = First") are
# exported under their own name; their code makes them aliases of the first.
#
# dactyl_version_script(<shared library target> <export list>)
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

function(dactyl_version_script target list)
  dactyl_read_export_list(${list} names entries)
  set(globals "")
  foreach(name IN LISTS names)
    string(APPEND globals "    ${name};\n")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # Rewritten only when the list changes, which relinks the library.
  file(CONFIGURE OUTPUT ${script} CONTENT "/* Generated from ${list}; do not edit. */\n{\n  global:\n${globals}  local:\n    *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
