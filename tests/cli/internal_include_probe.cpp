// Must not compile: the tool sees the library's public header only.
#include "transport/clock.h"
