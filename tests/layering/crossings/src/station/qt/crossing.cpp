#include <QWidget>
#include "station/controller/station_controller.h"
#include "station/app/station_app.h"
