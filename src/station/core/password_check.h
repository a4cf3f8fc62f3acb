// The password prompt's check, shared by every window: ENTER hands the typed
// text over, the comparison with the stored hash (about a second of work by
// design) runs on a worker, and the answer comes back on the UI thread
// through the poster the owner gives (the controller's Post). The prompt
// stays responsive meanwhile: it paints, and EXIT or Escape still close it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "station/core/password_store.h"

namespace dactyl::station {

// The literal message of a refused password (the prompt's texts are fixed).
inline constexpr const char* kPasswordIncorrect = "Password is incorrect";

// What a window's password prompt offers the check (UI thread only).
class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  // The message line: a text (UTF-8) with its alarm light on (non-zero) or off.
  virtual void ShowMessage(int alarm, const std::string& text) = 0;
  // Closes the prompt with the password accepted.
  virtual void CloseAccepted() = 0;
};

class PasswordCheck {
 public:
  // Runs `change` on the UI thread (queued when called from another thread).
  using Poster = std::function<void(std::function<void()>)>;
  // `language` picks the "checking" text (the text table's).
  PasswordCheck(Poster post, PasswordStore store, int language);
  // Waits for a check still running (a second at most).
  ~PasswordCheck();
  PasswordCheck(const PasswordCheck&) = delete;
  PasswordCheck& operator=(const PasswordCheck&) = delete;

  // The prompt opening now (its answer not yet taken), and the prompt gone:
  // an answer that arrives after its prompt closed is dropped.
  void Attach(PasswordPrompt& prompt);
  void Detach();
  // ENTER with `typed` (UTF-8; wiped once compared). The prompt says it is
  // checking; a second ENTER meanwhile does nothing. Accepted: the prompt
  // closes; refused: its message line says so, alarm on, the prompt stays.
  void Submit(std::string typed);
  // A check is on its way.
  bool Checking() const { return m_checking; }
  // How the last prompt closed: true only after an accepted password.
  // Reading clears it, so one acceptance opens the settings once.
  bool TakeAccepted();

 private:
  void Answer(unsigned generation, bool accepted);

  Poster m_post;
  PasswordStore m_store;
  int m_language;
  PasswordPrompt* m_prompt = nullptr;
  // Bumped at every Attach: answers meant for an earlier prompt are dropped.
  unsigned m_generation = 0;
  bool m_checking = false;  // UI thread only
  bool m_accepted = false;
  std::thread m_worker;
  // Shared with the worker's posted answer, which may outlive this object
  // when the window drops it.
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace dactyl::station
