#include "station/core/bitmap_file.h"
