cmake_minimum_required(VERSION 3.25)
# Checks that no C++ exception can leave the library through an export: every
# export definition (DL_API ... DL_CALL Name(...) { ... }) in the sources is
# one statement that runs the whole work under the exception guard,
#
#     return guarded<T>(failure, ...);      or      guarded_void(...);
#
# optionally after argument checks of the form `if (<comparison>) return <name>;`
# (no call in the condition, nothing that could throw), or a body that only
# returns a constant. Every name of the export list must be such a definition
# or a second name (DL_EXPORT_ALIAS) of one. Reports every export that breaks
# the rule, then fails if there was any.
#
#   cmake -DSOURCES=<folder> -DLIST=<exports.txt> -P check_export_guards.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

if(NOT SOURCES OR NOT LIST)
  message(FATAL_ERROR "usage: cmake -DSOURCES=<folder> -DLIST=<exports.txt> -P check_export_guards.cmake")
endif()

# Sets <out> to the length of the text up to and including the bracket that
# closes an opening bracket just before <text> ("(" ")" or "{" "}"); -1 when it
# never closes.
function(_closing_length text open close out)
  set(depth 1)
  set(used 0)
  set(rest "${text}")
  while(depth GREATER 0)
    string(REGEX MATCH "^[^${open}${close}]*[${open}${close}]" piece "${rest}")
    if(piece STREQUAL "")
      set(${out} -1 PARENT_SCOPE)
      return()
    endif()
    string(LENGTH "${piece}" length)
    math(EXPR used "${used} + ${length}")
    math(EXPR last "${length} - 1")
    string(SUBSTRING "${piece}" ${last} 1 bracket)
    if(bracket STREQUAL "${open}")
      math(EXPR depth "${depth} + 1")
    else()
      math(EXPR depth "${depth} - 1")
    endif()
    string(SUBSTRING "${rest}" ${length} -1 rest)
  endwhile()
  set(${out} ${used} PARENT_SCOPE)
endfunction()

# Whether a body (between its braces, comments and literals removed, spaces
# collapsed) keeps every exception inside the guard.
function(_body_is_guarded body out)
  set(${out} FALSE PARENT_SCOPE)
  string(STRIP "${body}" body)
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]* ?:: ?)+(guarded)" "\\2" body "${body}")
  # Argument checks first: comparisons only, returning a name or a number.
  while(body MATCHES "^if ?\\([^()]*\\) ?return [A-Za-z0-9_:]+ ?; ?(.*)$")
    set(body "${CMAKE_MATCH_1}")
  endwhile()
  if(body MATCHES "^return [A-Za-z0-9_:]+ ?;$")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  if(body MATCHES "^(return guarded ?(<[^<>()]*>)? ?\\(|guarded_void ?\\()(.*)$")
    # The guarded call must be the whole statement, and the last one.
    _closing_length("${CMAKE_MATCH_3}" "(" ")" length)
    if(length LESS 0)
      return()
    endif()
    string(SUBSTRING "${CMAKE_MATCH_3}" ${length} -1 after)
    if(after MATCHES "^ ?; ?$")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

get_filename_component(SOURCES "${SOURCES}" ABSOLUTE)
dactyl_read_export_list("${LIST}" listed entries)

file(GLOB_RECURSE files "${SOURCES}/*.cpp" "${SOURCES}/*.h")
list(SORT files)
set(defined "")
set(aliases "")
set(unguarded "")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  if(NOT text MATCHES "DL_CALL|DL_EXPORT_ALIAS")
    continue()
  endif()
  # Semicolons would split CMake lists; comments, string and character
  # literals could hold brackets.
  string(REPLACE ";" "@SEMI@" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)*'" "' '" text "${text}")
  string(REGEX REPLACE "^#[^\n]*|\n#[^\n]*" "\n" text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(REPLACE "@SEMI@" ";" text "${text}")

  string(REGEX MATCHALL "DL_EXPORT_ALIAS ?\\([^,]*, ?[A-Za-z_][A-Za-z0-9_]* ?, ?[A-Za-z_][A-Za-z0-9_]*" uses "${text}")
  foreach(use IN LISTS uses)
    string(REGEX MATCH ", ?([A-Za-z_][A-Za-z0-9_]*) ?, ?([A-Za-z_][A-Za-z0-9_]*)$" _ "${use}")
    list(APPEND aliases "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  endforeach()

  set(rest "${text}")
  while(rest MATCHES "DL_API[^;{}()]* DL_CALL ([A-Za-z_][A-Za-z0-9_]*) ?\\((.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    _closing_length("${rest}" "(" ")" length)
    if(length LESS 0)
      break()
    endif()
    string(SUBSTRING "${rest}" ${length} -1 rest)
    if(NOT rest MATCHES "^ ?{(.*)$")
      continue()  # a declaration
    endif()
    set(rest "${CMAKE_MATCH_1}")
    _closing_length("${rest}" "{" "}" length)
    if(length LESS 1)
      list(APPEND unguarded "${name} (${file}: no end to its body)")
      break()
    endif()
    math(EXPR body_length "${length} - 1")
    string(SUBSTRING "${rest}" 0 ${body_length} body)
    string(SUBSTRING "${rest}" ${length} -1 rest)
    list(APPEND defined "${name}")
    _body_is_guarded("${body}" ok)
    if(NOT ok)
      file(RELATIVE_PATH where "${SOURCES}" "${file}")
      list(APPEND unguarded "${name} (${where})")
    endif()
  endwhile()
endforeach()

set(missing "")
foreach(name entry IN ZIP_LISTS listed entries)
  if(name STREQUAL entry)
    if(NOT name IN_LIST defined)
      list(APPEND missing "${name}")
    endif()
  elseif(NOT "${name}=${entry}" IN_LIST aliases)
    list(APPEND missing "${name} (as a second name of ${entry})")
  endif()
endforeach()

list(LENGTH defined defined_count)
set(failed FALSE)
if(unguarded)
  list(LENGTH unguarded count)
  list(JOIN unguarded "\n  " shown)
  message("exports whose body is not wholly under the exception guard (${count}):\n  ${shown}")
  set(failed TRUE)
endif()
if(missing)
  list(LENGTH missing count)
  list(JOIN missing "\n  " shown)
  message("listed exports with no definition this check can read (${count}):\n  ${shown}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "export guard check failed")
endif()
message("${defined_count} export definitions run under the exception guard")
