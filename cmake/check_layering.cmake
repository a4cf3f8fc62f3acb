# Checks that every include of the library, the protocol, the virtual reader,
# the command-line tool and the station stays inside what its layer may use
# (ARCHITECTURE.md).
#   cmake -DROOT=<source dir> [-DPARTS=library,simulator,tools,station] -P check_layering.cmake
#
# One table a part. Each rule is a source folder (or a single file), the
# include prefixes its quoted includes may use, and optionally a regular
# expression that none of its <...> includes may match. Includes without a
# folder (a file's own neighbours) are always allowed. A folder that does not
# exist yet is simply empty. Every source below a part's root must fall under
# one of its rules, so a new folder cannot slip past the check.

cmake_policy(VERSION 3.25)

# Window-toolkit headers: <QString>, <QtCore/...>.
set(qt_headers "^Q[tA-Z]")

set(library_roots src/protocol src/devicelink)
set(library_rules
  "src/protocol|dactyllink protocol"
  "src/devicelink/abi|dactyllink"
  "src/devicelink/platform|dactyllink protocol platform"
  "src/devicelink/transport|dactyllink protocol platform abi transport"
  "src/devicelink/imaging|imaging"
  "src/devicelink/control|dactyllink protocol abi transport control"
  "src/devicelink/fingerprint|dactyllink protocol abi transport imaging control fingerprint"
  "src/devicelink/maintenance|dactyllink protocol abi platform transport imaging control maintenance"
  "src/devicelink/connection|dactyllink protocol abi platform transport control fingerprint maintenance connection"
)

# program (dactyl-sim) → usb_gadget → server → card → prints.
set(simulator_roots src/simulator)
set(simulator_rules
  "src/simulator/prints|simulator/prints"
  "src/simulator/card|protocol simulator/prints simulator/card"
  "src/simulator/server|protocol simulator/card simulator/server"
  "src/simulator/usb_gadget|simulator/card simulator/server simulator/usb_gadget"
  "src/simulator/program|simulator/card simulator/server simulator/usb_gadget simulator/program"
)

set(tools_roots src/cli)
set(tools_rules
  "src/cli|dactyllink simulator/server"
)

# app → controller → flows → core, and app → ui → look → core. The Win32
# window (win32) stands where app and ui stand, on the controller and the
# look, without the toolkit. The controller and what it uses (flows, core)
# and the look, which both windows share, build without a window toolkit;
# the skinned controls (ui) are for the Qt window only.
set(station_roots src/station)
set(station_rules
  "src/station/core|dactyllink station/core|${qt_headers}"
  "src/station/look|station/core station/look|${qt_headers}"
  "src/station/ui|dactyllink station/core station/look station/ui"
  "src/station/flows|dactyllink station/core station/flows|${qt_headers}"
  "src/station/controller|dactyllink station/core station/flows station/controller|${qt_headers}"
  "src/station/app|dactyllink simulator/server station/core station/look station/ui station/flows station/controller station/app"
  "src/station/win32|dactyllink stb simulator/server station/core station/look station/flows station/controller station/win32|${qt_headers}"
  "src/station/resources|station/resources"
  "src/station/main.cpp|station/app station/core"
)

if(NOT DEFINED PARTS)
  set(PARTS library simulator tools station)
endif()
string(REPLACE "," ";" PARTS "${PARTS}")

function(sources_below path out)
  if(IS_DIRECTORY "${ROOT}/${path}")
    file(GLOB_RECURSE found "${ROOT}/${path}/*.h" "${ROOT}/${path}/*.cpp" "${ROOT}/${path}/*.c")
  elseif(EXISTS "${ROOT}/${path}")
    set(found "${ROOT}/${path}")
  else()
    set(found "")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(part IN LISTS PARTS)
  if(NOT DEFINED ${part}_rules)
    message(FATAL_ERROR "No layering rules for '${part}'")
  endif()
  set(covered "")
  foreach(rule IN LISTS ${part}_rules)
    string(REPLACE "|" ";" fields "${rule}")
    list(GET fields 0 folder)
    list(GET fields 1 allowed)
    string(REPLACE " " ";" allowed "${allowed}")
    list(LENGTH fields field_count)
    set(forbidden "")
    if(field_count GREATER 2)
      list(GET fields 2 forbidden)
    endif()
    sources_below("${folder}" sources)
    list(APPEND covered ${sources})
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
        set(ok FALSE)
        foreach(prefix IN LISTS allowed)
          string(LENGTH "${prefix}/" length)
          string(SUBSTRING "${path}" 0 ${length} head)
          if(head STREQUAL "${prefix}/")
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          string(APPEND problems "  ${shown}: \"${path}\"\n")
        endif()
      endforeach()
      if(forbidden)
        file(STRINGS "${source}" system_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
        foreach(line IN LISTS system_includes)
          string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" path "${line}")
          if(path MATCHES "${forbidden}")
            string(APPEND problems "  ${shown}: <${path}>\n")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  foreach(root IN LISTS ${part}_roots)
    sources_below("${root}" sources)
    foreach(source IN LISTS sources)
      if(NOT source IN_LIST covered)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        string(APPEND problems "  ${shown}: in no layer of the ${part}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that cross the layering:\n${problems}")
endif()
string(REPLACE ";" ", " parts_shown "${PARTS}")
message(STATUS "Layering holds: ${parts_shown}")
