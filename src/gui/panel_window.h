#pragma once
// One panel of the model as a top-level window: a group box per panel group,
// placed on a grid by the group's row and column, the group's controls laid
// out `columns` to a line, and a QTimer per timer control.

#include <QWidget>
#include <map>
#include <memory>

#include "gui/control_view.h"

class QTimer;

namespace gui {

class PanelWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PanelWindow(int panel);
  ~PanelWindow() override;

  int panel() const { return panel_; }

  // Follow the model: the panel's title, dimmed state and display; one
  // control's value and attributes; one timer's interval and enabled state.
  void SyncPanel();
  void SyncControl(int control);
  void SyncTimer(int control);

  // For tests and the backend: the widget of a control (null if none), its view.
  QWidget* ControlWidget(int control) const;
  ControlView* View(int control) const;
  QTimer* Timer(int control) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();

  int panel_;
  std::map<int, std::unique_ptr<ControlView>> views_;
  std::map<int, QTimer*> timers_;
};

}  // namespace gui
