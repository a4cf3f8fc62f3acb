/*
 * Builds the English what() line when the exception is constructed, and the localized message and
 * caption only when asked. Both come from the same holder and folder, and Language() reads the
 * run's saved settings to choose between them.
 */
#include "station/core/virtual_run_held.h"

#include "station/core/config_utility.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"

namespace dactyl::station {

namespace {

// Example: holder 42 gives " (pid 42)"; zero or a negative holder adds nothing.
std::string HolderText(long holder) { return holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string(); }

}  // namespace

VirtualRunHeld::VirtualRunHeld(long holder, std::string folder)
    : std::runtime_error("another virtual run" + HolderText(holder) + " uses " + folder + "; close it first"),
      m_holder(holder),
      m_folder(std::move(folder)) {}

std::string VirtualRunHeld::Text(int language) const {
  return LoadToolText(language, TOOL_TXT_ANOTHER_VIRTUAL_RUN, {HolderText(m_holder), m_folder});
}

std::string VirtualRunHeld::Caption(int language) { return LoadToolText(language, TOOL_TXT_NOT_STARTED_CAPTION); }

int VirtualRunHeld::Language() const {
  ConfigRecord record;
  record.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  // The field is preset to English, so it stays English unless the load fills it.
  CConfigUtility::LoadConfig(&record, ConfigFileName(), m_folder, CONFIG_SCRAMBLE_WORD);
  // Any stored value other than Japanese maps to English.
  return record.UI_LANGUAGE == UI_LANGUAGE_JAPANESE ? UI_LANGUAGE_JAPANESE : UI_LANGUAGE_ENGLISH;
}

}  // namespace dactyl::station
