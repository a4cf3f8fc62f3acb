#include "station/core/atomic_file.h"

#include <QSaveFile>

namespace dactyl::station {

bool WriteFileAtomically(const QString& path, const QByteArray& content, const char* what) {
  QSaveFile file(path);
  // Unbuffered, so a short write (a full disk, a size limit) shows in write()'s
  // count; a buffered flush could pass it over and commit a cut file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    qWarning("%s not saved to %s: %s", what, qUtf8Printable(path), qUtf8Printable(file.errorString()));
    return false;
  }
  if (file.write(content) != content.size()) {
    qWarning("%s not saved to %s: short write", what, qUtf8Printable(path));
    file.cancelWriting();
    file.commit();  // discards the temporary file
    return false;
  }
  if (!file.commit()) {
    qWarning("%s not saved to %s: %s", what, qUtf8Printable(path), qUtf8Printable(file.errorString()));
    return false;
  }
  return true;
}

}  // namespace dactyl::station
