/*
 * Holds the single table of settings rows and the form logic that moves values between a
 * ConfigRecord and a dialog's controls. Load walks the rows and sets each control by its FormValue
 * kind, and Apply walks them the other way. Clicked and SelectionChanged keep the rules between
 * controls in the meantime. Each row's member pointer names its record field, and only Flag,
 * ListValue and LowSixteenBits rows dereference it. The one Text row, FW_FILTER, has no field and
 * goes through the firmware-filter helpers instead. The chosen solution is cached in m_solution,
 * which Apply writes back instead of reading the list.
 */
#include "station/core/settings_form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "station/core/text.h"
#include "station/core/ui_text.h"

namespace dactyl::station {
namespace {

// Item n carries value n, as SettingRow requires. Item 0 is the placeholder, and Load leaves it
// showing when a stored value matches no item.
constexpr FormItem kSolutions[] = {{0, "select solution"}, {1, "RV + KEST MSC"},   {2, "RV + KEST PCSC"},
                                   {3, "RV + TOLM MSC"},   {4, "KEST + KEST MSC"}, {5, "KEST + KEST PCSC"}};
constexpr FormItem kFingerNumbers[] = {{0, "select enroll finger number"},
                                       {1, "one finger"},
                                       {2, "two finger"},
                                       {3, "three finger"},
                                       {4, "four finger"},
                                       {5, "five finger"}};
// Values 1 to 9 stand for 8 to 16 steps; the placeholder stands for 7.
constexpr FormItem kTimes[] = {{0, "select times"}, {1, "8 times"},  {2, "9 times"},  {3, "10 times"}, {4, "11 times"},
                               {5, "12 times"},     {6, "13 times"}, {7, "14 times"}, {8, "15 times"}, {9, "16 times"}};
// Once the list is touched, SelectionChanged never lets it stay on the placeholder: choosing it
// moves the list to English.
constexpr FormItem kLanguages[] = {{0, "Language"}, {1, "English"}, {2, "日本語"}};

using K = ConfigKey;
using C = FormControl;
using V = FormValue;

// One row a setting; kept one line (or two) a row for reading down.
// clang-format off
const std::array<SettingRow, kConfigKeyCount> kRows = {{
    // The left column.
    {K::IMAGE_VIEWER_ENABLE, "IMAGE_VIEWER_ENABLE", &ConfigRecord::IMAGE_VIEWER_ENABLE, C::CheckBox,
     IDC_IMAGE_VIEWER_ENABLE, "Image Viewer Enable", {12, 27, 83, 10}, true, V::Flag},
    {K::VERIFY_ENABLE, "VERIFY_ENABLE", &ConfigRecord::VERIFY_ENABLE, C::CheckBox, IDC_VERIFY_ENABLE, "Verify Enable",
     {12, 42, 57, 10}, true, V::Flag},
    {K::IDENTIFY_ENABLE, "IDENTIFY_ENABLE", &ConfigRecord::IDENTIFY_ENABLE, C::CheckBox, IDC_IDENTIFY_ENABLE,
     "Identify Enable", {12, 57, 63, 10}, true, V::Flag},
    {K::ENROLL_ENABLE, "ENROLL_ENABLE", &ConfigRecord::ENROLL_ENABLE, C::CheckBox, IDC_ENROLL_ENABLE, "Enroll Enable",
     {12, 72, 57, 10}, false, V::Flag},
    {K::CAPTURE_IMAGE_ONLY_ENABLE, "CAPTURE_IMAGE_ONLY_ENABLE", &ConfigRecord::CAPTURE_IMAGE_ONLY_ENABLE, C::CheckBox,
     IDC_CAPTURE_IMAGE_ONLY_ENABLE, "Capture Image Only Enable", {12, 86, 103, 10}, true, V::Flag},
    {K::SOLUTION_SEL, "SOLUTION_SEL", &ConfigRecord::SOLUTION_SEL, C::List, IDC_SOLUTION, "", {12, 102, 136, 13}, false,
     V::ListValue, kSolutions},
    {K::FW_FILTER, "FW_FILTER", nullptr, C::Edit, IDC_FW_FILTER, "", {70, 121, 112, 14}, false, V::Text},
    // The right column.
    {K::UI_LANGUAGE, "UI_LANGUAGE", &ConfigRecord::UI_LANGUAGE, C::List, IDC_LANGUAGE, "", {154, 26, 64, 13}, false,
     V::ListValue, kLanguages},
    {K::PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE, "PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE",
     &ConfigRecord::PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE, C::CheckBox, IDC_CUSTOMER_CODE_CHECK,
     "Customer code check - Customer Code : ", {154, 41, 138, 10}, false, V::Flag},
    {K::PRODUCT_INFO_CUSTOMER_CODE, "PRODUCT_INFO_CUSTOMER_CODE", &ConfigRecord::PRODUCT_INFO_CUSTOMER_CODE, C::Edit,
     IDC_CUSTOMER_CODE, "", {295, 39, 53, 14}, false, V::LowSixteenBits},
    {K::REMOVE_ENABLE, "REMOVE_ENABLE", &ConfigRecord::REMOVE_ENABLE, C::CheckBox, IDC_REMOVE_ENABLE, "Remove Enable",
     {154, 56, 64, 10}, false, V::Flag},
    {K::DELETE_ALL_ENABLE, "DELETE_ALL_ENABLE", &ConfigRecord::DELETE_ALL_ENABLE, C::CheckBox, IDC_DELETE_ALL_ENABLE,
     "Delete All Enable", {226, 56, 69, 10}, false, V::Flag},
    {K::SHOW_APP_NAME, "SHOW_APP_NAME", &ConfigRecord::SHOW_APP_NAME, C::CheckBox, IDC_SHOW_APP_NAME, "Show App Name",
     {154, 71, 69, 10}, false, V::Flag},
    {K::CONTINUE_VERIFY, "CONTINUE_VERIFY", &ConfigRecord::CONTINUE_VERIFY, C::CheckBox, IDC_CONTINUE_VERIFY,
     "Continuous Verify", {154, 86, 73, 10}, false, V::Flag},
    {K::CONTINUE_IDENTIFY, "CONTINUE_IDENTIFY", &ConfigRecord::CONTINUE_IDENTIFY, C::CheckBox, IDC_CONTINUE_IDENTIFY,
     "Continuous Identify", {239, 86, 79, 10}, false, V::Flag},
    {K::ENROLL_FINGER_NUMBER, "ENROLL_FINGER_NUMBER", &ConfigRecord::ENROLL_FINGER_NUMBER, C::List, IDC_FINGER_NUMBER,
     "", {154, 101, 110, 13}, false, V::ListValue, kFingerNumbers},
    {K::ENROLL_TIMES, "ENROLL_TIMES", &ConfigRecord::ENROLL_TIMES, C::List, IDC_TIMES, "", {270, 101, 80, 13}, false,
     V::ListValue, kTimes, 7},
}};
// clang-format on

constexpr FormLabel kLabels[] = {
    {IDC_FW_LABEL, "Firmware Type : ", {14, 124, 55, 8}},
    {IDC_FW_EXAMPLE, "EX : JC, US, TB", {186, 124, 132, 8}},
};

// These controls are disabled while Capture Image Only is checked. Load and Clicked switch them
// all at once and leave their checked states and choices untouched.
constexpr int kCaptureDependents[] = {IDC_IMAGE_VIEWER_ENABLE, IDC_VERIFY_ENABLE, IDC_IDENTIFY_ENABLE,
                                      IDC_ENROLL_ENABLE,       IDC_REMOVE_ENABLE, IDC_DELETE_ALL_ENABLE,
                                      IDC_FINGER_NUMBER,       IDC_TIMES};

// A linear search of the row's items. Rows without items (check boxes and edits) match nothing, so
// this is meaningful only for lists.
bool HasItem(const SettingRow& row, std::int64_t value) {
  return std::any_of(row.items.begin(), row.items.end(), [value](const FormItem& item) { return item.value == value; });
}

}  // namespace

std::span<const SettingRow> SettingRows() { return kRows; }

// A linear search. Each key and each control id appears once in the table, so the first match is
// the only one.
const SettingRow* SettingRowOf(ConfigKey key) {
  for (const SettingRow& row : kRows)
    if (row.key == key) return &row;
  return nullptr;
}

const SettingRow* SettingRowOfControl(int id) {
  for (const SettingRow& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

std::span<const FormLabel> SettingsLabels() { return kLabels; }

std::span<const int> CaptureOnlyDependents() { return kCaptureDependents; }

// Returns null both for an unknown key and for FW_FILTER, whose row has no integer field. Callers
// must check before writing.
std::int32_t* ConfigInt(ConfigRecord& record, ConfigKey key) {
  const SettingRow* row = SettingRowOf(key);
  return row == nullptr || row->field == nullptr ? nullptr : &(record.*(row->field));
}

const std::int32_t* ConfigInt(const ConfigRecord& record, ConfigKey key) {
  // The const_cast only lets the two overloads share one lookup; the pointer comes back as const,
  // so nothing is written through it.
  return ConfigInt(const_cast<ConfigRecord&>(record), key);
}

// Example: "  -99999999999" skips the spaces, reads the sign, and clamps the digits at 2147483648,
// which negated is -2147483648, the int32 minimum. "+42abc" gives 42, and "" gives 0.
std::int32_t DecimalFromText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The limit is one above int32 max so that the negative side can reach int32 min exactly.
  // Clamping at each step keeps value*10 far inside 64 bits.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  if (negative) value = -value;
  // Positive values above int32 max are cut to it here; negative values are already in range.
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

void SettingsForm::Load(const ConfigRecord& record) {
  // Reset first, so a stored solution that matches no item leaves the form at 0, just as the list
  // stays on its placeholder.
  m_solution = 0;
  for (const SettingRow& row : kRows) {
    switch (row.value) {
      case FormValue::Flag: m_controls.SetChecked(row.id, record.*(row.field) != 0); break;
      case FormValue::ListValue: {
        // In 64 bits: any stored value minus the offset is safe.
        const std::int64_t value = std::int64_t{record.*(row.field)} - row.offset;
        if (!HasItem(row, value)) break;
        m_controls.Choose(row.id, static_cast<int>(value));
        // The solution is also cached, because the firmware field's enabling and Apply both read
        // it.
        if (row.id == IDC_SOLUTION) m_solution = static_cast<int>(value);
        break;
      }
      case FormValue::Text: m_controls.SetText(row.id, FwFilterText(record)); break;
      case FormValue::LowSixteenBits: {
        // Only the low 16 bits are shown, so a stored 0x00012345 appears as 9029. Apply later
        // keeps the high bits.
        const auto low = static_cast<std::uint32_t>(record.*(row.field)) & 0xFFFFu;
        m_controls.SetText(row.id, std::to_string(low));
        break;
      }
    }
  }
  // Enabling runs only after every value is set, so it sees the loaded solution and check states.
  EnableFirmwareField();
  if (record.CAPTURE_IMAGE_ONLY_ENABLE != 0) EnableCaptureDependents(false);
  // The customer-code edit follows its check box from the start; Clicked keeps it that way
  // afterwards.
  m_controls.Enable(IDC_CUSTOMER_CODE, m_controls.Checked(IDC_CUSTOMER_CODE_CHECK));
}

void SettingsForm::Clicked(int id) {
  switch (id) {
    case IDC_CAPTURE_IMAGE_ONLY_ENABLE:
      // Their states stay as they are: APPLY writes them all the same.
      EnableCaptureDependents(!m_controls.Checked(IDC_CAPTURE_IMAGE_ONLY_ENABLE));
      break;
    case IDC_CUSTOMER_CODE_CHECK:
      m_controls.Enable(IDC_CUSTOMER_CODE, m_controls.Checked(IDC_CUSTOMER_CODE_CHECK));
      break;
    // Remove and Delete All never stay checked together.
    case IDC_DELETE_ALL_ENABLE:
      // Only checking one box clears the other; unchecking leaves both off.
      if (m_controls.Checked(IDC_DELETE_ALL_ENABLE)) m_controls.SetChecked(IDC_REMOVE_ENABLE, false);
      break;
    case IDC_REMOVE_ENABLE:
      if (m_controls.Checked(IDC_REMOVE_ENABLE)) m_controls.SetChecked(IDC_DELETE_ALL_ENABLE, false);
      break;
    default: break;
  }
}

void SettingsForm::SelectionChanged(int id) {
  if (id == IDC_SOLUTION) {
    // A missing choice or a negative value becomes 0, so m_solution is never negative.
    m_solution = std::max(0, m_controls.Chosen(IDC_SOLUTION).value_or(0));
    EnableFirmwareField();
  } else if (id == IDC_LANGUAGE && m_controls.Chosen(IDC_LANGUAGE) == 0) {
    // The language list never stays on its placeholder once touched.
    m_controls.Choose(IDC_LANGUAGE, UI_LANGUAGE_ENGLISH);
  }
}

void SettingsForm::Apply(ConfigRecord& record) const {
  for (const SettingRow& row : kRows) {
    switch (row.value) {
      case FormValue::Flag: record.*(row.field) = m_controls.Checked(row.id) ? 1 : 0; break;
      case FormValue::ListValue:
        // The solution comes from m_solution rather than the list. The other lists keep the
        // record's value when nothing is chosen.
        if (row.id == IDC_SOLUTION) {
          record.*(row.field) = m_solution;
        } else if (const std::optional<int> value = m_controls.Chosen(row.id)) {
          // The row offset is added back, so ENROLL_TIMES item 1 is stored as 8.
          record.*(row.field) = *value + row.offset;
        }
        break;
      case FormValue::Text: {
        // At most kFwFilterMaxChars characters (UTF-16 units) are kept.
        SetFwFilter(record, m_controls.Text(row.id));
        break;
      }
      case FormValue::LowSixteenBits: {
        // A typed 70000 keeps 70000 & 0xFFFF = 4464, and a typed -1 becomes 65535. The record's
        // high bits stay: a stored 0x00050000 with 4464 typed gives 0x00051170.
        const auto typed = static_cast<std::uint32_t>(DecimalFromText(m_controls.Text(row.id)));
        const auto kept = static_cast<std::uint32_t>(record.*(row.field)) & 0xFFFF0000u;
        record.*(row.field) = static_cast<std::int32_t>(kept | (typed & 0xFFFFu));
        break;
      }
    }
  }
}

// The firmware-type edit is enabled only for solution values 1 and 4.
void SettingsForm::EnableFirmwareField() { m_controls.Enable(IDC_FW_FILTER, m_solution == 1 || m_solution == 4); }

void SettingsForm::EnableCaptureDependents(bool enable) {
  for (int id : kCaptureDependents) m_controls.Enable(id, enable);
}

}  // namespace dactyl::station
