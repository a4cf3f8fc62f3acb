#include "station/qt/station_window.h"
#include "transport/clock.h"
