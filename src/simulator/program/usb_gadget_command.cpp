/*
 * Registers the usb-gadget subcommand on a CLI11 app and binds each option directly to a field of
 * the command's UsbGadgetOptions, so parsing fills those fields in place. The card options start
 * from served_card() and are then exposed through add_card_options, and command.app keeps the
 * subcommand pointer for the caller. The vendor and product ids go through parse_id rather than a
 * plain option binding, so that 0x-hex text is accepted.
 */
#include "simulator/program/usb_gadget_command.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "simulator/program/card_options.h"

namespace dactyl::sim::usb {

namespace {

std::uint16_t parse_id(const std::string& text) {
  // Base 0 lets stoul read decimal, 0x-hex or leading-zero octal, so 0x1d6b, 7531 and 016553 all
  // give the same id. Text with no digits throws invalid_argument, characters after the number are
  // ignored, and a leading minus wraps to a huge value that the range check below rejects.
  const unsigned long value = std::stoul(text, nullptr, 0);
  // Throws rather than truncating, so 0x10000 is refused instead of becoming 0.
  if (value > 0xFFFF) throw std::out_of_range(text);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void add_usb_gadget_command(CLI::App& app, UsbGadgetCommand& command) {
  auto& o = command.options;
  // Set before any option binds to it, so every value not given on the command line keeps
  // served_card()'s.
  o.card = served_card();
  auto* cmd = app.add_subcommand("usb-gadget",
                                 "present the virtual card as a USB mass-storage reader (FunctionFS through configfs; "
                                 "needs root, configfs, libcomposite, usb_f_fs and a device controller)");
  command.app = cmd;
  cmd->add_option("--udc", o.gadget.udc, "device controller to bind to (default: the only one in /sys/class/udc)");
  cmd->add_option("--configfs", o.gadget.configfs, "where configfs is mounted")->capture_default_str();
  cmd->add_option("--gadget", o.gadget.name, "name of the gadget and its FunctionFS instance")->capture_default_str();
  cmd->add_option("--ffs-mount", o.gadget.ffs_mount, "where FunctionFS gets mounted")->capture_default_str();
  // The lambda captures o by reference and writes into it when the option is parsed, so command
  // must outlive the parse.
  cmd->add_option_function<std::string>(
      "--vendor-id", [&o](const std::string& v) { o.gadget.vendor_id = parse_id(v); },
      "USB vendor id (default 0x1d6b)");
  cmd->add_option_function<std::string>(
      "--product-id", [&o](const std::string& v) { o.gadget.product_id = parse_id(v); },
      "USB product id (default 0x0104)");
  cmd->add_option("--serial", o.gadget.serial, "USB serial number")->capture_default_str();
  cmd->add_option("--dir", o.control_dir,
                  "folder of the control channel (default: $DACTYLLINK_VIRTUAL_READERS, else /run/dactyl-sim)");
  cmd->add_option("--name", o.control_name, "name of the control channel")->capture_default_str();
  cmd->add_option("--state", o.state_file, "state file: the card's contents, kept across restarts");
  cmd->add_option("--auto", o.auto_finger, "press this finger whenever a capture waits for one");
  add_card_options(cmd, o.card);
}

}  // namespace dactyl::sim::usb
