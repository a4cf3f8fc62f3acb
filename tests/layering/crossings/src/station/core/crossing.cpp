#include "station/ui/skin.h"
#include <QString>
