#include "station/ui/skin.h"
