# Checks the built shared library against the export list and the public header:
#   - the dynamic symbol table defines exactly the listed names, no others;
#   - the header declares (DL_API ... DL_CALL Name(...)) exactly the listed names;
#   - every second name ("Second = First") has its first name's address.
# Reports every missing and extra name, then fails if there was any.
#
#   cmake -DLIBRARY=<libDactylLink.so> -DLIST=<exports.txt> -DHEADER=<dactyllink.h>
#         -DNM=<nm> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ExportList.cmake)

# The export list: names, and "second=first" pairs.
dactyl_read_export_list("${LIST}" listed entries)
set(pairs "")
foreach(name entry IN ZIP_LISTS listed entries)
  if(NOT name STREQUAL entry)
    list(APPEND pairs "${name}=${entry}")
  endif()
endforeach()

# The header's declarations.
file(STRINGS "${HEADER}" declarations REGEX "DL_API[^(]*DL_CALL[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(")
set(declared "")
foreach(line IN LISTS declarations)
  string(REGEX MATCH "DL_CALL[ \t]+([A-Za-z_][A-Za-z0-9_]*)" _ "${line}")
  list(APPEND declared "${CMAKE_MATCH_1}")
endforeach()

# The library's defined dynamic symbols, with their addresses.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
  message(FATAL_ERROR "${NM} -D failed on ${LIBRARY}: ${error}")
endif()
string(REPLACE "\n" ";" listing "${listing}")
set(exported "")
foreach(line IN LISTS listing)
  # "address type name[@version]"; version nodes (type A) are not symbols.
  if(line MATCHES "^([0-9a-fA-F]+)[ \t]+([A-Za-z?])[ \t]+([^@ \t]+)" AND NOT CMAKE_MATCH_2 STREQUAL "A")
    list(APPEND exported "${CMAKE_MATCH_3}")
    set(address_${CMAKE_MATCH_3} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(problems 0)
function(report title names)
  if(names)
    list(LENGTH names count)
    list(SORT names)
    list(JOIN names " " text)
    message("${title} (${count}): ${text}")
    set(problems 1 PARENT_SCOPE)
  endif()
endfunction()

set(missing ${listed})
list(REMOVE_ITEM missing ${exported})
report("listed but not exported" "${missing}")
set(extra ${exported})
list(REMOVE_ITEM extra ${listed})
report("exported but not listed" "${extra}")
set(undeclared ${listed})
list(REMOVE_ITEM undeclared ${declared})
report("listed but not declared in the header" "${undeclared}")
set(unlisted ${declared})
list(REMOVE_ITEM unlisted ${listed})
report("declared in the header but not listed" "${unlisted}")

set(split "")
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 second)
  list(GET pair 1 first)
  if(DEFINED address_${second} AND DEFINED address_${first} AND NOT address_${second} STREQUAL address_${first})
    list(APPEND split "${second}(not ${first})")
  endif()
endforeach()
report("second names with an entry of their own" "${split}")

list(LENGTH listed listed_count)
list(LENGTH exported exported_count)
list(LENGTH pairs pair_count)
math(EXPR entry_count "${listed_count} - ${pair_count}")
message("${LIBRARY}: ${exported_count} exported; the list has ${listed_count} names in ${entry_count} entries")
if(problems)
  message(FATAL_ERROR "the exports do not match the export list")
endif()
