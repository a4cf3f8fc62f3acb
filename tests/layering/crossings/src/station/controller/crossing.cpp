#include <string>
#include "neighbour.h"
#include "station/flows/live_capture.h"
#include "station/core/device_state.h"
#include "station/ui/frame_view.h"
#include "station/qt/station_window.h"
#include <QString>
#include <QtCore/QObject>
