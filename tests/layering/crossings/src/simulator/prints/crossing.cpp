// prints are the bottom of the reader
#include "simulator/card/card.h"
