#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace dactyl::cli {

namespace {

std::string extension_of(const std::string& file) {
  const auto dot = file.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::vector<std::uint8_t> encode(const std::string& file, int width, int height, const std::uint8_t* pixels) {
  std::vector<std::uint8_t> bytes;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), begin, begin + size);
  };
  const int encoded = extension_of(file) == "png"
                          ? stbi_write_png_to_func(append, &bytes, width, height, 1, pixels, width)
                          : stbi_write_bmp_to_func(append, &bytes, width, height, 1, pixels);
  if (encoded == 0) bytes.clear();
  return bytes;
}

std::string failure(const std::string& what, const std::string& file, int error) {
  return what + " " + file + ": " + std::strerror(error);
}

// Writes all bytes and closes `fd`; nullopt when every step succeeded.
std::optional<std::string> write_and_close(int fd, const std::string& name, const std::vector<std::uint8_t>& bytes,
                                           bool flush_to_disk) {
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (error == 0 && flush_to_disk && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failure("could not write", name, error);
  return std::nullopt;
}

}  // namespace

bool supported_image_file(const std::string& file) {
  const auto ext = extension_of(file);
  return ext == "png" || ext == "bmp";
}

std::optional<std::string> write_grey_image(const std::string& file, int width, int height,
                                            const std::vector<std::uint8_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height)
    return "no image to write to " + file;
  const auto bytes = encode(file, width, height, pixels.data());
  if (bytes.empty()) return "the image could not be encoded for " + file;

  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return "could not write " + file + ": it is a folder";
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failure("could not open", file, errno);
    return write_and_close(fd, file, bytes, false);
  }

  // A link keeps pointing where it did: the file it names is replaced.
  std::filesystem::path target = file;
  if (exists) {
    if (char* real = ::realpath(file.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;  // a new file: as the umask says
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                      std::to_string(attempt) + ".tmp"))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return failure("could not create a file in", folder.string(), errno);
  }
  if (fd < 0) return failure("could not create a file in", folder.string(), EEXIST);
  if (auto failed = write_and_close(fd, file, bytes, true)) {
    ::unlink(temp.c_str());
    return failed;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failure("could not write", file, error);
  }
  return std::nullopt;
}

}  // namespace dactyl::cli
