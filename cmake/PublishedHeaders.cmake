# dactyl_publish_headers(<target> <folder below src>)
# The target's users include its headers as "<folder>/name.h" and find nothing
# else of src/ through it. The folder is linked into an include root of the
# target's own in the build tree, so no target has to publish src/ as a whole.
function(dactyl_publish_headers target folder)
  set(root "${CMAKE_BINARY_DIR}/published/${target}")
  set(link "${root}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${link}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
