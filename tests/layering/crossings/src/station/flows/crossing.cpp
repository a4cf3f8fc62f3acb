#include "station/ui/frame_view.h"
#include "station/controller/station_controller.h"
#include <QtCore/QObject>
