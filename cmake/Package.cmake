# Packages made by CPack from the install rules (cmake/Install.cmake):
# on Linux four Debian packages, one per component; for Windows one zip,
# DactylLink-<version>-win64.zip, with everything in it.
#   cpack -G DEB   (in a build configured with CMAKE_INSTALL_PREFIX=/usr; see scripts/package.sh)
#   cpack -G ZIP   (in the windows preset's build; see scripts/windows.sh)
set(CPACK_PACKAGE_NAME DactylLink)
set(CPACK_PACKAGE_VENDOR "DactylLink maintainers")
set(CPACK_PACKAGE_CONTACT "DactylLink maintainers <maintainers@users.noreply.c-seed-b214ba9a.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME DactylLink-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DACTYL_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime package says which package provides its SONAME (shlibs); the
# programs depend on it as a component, since shlibdeps only knows installed
# packages.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
get_target_property(dactyl_link_folder DactylLink BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dactyl_link_folder})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${DACTYL_PACKAGE_OF_lib})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION "host library for the fingerprint smart-card reader
DactylLink drives the USB fingerprint smart-card reader with vendor SCSI
commands: enroll, verify, identify and delete fingers on the card, read the
sensor's images, and the reader's diagnostics, calibration and vendor code.
The card keeps the templates and does the matching.

This package holds the shared library and the udev rule that lets members of
the plugdev group open a reader.")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${DACTYL_PACKAGE_OF_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of the fingerprint smart-card reader library
DactylLink drives the USB fingerprint smart-card reader with vendor SCSI
commands: enroll, verify, identify and delete fingers on the card, read the
sensor's images, and the reader's diagnostics, calibration and vendor code.

This package holds the C header, the CMake package (find_package(DactylLink)),
the pkg-config file (dactyllink) and the manual page dactyllink(3).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${DACTYL_PACKAGE_OF_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS lib)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tools for the fingerprint smart-card reader
dactyl enrolls, verifies, identifies and deletes fingers on the fingerprint
smart card and captures the sensor's images, with plain or JSON output, for
scripts, service engineers and continuous integration. It runs on an attached
reader or on a virtual one started for the run.

dactyl-sim serves a virtual reader, with synthetic fingerprints and the card's
own matcher, and drives it: presses, lifts, unplugging and injected faults.")

set(CPACK_DEBIAN_STATION_PACKAGE_NAME ${DACTYL_PACKAGE_OF_station})
set(CPACK_DEBIAN_STATION_PACKAGE_SECTION utils)
# The tool loads the library by name at run time: no link, so shlibdeps
# cannot see it.
set(CPACK_COMPONENT_STATION_DEPENDS lib)
set(CPACK_DEBIAN_STATION_DESCRIPTION "operator tool for the fingerprint smart-card reader
DactylStation enrolls, verifies and removes five fingers on the fingerprint
smart card, identifies a finger among them, shows the sensor's image live and
saves it, switches the card's power and deletes all fingers, with its settings
behind a password. Its texts are in English and Japanese.

Started with --virtual it runs on a virtual reader with a virtual finger
panel, so every step can be tried without hardware.")

include(CPack)
