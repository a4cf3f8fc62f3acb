# The layering check run over a small tree in which every rule of the
# simulator and the station is crossed once (crossings/): it must fail and
# name exactly these includes, and none of the allowed ones beside them.
#   cmake -DCHECK=<check_layering.cmake> -DFIXTURE=<crossings folder> -P catches_crossings.cmake
cmake_policy(VERSION 3.25)

set(expected
  "src/simulator/prints/crossing.cpp: \"simulator/card/card.h\""
  "src/simulator/card/crossing.cpp: \"simulator/server/virtual_reader.h\""
  "src/simulator/server/crossing.cpp: \"simulator/usb_gadget/usb_gadget.h\""
  "src/simulator/usb_gadget/crossing.cpp: \"simulator/program/card_options.h\""
  "src/simulator/program/crossing.cpp: \"transport/clock.h\""
  "src/simulator/stray/crossing.cpp: in no layer of the simulator"
  "src/station/core/crossing.cpp: \"station/ui/skin.h\""
  "src/station/core/crossing.cpp: <QString>"
  "src/station/ui/crossing.cpp: \"station/flows/live_capture.h\""
  "src/station/flows/crossing.cpp: \"station/ui/frame_view.h\""
  "src/station/flows/crossing.cpp: \"station/controller/station_controller.h\""
  "src/station/flows/crossing.cpp: <QtCore/QObject>"
  "src/station/controller/crossing.cpp: \"station/ui/frame_view.h\""
  "src/station/controller/crossing.cpp: \"station/qt/station_window.h\""
  "src/station/controller/crossing.cpp: <QString>"
  "src/station/controller/crossing.cpp: <QtCore/QObject>"
  "src/station/qt/crossing.cpp: in no layer of the station"
  "src/station/look/crossing.cpp: \"station/controller/station_view.h\""
  "src/station/look/crossing.cpp: <QFontMetrics>"
  "src/station/app/crossing.cpp: \"station/qt/station_window.h\""
  "src/station/app/crossing.cpp: \"transport/clock.h\""
  "src/station/resources/crossing.cpp: \"station/core/bitmap_file.h\""
  "src/station/main.cpp: \"station/flows/live_capture.h\""
)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -DPARTS=simulator,station -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree full of crossings:\n${output}")
endif()

string(REGEX MATCHALL "src/[^:\n]+: [^\n]+" found "${output}")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_lines "${found}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "The check named\n  ${found_lines}\nwhere it should name\n  ${expected_lines}\n\n${output}")
endif()
message(STATUS "Every crossing caught")
