// The 8-bit display image that the enrollment and verification procedures
// hand to their callbacks. The library keeps the current one until
// CompleteEnrollmentProcedure; the procedure that made it keeps its own
// reference while it runs, so releasing it never pulls memory from under a
// running procedure thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dactyl::link {

using DisplayImage = std::shared_ptr<std::vector<std::uint8_t>>;

// Makes a zeroed image of `bytes` and makes it the current one.
DisplayImage publish_display_image(std::size_t bytes);
// Lets go of the current image if it is `image` (a failing procedure frees its own).
void release_display_image(const DisplayImage& image);
// Lets go of the current image, whichever it is.
void release_display_image();

}  // namespace dactyl::link
