// The card's matcher: features from the 8-bit pixels of a capture or an upload,
// and their comparison. Nothing but pixels goes in, so an uploaded picture is
// matched exactly like a live capture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "simulator/card/stored_state.h"

namespace dactyl::sim {

struct Features {
  TemplateBytes bytes;  // what an enrollment stores; empty when no finger was found
  int quality = 0;      // 0..100: share of the picture that shows ridges
};

class Matcher {
 public:
  virtual ~Matcher() = default;
  // grey: width x height bytes, either polarity.
  virtual Features extract(std::span<const std::uint8_t> grey, int width, int height) const = 0;
  // Similarity of a probe and a stored template; a score at or above
  // threshold() means the same finger. Unreadable templates score 0.
  virtual double score(const TemplateBytes& probe, const TemplateBytes& stored) const = 0;
  virtual double threshold() const = 0;
};

// The synthetic prints' minutiae matcher.
std::shared_ptr<Matcher> make_print_matcher();

}  // namespace dactyl::sim
