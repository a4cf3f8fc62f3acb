#include "station/core/ui_text.h"
#include "station/flows/live_capture.h"
