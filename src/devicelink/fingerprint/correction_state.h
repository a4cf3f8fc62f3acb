// The library-wide state of the defective-pixel repair: the switch that turns
// it on or off, and the defect map found by the last successful connect.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/defect_map.h"

namespace dactyl::link {

// On (nonzero) from load until sew_patch_enable changes it.
void set_correction_switch(std::uint8_t value);
bool correction_enabled();

// The map is immutable once published; readers keep their own reference, so a
// connect that replaces it never pulls it from under an image read running on
// a procedure thread. Null until a base image has been read.
std::shared_ptr<const DefectMap> current_defect_map();
void publish_defect_map(DefectMap map);

}  // namespace dactyl::link
