/*
 * Builds the configuration a served reader starts from and registers the command-line options that
 * overwrite its fields during parsing, so the CardConfig passed in must outlive the parse.
 */
#include "simulator/program/card_options.h"

namespace dactyl::sim {

CardConfig served_card() {
  CardConfig card;
  card.timing.maintenance_busy_ms = kServedMaintenanceBusyMs;
  return card;
}

CLI::Option* add_card_options(CLI::App* command, CardConfig& card) {
  command->add_option("--width", card.width, "sensor width")
      ->check(CLI::Range(1, kMaxSensorSide))
      ->capture_default_str();
  command->add_option("--height", card.height, "sensor height")
      ->check(CLI::Range(1, kMaxSensorSide))
      ->capture_default_str();
  command
      ->add_option_function<int>(
          "--depth", [&card](int bits) { card.bytes_per_pixel = bits == 8 ? 1 : 2; },
          "bits per pixel, 8 or 16 (default 16)")
      ->check(CLI::IsMember({8, 16}));
  auto* firmware = command->add_option("--firmware", card.firmware_text, "firmware version text");
  command->add_option("--capture-ms", card.timing.capture_ms, "time from a touch to the captured image")
      ->capture_default_str();
  command->add_option("--match-ms", card.timing.match_ms, "time one verification or identification takes")
      ->capture_default_str();
  command->add_option("--self-test-ms", card.timing.self_test_ms, "time the self test takes")->capture_default_str();
  command
      ->add_option("--maintenance-busy-ms", card.timing.maintenance_busy_ms,
                   "time the polled maintenance commands (vendor code, diagnostics, calibration, registers) "
                   "answer busy before they answer")
      ->capture_default_str();
  // Returned so that the caller can declare --templates-per-finger exclusive with it.
  return firmware;
}

}  // namespace dactyl::sim
