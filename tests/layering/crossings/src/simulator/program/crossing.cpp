#include "simulator/usb_gadget/usb_gadget.h"
#include "transport/clock.h"
