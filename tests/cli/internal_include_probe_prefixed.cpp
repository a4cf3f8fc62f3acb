// Must not compile: the tool sees the library's public header only, under no
// spelling of the library's folder.
#include "devicelink/transport/clock.h"
