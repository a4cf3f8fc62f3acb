cmake_minimum_required(VERSION 3.25)
# Prints the export list as "name entry" lines, read by the one reader of the
# list (ExportList.cmake), for the scripts that check a built library.
#   cmake -DLIST=<exports.txt> -P print_export_list.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
dactyl_read_export_list("${LIST}" names entries)
set(lines "")
foreach(name entry IN ZIP_LISTS names entries)
  string(APPEND lines "${name} ${entry}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${lines}")
