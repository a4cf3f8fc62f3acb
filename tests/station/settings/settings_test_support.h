// Helpers of the settings tests: keys and clicks as the operator gives them,
// actions on modal dialogs once they show, and standard error captured.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "station/ui/skin_button.h"

namespace settings_test {

// Moves the list's selection with the arrow keys, as the operator does (every
// step is a selection change the dialog hears).
inline void Choose(QComboBox* list, int index) {
  for (int guard = 0; guard < 32 && list->currentIndex() != index; ++guard)
    QTest::keyClick(list, list->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
}

// A click of a skinned button: press and release inside it.
inline void Click(dactyl::station::CSkinButtonBase* button) {
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Runs `act` from the event loop once `ready` holds (a modal dialog shown, a
// check answered); gives up after the hang guard so a broken flow fails
// instead of hanging.
inline void WhenReady(std::function<bool()> ready, std::function<void()> act,
                      QDeadlineTimer guard = QDeadlineTimer(60000)) {
  QTimer::singleShot(1, [ready, act, guard] {
    if (ready()) {
      act();
    } else if (!guard.hasExpired()) {
      WhenReady(ready, act, guard);
    } else {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
}

// What `run` writes to standard error.
inline QByteArray CapturedStderr(const std::function<void()>& run) {
  const QString path = QDir::temp().filePath(QStringLiteral("settings_test_stderr_%1").arg(::getpid()));
  std::fflush(stderr);
  const int saved = ::dup(2);
  std::FILE* file = std::fopen(qPrintable(path), "w+");
  ::dup2(::fileno(file), 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  QFile captured(path);
  captured.open(QIODevice::ReadOnly);
  const QByteArray text = captured.readAll();
  captured.remove();
  return text;
}

}  // namespace settings_test
