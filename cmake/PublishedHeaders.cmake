# dactyl_publish_headers(<target> <folder below src>)
# The target's users include its headers as "<folder>/name.h" and find nothing
# else of src/ through it. The folder is linked into an include root of the
# target's own in the build tree, so no target has to publish src/ as a whole.
# Where no symbolic link can be made (Windows without the privilege), the root
# holds a forwarding header for each header of the folder instead, written anew
# at every configure.
function(dactyl_publish_headers target folder)
  set(root "${CMAKE_BINARY_DIR}/published/${target}")
  set(source "${PROJECT_SOURCE_DIR}/src/${folder}")
  set(link "${root}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${link}")
    set(linked 1)
    if(NOT IS_DIRECTORY "${link}")
      file(CREATE_LINK "${source}" "${link}" SYMBOLIC RESULT linked)
    endif()
    if(NOT linked EQUAL 0)
      file(GLOB headers RELATIVE "${source}" "${source}/*.h")
      foreach(header IN LISTS headers)
        file(CONFIGURE OUTPUT "${link}/${header}" CONTENT "#include \"${source}/${header}\"\n")
      endforeach()
    endif()
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
