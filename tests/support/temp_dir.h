// A temporary folder removed with its contents at the end of a test, and
// environment variables set for the length of a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <chrono>
#include <random>

#include "protocol/text.h"
#endif

namespace dactyl::test {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: try fresh names until one can be created (creation fails on
    // a name another process took first).
    std::random_device entropy;
    std::mt19937_64 names(entropy() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = base / ("dactyl-" + std::to_string(names() % 1000000000000ull));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "dactyl-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
#endif
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Environment variables of this process. On Windows the wide calls change
// the C library's copy and the system's (which the library reads) together,
// and the text is UTF-8 as everywhere else in the tests.
#ifdef _WIN32
using EnvText = std::wstring;
inline EnvText env_text(const std::string& utf8) { return protocol::from_utf8(utf8); }
inline const wchar_t* get_env(const char* name) { return ::_wgetenv(env_text(name).c_str()); }
inline void put_env(const char* name, const EnvText& value) { ::_wputenv_s(env_text(name).c_str(), value.c_str()); }
inline void unset_env(const char* name) { ::_wputenv_s(env_text(name).c_str(), L""); }
#else
using EnvText = std::string;
inline EnvText env_text(const std::string& utf8) { return utf8; }
inline const char* get_env(const char* name) { return std::getenv(name); }
inline void put_env(const char* name, const EnvText& value) { ::setenv(name, value.c_str(), 1); }
inline void unset_env(const char* name) { ::unsetenv(name); }
#endif
inline void set_env(const char* name, const std::string& utf8) { put_env(name, env_text(utf8)); }

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (auto old = get_env(name)) old_ = old, had_ = true;
    set_env(name, value);
  }
  ~ScopedEnv() {
    if (had_) put_env(name_, old_);
    else unset_env(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  EnvText old_;
  bool had_ = false;
};

}  // namespace dactyl::test
