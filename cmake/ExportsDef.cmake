# The Windows DLL's export table: a module-definition file generated at build
# time from the export list (src/devicelink/abi/exports.txt), so every name is exported undecorated
# and each second name points at the same entry as its first.
#
# dactyl_exports_def(<dll target> <object library> <list> <header>)
function(dactyl_exports_def dll objects list header)
  set(objects_file ${CMAKE_CURRENT_BINARY_DIR}/${dll}_objects.txt)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${dll}.def)
  set(script ${PROJECT_SOURCE_DIR}/cmake/generate_exports_def.cmake)
  file(GENERATE OUTPUT ${objects_file} CONTENT "$<JOIN:$<TARGET_OBJECTS:${objects}>,\n>\n")
  set(inputs ${list} ${header} ${script} ${PROJECT_SOURCE_DIR}/cmake/ExportList.cmake)
  add_custom_command(
    OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DHEADER=${header} -DNM=${CMAKE_NM}
            -DOBJECTS_FILE=${objects_file} -DOUTPUT=${def} -P ${script}
    DEPENDS ${inputs} ${objects_file} $<TARGET_OBJECTS:${objects}>
    COMMENT "Generating ${dll}.def from the export list"
    VERBATIM)
  target_sources(${dll} PRIVATE ${def})
endfunction()
