# Writes the DLL's module-definition file from the export list.
#
#   cmake -DLIST=<exports.txt> -DHEADER=<dactyllink.h> -DNM=<nm> -DOBJECTS_FILE=<file>
#         -DOUTPUT=<exports.def> -P generate_exports_def.cmake
#
# The list has one export name per line; a line "Second = First" makes
# Second another name of First's entry. '#' starts a comment. Without the
# list, the names the header declares with DL_API are used.
#
# Only names the library's objects define are written, so the DLL links while
# families are still being added; the export check reports what is missing.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

function(read_export_list out_names out_targets)
  set(names "")
  set(targets "")
  dactyl_read_export_list("${LIST}" names targets)
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_targets} "${targets}" PARENT_SCOPE)
endfunction()

function(defined_symbols out)
  file(STRINGS "${OBJECTS_FILE}" objects)
  execute_process(COMMAND "${NM}" -g --defined-only ${objects}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on the library objects")
  endif()
  string(REGEX MATCHALL "[ \t][TDRB][ \t]+[A-Za-z_][A-Za-z0-9_]*" found "${listing}")
  list(TRANSFORM found REPLACE "^[ \t][TDRB][ \t]+" "")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

read_export_list(names targets)
defined_symbols(symbols)

set(def "; Generated from the export list; do not edit.\nEXPORTS\n")
set(missing "")
foreach(name target IN ZIP_LISTS names targets)
  if(NOT target IN_LIST symbols)
    list(APPEND missing "${name}")
  elseif(name STREQUAL target)
    string(APPEND def "  ${name}\n")
  else()
    string(APPEND def "  ${name} = ${target}\n")
  endif()
endforeach()
if(missing)
  list(LENGTH missing count)
  message(STATUS "exports.def: ${count} listed names have no definition yet: ${missing}")
endif()
file(WRITE "${OUTPUT}" "${def}")
