// A folder of the process's own under the system's temporary folder, for
// harnesses that must hand their input over as a file; removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace dactyl::fuzz {

inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    auto path = std::filesystem::temp_directory_path(error) /
                ("dactyl-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(path, error);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return path;
  }();
  return folder;
}

// Writes `bytes` to a file of that name in the scratch folder; its path.
inline std::filesystem::path scratch_file(const std::string& name, std::span<const std::uint8_t> bytes) {
  auto path = scratch_folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace dactyl::fuzz
