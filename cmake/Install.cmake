# Installation: the header, the library with a CMake package and a pkg-config
# file, the programs, their manual pages, and the station's desktop files.
# Included last, once every target exists. Each file belongs to a component,
# one per package (cmake/Package.cmake):
#   lib      the shared library and the udev rule
#   dev      the header, the CMake package, the pkg-config file, the link-time name
#   tools    dactyl and dactyl-sim (their install rules sit with the targets)
#   station  dactylstation, its desktop entry, icons and metadata
include(CMakePackageConfigHelpers)

set(DACTYL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DactylLink)
# Debian's package names: the runtime package carries the SONAME's number.
get_target_property(DACTYL_SOVERSION DactylLink SOVERSION)
set(DACTYL_PACKAGE_OF_lib libdactyllink${DACTYL_SOVERSION})
set(DACTYL_PACKAGE_OF_dev libdactyllink-dev)
set(DACTYL_PACKAGE_OF_tools dactyl-tools)
set(DACTYL_PACKAGE_OF_station dactylstation)

install(TARGETS DactylLink EXPORT DactylLinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)
install(FILES include/dactyllink/dactyllink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dactyllink COMPONENT dev)
install(EXPORT DactylLinkTargets NAMESPACE DactylLink:: DESTINATION ${DACTYL_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/DactylLinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfig.cmake INSTALL_DESTINATION ${DACTYL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DactylLinkConfigVersion.cmake
        DESTINATION ${DACTYL_CMAKE_DIR} COMPONENT dev)

file(RELATIVE_PATH DACTYL_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/dactyllink.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dactyllink.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dactyllink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(WIN32)
  install(FILES docs/secure-keys.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
  # The module-definition file the DLL was linked with, for other toolchains'
  # import libraries.
  get_target_property(dactyl_link_folder DactylLink BINARY_DIR)
  install(FILES ${dactyl_link_folder}/DactylLink.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  # The operator tool's Windows view, when this tree has it.
  if(TARGET DactylStationWin)
    install(TARGETS DactylStationWin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT station)
  endif()
  install(FILES README.md DESTINATION . COMPONENT lib)
  install(FILES packaging/debian/copyright DESTINATION . RENAME COPYRIGHT.txt COMPONENT lib)
  # The notices of what the programs carry inside: the header-only parsers
  # and image writer, and MinGW-w64's runtime (the C++ runtime's own licence
  # asks for none), as Debian ships them.
  foreach(notice libcli11-dev nlohmann-json3-dev libstb-dev mingw-w64-common)
    if(EXISTS /usr/share/doc/${notice}/copyright)
      install(FILES /usr/share/doc/${notice}/copyright DESTINATION licences RENAME ${notice}.txt COMPONENT lib)
    endif()
  endforeach()
  include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
  return()
endif()

install(FILES docs/secure-keys.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${DACTYL_PACKAGE_OF_dev} COMPONENT dev)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # udev reads its packaged rules from /usr/lib/udev/rules.d (prefix/lib,
  # never the multiarch library folder).
  install(FILES packaging/udev/60-dactyllink.rules DESTINATION lib/udev/rules.d COMPONENT lib)
endif()

# Each package's copyright and change log, where Debian looks for them.
configure_file(packaging/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
# Compressed without a name or time stamp inside, so a rebuild gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set(DACTYL_COMPONENTS lib dev)
if(TARGET dactyl)
  list(APPEND DACTYL_COMPONENTS tools)
endif()
if(TARGET dactylstation)
  list(APPEND DACTYL_COMPONENTS station)
endif()
foreach(component IN LISTS DACTYL_COMPONENTS)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${DACTYL_PACKAGE_OF_${component}})
  install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${doc} COMPONENT ${component})
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides.${component})
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME ${DACTYL_PACKAGE_OF_${component}} COMPONENT ${component})
  endif()
endforeach()

# The manual pages, written in scdoc and built with the programs.
find_program(DACTYL_SCDOC scdoc)
set(DACTYL_MANUALS dactyllink.3:dev)
if(TARGET dactyl)
  list(APPEND DACTYL_MANUALS dactyl.1:tools dactyl-sim.1:tools)
endif()
if(TARGET dactylstation)
  list(APPEND DACTYL_MANUALS dactylstation.1:station)
endif()
if(DACTYL_SCDOC)
  set(built_manuals)
  foreach(entry IN LISTS DACTYL_MANUALS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 page)
    list(GET entry 1 component)
    string(REGEX REPLACE ".*\\." "" section "${page}")
    set(source ${PROJECT_SOURCE_DIR}/packaging/man/${page}.scd)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${DACTYL_SCDOC} -DSOURCE=${source} -DOUTPUT=${out}
              -P ${PROJECT_SOURCE_DIR}/cmake/build_manual.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/build_manual.cmake
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND built_manuals ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(dactyl_manuals ALL DEPENDS ${built_manuals})
else()
  message(STATUS "scdoc not found: the manual pages are not built (scripts/setup.sh installs it)")
endif()

if(TARGET dactylstation)
  install(FILES packaging/dactylstation.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT station)
  configure_file(packaging/example.dactyllink.DactylStation.metainfo.xml
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.dactyllink.DactylStation.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/example.dactyllink.DactylStation.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT station)
  # The icon in the sizes a menu uses, scaled from the one drawn for the tool.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)
  add_executable(icon_sizes packaging/icon_sizes.cpp)
  target_link_libraries(icon_sizes PRIVATE Qt6::Gui dactyl_warnings)
  get_target_property(skin_folder dactyl_station_resources BINARY_DIR)
  set(icons ${CMAKE_CURRENT_BINARY_DIR}/packaging/icons)
  add_custom_command(OUTPUT ${icons}/256x256/apps/dactylstation.png
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:icon_sizes> ${skin_folder}/skin/icon_128.png ${icons}
    DEPENDS icon_sizes dactyl_station_skin ${skin_folder}/skin/icon_128.png
    COMMENT "The station's icon in menu sizes"
    VERBATIM)
  add_custom_target(dactyl_station_icons ALL DEPENDS ${icons}/256x256/apps/dactylstation.png)
  install(DIRECTORY ${icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT station)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
