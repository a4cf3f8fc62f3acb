#pragma once
// Template extraction from a grey picture as the card receives it: a live
// capture (possibly with a few stuck pixels) or an uploaded picture that the
// host has stretched, equalised and inverted.

#include <cstdint>

#include "simulator/prints/template.h"

namespace dactyl::sim {

// grey: width x height bytes, row-major. Pictures without a finger, or too small
// to hold one, give a template without minutiae (which matches nothing).
Template extract_template(const std::uint8_t* grey, int width, int height);

}  // namespace dactyl::sim
