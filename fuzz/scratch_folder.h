// Harnesses that must hand their input over as a file write it into a folder
// of the process's own under the system's temporary folder; the folder goes
// again when the run ends (the fuzzing engine may leave without running
// exit handlers).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace dactyl::fuzz {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    path_ =
        std::filesystem::temp_directory_path(error) / ("dactyl-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(path_, error);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to a file of that name in the folder; its path.
  std::filesystem::path file(const std::string& name, std::span<const std::uint8_t> bytes) const {
    auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace dactyl::fuzz
