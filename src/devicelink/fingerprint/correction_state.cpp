// The switch and map of the defective-pixel repair, and the export that turns it off or on.
#include "fingerprint/correction_state.h"

#include <atomic>
#include <mutex>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"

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

extern "C" DL_API unsigned char DL_CALL sew_patch_enable(unsigned char enable) {
  return dactyl::link::guarded<unsigned char>(enable, [&]() -> unsigned char {
    dactyl::link::set_correction_switch(enable);
    return enable;
  });
}
