#include "platform/linux_sg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include "protocol/text.h"

namespace dactyl::link::platform {

namespace fs = std::filesystem;

namespace {

std::string read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// sg12 → 12; anything else sorts last.
unsigned device_number(const std::string& name) {
  unsigned n = ~0u;
  if (name.size() > 2) std::from_chars(name.data() + 2, name.data() + name.size(), n);
  return n;
}

}  // namespace

std::string interface_word(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\0'))
    text.pop_back();
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == ' ') c = '_';
  }
  return text;
}

std::string device_node_of(const std::string& interface_path) {
  return interface_path.substr(0, interface_path.find('#'));
}

std::optional<std::vector<std::wstring>> enumerate_sg_devices(const fs::path& sysfs_root,
                                                               const fs::path& dev_root) {
  std::vector<std::wstring> paths;
  std::error_code error;
  if (!fs::exists(sysfs_root, error)) return paths;  // no sg driver loaded: no devices
  std::vector<std::string> names;
  for (fs::directory_iterator it(sysfs_root, error), end; it != end; it.increment(error)) {
    if (error) break;
    auto name = it->path().filename().string();
    if (name.starts_with("sg")) names.push_back(name);
  }
  if (error) return std::nullopt;
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::pair(device_number(a), a) < std::pair(device_number(b), b);
  });
  for (const auto& name : names) {
    fs::path device = sysfs_root / name / "device";
    if (interface_word(read_first_line(device / "type")) != "5") continue;
    std::string path = (dev_root / name).string() + "#cdrom&ven_" +
                       interface_word(read_first_line(device / "vendor")) + "&prod_" +
                       interface_word(read_first_line(device / "model")) + "&rev_" +
                       interface_word(read_first_line(device / "rev")) + "#" + name;
    paths.push_back(from_utf8(path));
  }
  return paths;
}

}  // namespace dactyl::link::platform
