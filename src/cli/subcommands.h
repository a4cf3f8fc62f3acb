// The tool's subcommands (dactyl readers, info, enroll, ...). Each runs on a
// connected reader (except `readers`), prints through Output and returns the
// exit code.
#pragma once

#include <string>

#include "interrupt.h"
#include "output.h"
#include "reader.h"

namespace dactyl::cli {

int run_readers(const Output& out);
int run_info(const Output& out);
int run_enroll(const Output& out, InterruptGuard& interrupt, int finger, int steps);
int run_verify(const Output& out, InterruptGuard& interrupt, int finger);
int run_identify(const Output& out, InterruptGuard& interrupt, bool continuous);
int run_delete(const Output& out, const std::string& which);
int run_capture(const Output& out, InterruptGuard& interrupt, const std::string& file, bool raw);

}  // namespace dactyl::cli
