// --set-password: reads the new settings password from standard input
// (without echo, twice, on a console; one line from a pipe) and stores its
// hash. 0 when stored; non-zero, with a message on standard error and
// nothing changed, otherwise.
#pragma once

namespace dactyl::station::win32 {

int RunSetPassword();

}  // namespace dactyl::station::win32
