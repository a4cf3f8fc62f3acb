#include "protocol/dlr_wire.h"
#include "simulator/usb_gadget/usb_gadget.h"
