# The header-only libraries the tools use (CLI11, nlohmann/json, stb), for the
# Windows cross build. Debian ships them for Linux only, under /usr/include,
# which the cross compiler must not search (the C library's headers sit there
# too): a folder in the build tree links just these three, and two imported
# targets stand in for the packages' own.
set(_dactyl_header_only ${CMAKE_BINARY_DIR}/header-only/include)
file(MAKE_DIRECTORY ${_dactyl_header_only})
foreach(_folder CLI nlohmann stb)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${_dactyl_header_only}/${_folder})
    file(CREATE_LINK /usr/include/${_folder} ${_dactyl_header_only}/${_folder} SYMBOLIC)
  endif()
endforeach()
foreach(_target CLI11::CLI11 nlohmann_json::nlohmann_json)
  if(NOT TARGET ${_target})
    add_library(${_target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_dactyl_header_only})
  endif()
endforeach()
