// What the three skinned buttons share: the state (0 enabled, 2 disabled), the
// pressed look while the left button is held on it, and the click routine
// called when the left button is released inside it.
#pragma once

#include <QWidget>

#include <atomic>

namespace dactyl::station {

using ClickRoutine = void (*)();

class CSkinButtonBase : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStateEnabled = 0;
  static constexpr int kStateDisabled = 2;

  explicit CSkinButtonBase(QWidget* parent = nullptr);

  // Safe from any thread; the button repaints on the UI thread.
  void SetState(int state);
  int State() const { return m_nState.load(); }
  void SetClickRoutine(ClickRoutine routine) { m_pClickRoutine = routine; }
  bool IsPressed() const { return m_bPressed; }
  bool ReleasedInside() const { return m_bReleasedInside; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::atomic<int> m_nState{kStateEnabled};
  bool m_bPressed = false;
  bool m_bReleasedInside = false;
  ClickRoutine m_pClickRoutine = nullptr;
};

}  // namespace dactyl::station
