/*
 * Builds the default product-information block: the customer code low byte first in bytes 0 and 1,
 * a readable name from byte 2 on, the limit-time byte set to 10, and zeros everywhere else.
 */
#include "simulator/card/stored_state.h"

#include <string_view>

namespace dactyl::sim {

std::array<std::uint8_t, kProductInfoSize> StoredState::default_product_info() {
  std::array<std::uint8_t, kProductInfoSize> info{};
  info[0] = static_cast<std::uint8_t>(kDefaultCustomerCode & 0xFF);
  info[1] = static_cast<std::uint8_t>(kDefaultCustomerCode >> 8);
  constexpr std::string_view kName = "Dactyl virtual reader";
  for (std::size_t i = 0; i < kName.size(); ++i) info[2 + i] = static_cast<std::uint8_t>(kName[i]);
  info[kProductInfoLimitTimeByte] = 10;
  return info;
}

}  // namespace dactyl::sim
