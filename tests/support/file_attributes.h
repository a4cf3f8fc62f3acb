// File attributes that make the diagnostic log pass a file by.
#pragma once

#include <filesystem>

namespace dactyl::test {

enum class FileAttribute { Hidden, System, Temporary };

// Gives `file` the attribute; false where the platform or its file system
// cannot keep it (on POSIX systems a file is hidden by a leading dot in its
// name alone).
bool set_file_attribute(const std::filesystem::path& file, FileAttribute attribute);

}  // namespace dactyl::test
