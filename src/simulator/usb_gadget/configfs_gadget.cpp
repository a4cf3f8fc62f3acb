/*
 * Builds a USB gadget through configfs by making folders and writing attribute files, then mounts
 * the FunctionFS instance named after the gadget so the function can be served through it. The
 * constructor first takes down any gadget of the same name, and on any failure while building
 * takes down again before rethrowing, so a failed construction leaves none of its own folders
 * behind. bind and unbind write the controller name, or an empty line, to the gadget's UDC file
 * under the mutex; bound_ makes repeated calls do nothing. tear_down unbinds, detaches the mount
 * and removes links and folders in reverse order of making.
 */
#include "simulator/usb_gadget/configfs_gadget.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace dactyl::sim::usb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLanguage = "strings/0x409";
constexpr const char* kConfig = "configs/c.1";

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

void make_dir(const fs::path& dir) {
  std::error_code error;
  // A folder that already exists sets no error here, so only real failures throw.
  fs::create_directory(dir, error);
  if (error) fail("cannot create " + dir.string() + ": " + error.message());
}

void write_attribute(const fs::path& file, const std::string& value) {
  std::ofstream out(file);
  out << value << "\n";
  // Flushing before the check makes the kernel's refusal show on the stream now, not silently at
  // destruction.
  out.flush();
  if (!out) fail("cannot write '" + value + "' to " + file.string() + ": " + std::strerror(errno));
}

std::string hex(std::uint16_t value) {
  std::ostringstream text;
  // No zero padding: 0x0104 becomes "0x104".
  text << "0x" << std::hex << value;
  return text.str();
}

}  // namespace

std::string only_udc(const fs::path& udc_class, std::string* error) {
  std::vector<std::string> found;
  std::error_code code;
  // Any error ends the scan, so a missing class folder counts as no controller.
  for (fs::directory_iterator it(udc_class, code), end; !code && it != end; it.increment(code))
    found.push_back(it->path().filename().string());
  if (found.size() == 1) return found.front();
  *error = found.empty() ? "no USB device controller in " + udc_class.string() +
                               " (load dummy_hcd, or a board's device-mode controller driver)"
                         : "several USB device controllers; choose one with --udc";
  return {};
}

ConfigfsGadget::ConfigfsGadget(GadgetOptions options) : options_(std::move(options)) {
  // The name becomes a folder and a mount source, so it must be a single path component that is
  // not hidden.
  if (options_.name.empty() || options_.name.find('/') != std::string::npos || options_.name.front() == '.')
    fail("gadget name '" + options_.name + "' is not a plain name");
  if (options_.udc.empty()) {
    std::string why;
    options_.udc = only_udc("/sys/class/udc", &why);
    if (options_.udc.empty()) fail(why);
  }
  const fs::path gadgets = options_.configfs / "usb_gadget";
  std::error_code error;
  if (!fs::is_directory(gadgets, error))
    fail(gadgets.string() + " is missing: mount configfs there and load libcomposite");
  root_ = gadgets / options_.name;
  // root_ is set just above, so this removes a leftover gadget of the same name.
  tear_down();  // what an earlier run may have left
  try {
    make_dir(root_);
    write_attribute(root_ / "idVendor", hex(options_.vendor_id));
    write_attribute(root_ / "idProduct", hex(options_.product_id));
    write_attribute(root_ / "bcdDevice", "0x0100");
    write_attribute(root_ / "bcdUSB", "0x0200");
    make_dir(root_ / kLanguage);
    write_attribute(root_ / kLanguage / "manufacturer", options_.manufacturer);
    write_attribute(root_ / kLanguage / "product", options_.product);
    write_attribute(root_ / kLanguage / "serialnumber", options_.serial);
    make_dir(root_ / kConfig);
    make_dir(root_ / kConfig / kLanguage);
    write_attribute(root_ / kConfig / kLanguage / "configuration", "Fingerprint card reader");
    write_attribute(root_ / kConfig / "MaxPower", "100");
    const fs::path function = root_ / "functions" / ("ffs." + options_.name);
    make_dir(function);
    // The symlink is what puts the function into configuration c.1.
    fs::create_directory_symlink(function, root_ / kConfig / ("ffs." + options_.name), error);
    if (error) fail("cannot link the function into the configuration: " + error.message());
    fs::create_directories(options_.ffs_mount, error);
    // The source string is the instance name, matching the "ffs.<name>" function folder.
    if (::mount(options_.name.c_str(), options_.ffs_mount.c_str(), "functionfs", 0, nullptr) != 0)
      fail("cannot mount FunctionFS at " + options_.ffs_mount.string() + ": " + std::strerror(errno) +
           " (is usb_f_fs loaded?)");
  } catch (...) {
    // root_ is already set, so whatever was built so far is removed.
    tear_down();
    throw;
  }
}

ConfigfsGadget::~ConfigfsGadget() { tear_down(); }

void ConfigfsGadget::bind() {
  std::lock_guard lock(mutex_);
  if (bound_) return;
  write_attribute(root_ / "UDC", options_.udc);
  bound_ = true;
}

void ConfigfsGadget::unbind() {
  std::lock_guard lock(mutex_);
  if (!bound_) return;
  // An empty line detaches the gadget from its controller, which the host sees as an unplug.
  std::ofstream(root_ / "UDC") << "\n";
  bound_ = false;
}

bool ConfigfsGadget::bound() const {
  std::lock_guard lock(mutex_);
  return bound_;
}

void ConfigfsGadget::tear_down() {
  // Empty only when the constructor threw before root_ was set.
  if (root_.empty()) return;  // nothing was made
  std::error_code error;
  // With no gadget folder left, only a possibly stale mount remains to detach.
  if (!fs::exists(root_, error)) {
    ::umount2(options_.ffs_mount.c_str(), MNT_DETACH);
    return;
  }
  std::ofstream(root_ / "UDC") << "\n";
  bound_ = false;
  ::umount2(options_.ffs_mount.c_str(), MNT_DETACH);
  // configfs takes things apart only in the reverse order of making them.
  auto entries = [&](const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code code;
    for (fs::directory_iterator it(dir, code), end; !code && it != end; it.increment(code)) found.push_back(it->path());
    return found;
  };
  // Only the function link is a symlink here; the folders below are removed with rmdir next.
  for (const auto& link : entries(root_ / kConfig))
    if (fs::is_symlink(fs::symlink_status(link, error))) fs::remove(link, error);
  for (const auto& dir : {root_ / kConfig / kLanguage, root_ / kConfig, root_ / kLanguage}) ::rmdir(dir.c_str());
  // rmdir on a configfs folder also drops its attribute files, which is why no file is removed one
  // by one.
  for (const auto& function : entries(root_ / "functions")) ::rmdir(function.c_str());
  ::rmdir(root_.c_str());
}

}  // namespace dactyl::sim::usb
