# Checks that every quoted include of the library, the protocol, the virtual
# reader and the tools stays inside what its layer may use (ARCHITECTURE.md).
#   cmake -DROOT=<source dir> -P check_layering.cmake
#
# Each rule: a source folder, then the include prefixes it may use. Includes
# without a folder (a file's own neighbours) are always allowed.
set(rules
  "src/protocol|dactyllink protocol"
  "src/devicelink/abi|dactyllink"
  "src/devicelink/platform|dactyllink protocol platform"
  "src/devicelink/transport|dactyllink protocol platform abi transport"
  "src/devicelink/imaging|imaging"
  "src/devicelink/control|dactyllink protocol abi transport control"
  "src/devicelink/fingerprint|dactyllink protocol abi transport imaging control fingerprint"
  "src/devicelink/maintenance|dactyllink protocol abi platform transport imaging control maintenance"
  "src/devicelink/connection|dactyllink protocol abi platform transport control fingerprint maintenance connection"
  "src/simulator|dactyllink protocol simulator"
  "src/cli|dactyllink simulator/server"
)

set(problems "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" path "${line}")
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(LENGTH "${prefix}/" length)
        string(SUBSTRING "${path}" 0 ${length} head)
        if(head STREQUAL "${prefix}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        string(APPEND problems "  ${shown}: \"${path}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that cross the layering:\n${problems}")
endif()
message(STATUS "Layering holds")
