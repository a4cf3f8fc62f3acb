// `dactyl-sim usb-gadget`: its options, read into what the gadget serves.
#pragma once

#include <CLI/CLI.hpp>

#include "simulator/usb_gadget/usb_gadget.h"

namespace dactyl::sim::usb {

struct UsbGadgetCommand {
  CLI::App* app = nullptr;
  UsbGadgetOptions options;
};
// Adds the subcommand and its options to dactyl-sim.
void add_usb_gadget_command(CLI::App& app, UsbGadgetCommand& command);

}  // namespace dactyl::sim::usb
