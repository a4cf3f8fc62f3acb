#include "output.h"

#include <cstdio>

namespace dactyl::cli {

namespace {
void emit(const nlohmann::json& value) {
  std::printf("%s\n", value.dump().c_str());
  std::fflush(stdout);
}
}  // namespace

void Output::progress(const std::string& text, nlohmann::json event) const {
  if (json_) return emit(event);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void Output::result(const std::string& text, nlohmann::json value) const {
  if (json_) return emit(value);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int Output::error(int exit_code, const std::string& text) const {
  if (json_) {
    emit({{"error", text}, {"exit_code", exit_code}});
  } else {
    std::fprintf(stderr, "dactyl: %s\n", text.c_str());
  }
  return exit_code;
}

}  // namespace dactyl::cli
