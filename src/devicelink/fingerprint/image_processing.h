// The library's host-side image processing: the defect map built at connect, the repair of
// defective pixels and the 16-to-8-bit display conversion. None of it talks to the device.
#pragma once

#include "fingerprint/defect_map.h"
#include "fingerprint/defect_repair.h"
#include "fingerprint/display_conversion.h"
#include "fingerprint/image_geometry.h"
