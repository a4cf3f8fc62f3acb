// The USB gadget around the FunctionFS function, made through configfs: the
// device's identity, one configuration holding the function, and the binding
// to a device controller (UDC). Binding is plugging the reader in; unbinding
// pulls it out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace dactyl::sim::usb {

struct GadgetOptions {
  std::filesystem::path configfs = "/sys/kernel/config";
  std::string name = "dactyl";                          // the gadget's folder and the FunctionFS instance
  std::filesystem::path ffs_mount = "/dev/ffs-dactyl";  // where FunctionFS is mounted
  std::string udc;                                      // empty: the only controller in /sys/class/udc
  std::uint16_t vendor_id = 0x1d6b;                     // Linux Foundation
  std::uint16_t product_id = 0x0104;                    // multifunction composite gadget
  std::string manufacturer = "Dactyl";
  std::string product = "Fingerprint card reader";
  std::string serial = "DACTYL0001";
};

// The only device controller present, or why there is none to choose.
std::string only_udc(const std::filesystem::path& udc_class, std::string* error);

class ConfigfsGadget {
 public:
  // Makes the gadget and mounts its FunctionFS (a gadget of the same name
  // left behind by an earlier run is taken down first); throws
  // std::runtime_error saying what failed. Not bound yet.
  explicit ConfigfsGadget(GadgetOptions options);
  ~ConfigfsGadget();  // unbinds, unmounts and removes everything it made
  ConfigfsGadget(const ConfigfsGadget&) = delete;
  ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

  const std::filesystem::path& ffs_mount() const { return options_.ffs_mount; }
  const std::string& udc() const { return options_.udc; }

  // Plugs into / pulls out of the controller; bind throws on failure.
  void bind();
  void unbind();
  bool bound() const;

 private:
  void tear_down();

  GadgetOptions options_;
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  bool bound_ = false;
};

}  // namespace dactyl::sim::usb
