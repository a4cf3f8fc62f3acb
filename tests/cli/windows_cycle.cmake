# dactyl.exe under Wine through a whole cycle on its virtual reader: every
# step's exit status and JSON lines, as a script on Linux would see them.
#
#   cmake -DWINE=<wine> -DDACTYL=<dactyl.exe> -DWORK=<empty folder> -P windows_cycle.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Wine's Z: drive is the Unix root.
set(state "Z:${WORK}/card.state")
set(failures 0)

# Runs dactyl.exe with ARGS; OUT receives its standard output, CODE its exit status.
function(dactyl out code)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all --unset=DACTYLLINK_VIRTUAL_READERS ${WINE} ${DACTYL} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 600)
  string(REPLACE "\r" "" output "${output}")
  set(${out} "${output}" PARENT_SCOPE)
  set(${code} "${result}" PARENT_SCOPE)
  message(STATUS "dactyl ${ARGN} -> ${result}\n${output}${errors}")
endfunction()

function(fail what)
  message(SEND_ERROR "${what}")
endfunction()

function(expect_code step got want)
  if(NOT got STREQUAL want)
    fail("${step}: exit status ${got}, expected ${want}")
  endif()
endfunction()

# The last JSON line of OUTPUT.
function(last_line out output)
  string(STRIP "${output}" output)
  string(REGEX REPLACE ".*\n" "" line "${output}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Compares member PATH... of the JSON text with WANT.
function(expect_json step json want)
  string(JSON got ERROR_VARIABLE error GET "${json}" ${ARGN})
  if(error)
    fail("${step}: no ${ARGN} in ${json} (${error})")
  elseif(NOT got STREQUAL want)
    fail("${step}: ${ARGN} is ${got} in ${json}, expected ${want}")
  endif()
endfunction()

# A fresh card: nothing enrolled.
dactyl(out code --json --virtual --virtual-state ${state} info)
expect_code(info ${code} 0)
foreach(slot RANGE 4)
  expect_json(info "${out}" 0 templates ${slot})
endforeach()
expect_json(info "${out}" 8 capacity_per_finger)

# Enrollment: a press and a lift a step, then the result.
dactyl(out code --json --virtual --virtual-state ${state} --finger-id 7 enroll 3 --steps 2)
expect_code(enroll ${code} 0)
string(REGEX MATCHALL "\"press_finger\"" presses "${out}")
string(REGEX MATCHALL "\"lift_finger\"" lifts "${out}")
list(LENGTH presses press_count)
list(LENGTH lifts lift_count)
if(NOT press_count EQUAL 2 OR NOT lift_count EQUAL 2)
  fail("enroll: ${press_count} presses and ${lift_count} lifts for two steps")
endif()
last_line(result "${out}")
expect_json(enroll "${result}" enrolled event)
expect_json(enroll "${result}" 3 finger)

# The card kept it across runs.
dactyl(out code --json --virtual --virtual-state ${state} info)
expect_code(info-after-enroll ${code} 0)
expect_json(info-after-enroll "${out}" 0 templates 0)
string(JSON slot3 GET "${out}" templates 2)
if(slot3 LESS 1)
  fail("info after enroll: slot 3 holds ${slot3} templates")
endif()

# The same finger matches its slot, another does not.
dactyl(out code --json --virtual --virtual-state ${state} --finger-id 7 verify 3)
expect_code(verify-match ${code} 0)
last_line(result "${out}")
expect_json(verify-match "${result}" ON match)
dactyl(out code --json --virtual --virtual-state ${state} --finger-id 8 verify 3)
expect_code(verify-no-match ${code} 1)
last_line(result "${out}")
expect_json(verify-no-match "${result}" OFF match)

dactyl(out code --json --virtual --virtual-state ${state} --finger-id 7 identify)
expect_code(identify ${code} 0)
last_line(result "${out}")
expect_json(identify "${result}" 3 finger)
expect_json(identify "${result}" ON match)

# A capture replaces its file with a whole bitmap.
dactyl(out code --json --virtual --virtual-state ${state} capture --out Z:${WORK}/press.bmp)
expect_code(capture ${code} 0)
file(READ "${WORK}/press.bmp" magic LIMIT 2 HEX)
if(NOT magic STREQUAL "424d")
  fail("capture: ${WORK}/press.bmp is no bitmap")
endif()

dactyl(out code --json --virtual --virtual-state ${state} delete 3)
expect_code(delete ${code} 0)
expect_json(delete "${out}" 3 deleted)
dactyl(out code --json --virtual --virtual-state ${state} --finger-id 7 identify)
expect_code(identify-after-delete ${code} 1)
last_line(result "${out}")
expect_json(identify-after-delete "${result}" OFF match)

# Usage errors, a missing reader and a corrupt state file, in JSON.
dactyl(out code --json --virtual --virtual-state ${state} enroll 9)
expect_code(usage ${code} 2)
expect_json(usage "${out}" 2 exit_code)
dactyl(out code --json info)
expect_code(no-reader ${code} 3)
expect_json(no-reader "${out}" 3 exit_code)
file(WRITE "${WORK}/corrupt.state" "not a card")
dactyl(out code --json --virtual --virtual-state Z:${WORK}/corrupt.state info)
expect_code(corrupt-state ${code} 3)
expect_json(corrupt-state "${out}" 3 exit_code)
