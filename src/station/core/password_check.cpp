#include "station/core/password_check.h"

#include <utility>

#include "station/core/tool_text.h"

namespace dactyl::station {

PasswordCheck::PasswordCheck(Poster post, PasswordStore store, int language)
    : m_post(std::move(post)), m_store(std::move(store)), m_language(language) {}

PasswordCheck::~PasswordCheck() {
  // The answer a worker posted may still be queued: it finds this gone.
  *m_alive = false;
  if (m_worker.joinable()) m_worker.join();
}

void PasswordCheck::Attach(PasswordPrompt& prompt) {
  m_prompt = &prompt;
  ++m_generation;
  m_accepted = false;
}

void PasswordCheck::Detach() {
  m_prompt = nullptr;
  ++m_generation;
}

void PasswordCheck::Submit(std::string typed) {
  if (m_checking || m_prompt == nullptr) {
    WipeSecret(typed);
    return;
  }
  m_checking = true;
  m_prompt->ShowMessage(0, LoadToolText(m_language, TOOL_TXT_CHECKING_PASSWORD));
  // The previous worker has posted its answer (m_checking was clear): it
  // has ended or is about to.
  if (m_worker.joinable()) m_worker.join();
  m_worker = std::thread([this, generation = m_generation, typed = std::move(typed), alive = m_alive]() mutable {
    const bool accepted = m_store.Verify(typed);
    WipeSecret(typed);
    m_post([this, generation, accepted, alive] {
      if (*alive) Answer(generation, accepted);
    });
  });
}

void PasswordCheck::Answer(unsigned generation, bool accepted) {
  m_checking = false;
  // The prompt it was meant for has closed (EXIT or Escape meanwhile).
  if (generation != m_generation || m_prompt == nullptr) return;
  if (accepted) {
    m_accepted = true;
    m_prompt->CloseAccepted();
  } else {
    m_prompt->ShowMessage(1, kPasswordIncorrect);
  }
}

bool PasswordCheck::TakeAccepted() { return std::exchange(m_accepted, false); }

}  // namespace dactyl::station
