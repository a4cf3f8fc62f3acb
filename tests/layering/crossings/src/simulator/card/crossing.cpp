#include "simulator/prints/matcher.h"
#include "simulator/server/virtual_reader.h"
