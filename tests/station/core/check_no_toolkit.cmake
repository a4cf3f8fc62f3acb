# Fails when a source of the station's core, flows or controller names the window
# toolkit: an include of a Qt header, or a Qt type or macro. Run with
# -DFOLDERS=<folder;folder...>.
set(found "")
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE sources ${folder}/*.h ${folder}/*.cpp ${folder}/CMakeLists.txt)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "#include <Q|#include <qt|Qt6::|\\bQ(String|ByteArray|List|Object|Color|File|Dir|Library|LockFile|StandardPaths|CoreApplication|DateTime)\\b|\\bq(Warning|Debug|Getenv|putenv|EnvironmentVariable)\\b|QStringLiteral|Q_OBJECT")
    foreach(line ${lines})
      string(APPEND found "${source}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the station's core, flows and controller must not use the window toolkit:\n${found}")
endif()
message(STATUS "no toolkit in ${FOLDERS}")
