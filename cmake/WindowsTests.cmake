# Tests of the Windows build (included from tests/devicelink): the backend,
# the DLL loaded as integrators load it, and its export table.
dactyl_add_test(test_platform_windows
  SOURCES platform/test_backend_windows.cpp platform/test_dll.cpp
  LIBS dactyl_test_support)

# The DLL beside the test programs, as an installation puts it beside its host.
set(dll_beside_tests ${CMAKE_CURRENT_BINARY_DIR}/DactylLink.dll)
add_custom_command(
  OUTPUT ${dll_beside_tests}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DactylLink> ${dll_beside_tests}
  DEPENDS $<TARGET_FILE:DactylLink>
  VERBATIM)
add_custom_target(dactyllink_beside_tests DEPENDS ${dll_beside_tests})
add_dependencies(test_platform_windows dactyllink_beside_tests)

add_test(NAME dll_exports COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-exports.sh $<TARGET_FILE:DactylLink>)
set_tests_properties(dll_exports PROPERTIES ENVIRONMENT OBJDUMP=${CMAKE_OBJDUMP})
