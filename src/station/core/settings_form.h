// The settings, one row each: the key Config.dat stores it under, the
// ConfigRecord field it lives in, the control that edits it on the settings
// dialog (kind, id, caption, place) and how the control's state maps to the
// value. Config.dat, both windows' settings dialogs and their tests read this
// one table; adding a setting is adding a row.
//
// SettingsForm holds the dialog's behaviour over any window's controls (the
// FormControls a dialog supplies): filling them from a record, the rules
// between them, and APPLY.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "station/core/config_utility.h"

namespace dactyl::station {

// Control ids of the settings dialog (its resource's numbers).
enum SettingsControlId : int {
  IDC_SETTINGS_TOP_STRIP = 1040,
  IDC_SETTINGS_BOTTOM_STRIP = 1041,
  IDC_APPLY = 1042,
  IDC_IGNORE = 1043,
  IDC_IMAGE_VIEWER_ENABLE = 1051,
  IDC_VERIFY_ENABLE = 1052,
  IDC_IDENTIFY_ENABLE = 1053,
  IDC_REMOVE_ENABLE = 1054,
  IDC_CAPTURE_IMAGE_ONLY_ENABLE = 1055,
  IDC_FW_LABEL = 1056,
  IDC_FW_FILTER = 1057,
  IDC_FW_EXAMPLE = 1058,
  IDC_CUSTOMER_CODE = 1060,
  IDC_CUSTOMER_CODE_CHECK = 1061,
  IDC_ENROLL_ENABLE = 1062,
  IDC_SHOW_APP_NAME = 1063,
  IDC_DELETE_ALL_ENABLE = 1064,
  IDC_SOLUTION = 1065,
  IDC_FINGER_NUMBER = 1066,
  IDC_TIMES = 1067,
  IDC_CONTINUE_VERIFY = 1068,
  IDC_CONTINUE_IDENTIFY = 1069,
  IDC_LANGUAGE = 1070,
};

enum class FormControl { CheckBox, List, Edit, Label };

// How a control's state becomes the setting's value and back.
enum class FormValue {
  Flag,           // check box: 1 checked, 0 not
  ListValue,      // drop-down list: the chosen item's value (plus the row's offset)
  Text,           // the firmware-type text, at most kFwFilterMaxChars characters
  LowSixteenBits  // a decimal number whose low 16 bits replace the field's
};

struct FormItem {
  int value;
  const char* text;  // UTF-8
};

// A box in dialog units of the dialog's 8-point font.
struct DialogBox {
  int x, y, width, height;
};

struct SettingRow {
  ConfigKey key;                      // its id: the line's place in Config.dat
  const char* name;                   // the key as Config.dat spells it
  std::int32_t ConfigRecord::*field;  // its field; null for FW_FILTER, the one text
  FormControl control;                // the control that edits it
  int id;                             // that control's id
  const char* caption;                // check boxes' text; "" for the others
  DialogBox box;                      // a list's box is its closed height
  bool transparent;                   // drawn over the dialog's bitmap, else in the system's colours
  FormValue value;
  std::span<const FormItem> items = {};  // lists: in list order, item n carrying value n
  int offset = 0;                        // lists: the setting is the item's value plus this
};

// Every setting, in the dialog's order (down the left column, then the right
// one: the order Tab follows).
std::span<const SettingRow> SettingRows();
// The row of a key or of a control id; nullptr for none.
const SettingRow* SettingRowOf(ConfigKey key);
const SettingRow* SettingRowOfControl(int id);

// The controls of the dialog that edit nothing: the two labels of the
// firmware-type field.
struct FormLabel {
  int id;
  const char* text;
  DialogBox box;
};
std::span<const FormLabel> SettingsLabels();

// The dialog's size, its strips and its button row (the buttons are placed
// at run time above the bottom strip, each half the width).
inline constexpr DialogBox kSettingsDialogBox{0, 0, 358, 176};
inline constexpr DialogBox kSettingsTopStrip{0, 0, 358, 20};
inline constexpr DialogBox kSettingsBottomStrip{0, 161, 358, 14};
// APPLY's template box: the buttons take its height in pixels.
inline constexpr DialogBox kSettingsApplyTemplate{0, 140, 184, 20};
inline constexpr int kSettingsButtonGapPixels = 2;  // between the buttons and the bottom strip
inline constexpr const char* kApplyCaption = "APPLY";
inline constexpr const char* kIgnoreCaption = "IGNORE";
inline constexpr std::uint32_t kSettingsCaptionRgb = 0x00749F;  // (0, 116, 159)
inline constexpr int kFwFilterMaxChars = 255;

// The controls whose enabling follows "Capture Image Only Enable".
std::span<const int> CaptureOnlyDependents();

// An integer field of the record by key; nullptr for FW_FILTER.
std::int32_t* ConfigInt(ConfigRecord& record, ConfigKey key);
const std::int32_t* ConfigInt(const ConfigRecord& record, ConfigKey key);

// The customer-code text as a base-10 signed number: leading white space
// skipped, an optional sign, digits up to the first non-digit, none giving 0;
// beyond the 32-bit range it stops at the nearest limit.
std::int32_t DecimalFromText(const std::string& text);

// What a window's settings dialog offers the form, by control id.
class FormControls {
 public:
  virtual ~FormControls() = default;
  virtual bool Checked(int id) const = 0;
  virtual void SetChecked(int id, bool on) = 0;
  // The value of the list's chosen item; nullopt when none is chosen.
  virtual std::optional<int> Chosen(int id) const = 0;
  // Chooses the list's item carrying `value`; no such item: nothing changes.
  virtual void Choose(int id, int value) = 0;
  virtual std::string Text(int id) const = 0;  // UTF-8
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void Enable(int id, bool enabled) = 0;
};

// The dialog's behaviour for one opening. The window builds the controls from
// SettingRows() (each list filled with its items, item 0 chosen), then calls
// Load; it forwards check-box clicks and list selection changes, and APPLY.
class SettingsForm {
 public:
  explicit SettingsForm(FormControls& controls) : m_controls(controls) {}

  // Fills the controls from `record`. A value that matches no item leaves its
  // list on item 0.
  void Load(const ConfigRecord& record);
  // A check box was clicked (its new state is already shown).
  void Clicked(int id);
  // A list's chosen item changed.
  void SelectionChanged(int id);
  // APPLY: what the controls show, into `record`. Disabled controls are
  // written too; a list with nothing chosen keeps its setting.
  void Apply(ConfigRecord& record) const;

  // The solution chosen (0 until one is).
  int Solution() const { return m_solution; }

 private:
  void EnableFirmwareField();
  void EnableCaptureDependents(bool enable);

  FormControls& m_controls;
  int m_solution = 0;
};

}  // namespace dactyl::station
