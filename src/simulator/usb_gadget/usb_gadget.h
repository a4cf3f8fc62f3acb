// `dactyl-sim usb-gadget`: the virtual card behind a USB mass-storage function,
// so a host's own usb-storage and sg drivers (or any operating system's) reach
// it as a real reader. The same card model, finger control and faults as the
// socket reader; its control channel answers `dactyl-sim press|lift|unplug|
// plug|fault|status|stop --dir D`, and unplug unbinds the gadget from its
// controller.
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "simulator/card/card_config.h"
#include "simulator/usb_gadget/configfs_gadget.h"
#include "simulator/usb_gadget/scsi_target.h"

namespace dactyl::sim::usb {

inline constexpr const char* kGadgetControlName = "usb-gadget";

struct UsbGadgetOptions {
  GadgetOptions gadget;
  InquiryIdentity identity;
  std::filesystem::path control_dir;  // empty: $DACTYLLINK_VIRTUAL_READERS, else /run/dactyl-sim
  std::string control_name = kGadgetControlName;
  std::filesystem::path state_file;
  CardConfig card;
  std::optional<std::uint32_t> auto_finger;
};

// Serves until one of `stop_signals` (blocked in every thread) arrives or a
// control "stop"; the exit status.
int run_usb_gadget(const UsbGadgetOptions& options, const sigset_t& stop_signals);

}  // namespace dactyl::sim::usb
