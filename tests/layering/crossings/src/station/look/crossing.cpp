#include <vector>
#include "station/core/config_utility.h"
#include "station/look/geometry.h"
#include "station/controller/station_view.h"
#include <QFontMetrics>
