#include "fingerprint/correction_state.h"

#include <atomic>
#include <mutex>

namespace dactyl::link {

namespace {
std::atomic<std::uint8_t> correction_switch{1};
std::mutex map_mutex;
std::shared_ptr<const DefectMap> defect_map;
}  // namespace

void set_correction_switch(std::uint8_t value) { correction_switch.store(value); }
bool correction_enabled() { return correction_switch.load() != 0; }

std::shared_ptr<const DefectMap> current_defect_map() {
  std::lock_guard lock(map_mutex);
  return defect_map;
}

void publish_defect_map(DefectMap map) {
  auto published = std::make_shared<const DefectMap>(std::move(map));
  std::lock_guard lock(map_mutex);
  defect_map = std::move(published);
}

}  // namespace dactyl::link
