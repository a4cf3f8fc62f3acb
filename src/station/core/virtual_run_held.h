// A virtual run refused because another process's run holds its folder (two
// runs would serve one card state file, each overwriting the other's). Its
// what() is the English line for standard error; Text() is what the window
// system's message box says, in the language of the run's settings.
#pragma once

#include <stdexcept>
#include <string>

namespace dactyl::station {

class VirtualRunHeld : public std::runtime_error {
 public:
  // `holder`: the running process's id, 0 when unknown.
  VirtualRunHeld(long holder, std::string folder);

  long Holder() const { return m_holder; }
  const std::string& Folder() const { return m_folder; }
  // The message and its caption in `language` (a UiLanguage).
  std::string Text(int language) const;
  static std::string Caption(int language);
  // The language the run's settings (Config.dat in its folder) name; English
  // when they cannot be read.
  int Language() const;

 private:
  long m_holder;
  std::string m_folder;
};

}  // namespace dactyl::station
