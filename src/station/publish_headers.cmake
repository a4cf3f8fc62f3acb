include_guard(GLOBAL)

# dactyl_station_publish_headers(<target> <layer>): <target> publishes only its
# own headers, as "station/<layer>/<name>.h", from a folder of the build tree
# that holds nothing else (never the whole of src/).
function(dactyl_station_publish_headers target layer)
  set(stage ${CMAKE_BINARY_DIR}/station_include/${layer})
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/station/${layer})
  foreach(header ${headers})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${stage}/station/${layer}/${header} COPY_ON_ERROR SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()

