// Replacing a file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace dactyl::station {

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On any failure (a short write included) the old
// file stays as it was, no temporary is left, a line naming `what` goes to
// standard error and the result is false.
bool WriteFileAtomically(const QString& path, const QByteArray& content, const char* what);

}  // namespace dactyl::station
