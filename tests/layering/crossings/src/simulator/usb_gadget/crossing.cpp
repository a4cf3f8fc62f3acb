#include "simulator/server/socket_io.h"
#include "simulator/program/card_options.h"
