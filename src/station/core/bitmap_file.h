// 8-bit grey bitmap files: saving the shown image, reading a dropped one.
// Pixels are row-major, top row first, one grey byte each (0 black, 255 white).
// Paths are UTF-8 text.
#pragma once

#include <string>

namespace dactyl::station {

// Writes width x height pixels to `path` as an uncompressed 8-bit bitmap with
// a grey-ramp palette, bottom row first, each row padded to 4 bytes. The file
// appears only once complete (an existing file is replaced atomically; a link
// at `path` is refused, never written through). false when the arguments are
// unusable or the file cannot be written (the reason goes to Warn()).
bool SaveBitmap(const unsigned char* pixels, int width, int height, const std::string& path);

// Reads an uncompressed 8-bit bitmap of exactly width x height pixels into
// `out` (width x height bytes, top row first); bottom-up and top-down files
// and padded rows are read as stored. 0 on success; -1 when the file cannot
// be read (a link, not a regular file, larger than such an image with its
// headers, no permission), is not such a bitmap, has another size, or is
// shorter than its header says; then `out` is untouched and the reason goes
// to `why` when given, else to Warn().
int ReadBmpPixels(const std::string& path, unsigned char* out, int width, int height, std::string* why = nullptr);

}  // namespace dactyl::station
