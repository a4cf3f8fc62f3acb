#include "station/app/station_app.h"
#include "station/flows/live_capture.h"
