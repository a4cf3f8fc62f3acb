/*
 * Reads a new settings password from standard input and stores it through PasswordStore. On a
 * console it asks twice with echo off; from a pipe or file it reads once. ReadSecretLine gets each
 * line as wide text. RunSetPassword checks the text, converts it to UTF-8 for the store, and
 * zeroes each copy once it is done with it.
 */
#include "station/win32/set_password.h"

#include <cstdio>
#include <string>

#include "station/core/password_store.h"
#include "station/win32/wide_text.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

namespace {

// Zeroes the characters in place before the string is freed, so the secret does not linger in
// released memory.
void Wipe(std::wstring& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
}

// One line of standard input without its line end: typed on a console with
// its echo off, else read from the pipe or file as UTF-8.
std::wstring ReadSecretLine(const char* prompt, bool console) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring line;
  if (console) {
    DWORD mode = 0;
    // The old mode is kept so that echo is put back exactly as it was once the line is read.
    GetConsoleMode(input, &mode);
    // Echo goes off before the prompt shows, so nothing typed after it is echoed.
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    wchar_t c = 0;
    DWORD got = 0;
    while (ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1 && c != L'\n') line += c;
    SetConsoleMode(input, mode);
    // The Enter key was not echoed, so the cursor is moved to a new line here.
    std::fprintf(stderr, "\n");
  } else {
    std::string bytes;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') bytes += c;
    line = Wide(bytes);
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
  }
  // Removes the CR of a CRLF line end, as a console or a file with Windows line ends may give.
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return line;
}

}  // namespace

int RunSetPassword() {
  DWORD mode = 0;
  // GetConsoleMode fails on a pipe or a file, so its result tells a console from redirected input.
  const bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  std::wstring first = ReadSecretLine("New settings password: ", console);
  if (first.empty()) {
    std::fprintf(stderr, "DactylStation: the password is empty; nothing was changed\n");
    return 2;
  }
  if (console) {
    std::wstring second = ReadSecretLine("Type it again: ", console);
    const bool same = first == second;
    Wipe(second);
    if (!same) {
      Wipe(first);
      std::fprintf(stderr, "DactylStation: the two entries differ; nothing was changed\n");
      return 2;
    }
  }
  std::string password = Narrow(first);
  Wipe(first);
  const PasswordStore store;
  std::string why;
  const bool stored = store.Set(password, &why);
  WipeSecret(password);
  // A storage failure returns 1; the input problems above return 2.
  if (!stored) {
    std::fprintf(stderr, "DactylStation: the password was not set: %s\n", why.c_str());
    return 1;
  }
  std::printf("The settings password was set (its hash is in %s).\n", store.FilePath().c_str());
  return 0;
}

}  // namespace dactyl::station::win32
