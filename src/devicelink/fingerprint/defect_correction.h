// The defective-pixel correction as the device operations use it: the map is
// built at connect from the sensor's base image, and the enrollment,
// verification and identification images are repaired with it.
#pragma once

#include <cstdint>

#include "imaging/image_geometry.h"

namespace dactyl::link {

// Results of CorrectDefects besides 0 (done, or the correction is off).
inline constexpr int kCorrectionSizeQueryFailed = -1;
inline constexpr int kCorrectionNullImage = -3;
inline constexpr int kCorrectionNoBaseImage = -4;
inline constexpr int kCorrectionNoGoodNeighbour = -5;

// Reads the base image in test mode and publishes the defects found in it.
// 0 built; -1 the base image could not be read (the previous map stays).
int BuildDefectMap();

// Repairs in place an image read with `read_geometry`, after a fresh size
// query. 0 or one of the results above; on failure the image is unchanged.
// When the fresh size differs from the one the image was read with, the image
// is left alone (-1): repairing it by the new size could write past it.
int CorrectDefects(std::uint8_t* image, const ImageGeometry& read_geometry);

// The three corrected reads (identification, enrollment press, verification).
enum class CorrectedImage { Identify, Enroll, Verify };

// Reads one image of `geometry` into `image` (which holds one image of it) and
// repairs it. The exports read with the caller's geometry; the procedures read
// into buffers of their own with the size the reader reported to them.
// 1 read (repaired where the repair fits), 2 failed (`image` untouched).
unsigned char read_corrected_image(CorrectedImage which, const ImageGeometry& geometry, std::uint8_t* image);

}  // namespace dactyl::link
