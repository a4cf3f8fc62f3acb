// The tests speak Qt; the station's core speaks UTF-8 std::string. These
// turn one into the other at the call.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>
#include <vector>

#include "station/core/text.h"

inline std::string S(const QString& text) { return text.toStdString(); }
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline QStringList Q(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << Q(text);
  return list;
}
inline std::string B(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
inline QByteArray B(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The core's warnings through Qt's log, so QTest::ignoreMessage sees them.
inline void RouteCoreWarningsToQt() {
  dactyl::station::SetWarningSink([](const std::string& message) { qWarning("%s", message.c_str()); });
}
