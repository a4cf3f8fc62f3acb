# Installation: the header, the library with a CMake package and a pkg-config
# file, and the programs. Included last, once every target exists.
include(CMakePackageConfigHelpers)

set(DACTYL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DactylLink)

install(TARGETS DactylLink EXPORT DactylLinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/dactyllink/dactyllink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dactyllink)
install(FILES docs/secure-keys.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT DactylLinkTargets NAMESPACE DactylLink:: DESTINATION ${DACTYL_CMAKE_DIR})

configure_package_config_file(cmake/DactylLinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfig.cmake INSTALL_DESTINATION ${DACTYL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfigVersion.cmake
        DESTINATION ${DACTYL_CMAKE_DIR})

file(RELATIVE_PATH DACTYL_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/dactyllink.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dactyllink.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dactyllink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  install(FILES packaging/udev/60-dactyllink.rules DESTINATION ${CMAKE_INSTALL_LIBDIR}/udev/rules.d)
endif()
